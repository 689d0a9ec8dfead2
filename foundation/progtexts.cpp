/*
 * Loads a language's program text file and derives from it the characters, type list, help path,
 * language and number format kept in T_AllgVar. LoadTextsFrom parses the file, decodes the coded
 * texts and then derives, in that order.
 */
#include <fstream>
#include <sstream>

#include "foundation/allgvar.h"
#include "foundation/langformats.h"
#include "foundation/textnumbers.h"
#include "foundation/typetable.h"

namespace mv {

namespace {
// Texts holding digit runs are replaced by the characters they encode.
void DecodeCodedTexts(TextTable& t) {
    // Decodes from text 1009 upward and stops after the first text that decodes to empty, which is
    // stored too. Text 1370 is decoded on its own.
    for (int n = 1009; n < t.Count(); ++n) {
        std::string d = t.DecodeDigits(n, 2);
        t.SetText(n, d);
        if (d.empty()) break;
    }
    t.SetText(1370, t.DecodeDigits(1370, 2));
}
}  // namespace

void DeriveFromTexts(T_AllgVar& av) {
    const auto& t = av.TxtList;
    // Each character is the first or second character of its text. When the text is too short,
    // '$', '0', '1' or ';' is used instead.
    av.khex = t.TextLength(txt::chars::kHexMark) > 0 ? t.Text(txt::chars::kHexMark)[0] : '$';
    av.bitz[0] = t.TextLength(txt::chars::kBits) > 0 ? t.Text(txt::chars::kBits)[0] : '0';
    av.bitz[1] = t.TextLength(txt::chars::kBits) > 1 ? t.Text(txt::chars::kBits)[1] : '1';
    av.tz = t.TextLength(txt::chars::kSeparator) > 0 ? t.Text(txt::chars::kSeparator)[0] : ';';
    av.TypStr.clear();
    // TypStr lists each known type code as one character in ascending order, and maxpicktyp is its
    // length.
    for (int typ = 0; typ < kTypeTableSize; ++typ)
        if (IsKnownType(typ)) av.TypStr += char(typ);
    av.maxpicktyp = int(av.TypStr.size());
    av.helpFile = av.ProgDir + t.Text(txt::files::kHelpFile);
}

bool LoadTextsFrom(T_AllgVar& av, const std::string& path, IHost& host) {
    std::string content;
    // An unreadable file leaves content empty and still goes to ParseTexts, whose result alone
    // decides failure.
    if (std::ifstream in(path, std::ios::binary); in) {
        std::ostringstream ss;
        ss << in.rdbuf();
        content = ss.str();
    }
    TextLoadResult r = ParseTexts(content, path, av.TxtList.raw());
    if (r.error) {
        host.Message(MsgKind::Error, r.message);
        return false;
    }
    DecodeCodedTexts(av.TxtList);
    DeriveFromTexts(av);
    // The file's suffix names its language, which dates and numbers follow.
    const std::string english = std::string(".") + LanguageSuffix(Lang::English);
    // A path ending in "." plus the English suffix selects English; any other name means German.
    av.lang = path.size() >= english.size() && path.compare(path.size() - english.size(), english.size(), english) == 0
                  ? Lang::English
                  : Lang::German;
    av.numfmt = NumberFormatFor(av.lang);
    return true;
}

bool LoadTexts(T_AllgVar& av, Lang lang, IHost& host) {
    return LoadTextsFrom(av, av.ProgDir + "KaluText." + LanguageSuffix(lang), host);
}

}  // namespace mv
