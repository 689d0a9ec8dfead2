// Fuzz target for reading disturbance-data files: the image reader, the fault
// list built from the data directory and a whole replay of the file to a
// primary that orders and acknowledges every part. The input is laid over a
// valid record (so headers, offsets and records stay near the real layout) or
// taken as the file itself.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/disturb_world.h"
#include "tests/disturb/sample_fault.h"

namespace {

struct Harness {
    std::string dir;
    std::vector<uint8_t> base;
    Harness() {
        char t[] = "/tmp/fuzz-dsdfile-XXXXXX";
        dir = std::string(mkdtemp(t)) + "/";
        auto f = mvtest::ShippedFaults()[0];
        base = mv::FaultImage(mvtest::SampleHeader(f, 2), mvtest::SampleAsdus(f, 2));
    }
};

void Order(fuzzdsd::World& w, uint8_t typ, uint8_t too) {
    const uint8_t f[] = {0x68, 13, 13, 0x68, 0x73, 5, typ, 0x81, 31, 5, 128, 0, too, 1, 81, 0, 0, 0, 0x16};
    w.Receive(f, sizeof f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness h;
    if (size < 1) return 0;
    std::vector<uint8_t> img;
    if (data[0] & 1) {
        img.assign(data + 1, data + size);
    } else {
        // Pairs of (position, byte) laid over the valid record; a last odd byte cuts it.
        img = h.base;
        size_t i = 1;
        for (; i + 3 <= size; i += 3) img[(size_t(data[i]) << 8 | data[i + 1]) % img.size()] = data[i + 2];
        if (i < size) img.resize(img.size() * data[i] / 255);
    }
    mv::T_KopfStoerdaten head;
    std::vector<mv::FaultRecord> recs;
    std::string err;
    if (mv::ReadFaultImage(img.data(), img.size(), head, recs, err)) {
        int32_t end = mv::kDsdHeader;
        for (auto& r : recs) end = r.ofs + 1 + int32_t(r.asdu.size());
        if (end != head.ofs && !recs.empty()) __builtin_trap();
    }

    const std::string path = h.dir + "10300081.dsd";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(img.data(), 1, img.size(), f);
        std::fclose(f);
    }
    fuzzdsd::World w(3, h.dir);
    mv::T_ComVar& c = w.c;
    mv::DisturbanceTransfer& tr = w.tr;
    tr.BuildFaultList(0);
    if (c.asdu23.anzf > 8) __builtin_trap();
    Order(w, 24, 1);
    tr.TakeAsduSecondary(0);
    // A primary that orders each part and acknowledges each end positively.
    for (int step = 0; step < 4000 && c.ft.stat != 0; ++step) {
        if (!tr.NextTransferTelegram(0)) {
            tr.TransferTick(0);
            continue;
        }
        const mv::T_Telegramm& t = c.se.te;
        if (t.lg < 0 || t.lg > int(sizeof t.b)) __builtin_trap();
        switch (t.b[6]) {
        case 26: Order(w, 24, 2); break;
        case 27: Order(w, 24, 8); break;
        case 28: Order(w, 24, 16); break;
        case 31: {
            const uint8_t too = t.b[12];
            Order(w, 25, too <= 34 ? 64 : too <= 37 ? 66 : 68);
            break;
        }
        default: continue;
        }
        tr.TakeAsduSecondary(0);
    }
    tr.AbandonTransfer(0);
    if (c.ft.f) __builtin_trap();
    return 0;
}
