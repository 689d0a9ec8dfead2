/*
 * Holds the program texts and reads them from a language file. ParseTexts takes each line longer
 * than six characters that does not start with ';' as one text: four columns of number (blank
 * means next), then the text from column seven cut at its last ';'. On any error it empties the
 * output and returns a code, the line and a message.
 */
#include "foundation/texts.h"

#include <cstdio>

#include "foundation/textformat.h"

namespace mv {

namespace {
const std::string kEmpty;

// Built in, in English: the language file is what failed.
const char* const kLoadErrors[] = {
    "",
    "Program text file missing/wrong",
    "Text number wrong, line:",
    "Line number jumps, line:",
    "Too many lines, line:",
};
}  // namespace

const std::string& TextTable::Text(int n) const {
    // Numbers outside the table give a shared empty string, so callers always get a valid
    // reference.
    if (n < 0 || n >= int(t_.size())) return kEmpty;
    return t_[size_t(n)];
}

void TextTable::SetText(int n, std::string s) {
    if (n >= 0 && n < int(t_.size())) t_[size_t(n)] = std::move(s);
}

std::string TextTable::DecodeDigits(int n, int width) const {
    const std::string& s = Text(n);
    std::string out;
    if (width <= 0) return out;
    // A trailing run shorter than width is dropped, and non-digits count as 0, so width 3 on
    // "065066" gives codes 65 and 66.
    for (size_t pos = 0; pos + size_t(width) <= s.size(); pos += size_t(width)) {
        int v = 0;
        for (int k = 0; k < width; ++k) {
            char c = s[pos + size_t(k)];
            v = v * 10 + (c >= '0' && c <= '9' ? c - '0' : 0);
        }
        out += char(v);
    }
    return out;
}

const char* LanguageSuffix(Lang lang) { return lang == Lang::English ? "usa" : "ger"; }

TextLoadResult ParseTexts(std::string_view content, const std::string& fileName,
                          std::vector<std::string>& out) {
    out.clear();
    TextLoadResult r;
    int lineNr = 0;
    std::string offending;
    size_t pos = 0;
    while (pos < content.size() && r.error == 0) {
        size_t end = content.find('\n', pos);
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = content.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++lineNr;
        if (line.size() <= 6 || line[0] == ';') continue;

        int i = int(out.size());
        std::string_view num = line.substr(0, 4);
        int n;
        if (num == "    ") {
            n = i;
        } else {
            n = 0;
            for (char c : num) {
                // A non-digit forces 3001, so the line reports as error 2.
                if (c < '0' || c > '9') { n = 3001; break; }
                n = n * 10 + (c - '0');
            }
        }
        if (n > 3000) { r.error = 2; r.line = lineNr; offending = line; break; }
        if (n != i) {
            // The only jump allowed is to 18; the gap is filled with empty texts.
            if (n != 18) { r.error = 3; r.line = lineNr; offending = line; break; }
            while (int(out.size()) < 18) out.emplace_back();
        }
        std::string_view text = line.substr(6);
        size_t semi = text.rfind(';');
        if (semi != std::string_view::npos) text = text.substr(0, semi);
        if (out.size() >= size_t(kMaxTexts)) { r.error = 4; r.line = lineNr; offending = line; break; }
        out.emplace_back(text);
    }
    // Too few texts reports error 1, with the file name shown instead of a line.
    if (r.error == 0 && out.size() < size_t(kMinTexts)) {
        r.error = 1;
        r.line = lineNr;
    }
    if (r.error) {
        // The error text, then the line number right-aligned in five columns, then the offending
        // line or file name.
        r.message = Format("%s%*d\n%s", {kLoadErrors[r.error], 5, r.line,
                                         Printable(r.error == 1 ? fileName : offending)});
        out.clear();
    }
    return r;
}

}  // namespace mv
