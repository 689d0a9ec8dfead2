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

#include "foundation/clock.h"
#include "foundation/state.h"
#include "foundation/timebase.h"
#include "link/disturb.h"
#include "link/engine.h"
#include "tests/disturb/sample_fault.h"

namespace {

class SilentHost : public mv::IHost {
public:
    bool yes = false;
    void Message(mv::MsgKind, const std::string&) override {}
    mv::Answer Ask(const std::string&, bool) override { return yes ? mv::Answer::Yes : mv::Answer::No; }
    void Post(int, intptr_t) override {}
    void ProcessEvents() override {}
};

struct NullLog : mv::ILogSink {
    void AppendTelegram(mv::T_Telegramm&) override {}
};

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
    SilentHost host;
    mv::VirtualClock clock;
    mv::TimeBase tb{clock, &host};
    mv::AppState st(host, tb);
    NullLog log;
    mv::StationEngine engine(st);
    st.log = &log;
    st.engine = &engine;
    mv::DisturbanceTransfer tr(st);
    st.transfer = &tr;

    const uint8_t flags = data[0];
    const bool primary = flags & 1;
    mv::T_ComVar& c = *st.ch[0];
    c.se.sim = primary ? 2 : 3;
    c.se.la = 5;
    c.se.snr = 2;
    c.se.lt[8] = flags & 2;
    c.se.lt[9] = flags & 4;
    st.ap.callMode = (flags & 8) ? 1 : 0;
    st.ap.transTimeout = 1;
    host.yes = flags & 16;
    st.av.DataDir = primary ? h.recordDir : h.replayDir;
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
        c.em.te = mv::T_Telegramm{};
        std::memcpy(c.em.te.b, f.data(), std::min(f.size(), sizeof c.em.te.b));
        c.em.te.lg = int16_t(f.size());
        c.em.te.ta = 3;
        c.em.te.stat = 40;
        c.em.te.la = f.size() > 5 ? f[5] : 0;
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
