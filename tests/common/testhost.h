// A host that records what the core asked and answers questions from a script.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "foundation/host.h"

namespace mvtest {

class RecordingHost : public mv::IHost {
public:
    struct Msg { mv::MsgKind kind; std::string text; };
    std::vector<Msg> messages;
    std::vector<std::string> questions;
    std::deque<mv::Answer> answers;              // next answers; default No
    std::vector<std::pair<int, intptr_t>> posts;
    int processed = 0;

    void Message(mv::MsgKind kind, const std::string& text) override { messages.push_back({kind, text}); }
    mv::Answer Ask(const std::string& text, bool) override {
        questions.push_back(text);
        if (answers.empty()) return mv::Answer::No;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
    void Post(int message, intptr_t param) override { posts.emplace_back(message, param); }
    void ProcessEvents() override { ++processed; }
};

}  // namespace mvtest
