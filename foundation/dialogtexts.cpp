/*
 * Reads structured pieces out of a TextTable: a labelled list whose item count is itself a text,
 * the comma-separated parts of one text, and a translated button caption found by matching
 * 10-character columns of two parallel texts. Each falls back to an empty result or the given
 * caption rather than failing.
 */
#include "foundation/dialogtexts.h"
#include "foundation/textnumbers.h"

#include <algorithm>
#include <cstdlib>

namespace mv {

namespace {
std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}
}  // namespace

ChoiceTexts ChoiceList(const TextTable& t, int n) {
    ChoiceTexts c;
    c.label = t.Text(n);
    const std::string count = Trim(t.Text(n + 1));
    char* end = nullptr;
    long k = std::strtol(count.c_str(), &end, 10);
    // The trimmed count must be digits only: an empty text, trailing characters or a negative
    // value gives no items.
    if (count.empty() || *end != 0 || k < 0) k = 0;
    // Never past the table: a wrong count must not invent items.
    k = std::min<long>(k, std::max(0, t.Count() - (n + 2)));
    for (long i = 0; i < k; ++i) c.items.push_back(t.Text(n + 2 + int(i)));
    return c;
}

std::vector<std::string> CommaItems(const TextTable& t, int n) {
    std::vector<std::string> out;
    const std::string& s = t.Text(n);
    if (s.empty()) return out;
    size_t start = 0;
    for (;;) {
        const size_t comma = s.find(',', start);
        // Text between two adjacent commas is kept as an empty string.
        out.push_back(Trim(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

std::string StandardButtonCaption(const TextTable& t, const std::string& standard) {
    constexpr size_t kColumn = 10;
    const std::string& from = t.Text(txt::dialog::kStdButtons);
    const std::string& to = t.Text(txt::dialog::kStdTranslated);
    for (size_t pos = 0; pos < from.size(); pos += kColumn) {
        if (Trim(from.substr(pos, kColumn)) != standard) continue;
        // A column missing or blank in the translated text falls back to the standard caption.
        const std::string tr = pos < to.size() ? Trim(to.substr(pos, kColumn)) : std::string();
        return tr.empty() ? standard : tr;
    }
    return standard;
}

}  // namespace mv
