#include "cli/options.h"

#include "cli/commands.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "link/linesettings.h"

namespace mv::cli {

bool ArgWalker::Next() {
    opt_ = nullptr;
    value_.clear();
    if (!error_.empty() || help_ || ++i_ >= argc_) return false;
    arg_ = argv_[i_];
    if (arg_ == "--help" || arg_ == "-h") {
        help_ = true;
        return false;
    }
    if (arg_.size() < 2 || arg_[0] != '-') return true;   // "-" is standard input
    for (const OptionSpec& s : specs_) {
        if (arg_ != s.name) continue;
        opt_ = &s;
        if (!s.takes) return true;
        if (i_ + 1 >= argc_) {
            error_ = arg_ + " needs a value: " + s.takes;
            return false;
        }
        value_ = argv_[++i_];
        return true;
    }
    error_ = "unknown option '" + arg_ + "'; the options are " + Names();
    return false;
}

bool ArgWalker::Is(const char* name) const { return opt_ && std::strcmp(opt_->name, name) == 0; }

std::string ArgWalker::Bad(const std::string& detail) const {
    std::string s = arg_ + ": '" + value_ + "' is not allowed";
    if (!detail.empty()) s += " (" + detail + ")";
    if (opt_ && opt_->takes) s += "; it takes " + std::string(opt_->takes);
    return s;
}

std::string ArgWalker::Names() const {
    std::string s = "--help";
    for (const OptionSpec& o : specs_) s += ", " + std::string(o.name);
    return s;
}

bool TakeOutputOption(const ArgWalker& w, OutputChoice& o, std::string& err) {
    const std::string& v = w.value();
    if (w.Is("--no-time")) {
        o.time = false;
    } else if (w.Is("--no-link")) {
        o.link = false;
    } else if (w.Is("--format")) {
        if (!ParseNumber(v, 3, 7, o.format)) err = w.Bad();
    } else if (w.Is("--info")) {
        if (v.empty()) err = w.Bad();
        o.info = v;
    } else if (w.Is("--lang")) {
        if (v != "ger" && v != "usa") err = w.Bad();
        o.lang = v == "ger" ? Lang::German : Lang::English;
    } else {
        return false;
    }
    return true;
}

bool KnownTimeZone(const std::string& zone) {
    if (zone.empty() || zone[0] == '/' || zone.find("..") != std::string::npos) return false;
    const char* dir = std::getenv("TZDIR");
    const std::string path = std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + zone;
    struct stat sb{};
    return stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
}

bool LoadCommandTexts(AppState& st, Lang lang, const std::string& infoFile, InfoTexts& info, std::string& complaint) {
    complaint.clear();
    st.av.ProgDir = ProgramDir();
    if (!LoadTexts(st.av, lang, st.host)) return false;
    if (!infoFile.empty() && !LoadInfoTexts(info, infoFile, st.av, st.host)) {
        complaint = "cannot read the information-text file '" + infoFile + "'";
        return false;
    }
    return true;
}

bool ParseNumber(const std::string& s, long long lo, long long hi, long long& out) { return ParseWhole(s, lo, hi, out); }

}  // namespace mv::cli
