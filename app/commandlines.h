// The user's answers to "keep these triggered commands on this line?", kept per
// line (device path or network address) and set of commands in a small text
// file of the data directory beside the port table, so that the parameter file
// keeps its layout. A line of the file: "keep" or "off", the fingerprint of the
// commands (send/commandguard.h), the line itself.
#pragma once

#include <string>
#include <vector>

#include "foundation/state.h"

namespace mv {

class CommandLines {
public:
    static std::string FileName(const std::string& dataDir, int pnr);

    // A missing file is an empty one; lines that are no answer are dropped.
    [[nodiscard]] bool Load(const std::string& file, std::string& error);
    [[nodiscard]] bool Save(const std::string& file, std::string& error) const;
    // 1 keep, 0 off, -1 not answered yet.
    int Answer(const std::string& line, const std::string& fingerprint) const;
    void Remember(const std::string& line, const std::string& fingerprint, bool keep);

private:
    struct Entry {
        bool keep;
        std::string fingerprint, line;
    };
    std::vector<Entry> entries_;
};

enum class LineGuard {
    Free,   // the virtual pair, or no triggered command: nothing held
    Kept,   // a real line on which the user kept them
    Off,    // a real line on which the user turned them off
    Ask,    // a real line not answered for: held until the user answers
};

// Sets channel ch's hold from the remembered answers (an open channel; a
// closed one keeps its hold). `line` is what its port number stands for.
LineGuard GuardChannel(AppState& st, int ch, const std::string& line, const CommandLines& answers);

}  // namespace mv
