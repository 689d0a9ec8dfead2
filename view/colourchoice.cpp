#include "view/colourchoice.h"

#include "foundation/textformat.h"
#include "foundation/textnumbers.h"
#include "interpret/asdu.h"

namespace mv {

int FontSizeIndex(const std::string& sizes, int size) {
    const std::string s = std::to_string(size);
    for (size_t p = sizes.find(s); p != std::string::npos; p = sizes.find(s, p + 1)) {
        // Whole numbers only: "1" must not be found inside "10".
        const bool before = p == 0 || sizes[p - 1] == ' ' || sizes[p - 1] == ',';
        const size_t e = p + s.size();
        const bool after = e == sizes.size() || sizes[e] == ' ' || sizes[e] == ',';
        if (before && after) return int((p + 1) / 6);
    }
    return -1;
}

std::string TableLine(const T_AllgVar& av, int v, bool byType) {
    std::string line = Format("%*d", {4, v}) + "    ";
    if (byType) {
        if (av.TypStr.find(char(v)) != std::string::npos) line += TypeName(av, v);
    } else if (v >= 1 && v <= 63) {
        const std::string name = CauseName(av, v, 0);
        if (name != av.Text(txt::asdu::kCauseNames)) line += name;   // the name of every unknown cause
    }
    return line;
}

T_FarbIndex TableLinePair(T_FarbIndex p) {
    if (p.fg == 0 || p.fg == 255) p.fg = 1;
    if (p.hg == 0 || p.hg == 255) p.hg = 15;
    return p;
}

bool WhiteOnTelegramList(int i) { return i == 1 || i == 2 || i == 3 || i == 16; }
bool WhiteOnTableList(int i) { return i == 1 || i == 16 || i == 18 || i == 19; }

}  // namespace mv
