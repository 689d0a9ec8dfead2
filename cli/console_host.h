// The console program's host: messages to stderr, questions answered "no"
// (a script cannot answer), posted requests kept in a queue for the loop.
#pragma once

#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "foundation/host.h"

namespace mv::cli {

class ConsoleHost : public IHost {
public:
    void Message(MsgKind kind, const std::string& text) override {
        const char* tag = kind == MsgKind::Error ? "error" : kind == MsgKind::Warning ? "warning" : "note";
        std::string t = text;
        for (char& c : t) if (c == '\n' || c == '\r') c = ' ';
        std::fprintf(stderr, "morvaten-cli: %s: %s\n", tag, t.c_str());
        ++messages;
    }
    Answer Ask(const std::string& text, bool) override {
        std::string t = text;
        for (char& c : t) if (c == '\n' || c == '\r') c = ' ';
        std::fprintf(stderr, "morvaten-cli: question answered no: %s\n", t.c_str());
        return Answer::No;
    }
    void Post(int message, intptr_t param) override {
        std::lock_guard lk(mu_);
        queue_.emplace_back(message, param);
    }
    void ProcessEvents() override {}
    bool TakePosted(int& message, intptr_t& param) {
        std::lock_guard lk(mu_);
        if (queue_.empty()) return false;
        std::tie(message, param) = queue_.front();
        queue_.pop_front();
        return true;
    }
    int messages = 0;

private:
    std::mutex mu_;
    std::deque<std::pair<int, intptr_t>> queue_;
};

}  // namespace mv::cli
