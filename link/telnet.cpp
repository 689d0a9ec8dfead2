/*
 * Decodes the Telnet stream a server sends and encodes what the client sends back. Feed passes
 * each byte through a state machine whose state survives between calls, so a command cut between
 * two reads is finished by the next call. Line bytes go to data, and negotiations, commands and
 * sub-negotiations go to events. The Append functions build the opposite direction, doubling every
 * IAC byte inside data.
 */
#include "link/telnet.h"

namespace mv::telnet {

// Drops any half-read command or sub-negotiation; the overlong and malformed counts are kept.
void Reader::Reset() {
    state_ = State::Data;
    sub_.clear();
    subTooLong_ = false;
}

void Reader::AfterIac(uint8_t x, std::vector<uint8_t>& data, std::vector<Event>& events) {
    state_ = State::Data;
    if (x == kIAC) {
        data.push_back(x);
    } else if (x >= kWILL) {
        // Since IAC was taken above, x is 251 to 254 here; the verb waits for the option byte.
        verb_ = x;
        state_ = State::Option;
    } else if (x == kSB) {
        state_ = State::SubOption;
    } else if (x > kSE) {
        events.push_back({Event::Kind::Command, x, {}});
    } else {
        ++malformed_;   // SE outside a sub-negotiation, or no command at all
    }
}

void Reader::Feed(const uint8_t* p, size_t n, std::vector<uint8_t>& data, std::vector<Event>& events) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t x = p[i];
        switch (state_) {
        case State::Data:
            if (x == kIAC) state_ = State::Iac;
            else data.push_back(x);
            break;
        case State::Iac:
            AfterIac(x, data, events);
            break;
        case State::Option: {
            static constexpr Event::Kind kKinds[] = {Event::Kind::Will, Event::Kind::Wont, Event::Kind::Do,
                                                     Event::Kind::Dont};
            // verb_ minus kWILL picks the kind: 251 Will, 252 Wont, 253 Do, 254 Dont.
            events.push_back({kKinds[verb_ - kWILL], x, {}});
            state_ = State::Data;
            break;
        }
        case State::SubOption:
            subOption_ = x;
            sub_.clear();
            subTooLong_ = false;
            state_ = State::Sub;
            break;
        case State::Sub:
            // Bytes past kMaxSub are still consumed so the reader stays in step; at IAC SE the
            // flag drops the whole sub-negotiation.
            if (x == kIAC) state_ = State::SubIac;
            else if (sub_.size() < kMaxSub) sub_.push_back(x);
            else subTooLong_ = true;
            break;
        case State::SubIac:
            if (x == kIAC) {
                if (sub_.size() < kMaxSub) sub_.push_back(x);
                else subTooLong_ = true;
                state_ = State::Sub;
            } else if (x == kSE) {
                if (subTooLong_) ++overlong_;
                else events.push_back({Event::Kind::Sub, subOption_, sub_});
                sub_.clear();
                state_ = State::Data;
            } else {
                // A server that forgot the SE: the sub-negotiation is lost, the
                // command that follows is taken as such.
                ++malformed_;
                sub_.clear();
                AfterIac(x, data, events);
            }
            break;
        }
    }
}

void AppendEscaped(const uint8_t* p, size_t n, std::vector<uint8_t>& out) {
    for (size_t i = 0; i < n; ++i) {
        out.push_back(p[i]);
        if (p[i] == kIAC) out.push_back(kIAC);
    }
}

void AppendNegotiation(uint8_t verb, uint8_t option, std::vector<uint8_t>& out) {
    out.insert(out.end(), {kIAC, verb, option});
}

// The command byte is escaped as well: a value of {255} gives IAC SB 44 command 255 255 IAC SE.
void AppendComPort(uint8_t command, const std::vector<uint8_t>& value, std::vector<uint8_t>& out) {
    out.insert(out.end(), {kIAC, kSB, kOptComPort});
    AppendEscaped(&command, 1, out);
    AppendEscaped(value.data(), value.size(), out);
    out.insert(out.end(), {kIAC, kSE});
}

}  // namespace mv::telnet
