// Fuzz target for opening a telegram log file and walking it with the read
// cursor: finalised logs and crashed logs (recovery) with corrupted bytes laid
// over a valid image, and logs cut short. Afterwards the writer goes on in the
// file it took over. Nothing may read or write outside the block buffers;
// opening for reading never changes a byte of the file, and opening for
// writing never shrinks or erases it (a file put aside keeps every byte).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/clock.h"
#include "foundation/codes.h"
#include "foundation/le.h"
#include "foundation/state.h"
#include "foundation/timebase.h"
#include "log/filter.h"
#include "log/logstore.h"
#include "objects/objimage.h"

namespace {

std::vector<uint8_t> Slurp(const std::string& name) {
    std::vector<uint8_t> out;
    if (FILE* f = std::fopen(name.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    return out;
}

struct Harness {
    mv::NullHost host;
    mv::VirtualClock clock;
    mv::TimeBase tb{clock, &host};
    std::string dir, name;
    std::vector<uint8_t> base;   // a valid finalised log of four blocks

    Harness() {
        char tmpl[] = "/tmp/fuzz-logreader-XXXXXX";
        dir = std::string(mkdtemp(tmpl)) + "/";
        name = dir + "f.log";
        mv::AppState st(host, tb);
        st.ap.lg = sizeof(mv::T_AllgPar);
        st.ap.maxLog = 1;
        mv::LogStore log(st);
        log.syncOnFlush = false;
        log.OpenLog(name, false);
        for (int i = 0; i < 700; ++i) {
            mv::T_Telegramm t{};
            t.ta = i % 5 == 0 ? mv::ta::kFixed : (i % 7 == 0 ? mv::ta::kEvent : mv::ta::kVariable);
            t.stat = uint8_t(i % 3 ? 40 : 9);
            t.ek = uint8_t(1 + i % 4);
            t.lg = int16_t(t.ta == mv::ta::kEvent ? 0 : (i * 37) % 200 + 1);
            for (int k = 0; k < t.lg; ++k) t.b[k] = uint8_t(i + k);
            log.AppendTelegram(t);
            clock.Advance(17);
        }
        log.FinaliseLog();
        if (FILE* f = std::fopen(name.c_str(), "rb")) {
            uint8_t buf[65536];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) base.insert(base.end(), buf, buf + n);
            std::fclose(f);
        }
        std::remove(name.c_str());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness h;
    if (size < 6 || h.base.empty()) return 0;
    std::vector<uint8_t> img = h.base;
    const uint32_t at = mv::le::u32(data) % uint32_t(img.size());
    const uint8_t mode = data[4];
    data += 5;
    size -= 5;
    if (mode & 1) mv::le::put32(img.data() + 8, 2128);   // never finalised: recovery
    for (size_t i = 0; i < size && at + i < img.size(); ++i) img[at + i] = data[i];
    if (mode & 2) img.resize(at + size < img.size() ? at + size : img.size());
    if (FILE* f = std::fopen(h.name.c_str(), "wb")) {
        std::fwrite(img.data(), 1, img.size(), f);
        std::fclose(f);
    }

    {
        mv::AppState st(h.host, h.tb);
        mv::LogStore reader(st);
        if (const mv::LogRead r = reader.OpenReadOnly(h.name); r == mv::LogRead::Finalised || r == mv::LogRead::Rebuilt) {
            reader.OpenReader();
            reader.SetCursor(reader.ctl().oldestBlock, false);
            int steps = 0;
            while (reader.StepForward() && ++steps < 200000) (void)reader.Cursor();
            reader.CloseReader();
        }
        if (Slurp(h.name) != img) __builtin_trap();   // reading changed the file
    }

    mv::AppState st(h.host, h.tb);
    st.set.objOpen = 1;
    mv::LogStore log(st);
    mv::ObjImage oi(st);
    st.log = &log;
    log.SetObjectImage(&oi);
    log.syncOnFlush = false;
    log.OpenLog(h.name, (mode & 4) != 0);
    if (log.openResult == mv::LogOpen::NewAfterPutAside) {
        if (Slurp(log.renamedTo) != img) __builtin_trap();   // put aside, but not whole
    } else if (log.openResult == mv::LogOpen::New) {
        // A new log only where there was nothing, or by the daily-log rule.
        if (!img.empty() && (mode & 4) == 0 && !st.av.logerr) __builtin_trap();
    } else if (Slurp(h.name).size() < img.size()) {
        __builtin_trap();   // taken over, but cut
    }
    log.OpenReader();
    log.SetCursor(log.ctl().oldestBlock, false);
    int steps = 0;
    while (log.StepForward() && ++steps < 200000) (void)log.Cursor();
    while (log.StepBack() && ++steps < 400000) (void)log.Cursor();
    st.ap.ofil.active = 1;
    st.set.link = uint8_t(mode >> 4 & 1);
    log.MoveBy(7);
    log.MoveBy(-3);
    log.MoveBy(6000);
    log.MoveBy(-6000);
    log.PrevShown();
    log.RebuildObjectImage();
    for (int i = 0; i < 3; ++i) {
        mv::T_Telegramm t{};
        t.ta = mv::ta::kVariable;
        t.stat = 40;
        t.ek = 1;
        t.lg = int16_t(20 + i * 100);
        log.AppendTelegram(t);
    }
    while (log.StepForward() && ++steps < 500000) (void)log.Cursor();
    log.CloseLog("");
    std::remove(h.name.c_str());
    if (!log.renamedTo.empty()) std::remove(log.renamedTo.c_str());
    return 0;
}
