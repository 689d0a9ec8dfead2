#include "send/commandguard.h"

#include <cstdio>

#include "foundation/codes.h"
#include "foundation/textnumbers.h"
#include "send/sendcore.h"

namespace mv {

namespace {

bool IsCommandType(int typ) { return typ == 20 || typ == 10 || typ == 21; }

// The command a definition carries: the telegram's own, or a list's first
// active command row. False when it carries none.
bool CommandOf(const AppState& st, int item, TriggeredCommand& out) {
    if (item <= kSendDefs) {
        const T_SendHead& h = st.sdef.Tele(item).h;
        if (!IsCommandType(h.typ)) return false;
        out = {item, h.typ, h.fkt, h.inr};
        return true;
    }
    const T_SendList& l = st.sdef.List(item - kSendDefs);
    for (int r = 1; r <= l.lastActive && r <= kListRows; ++r) {
        const T_ListRow& row = l.Row(r);
        if (row.active && IsCommandType(row.typ)) {
            out = {item, row.typ, row.fkt, row.inr};
            return true;
        }
    }
    return false;
}

}  // namespace

bool IsTriggeredCommand(const AppState& st, int item) {
    const T_SendHead& h = st.sdef.Head(item);
    const int ch = ChannelOfSender(h.sender);
    if (h.trigger == 0 || ch < 0 || st.ch[ch]->bp.fkt == fn::kSecondary) return false;
    TriggeredCommand c{};
    return CommandOf(st, item, c);
}

std::vector<TriggeredCommand> TriggeredCommands(const AppState& st, int ch) {
    std::vector<TriggeredCommand> out;
    for (int k = 1; k <= 2 * kSendDefs; ++k) {
        const T_SendHead& h = st.sdef.Head(k);
        TriggeredCommand c{};
        if (ChannelOfSender(h.sender) == ch && IsTriggeredCommand(st, k) && CommandOf(st, k, c)) out.push_back(c);
    }
    return out;
}

std::string CommandFingerprint(const AppState& st, int ch) {
    // FNV-1a over what the triggers would do: which definition, when, to whom, what.
    uint64_t f = 1469598103934665603ull;
    auto mix = [&f](int v) {
        for (int i = 0; i < 4; ++i) {
            f ^= uint8_t(v >> (8 * i));
            f *= 1099511628211ull;
        }
    };
    for (const TriggeredCommand& c : TriggeredCommands(st, ch)) {
        const T_SendHead& h = st.sdef.Head(c.item);
        for (int v : {c.item, h.trigger, int(h.typePar), int(h.minutePar), int(h.la), c.type, c.fun, c.inf}) mix(v);
    }
    char s[17];
    std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(f));
    return s;
}

std::string DescribeCommands(const AppState& st, int ch) {
    std::string out;
    for (const TriggeredCommand& c : TriggeredCommands(st, ch)) {
        const T_SendHead& h = st.sdef.Head(c.item);
        const bool list = c.item > kSendDefs;
        const std::string what =
            st.Text(list ? txt::send::kListName : txt::send::kTelegram) + std::to_string(list ? c.item - kSendDefs : c.item);
        std::string when = st.Text(txt::guard::kTriggerChoice + h.trigger);
        if (h.trigger == 1) when += " " + std::to_string(h.typePar);
        if (h.trigger == 4 || h.trigger == 5) when += " " + std::to_string(h.minutePar);
        if (!out.empty()) out += '\n';
        out += st.av.Fmt(txt::guard::kCommand, {what, h.Name(), st.Text(txt::asdu::kTypeNames + c.type), c.fun, c.inf, when});
    }
    return out;
}

std::string KeepQuestion(const AppState& st, int ch, const std::string& line) {
    return st.av.Fmt(txt::guard::kAskLead, {ch + 1, line}) + "\n" + DescribeCommands(st, ch) + "\n\n" + st.Text(txt::guard::kAskKeep);
}

std::string HeldNote(const AppState& st, int ch, const std::string& line) {
    std::string list = DescribeCommands(st, ch);
    for (size_t i = 0; (i = list.find('\n', i)) != std::string::npos;) list.replace(i, 1, "; ");
    return st.av.Fmt(txt::guard::kHeldNote, {ch + 1, line, list});
}

void HoldCommands(AppState& st, int ch, bool hold) {
    const bool was = st.cmdHold[ch];
    st.cmdHold[ch] = hold;
    if (!hold || was) return;
    for (const TriggeredCommand& c : TriggeredCommands(st, ch)) st.sdef.Head(c.item).state = sd::kIdle;
}

}  // namespace mv
