// What the core asks of its surroundings: messages, questions, posted requests.
// The window program shows message boxes, the console program prints, tests record.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>

namespace mv {

enum class MsgKind { Information, Warning, Error };
enum class Answer { Yes, No, Cancel };

// Window messages of the main window and the list editor.
namespace msg {
inline constexpr int kRestore = 0x400;
inline constexpr int kReloadTexts = 0x401;
inline constexpr int kEngineStep = 0x403;   // param: channel index 0/1
inline constexpr int kView = 0x404;         // param: navigation code
inline constexpr int kListPassEnded = 0x40A;
}  // namespace msg

class IHost {
public:
    virtual ~IHost() = default;
    // A finished text (already formatted from program texts).
    virtual void Message(MsgKind kind, const std::string& text) = 0;
    // Yes/no (or yes/no/cancel) question.
    virtual Answer Ask(const std::string& text, bool withCancel) = 0;
    // Queue a request to be handled later on the program's thread. May be called
    // from a timer thread; implementations must be thread-safe here.
    virtual void Post(int message, intptr_t param) = 0;
    // Let pending events run (used by Wait while it waits actively).
    virtual void ProcessEvents() = 0;
};

// A host that shows nothing and answers "no" (benchmarks, fuzzing, batch tools).
class NullHost : public IHost {
public:
    void Message(MsgKind, const std::string&) override {}
    Answer Ask(const std::string&, bool) override { return Answer::No; }
    void Post(int, intptr_t) override {}
    void ProcessEvents() override {}
};

// A host for programs without windows: posted requests wait in a queue that
// the program's loop drains, and event processing runs what the loop sets in
// onProcess (never re-entered: the active wait may be asked again inside it).
class QueueHost : public NullHost {
public:
    std::function<void()> onProcess;
    void Post(int message, intptr_t param) override {
        std::lock_guard lk(mu_);
        queue_.emplace_back(message, param);
    }
    void ProcessEvents() override {
        if (onProcess && !busy_) {
            busy_ = true;
            onProcess();
            busy_ = false;
        }
    }
    bool TakePosted(int& message, intptr_t& param) {
        std::lock_guard lk(mu_);
        if (queue_.empty()) return false;
        std::tie(message, param) = queue_.front();
        queue_.pop_front();
        return true;
    }

private:
    std::mutex mu_;
    std::deque<std::pair<int, intptr_t>> queue_;
    bool busy_ = false;
};

}  // namespace mv
