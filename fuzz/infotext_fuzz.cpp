// Fuzz target for information-text files: the bytes are the file content; the
// parse, the sorted table, the lookups and the list walks must hold up, and a
// telegram made from the same bytes is formatted with the loaded texts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/allgvar.h"
#include "interpret/formatter.h"
#include "interpret/infotexts.h"

namespace {
struct Texts {
    mv::T_AllgVar av;
    mv::T_TypUrsFarben fu{};
    Texts() {
        mv::NullHost host;
        if (!mv::LoadTextsFrom(av, std::string(MORVATEN_RUNTIME_DIR) + "/KaluText.usa", host)) std::abort();
        av.pfu = &fu;
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Texts texts;
    mv::InfoTexts info;
    std::string_view content(reinterpret_cast<const char*>(data), size);
    std::string report;
    int bad = mv::ParseInfoTexts(info, content, "fuzz.txt", texts.av, &report);
    if ((bad > 0) == report.empty()) std::abort();
    const auto& a = info.txt.a;
    if (info.txt.anz != int(a.size())) std::abort();
    for (size_t i = 1; i < a.size(); ++i)
        if (a[i - 1].id.u > a[i].id.u) std::abort();
    for (const auto& e : a) {
        int k = mv::InfoLookup(info.txt, e.id.u);
        if (k < 0 || a[size_t(k)].id.u != e.id.u) std::abort();
    }
    if (info.fkt.anz < 1 || info.fkt.anz > mv::kMaxFunctionTexts) std::abort();
    for (int f = 0; f < 256; f += 37) (void)mv::FunName(info.fkt, f);
    uint32_t key = size >= 3 ? mv::MakeId(data[0], data[1], 0) : 0;
    int n = 0;
    for (auto r = mv::ListFirst(info.txt, key); !r.second.empty(); r = mv::ListNext(info.txt))
        if (++n > info.txt.anz + 1) std::abort();

    // A telegram from the same bytes, formatted with these texts in every format.
    mv::T_Telegramm t{};
    size_t lg = size < sizeof t.b ? size : sizeof t.b;
    for (size_t i = 0; i < lg; ++i) t.b[i] = data[i];
    t.lg = int16_t(lg);
    t.ta = size > 0 ? data[0] % 5 : 0;
    t.stat = size > 1 ? data[1] : 40;
    t.ek = size > 2 ? data[2] % 7 : 1;
    for (int f = 3; f <= 7; ++f) {
        mv::EntryFormatter fmt(texts.av, {f, (size & 1) != 0, (size & 2) != 0}, 3413, &info);
        if (fmt.Lines(t).size() >= 1000) std::abort();
    }
    return 0;
}
