// Fuzz target for the readers of the three state files: settings, parameter
// and names files, each read from a real file as the program reads it. Most
// inputs are laid over a valid image so that the block checks are reached.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/clock.h"
#include "foundation/le.h"
#include "foundation/paths.h"
#include "foundation/state.h"
#include "foundation/host.h"
#include "app/statefiles.h"
#include "foundation/timebase.h"

namespace {

struct Harness {
    mv::NullHost host;
    mv::VirtualClock clock;
    mv::TimeBase tb{clock, &host};
    mv::AppState st{host, tb};
    std::string dir;
    std::vector<uint8_t> params;     // a valid 131 072-byte image
    std::vector<uint8_t> settings;   // a valid settings image

    Harness() {
        char tmpl[] = "/tmp/fuzz-statefiles-XXXXXX";
        dir = std::string(mkdtemp(tmpl)) + "/";
        st.av.DataDir = dir;
        st.av.TxtList.raw().assign(1300, std::string());
        st.av.TxtList.raw()[1222] = "KaluPar";
        st.av.TxtList.raw()[1223] = ".kpa";
        params.resize(mv::kParamFileLen);
        mv::BuildParameterImage(st, params.data());
        settings.resize(mv::kSettingsLen);
        mv::le::ToBytes(mv::T_Settings{}, settings.data());
    }
    std::string Put(const std::string& name, const uint8_t* p, size_t n) {
        std::string path = dir + name;
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            if (n) std::fwrite(p, 1, n, f);
            std::fclose(f);
        }
        return path;
    }
};

// The fuzz bytes laid over a valid image at an offset given by their first four bytes.
std::vector<uint8_t> Overlay(std::vector<uint8_t> base, const uint8_t* data, size_t size) {
    if (size < 4) return base;
    size_t ofs = mv::le::u32(data) % base.size();
    data += 4;
    size -= 4;
    for (size_t i = 0; i < size && ofs + i < base.size(); ++i) base[ofs + i] = data[i];
    return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness h;
    if (size < 1) return 0;
    uint8_t sel = data[0] % 6;
    ++data;
    --size;
    mv::T_Settings rec{};
    switch (sel) {
    case 0:
        (void)mv::ReadSettings(h.Put("s.kst", data, size), rec);   // taken or not, it must survive
        break;
    case 1: {
        auto img = Overlay(h.settings, data, size);
        (void)mv::ReadSettings(h.Put("s.kst", img.data(), img.size()), rec);
        break;
    }
    case 2:
        mv::LoadParameters(h.st, h.Put("p.kpa", data, size));
        break;
    case 3:
    case 4: {
        auto img = Overlay(h.params, data, size);
        if (sel == 4) img.resize(mv::kParamFileOldLen);
        mv::LoadParameters(h.st, h.Put("p.kpa", img.data(), img.size()));
        break;
    }
    case 5:
        h.Put("zMorvaten_Dateinamen.txt", data, size);
        mv::ReadNames(h.st);
        break;
    }
    return 0;
}
