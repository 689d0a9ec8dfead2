#include "app/startup.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <csignal>

#include "foundation/channel.h"
#include "foundation/paths.h"
#include "foundation/textformat.h"
#include "app/statefiles.h"
#include "foundation/textnumbers.h"
#include "send/sendcore.h"

namespace mv {

namespace {

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y)) return false;
    }
    return true;
}

// Settings, names file and language of the data directory just chosen.
void ReadFromDataDirectory(AppState& st) {
    LoadSettings(st, FileName(st, txt::files::kSettings));
    ReadNames(st);
    LoadSavedLanguage(st);
}

}  // namespace

bool CopyDefaultsTo(AppState& st, const std::string& target, bool samples) {
    // The same names in the program directory and in the new data directory.
    std::string saved = st.av.DataDir;
    st.av.DataDir = st.av.ProgDir;
    std::vector<std::string> names = {FileName(st, txt::files::kParams)};
    if (samples) {
        names.push_back(FileName(st, txt::files::kLog));
        for (const char* f : kSampleDisturbanceFiles) names.push_back(st.av.ProgDir + f);
        for (const char* f : kDemoInfoFiles) names.push_back(st.av.ProgDir + f);
    }
    st.av.DataDir = saved;
    std::string failed;   // a line per file that could not be copied, with its reason
    for (const std::string& src : names) {
        if (src.compare(0, st.av.ProgDir.size(), st.av.ProgDir) != 0) continue;
        std::string dst = target + src.substr(st.av.ProgDir.size());
        // A file the user already has there is kept: it may hold his own work.
        if (src == dst || !FileExists(src) || FileExists(dst)) continue;
        std::string err;
        if (!CopyFileSafely(src, dst, err)) failed += "\n" + src.substr(st.av.ProgDir.size()) + ": " + err;
    }
    // One message for all: a full disk fails every copy.
    if (!failed.empty()) st.Show(MsgKind::Warning, txt::start::kNotCopied, {target}, failed);
    return failed.empty();
}

std::string FilesLockName(const AppState& st) {
    return st.av.DataDir + "." + st.av.Text(txt::files::kSettings) + InstanceSuffix(st.av) + ".lock";
}

void LoadSavedLanguage(AppState& st) {
    Lang lang = st.set.language == 1 ? Lang::English : Lang::German;
    if (LoadTexts(st.av, lang, st.host)) return;
    if (lang == Lang::English) {
        st.set.language = 0;
        LoadTexts(st.av, Lang::German, st.host);
    }
}

DirState PrepareDataDirectory(const std::string& dir, int& err) {
    err = 0;
    struct stat sb {};
    if (dir.empty()) return DirState::CannotCreate;
    if (::stat(dir.c_str(), &sb) == 0) {
        if (!S_ISDIR(sb.st_mode)) return DirState::NotADirectory;
    } else if (!MakeDirectories(dir)) {
        err = errno;
        return DirState::CannotCreate;
    }
    errno = 0;
    if (IsWritableDirectory(dir)) return DirState::Ready;
    err = errno;
    return DirState::NotWritable;
}

void ChooseDataDirectory(AppState& st) {
    T_AllgVar& av = st.av;
    st.set.language = st.dirs.systemGerman ? 0 : 1;

    std::string d = ReadRegistryDataDir(st);
    if (!d.empty() && IsWritableDirectory(d)) {
        av.DataDir = WithSlash(d);
        LoadSettings(st, FileName(st, txt::files::kSettings));
        return;
    }

    av.DataDir = av.ProgDir;
    if (ReadSettings(FileName(st, txt::files::kSettings), st.set)) {
        std::string stored = FromShortString(st.set.dir, sizeof st.set.dir);
        if (DirectoryExists(stored) && !BelowAnyPrefix(stored, st.dirs.installPrefixes)) {
            av.DataDir = WithSlash(stored);
            return;
        }
    }

    const std::string& user = st.dirs.userDataDir;
    int err = 0;
    const DirState ds = PrepareDataDirectory(user, err);
    if (ds == DirState::CannotCreate || ds == DirState::NotADirectory) return;   // the program directory stays
    // A copy that failed has been told; the directory is used all the same
    // (without a parameter file the program runs on its defaults).
    (void)CopyDefaultsTo(st, user, true);
    av.DataDir = user;
    // Settings of an earlier run whose directory value was lost.
    LoadSettings(st, FileName(st, txt::files::kSettings));
}

StartOutcome StartUp(AppState& st, InstanceLock& lock, FilesHold* hold, const std::string& dataDir) {
    // A file that reaches the process's size limit is a failed write to report
    // (the log's rules take the program offline), not the end of the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // So is a capture whose reader went away (Wireshark closed its named pipe).
    std::signal(SIGPIPE, SIG_IGN);
    // The platform's millisecond clock needs no resolution request.
    st.av.msjetick = 60;
    if (!LoadTexts(st.av, Lang::German, st.host)) return StartOutcome::NoTexts;

    int slot = lock.Acquire(st.dirs.lockDir);
    st.av.first = slot != 0;
    if (!st.av.first) return StartOutcome::NoSlot;
    st.av.pnr = slot;
    auto chooseDir = [&] {
        if (dataDir.empty()) {
            ChooseDataDirectory(st);
        } else {
            st.av.DataDir = WithSlash(dataDir);
            st.set.language = st.dirs.systemGerman ? 0 : 1;
            LoadSettings(st, FileName(st, txt::files::kSettings));
        }
    };
    chooseDir();
    // The instance's files may belong to another program that was started with
    // another runtime folder: a console run stops, a window moves on to the
    // files of the other instance.
    if (hold && !hold->files.Take(FilesLockName(st))) {
        const int busy = slot;
        const std::string holder = hold->files.holderProgram;
        const int holderPid = hold->files.holderPid;
        if (!dataDir.empty() || slot != 1 || hold->moved.Acquire(st.dirs.lockDir) != 2) {
            st.av.first = false;
            return StartOutcome::FilesInUse;
        }
        lock.Release();
        st.av.pnr = 2;
        st.set = T_Settings{};
        chooseDir();
        if (!hold->files.Take(FilesLockName(st))) {
            st.av.first = false;
            return StartOutcome::FilesInUse;
        }
        st.Show(MsgKind::Warning, txt::start::kFilesInUse, {busy, st.av.DataDir, holder, holderPid, st.av.pnr});
    }
    st.set.tf.fontSize = SaneFontSize(st.set.tf.fontSize);
    ReadNames(st);
    if (st.set.language == 1) LoadSavedLanguage(st);
    InitTelegrams(st);
    AllgParDefaults(st.ap);
    ChannelDefaults(st.com[0], st.com[1], st.av.TxtList);
    return StartOutcome::Run;
}

CommandLine ParseCommandLine(AppState& st, const std::vector<std::string>& args, bool rememberDataDir) {
    T_AllgVar& av = st.av;
    CommandLine cl;
    cl.namesParam = av.dtSeTeLi;
    av.dtStartLog.clear();
    if (av.dtlog.empty()) av.dtlog = FileName(st, txt::files::kLog);

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string ext = ExtractFileExt(arg);
        if (!ext.empty() && EqualNoCase(ext, av.Text(txt::files::kLog + 1))) {
            bool start = arg[0] == '-';
            std::string name = CompleteName(av, start ? arg.substr(1) : arg);
            av.dtlog = name;
            if (start) av.dtStartLog = name;
        } else if (!ext.empty() && EqualNoCase(ext, av.Text(txt::files::kParams + 1))) {
            std::string name = CompleteName(av, arg);
            if (FileExists(name)) {
                av.dtSeTeLi = name;
                cl.paramGiven = true;
            } else {
                st.Show(MsgKind::Warning, txt::start::kFileMissing, {name});
                av.dtSeTeLi.clear();
            }
        } else if (!ext.empty() && EqualNoCase(ext, av.Text(txt::files::kInfExt))) {
            std::string name = CompleteName(av, arg);
            if (FileExists(name)) {
                av.dtInf = name;
            } else {
                st.Show(MsgKind::Warning, txt::start::kFileMissing, {name});
                av.dtInf.clear();
            }
        } else if (EqualNoCase(arg, av.Text(txt::start::kOffline))) {
            st.set.online = 0;
        } else if (EqualNoCase(arg, av.Text(txt::start::kOnline))) {
            st.set.online = 1;
        } else if (DirectoryExists(arg)) {
            if (i != 0 || !IsAbsolutePath(arg)) {
                st.host.Message(MsgKind::Error, Printable(av.Text(txt::start::kDirNotFirstAbs) + "\n" + arg));
            } else if (IsWritableDirectory(arg)) {
                av.DataDir = WithSlash(arg);
                if (rememberDataDir) WriteRegistryDataDir(st, av.DataDir);
                // A directory the user names is his: nothing is copied into it.
                // Names remembered in the old directory do not carry over into this one.
                av.dtlog.clear();
                av.dtSeTeLi.clear();
                av.dtInf.clear();
                av.dtDruk = av.DataDir;
                ReadFromDataDirectory(st);
                if (av.dtlog.empty()) av.dtlog = FileName(st, txt::files::kLog);
                cl.namesParam = av.dtSeTeLi;
            } else {
                st.host.Message(MsgKind::Error, Printable(av.Text(txt::start::kDirNotWritable1) + arg +
                                                              av.Text(txt::start::kDirNotWritable2) + "\n" +
                                                              av.Text(txt::start::kDirNotWritable3)));
            }
        } else if (arg == "-test") {
            av.test = true;
        } else if (arg == "-t1") {
            av.t1 = true;
        } else if (arg == "-t2") {
            av.t2 = true;
        } else {
            st.host.Message(MsgKind::Error, Printable(av.Text(txt::start::kBadArgument) + "\n" + arg));
        }
    }
    return cl;
}

bool AfterArguments(AppState& st, const CommandLine& cl) {
    T_AllgVar& av = st.av;
    if (av.dtSeTeLi.empty())
        av.dtSeTeLi = cl.namesParam.empty() ? FileName(st, txt::files::kParams) : cl.namesParam;
    bool paramsOk = LoadParameters(st, av.dtSeTeLi);
    if (!paramsOk) {
        // The default file in its place, unless that was the one that failed.
        const std::string def = FileName(st, txt::files::kParams);
        if (av.dtSeTeLi != def) {
            av.dtSeTeLi = def;
            LoadParameters(st, av.dtSeTeLi);
        }
    }
    if (st.setup) st.setup->OpenLog(av.dtlog);
    // The log of the start carries the parameters it was recorded with; a
    // parameter file named on the command line wins over them.
    if (cl.paramGiven && av.dtStartLog.empty()) LoadParameters(st, av.dtSeTeLi);
    if (av.dtInf.empty()) {
        av.dtInf = DataFileName(av, txt::files::kInfDefault);
        if (!FileExists(av.dtInf)) av.dtInf = av.ProgDir + av.Text(txt::files::kInfDefault);
    }
    return paramsOk;
}

bool OpenWithTheDemosLook(AppState& st) {
    const std::string shipped = st.av.ProgDir + FileName(st, txt::files::kParams).substr(st.av.DataDir.size());
    std::string mine, demo;
    if (st.paramDefaults || !st.ap.ofil.restricts) return false;
    if (!ReadWhole(st.av.dtSeTeLi, {kParamFileLen, 0}, mine) || !ReadWhole(shipped, {kParamFileLen, 0}, demo))
        return false;
    if (mine != demo) return false;
    st.ap.ofil.active = 1;
    return true;
}

const char* WindowUsage() {
    return "usage: morvaten [DIRECTORY] [FILE]... [online|offline] [-test] [-t1] [-t2]\n"
           "       morvaten --help | --version\n"
           "  DIRECTORY   data directory, an absolute path and the first argument; it must be\n"
           "              writable and is remembered for the next start\n"
           "  NAME.lg3    telegram log to write; -NAME.lg3 keeps this file as the log of the start\n"
           "              (not a new one per day)\n"
           "  NAME.pa3    parameter file (the whole test set-up) to load\n"
           "  NAME.txt    information-text file\n"
           "  online      open the ports at once (offline: start offline); the last state otherwise\n"
           "  -t2         measure the repaint times of the view and show them (-test, -t1: recorded)\n"
           "  A name without a directory part lies in the data directory. Each faulty argument is\n"
           "  reported and skipped. Toolkit options (-platform, -style, ...) are taken by Qt.\n"
           "  Without hardware, ports 63 and 64 are the built-in virtual null-modem pair.\n";
}

}  // namespace mv
