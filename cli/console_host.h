// The console program's host: messages to stderr, questions answered "no"
// (a script cannot answer) unless the run was told to answer "yes", posted
// requests kept in a queue for the loop.
#pragma once

#include <cstdio>
#include <string>

#include "foundation/host.h"
#include "foundation/textformat.h"

namespace mv::cli {

class ConsoleHost : public QueueHost {
public:
    void Message(MsgKind kind, const std::string& text) override {
        const char* tag = kind == MsgKind::Error ? "error" : kind == MsgKind::Warning ? "warning" : "note";
        std::string t = Printable(text);
        for (char& c : t) if (c == '\n' || c == '\t') c = ' ';
        std::fprintf(stderr, "morvaten-cli: %s: %s\n", tag, t.c_str());
        ++messages;
    }
    Answer Ask(const std::string& text, bool) override {
        std::string t = Printable(text);
        for (char& c : t) if (c == '\n' || c == '\t') c = ' ';
        std::fprintf(stderr, "morvaten-cli: question answered %s: %s\n", yes ? "yes" : "no", t.c_str());
        return yes ? Answer::Yes : Answer::No;
    }
    int messages = 0;
    bool yes = false;   // --yes
};

}  // namespace mv::cli
