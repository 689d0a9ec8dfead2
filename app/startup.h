// Bringing the program up: texts, instance slot, data directory, names,
// settings, language, channel defaults; once the main window exists, the
// command line and the files it names.
#pragma once

#include <string>
#include <vector>

#include "foundation/platformdirs.h"
#include "foundation/safefile.h"
#include "foundation/state.h"
#include "foundation/textnumbers.h"

namespace mv {

inline constexpr int kExitNoTexts = 99;
inline constexpr const char* kSampleDisturbanceFiles[] = {"10300081.dsd", "10300390.dsd"};

enum class StartOutcome {
    Run,           // this copy holds an instance slot: create the main window
    NoTexts,       // the German texts could not be loaded: end with exit code 99
    NoSlot,        // two copies run already: end without a window and without a message
    FilesInUse,    // the instance's files in the data directory are another program's (lock holds the holder)
};

// The lock on this instance's files in the data directory, and the second
// slot a window moves to when another program (started with another runtime
// folder, a cron job) has the files of its first.
struct FilesHold {
    FileLock files;
    InstanceLock moved;
};

// The steps before the main window exists. st.av.ProgDir and st.dirs are set by
// the caller; `lock` keeps the instance slot for the life of the process, and
// `hold` (when given) the instance's files in the data directory. dataDir: the
// data directory given to a console run; then it alone is read (no remembered
// directory, no per-user folder), and its files must be free.
StartOutcome StartUp(AppState& st, InstanceLock& lock, FilesHold* hold = nullptr, const std::string& dataDir = {});
// The lock file of the instance's files in the data directory.
std::string FilesLockName(const AppState& st);
// The shipped set-up copied into a data directory that the program itself
// created: the log and parameter file, and with samples the two sample
// disturbance records (only into the per-user folder). False when a copy failed;
// the user is told which files and why.
[[nodiscard]] bool CopyDefaultsTo(AppState& st, const std::string& target, bool samples);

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
// Parameter file, log of the start and information-text file after the
// arguments. False when the parameter file could not be used (the set-up then
// is what a broken file left or the built-in defaults).
bool AfterArguments(AppState& st, const CommandLine& cl);
// The demo's first look in the window: while the parameter file in use is the
// shipped one, untouched, its output filter (channel 1's telegrams with user
// data) is switched on. A file keeps its filters switched off, so this is the
// only way the demo can open filtered. True when it was switched on.
bool OpenWithTheDemosLook(AppState& st);

// The window program's command line as `morvaten --help` prints it (its manual
// page is written from the same text).
const char* WindowUsage();

}  // namespace mv
