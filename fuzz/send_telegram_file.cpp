// Fuzz target for send telegram text files: the three lines read into a
// telegram, which is then framed; what is written reads back to the same text.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/send_world.h"
#include "send/sendfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sendfuzz::World* w = new sendfuzz::World;
    if (size < 1) return 0;
    mv::AppState& st = w->st;
    st.av.tz = data[0] & 1 ? '\t' : ';';
    st.com[0].se.sim = mv::Role((data[0] >> 1) & 3);
    st.com[0].bp.fkt = (data[0] >> 3) & 3;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto lines = mv::SplitLines(text);

    auto t = std::make_unique<mv::T_SendTelegram>(st.sdef.Tele(1 + data[0] % 12));
    mv::ReadTelegramLines(st, lines, *t);
    mv::T_Telegramm f = mv::BuildTelegram(st, 0, *t, false);
    if (f.lg < 0 || f.lg > 270) __builtin_trap();

    auto back = std::make_unique<mv::T_SendTelegram>(st.sdef.Tele(1));
    const auto out = mv::TelegramLines(*t, st.av.tz);
    mv::ReadTelegramLines(st, out, *back);
    if (mv::TelegramLines(*back, st.av.tz) != out) __builtin_trap();
    return 0;
}
