// The three state files of an instance: the settings file (the settings
// record's image), the parameter file (the test set-up) and the names file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/state.h"
#include "foundation/textnumbers.h"

namespace mv {

inline constexpr uint32_t kParamFileLen = 0x20000;      // 131 072
inline constexpr uint32_t kParamFileOldLen = 107132;    // without the colour tables
inline constexpr uint32_t kParamHeaderLen = 2000;

// Offsets of the blocks in the parameter file.
namespace pofs {
inline constexpr size_t kAllgPar = 16;
inline constexpr size_t kChannel1 = 1016;
inline constexpr size_t kChannel2 = 1160;
inline constexpr size_t kCmdResp = 2000;
inline constexpr size_t kTelegrams = 12000;
inline constexpr size_t kLists = 28000;
inline constexpr size_t kColoursType = 107132;
inline constexpr size_t kColoursCause = 107668;
}  // namespace pofs

// ---- settings file
// Fills rec from a settings image when it has the right size and header;
// otherwise rec stays as it was. Upgrades or replaces an old colour block.
bool ParseSettings(const uint8_t* data, size_t n, T_Settings& rec);
[[nodiscard]] bool ReadSettings(const std::string& name, T_Settings& rec);
// ReadSettings for the file of the data directory: a file that is there but
// cannot be read is put aside (name.bad) and the user told, so that the
// settings written at the end do not silently replace it.
bool LoadSettings(AppState& st, const std::string& name);
// Writes the names file and then the settings file of this instance; a failure
// is shown with the platform's error text and the program goes on.
void WriteSettings(AppState& st);

// ---- parameter file
enum class ParamResult {
    Taken,       // everything the file holds was taken over
    Rejected,    // wrong size or header: nothing taken over
    Partial,     // a chained block had a wrong length word: what came before it was taken
};
// Takes a parameter-file image over into the state, block by block.
ParamResult TakeOverParameters(AppState& st, const uint8_t* data, size_t n);
// The 131 072-byte image of the current parameters.
void BuildParameterImage(AppState& st, uint8_t* out /* kParamFileLen bytes */);
bool LoadParameters(AppState& st, const std::string& name);
bool SaveParameters(AppState& st, const std::string& name);
// Send telegrams and lists that still carry the shipped set-up's names in the
// other language take the names of the loaded language (the demo's names are
// program texts); a name the user gave is kept. Done after a parameter file is
// loaded and after a change of language. Returns how many were renamed.
int ShippedNamesInLoadedLanguage(AppState& st);
// The texts of the language not loaded; false when its file is missing or bad.
bool OtherLanguageTexts(const AppState& st, TextTable& texts);
// After parameters were taken over: channels forget a transfer and their pending
// requests, every definition goes idle with its counters cleared.
void ResetSendState(AppState& st);

// ---- names file
// Takes the lines of a names file over (a file of 6 lines or fewer changes nothing).
void ParseNames(AppState& st, std::string_view text);
// A data directory without a names file is met for the first time: it shows
// the demo relay's information texts in the language chosen (when they are there).
void ReadNames(AppState& st);

// The demo relay's information texts, German and English, shipped beside the
// program and copied into a new data directory with the demo set-up.
inline constexpr const char* kDemoInfoFiles[] = {"Demo-Schutzgeraet.txt", "Demo-relay.txt"};
// After a change of language: the other language's demo texts when the demo
// texts of one language are loaded, otherwise "".
std::string DemoTextsAfterLanguageChange(const AppState& st);
// The text of the names file.
std::string NamesText(const T_AllgVar& av);
[[nodiscard]] bool WriteNames(AppState& st, std::string& err);

// Short strings of the records (length byte, then the characters).
std::string FromShortString(const uint8_t* s, size_t capacity);

}  // namespace mv
