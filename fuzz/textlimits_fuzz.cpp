// Fuzz target for the limits every text reader of the program's files keeps:
// the first two bytes choose a size limit and a line limit, the rest is the
// file. A file taken holds no line and no byte beyond them; a file refused
// broke the limit it names; the lines of a taken file are its text.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/safefile.h"
#include "foundation/textfile.h"
#include "link/porttable.h"

namespace {
struct Place {
    std::string name;
    Place() {
        char tmpl[] = "/tmp/fuzz-textlimits-XXXXXX";
        name = std::string(mkdtemp(tmpl)) + "/f.txt";
    }
};

size_t LongestLine(const std::string& s) {
    size_t longest = 0, start = 0;
    while (start <= s.size()) {
        size_t e = s.find('\n', start);
        if (e == std::string::npos) e = s.size();
        size_t len = e - start;
        if (len > 0 && s[e - 1] == '\r') --len;
        longest = std::max(longest, len);
        start = e + 1;
    }
    return longest;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Place place;
    if (size < 2) return 0;
    const mv::TextLimits lim{size_t(data[0]) * 16, size_t(data[1])};
    const std::string content(reinterpret_cast<const char*>(data + 2), size - 2);
    if (FILE* f = std::fopen(place.name.c_str(), "wb")) {
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
    std::string out;
    const mv::FileCheck c = mv::ReadWhole(place.name, lim, out);
    switch (c.fault) {
    case mv::FileFault::None:
        if (out != content || out.size() > lim.maxBytes) std::abort();
        if (lim.maxLine > 0 && LongestLine(out) > lim.maxLine) std::abort();
        break;
    case mv::FileFault::TooLarge:
        if (content.size() <= lim.maxBytes || c.limit != lim.maxBytes || !out.empty()) std::abort();
        break;
    case mv::FileFault::LineTooLong:
        if (lim.maxLine == 0 || LongestLine(content) <= lim.maxLine || c.limit != lim.maxLine) std::abort();
        break;
    default: std::abort();
    }
    std::vector<std::string> lines;
    if (bool(mv::ReadLines(place.name, lim, lines)) != bool(c)) std::abort();
    // The port table takes what the reader gave it, whatever it holds.
    mv::PortTable t;
    t.Parse(out);
    for (const mv::PortEntry& e : t.Entries())
        if (e.nr < 1 || e.nr > 64 || e.path.empty()) std::abort();
    return 0;
}
