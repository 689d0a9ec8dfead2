// Command-response simulation: a secondary channel answers general commands
// (ASDU 20) like a protection device, with a command acknowledgement (ASDU 1,
// COT 20/21) and a time-tagged response (ASDU 1, COT 12), as the table says.
// The table itself (st.rm) is the parameter-file block of cmdresp_records.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/state.h"
#include "foundation/cmdresp_records.h"

namespace mv {

// ---------------------------------------------------------------- rows as text

bool IsEmptyRmRow(const T_RmZeile& z);
// The five numbers of a row, each followed by tz.
std::string RmRowText(const T_RmZeile& z, char tz);
// Reads the five numbers of a row into the columns of z (the rest of z is
// left alone); false when the line is not a row.
bool ParseRmRow(std::string_view line, char tz, T_RmZeile& z);

// Lines of a table file: the switch, then rows 1 up to the last used row.
std::vector<std::string> RmTableLines(const T_RmTab& t, char tz);
// Takes a table from the lines of a table file. Fewer than two lines change
// nothing (false); otherwise the table is new with the rows that read.
bool LoadRmTable(T_RmTab& t, const std::vector<std::string>& lines, char tz);

// Clipboard: rows first..last (1-based, inclusive), one line each (CR LF).
std::string RmRowsText(const T_RmTab& t, int first, int last, char tz);
// Removes rows first..last; the rows below move up, empty rows fill the end.
void CutRmRows(T_RmTab& t, int first, int last);
// Whether a clipboard text starts with a valid row.
bool CanPasteRm(std::string_view text, char tz);
// Inserts the valid leading lines of text before row `at` (1-based); rows
// pushed beyond 100 are lost. Returns the number of rows inserted.
int PasteRmRows(T_RmTab& t, int at, std::string_view text, char tz);

// ---------------------------------------------------------------- files

// Lines of a command-response table (CR LF or LF); false with the sentence
// for the user (naming the file) when it cannot be read.
[[nodiscard]] bool ReadTextLines(const T_AllgVar& av, const std::string& path, std::vector<std::string>& lines, std::string& err);
[[nodiscard]] bool SaveRmTableFile(const T_RmTab& t, const std::string& path, char tz, std::string& err);

// ---------------------------------------------------------------- the simulation

class CommandResponses : public ICommandResponses {
public:
    explicit CommandResponses(AppState& st) : st_(st) {}

    bool IsOn() const override { return st_.rm.ein == 1; }
    void TakeCommand(int ch) override;
    int CountPending(int ch) override;
    void SendPending(int ch, int row) override;
    void TakePickupFile(const std::string& path) override;
    void LoadTableFile(const std::string& path) override;

    // Loads a table file into st.rm and marks the parameters as changed; false
    // (table unchanged) when the file cannot be read or has fewer than two lines.
    [[nodiscard]] bool LoadTableFrom(const std::string& path, std::string& err);

private:
    void Refuse(int ch);

    AppState& st_;
    // Channel that took each row's command (-1: not known, as after loading a
    // parameter file). Its answers go out on that line only: with both channels
    // serving the same link address, the other channel must not send them.
    std::array<int8_t, kRmRows> taker_ = MakeTakers();
    static std::array<int8_t, kRmRows> MakeTakers() {
        std::array<int8_t, kRmRows> a;
        a.fill(-1);
        return a;
    }
};

// Current time of day as the four octets of a 103 time tag (milliseconds of
// the minute, minutes, hours with the summer-time bit when the flag is set).
void PutTimeOfDay(AppState& st, uint8_t* p);
// A free text entry (event 33) in the log.
void LogTextEntry(AppState& st, uint8_t ek, const std::string& text);

}  // namespace mv
