// Fuzz target for the ASDUs of the disturbance-data transfer: a primary takes
// responses of types 23..31, a secondary takes orders and acknowledgements
// (ASDU 24, 25) while it replays a record. Frames start from valid templates
// of a real transfer and are mutated byte by byte, cut or lengthened, so that
// the fuzzer reaches every state; the time-out runs in between. Nothing may
// read or write outside the telegrams or leave a file open.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/disturb_world.h"
#include "tests/disturb/sample_fault.h"

namespace {

std::vector<uint8_t> Frame(const std::vector<uint8_t>& asdu) {
    std::vector<uint8_t> f{0x68, uint8_t(asdu.size() + 2), uint8_t(asdu.size() + 2), 0x68, 0x08, 5};
    f.insert(f.end(), asdu.begin(), asdu.end());
    uint8_t cs = 0;
    for (size_t i = 4; i < f.size(); ++i) cs = uint8_t(cs + f[i]);
    f.push_back(cs);
    f.push_back(0x16);
    return f;
}

struct Harness {
    std::string replayDir, recordDir;
    std::vector<std::vector<uint8_t>> responses, orders;

    Harness() {
        char t1[] = "/tmp/fuzz-dsd-replay-XXXXXX", t2[] = "/tmp/fuzz-dsd-record-XXXXXX";
        replayDir = std::string(mkdtemp(t1)) + "/";
        recordDir = std::string(mkdtemp(t2)) + "/";
        auto f = mvtest::ShippedFaults()[0];
        auto asdus = mvtest::SampleAsdus(f, 2);
        auto img = mv::FaultImage(mvtest::SampleHeader(f, 2), asdus);
        if (FILE* fp = std::fopen((replayDir + mv::FaultFileName(f.fan)).c_str(), "wb")) {
            std::fwrite(img.data(), 1, img.size(), fp);
            std::fclose(fp);
        }
        for (auto& a : asdus) responses.push_back(Frame(a));
        std::vector<uint8_t> list{23, 2, 31, 5, 128, 0};
        for (uint16_t fan : {f.fan, uint16_t(390)}) {
            list.insert(list.end(), {uint8_t(fan), uint8_t(fan >> 8), 1});
            list.insert(list.end(), f.time56, f.time56 + 7);
        }
        responses.push_back(Frame(list));
        for (uint8_t typ : {24, 25})
            for (uint8_t too : {1, 2, 3, 8, 9, 16, 17, 24, 64, 65, 66, 67, 68, 69})
                orders.push_back(Frame({typ, 0x81, 31, 5, 128, 0, too, 1, uint8_t(f.fan), uint8_t(f.fan >> 8), 0}));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness h;
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    const bool primary = flags & 1;
    fuzzdsd::World w(primary ? 2 : 3, primary ? h.recordDir : h.replayDir);
    mv::T_ComVar& c = w.c;
    mv::DisturbanceTransfer& tr = w.tr;
    c.se.lt[mv::fault::kOrderPlusOne] = flags & 2;
    c.se.lt[mv::fault::kNegativeAck] = flags & 4;
    w.st.ap.callMode = (flags & 8) ? 1 : 0;
    w.st.ap.transTimeout = 1;
    w.host.yes = flags & 16;
    if (!primary) tr.BuildFaultList(0);
    const auto& templates = primary ? h.responses : h.orders;

    size_t i = 1;
    while (i + 2 <= size) {
        std::vector<uint8_t> f = templates[data[i] % templates.size()];
        const int muts = data[i + 1] & 7;
        const bool tick = data[i + 1] & 8, cut = data[i + 1] & 16;
        i += 2;
        for (int m = 0; m < muts && i + 2 <= size; ++m, i += 2) f[data[i] % f.size()] = data[i + 1];
        if (cut && i < size) f.resize(std::min<size_t>(f.size(), data[i++] % 40 + 1));
        w.Receive(f.data(), f.size());
        if (primary) tr.TakeAsduPrimary(0);
        else tr.TakeAsduSecondary(0);
        for (int k = 0; k < 3 && tr.NextTransferTelegram(0); ++k) {
            if (c.se.te.lg < 0 || c.se.te.lg > int(sizeof c.se.te.b)) __builtin_trap();
        }
        if (tick)
            for (int k = 0; k < 40; ++k) tr.TransferTick(0);
    }
    tr.AbandonTransfer(0);
    if (c.ft.f) __builtin_trap();
    if (primary) {
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(h.recordDir, ec)) std::filesystem::remove(e.path(), ec);
    }
    return 0;
}
