// Fuzz target for named filter files: the bytes are a filter file that is loaded
// (only a 240-byte file with recLen 240 counts) and then applied to telegrams
// made from the same bytes; the bytes as a filter name must never give a path
// outside the data directory.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "log/filter.h"

namespace {
struct Dir {
    std::string path;
    Dir() {
        char tmpl[] = "/tmp/fuzz-logfilter-XXXXXX";
        path = std::string(mkdtemp(tmpl)) + "/";
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Dir dir;
    const std::string name(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
    const std::string path = mv::FilterFilePath(dir.path, name, "flt");
    if (!path.empty()) {
        const std::string rest = path.substr(dir.path.size());
        if (path.compare(0, dir.path.size(), dir.path) != 0 || rest.find('/') != std::string::npos ||
            rest.rfind("..", 0) == 0)
            std::abort();
    }

    const std::string file = dir.path + "x.flt";
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    mv::T_Filter flt{};
    const bool loaded = mv::LoadNamedFilter(dir.path, "x", "flt", flt);
    if (loaded != (size == 240 && data[2] == 240 && data[3] == 0)) std::abort();
    if (!loaded) return 0;
    for (size_t at = 0; at + sizeof(mv::T_Telegramm) <= 302 * 4 && at < size; at += 61) {
        mv::T_Telegramm t{};
        std::memcpy(&t, data + at, size - at < sizeof t ? size - at : sizeof t);
        (void)mv::FilterTest(flt, t, int32_t(at), true, (at & 1) != 0);
        (void)mv::OutputShown(flt, t, 1, false);
    }
    mv::Normalise(flt);
    mv::T_Telegramm t{};
    std::memcpy(&t, data, size < sizeof t ? size : sizeof t);
    (void)mv::FilterTest(flt, t, 0, false, false);
    std::remove(file.c_str());
    return 0;
}
