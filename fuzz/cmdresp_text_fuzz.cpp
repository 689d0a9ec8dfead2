// Fuzz target for command-response table texts: table files (load), clipboard
// texts (paste at any row) and the rows written back, which must read again
// to the same rows.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "link/cmdresp.h"
#include "send/sendfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const char tz = data[0] & 1 ? '\t' : ';';
    const int at = data[1] % 102;
    std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::vector<std::string> lines = mv::SplitLines(text);
    mv::T_RmTab t = mv::NewRmTab();
    mv::LoadRmTable(t, lines, tz);
    mv::PasteRmRows(t, at, text, tz);
    mv::CutRmRows(t, at, at + (data[1] >> 4));
    // What is written reads back to the same table.
    mv::T_RmTab back = mv::NewRmTab();
    auto out = mv::RmTableLines(t, tz);
    if (!mv::LoadRmTable(back, out, tz)) __builtin_trap();
    if (back.ein != t.ein) __builtin_trap();
    // Rows keep only their five columns through text; compare those.
    for (int i = 0; i < mv::kRmRows; ++i)
        if (mv::RmRowText(back.z[i], tz) != mv::RmRowText(t.z[i], tz)) __builtin_trap();
    return 0;
}
