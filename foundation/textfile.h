// Lines and fields of the program's text files (send files, command-response
// tables, names file): one reader, one writer, one splitter for all of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/safefile.h"

namespace mv {

// Fields of a line: the texts between separators; a last field without a
// separator behind it counts too.
std::vector<std::string_view> SplitFields(std::string_view line, char tz);
// Lines of a text (CR LF or LF), as views into it and as copies.
std::vector<std::string_view> SplitLineViews(std::string_view text);
std::vector<std::string> SplitLines(std::string_view text);
// Reads a whole file into lines under the limits of its kind; the check says
// why not (DescribeFileCheck makes the sentence for the user).
[[nodiscard]] FileCheck ReadLines(const std::string& path, const TextLimits& lim, std::vector<std::string>& lines);
// Writes the lines, each ended by CR LF, through a temporary file renamed over
// the old one, so a crash never leaves half a file; false and the reason on failure.
[[nodiscard]] bool WriteLines(const std::string& path, const std::vector<std::string>& lines, std::string& error);

}  // namespace mv
