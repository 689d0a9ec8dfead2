// A private world for start-up tests: temporary HOME and XDG folders, a program
// directory with a small language file, a data directory, and a state object
// on a virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/hex.h"
#include "common/testhost.h"
#include "foundation/clock.h"
#include "foundation/paths.h"
#include "foundation/state.h"
#include "foundation/timebase.h"

namespace mvtest {

// The texts the start-up and the state files use, with recognisable wording.
inline std::map<int, std::string> StartupTexts() {
    return {
        {25, "$"}, {27, "01"}, {665, "9600"},
        {673, "offline"}, {674, "online"},
        {883, "File %s not found"},
        {1070, ".inf"}, {1071, "KaluInfo.inf"},
        {1131, "KaluSet"}, {1132, ".kst"},
        {1172, ";"},
        {1199, "Morvaten"}, {1200, ".lg3"},
        {1216, "Parameter file unreadable: "}, {1217, "Parameter file not written: "},
        {1222, "KaluPar"}, {1223, ".kpa"},
        {1470, "Unknown argument"}, {1471, "Directory must be first and absolute"},
        {1525, "Directory "}, {1526, " is not writable"}, {1527, "Choose another one"},
        {1533, "Settings %s kept as %s"}, {1534, "Outside: %s (data %s)"},
        {1700, "Not copied into %s:"},
    };
}

// A language file of `count` lines holding the texts above (text 1009 stays
// empty so that no coded texts follow it).
inline std::string LanguageFile(int count = 1600) {
    auto texts = StartupTexts();
    std::string s;
    char buf[16];
    for (int n = 0; n < count; ++n) {
        std::snprintf(buf, sizeof buf, "%04d  ", n);
        auto it = texts.find(n);
        std::string t = it != texts.end() ? it->second : (n == 1009 ? "" : "t" + std::to_string(n));
        s += buf + t + ";\n";
    }
    return s;
}

inline void WriteFile(const std::string& path, const std::string& content) {
    if (!mv::MakeDirectories(path.substr(0, path.rfind('/') + 1))) ADD_FAILURE() << "no folder for " << path;
    std::ofstream(path, std::ios::binary) << content;
}
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Sets the variables for the life of the object and restores them after.
class ScopedEnv {
public:
    void Set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        ::setenv(name, value.c_str(), 1);
    }
    void Unset(const char* name) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        ::unsetenv(name);
    }
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct World {
    std::string root = MakeTempDir("startup");
    std::string home = root + "home/";
    std::string prog = root + "prog/";
    std::string data = root + "data/";
    std::string runtime = root + "run/";
    ScopedEnv env;

    World() {
        for (const auto& d : {home, prog, data, runtime})
            if (!mv::MakeDirectories(d)) ADD_FAILURE() << "no folder " << d;
        env.Set("HOME", home);
        env.Unset("XDG_CONFIG_HOME");
        env.Unset("XDG_DATA_HOME");
        env.Set("XDG_RUNTIME_DIR", runtime);
        env.Set("LANG", "de_DE.UTF-8");
        env.Unset("LC_ALL");
        env.Unset("LC_MESSAGES");
    }
    ~World() {
        std::error_code ec;
        std::filesystem::current_path("/", ec);
        std::filesystem::remove_all(root, ec);
    }
    std::string ConfigFile() const { return home + ".config/Valdor/DemoMorvaten.conf"; }
    std::string UserData() const { return home + ".local/share/Valdor/DemoMorvaten/"; }
};

// A state object for one copy of the program in the world.
struct Instance {
    RecordingHost host;
    mv::VirtualClock clock;
    mv::TimeBase tb{clock, &host};
    std::unique_ptr<mv::AppState> st = std::make_unique<mv::AppState>(host, tb);

    // Texts given directly, the program and data directories of the world.
    Instance(const World& w, int pnr = 1) {
        auto& raw = st->av.TxtList.raw();
        raw.assign(size_t(mv::kMaxTexts), std::string());
        for (auto& [n, t] : StartupTexts()) raw[size_t(n)] = t;
        st->av.tz = ';';
        st->av.ProgDir = w.prog;
        st->av.DataDir = w.data;
        st->av.pnr = pnr;
        st->dirs = mv::PlatformDirs::FromEnvironment();
    }
    mv::AppState& s() { return *st; }
    // Texts of the messages shown so far, joined by "|".
    std::string Messages() const {
        std::string all;
        for (auto& m : host.messages) all += (all.empty() ? "" : "|") + m.text;
        return all;
    }
};

}  // namespace mvtest
