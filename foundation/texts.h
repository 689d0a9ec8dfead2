// The program texts: one table of strings loaded from the language file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mv {

inline constexpr int kMaxTexts = 3000;
inline constexpr int kMinTexts = 1000;

enum class Lang { German = 0, English = 1 };

class TextTable {
public:
    const std::string& Text(int n) const;
    int TextLength(int n) const { return int(Text(n).size()); }
    void SetText(int n, std::string s);
    // Text n read as runs of `width` decimal digits, each run one character code.
    std::string DecodeDigits(int n, int width) const;
    int Count() const { return int(t_.size()); }
    void Clear() { t_.clear(); }

    std::vector<std::string>& raw() { return t_; }
    const std::vector<std::string>& raw() const { return t_; }

private:
    std::vector<std::string> t_;
};

struct TextLoadResult {
    int error = 0;         // 0 ok; 1 missing/too short, 2 number wrong, 3 jump, 4 too many
    int line = 0;          // line number of the error (last line for error 1)
    std::string message;   // the complete message for the user
};

// Parses the content of a language file. On success `out` holds the texts.
TextLoadResult ParseTexts(std::string_view content, const std::string& fileName,
                          std::vector<std::string>& out);

const char* LanguageSuffix(Lang lang);

}  // namespace mv
