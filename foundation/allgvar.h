// General run-time state of the program (one instance, owned by main()).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "foundation/host.h"
#include "foundation/records.h"
#include "foundation/textformat.h"
#include "foundation/texts.h"
#include "foundation/colours.h"

namespace mv {

struct SysTime {
    uint16_t year, month, dow, day, hour, minute, second, ms;
};


// General run-time state (one instance in AppState, zero-filled at start).
// Who writes a field and who reads it is said beside it; "start-up" is
// app/startup, "state files" app/statefiles.
struct T_AllgVar {
    uint32_t Tick = 0;           // main-timer ticks since start (ProgramTick); the coarse clock of engine and send items
    uint32_t OpenUhr = 0;        // tick of the deferred start (ProgramTick)
    uint32_t msjetick = 60;      // ms of one tick, measured every 256 ticks, 45..70 (ProgramTick); read by TicksOf
    SysTime syszt{};             // local time at the last minute check or tick measurement (ProgramTick)
    TextTable TxtList;           // program texts of the loaded language (LoadTexts)
    int32_t AnzCom = 0;          // ports in ComNr; 0 = scan again (BuildPortList, OpenChannel)
    std::array<int32_t, 32> ComNr{};  // port numbers offered to the channel dialog (BuildPortList)
    int32_t maxpicktyp = 0;      // length of TypStr (DeriveFromTexts)
    std::string TypStr;          // known type identifications, one byte each, ascending (DeriveFromTexts)
    int32_t OfsInf = 32;         // characters of the function-type column, 20..100 (state files; formatter)
    int32_t anzmru = 0;          // entries in mru (state files, recent-files menu)
    std::array<std::string, 8> mru;   // recent files, newest first
    int32_t pnr = 1;             // instance 1 or 2 (start-up); part of every per-instance file name
    // Timing of the online display (view): ticks painted, their sum and
    // longest time in ms, the start of the one being painted; shown with /t2.
    uint32_t tanz = 0, tmax = 0, tStart = 0, tsum = 0;
    int32_t ParaSeTeLi = 0;      // kind of the send editor open (1 telegram, 2 list), 0 none: F12 belongs to it
    int32_t AbbMax = 20000;      // most rows of the object image, 1000..100000 (state files)
    int32_t min = 0;             // minute of the hour at the last minute check (ProgramTick)
    int32_t mstag = 0;           // ms of the day at the last tick measurement (ProgramTick)
    std::string dtlog;           // log file name (paths, log store)
    std::string dtStartLog;      // log file named on the command line (start-up)
    std::string dtSeTeLi;        // parameter file name (start-up, state files, file commands)
    std::string dtInf;           // information-text file name (file commands, state files)
    std::string DataDir;         // data directory, with trailing '/' (start-up)
    std::string ProgDir;         // program directory, with trailing '/' (start-up): language and help files
    std::string dtDruk;          // last print or export file (print dialog, state files)
    T_TypUrsFarben* pft = nullptr;   // colours per type identification (settings record)
    T_TypUrsFarben* pfu = nullptr;   // colours per cause of transmission (settings record); the receiver reads it
    char bitz[2] = {'0', '1'};   // characters written for a bit 0 and 1 (DeriveFromTexts)
    char khex = '$';             // marker of a hexadecimal number (DeriveFromTexts)
    char tz = ';';               // separator of exported lines and clipboard rows (DeriveFromTexts)
    std::string helpFile;        // help file of the language (DeriveFromTexts)
    bool setelisav = false;      // send definitions or channel parameters changed: offer to save on closing
    bool parasav = false;        // channel or general parameters changed (dialogs): with daily logs the close offers to save
    bool logsave = false;        // the log holds telegrams not yet saved under another name (log store)
    bool logerr = false;         // a write to the log file failed; reported by the tick (log store, ProgramTick)
    bool anstzeit = false;       // a send definition has a clock trigger: the minute check runs (send items)
    bool first = false;          // this instance got a slot (start-up)
    bool test = false, t1 = false, t2 = false;   // test switches of the command line (start-up); t2: view timing
    Lang lang = Lang::German;    // of the loaded texts (LoadTexts); dates, times and numbers follow it
    NumberFormat numfmt;         // separators of numbers in that language

    const std::string& Text(int n) const { return TxtList.Text(n); }
    int TextLength(int n) const { return TxtList.TextLength(n); }
    // Program text n used as a format.
    std::string Fmt(int n, std::initializer_list<FmtArg> args) const {
        return Format(Text(n), args, numfmt);
    }
};

// Loads the language file from the program directory; on failure the table is
// left empty and the host shows the error. Recomputes the derived values.
bool LoadTexts(T_AllgVar& av, Lang lang, IHost& host);
// The same from a given file (tests, tools); a name ending in the English
// suffix is English, any other German.
bool LoadTextsFrom(T_AllgVar& av, const std::string& path, IHost& host);
// Derived characters and sets after a successful load.
void DeriveFromTexts(T_AllgVar& av);

}  // namespace mv
