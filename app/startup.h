// Bringing the program up: texts, instance slot, data directory, names,
// settings, language, channel defaults; once the main window exists, the
// command line and the files it names.
#pragma once

#include <string>
#include <vector>

#include "foundation/platformdirs.h"
#include "foundation/state.h"

namespace mv {

// Program texts of the start-up.
namespace utxt {
inline constexpr int kOffline = 673;
inline constexpr int kOnline = 674;
inline constexpr int kFileMissing = 883;      // format, the file name
inline constexpr int kBadArgument = 1470;
inline constexpr int kDirNotFirstAbs = 1471;
inline constexpr int kDirNotWritable1 = 1525;
inline constexpr int kDirNotWritable2 = 1526;
inline constexpr int kDirNotWritable3 = 1527;
}  // namespace utxt

inline constexpr int kExitNoTexts = 99;
inline constexpr const char* kSampleDisturbanceFiles[] = {"10300081.dsd", "10300390.dsd"};

enum class StartOutcome {
    Run,           // this copy holds an instance slot: create the main window
    NoTexts,       // the German texts could not be loaded: end with exit code 99
    NoSlot,        // two copies run already: end without a window and without a message
};

// The steps before the main window exists. st.av.ProgDir and st.dirs are set by
// the caller; `lock` keeps the instance slot for the life of the process.
StartOutcome StartUp(AppState& st, InstanceLock& lock);

// A data directory made ready for use: created with its parents when it does
// not exist yet, then tried with a write. `err` is the system's error number
// of what failed (0 when none applies).
enum class DirState { Ready, NotADirectory, CannotCreate, NotWritable };
DirState PrepareDataDirectory(const std::string& dir, int& err);

// Data directory of this instance, with the settings read from it.
void ChooseDataDirectory(AppState& st);
// Loads the texts of the language in the settings record; German when the
// English texts cannot be loaded.
void LoadSavedLanguage(AppState& st);

struct CommandLine {
    bool paramGiven = false;   // an existing parameter file was named
    std::string namesParam;    // the parameter file named by the names file
};
// Applies the program's arguments (without the program name), one by one;
// every faulty argument is reported and skipped. A data directory named there
// is remembered for the next start only when rememberDataDir is set (the window
// program; a console run leaves it alone).
CommandLine ParseCommandLine(AppState& st, const std::vector<std::string>& args, bool rememberDataDir = true);
// Parameter file, log of the start and information-text file after the arguments.
void AfterArguments(AppState& st, const CommandLine& cl);

// The window program's command line as `morvaten --help` prints it (its manual
// page is written from the same text).
const char* WindowUsage();

}  // namespace mv
