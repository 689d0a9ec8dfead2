/*
 * Splits text into lines and lines into fields, and reads and writes whole line files. ReadLines
 * loads the file through ReadWhole under the given limits and only then splits it with SplitLines.
 * WriteLines joins the lines with CR LF and hands the whole text to WriteFileSafely in one call.
 */
#include "foundation/textfile.h"


#include "foundation/platformdirs.h"

namespace mv {

std::vector<std::string_view> SplitFields(std::string_view line, char tz) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        // Two separators in a row give an empty field, but a separator at the very end adds no
        // empty last field: "a;;b;" split at ';' gives "a", "", "b".
        if (line[i] != tz) continue;
        out.push_back(line.substr(start, i - start));
        start = i + 1;
    }
    if (start < line.size()) out.push_back(line.substr(start));
    return out;
}

std::vector<std::string_view> SplitLineViews(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    // A final line break yields no empty last line, and empty text yields no lines at all:
    // "x\r\ny\n" gives "x" and "y".
    while (start < text.size()) {
        size_t e = text.find('\n', start);
        if (e == std::string_view::npos) e = text.size();
        std::string_view l = text.substr(start, e - start);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        lines.push_back(l);
        start = e + 1;
    }
    return lines;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    for (std::string_view l : SplitLineViews(text)) lines.emplace_back(l);
    return lines;
}

FileCheck ReadLines(const std::string& path, const TextLimits& lim, std::vector<std::string>& lines) {
    lines.clear();
    std::string text;
    const FileCheck c = ReadWhole(path, lim, text);
    // On a failed check the lines stay empty, since they were cleared before reading.
    if (c) lines = SplitLines(text);
    return c;
}

bool WriteLines(const std::string& path, const std::vector<std::string>& lines, std::string& error) {
    std::string text;
    for (const std::string& l : lines) {
        text += l;
        text += "\r\n";
    }
    return WriteFileSafely(path, text.data(), text.size(), error);
}

}  // namespace mv
