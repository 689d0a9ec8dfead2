#include "common/hex.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace mvtest {

std::vector<uint8_t> Hex(std::string_view s) {
    std::vector<uint8_t> out;
    int hi = -1;
    for (char c : s) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else if (c == ' ' || c == '\n' || c == '\t') {
            if (hi >= 0) { std::fprintf(stderr, "odd hex fixture: %.*s\n", int(s.size()), s.data()); std::abort(); }
            continue;
        } else {
            std::fprintf(stderr, "bad hex fixture: %.*s\n", int(s.size()), s.data());
            std::abort();
        }
        if (hi < 0) hi = v;
        else { out.push_back(uint8_t(hi << 4 | v)); hi = -1; }
    }
    if (hi >= 0) { std::fprintf(stderr, "odd hex fixture: %.*s\n", int(s.size()), s.data()); std::abort(); }
    return out;
}

std::string ToHex(const uint8_t* p, size_t n) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", p[i]);
        s += buf;
    }
    return s;
}

std::string RuntimeDir() { return std::string(MORVATEN_RUNTIME_DIR) + "/"; }

std::string MakeTempDir(const std::string& tag) {
    std::string tmpl = "/tmp/mvtest-" + tag + "-XXXXXX";
    char* d = mkdtemp(tmpl.data());
    if (!d) { std::perror("mkdtemp"); std::abort(); }
    return std::string(d) + "/";
}

ProgramResult RunProgram(const std::string& command) {
    ProgramResult r;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    int s = pclose(p);
    r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return r;
}

}  // namespace mvtest
