// Fuzz target for send list files: rows and export lines read into a list,
// rows sent from it, and the saved text read back to the same rows.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/send_world.h"
#include "send/sendfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sendfuzz::World* w = new sendfuzz::World;
    if (size < 2) return 0;
    mv::AppState& st = w->st;
    st.av.tz = data[0] & 1 ? '\t' : ';';
    const int n = 1 + data[1] % 12;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    const auto lines = mv::SplitLines(text);

    auto l = std::make_unique<mv::T_SendList>();
    const size_t next = mv::FillList(st, *l, n, lines, 0);
    if (next > lines.size()) __builtin_trap();
    mv::CountRows(st, *l);
    mv::PasteRows(*l, 1 + data[0] % 400, text, st.av.tz);
    mv::CountRows(st, *l);

    // Saved and read again: the same head line and rows.
    const auto out = mv::ListFileLines(st, *l, n);
    auto back = std::make_unique<mv::T_SendList>();
    mv::FillList(st, *back, n, out, 0);
    if (mv::HeadLine(back->h, st.av.tz) != out[0]) __builtin_trap();
    if (std::memcmp(back->rows, l->rows, sizeof l->rows) != 0) __builtin_trap();

    // A few rows sent on a monitor channel.
    if (l->activeRows > 0) {
        l->h.sender = 2;
        l->h.state = 1;
        for (int i = 0; i < 5; ++i) {
            mv::SendListStep(st, 0, *l);
            const mv::T_Telegramm& t = st.com[0].se.te;
            if (t.lg < 12 || t.lg > 270) __builtin_trap();
        }
    }
    return 0;
}
