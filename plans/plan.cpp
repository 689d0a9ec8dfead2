/*
 * Reads a test plan written in TOML into a Plan. ParsePlan parses the text and hands the top table
 * to PlanReader, which walks the plan-level keys, the [line] table, an optional [simulation] table
 * and each [[step]] into Step, AsduSpec and Expectation values. Every check goes through Reader,
 * which appends a PlanError with the source line and a message naming what was written and what is
 * allowed, then carries on, so one pass gathers all complaints. The plan counts as good only when
 * no complaint was gathered. LoadPlanFile reads a file and passes its directory so that relative
 * text-file paths resolve against it.
 */
#include "plans/plan.h"

// The TOML reader is compiled into this file alone, without exceptions: a bad
// plan is a list of complaints, never a throw.
#define TOML_HEADER_ONLY 1
// With exceptions off, toml::parse returns a parse_result that must be tested, as ParsePlan does.
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include "foundation/textformat.h"
#include "link/linesettings.h"

namespace mv::plan {

namespace {

// What a plan author wrote, for a complaint.
std::string Shown(const toml::node& n) {
    // Strings pass through Printable before quoting. Any node type not listed here, such as dates
    // and times, falls to the last case.
    switch (n.type()) {
    case toml::node_type::string: return "'" + Printable(n.as_string()->get()) + "'";
    case toml::node_type::integer: return std::to_string(n.as_integer()->get());
    case toml::node_type::floating_point: {
        std::ostringstream s;
        // The stream's default precision applies, so 0.1234567 is shown as 0.123457.
        s << n.as_floating_point()->get();
        return s.str();
    }
    case toml::node_type::boolean: return n.as_boolean()->get() ? "true" : "false";
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "a list";
    default: return "a date or time";
    }
}

int LineOf(const toml::node& n) { return int(n.source().begin.line); }

// Collects complaints into the caller's list. Each reading method returns whether it stored a
// value and leaves out untouched when the key is absent or wrong, so the caller's default stands.
class Reader {
public:
    explicit Reader(std::vector<PlanError>& errs) : errs_(errs) {}

    void Err(int line, std::string text) { errs_.push_back({line, std::move(text)}); }
    void Err(const toml::node& n, std::string text) { Err(LineOf(n), std::move(text)); }

    // Every key of t must be one of `allowed`.
    void Keys(const toml::table& t, std::initializer_list<std::string_view> allowed, const std::string& where) {
        // Each unknown key gets its own complaint, placed at the line of its value, and the
        // complaint lists every allowed key, e.g. "name, on_failure".
        for (auto&& [k, v] : t) {
            bool ok = false;
            for (std::string_view a : allowed) ok = ok || k.str() == a;
            if (ok) continue;
            std::string list;
            for (std::string_view a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
            Err(v, where + "unknown key '" + Printable(k.str()) + "'; the keys here are " + list);
        }
    }
    // A whole number within lo..hi; false when the key is absent or wrong.
    bool Int(const toml::table& t, std::string_view key, long long lo, long long hi, int& out, const std::string& where) {
        // An absent key is silent; only a value that is present but wrong draws a complaint.
        const toml::node* n = t.get(key);
        if (!n) return false;
        const auto* v = n->as_integer();
        // Only TOML integers pass, so 2.0 is refused. Both bounds are inclusive.
        if (!v || v->get() < lo || v->get() > hi) {
            Err(*n, where + std::string(key) + " " + Shown(*n) + " is not allowed; it takes a whole number from " +
                        std::to_string(lo) + " to " + std::to_string(hi));
            return false;
        }
        out = int(v->get());
        return true;
    }
    bool Seconds(const toml::table& t, std::string_view key, double lo, double hi, double& out, const std::string& where) {
        const toml::node* n = t.get(key);
        if (!n) return false;
        return Seconds(*n, key, lo, hi, out, where);
    }
    bool Seconds(const toml::node& n, std::string_view key, double lo, double hi, double& out, const std::string& where) {
        // Integers and floats both count, so pause = 2 and pause = 0.5 are read. isfinite refuses
        // NaN and infinity.
        const std::optional<double> v = n.is_number() ? n.value<double>() : std::nullopt;
        if (!v || !std::isfinite(*v) || *v < lo || *v > hi) {
            std::ostringstream s;
            s << where << key << " " << Shown(n) << " is not allowed; it takes seconds from " << lo << " to " << hi;
            Err(n, s.str());
            return false;
        }
        out = *v;
        return true;
    }
    bool Bool(const toml::table& t, std::string_view key, bool& out, const std::string& where) {
        const toml::node* n = t.get(key);
        if (!n) return false;
        if (!n->is_boolean()) {
            Err(*n, where + std::string(key) + " " + Shown(*n) + " is not allowed; it takes true or false");
            return false;
        }
        out = n->as_boolean()->get();
        return true;
    }
    bool Text(const toml::table& t, std::string_view key, std::string& out, const std::string& where) {
        const toml::node* n = t.get(key);
        if (!n) return false;
        // An empty string is refused, so a text stored through here is never empty; ReadAction
        // relies on this when it reads s.texts[0].
        if (!n->is_string() || n->as_string()->get().empty()) {
            Err(*n, where + std::string(key) + " " + Shown(*n) + " is not allowed; it takes a text in quotes");
            return false;
        }
        out = n->as_string()->get();
        return true;
    }
    // One of the words; its index, or -1.
    int Word(const toml::table& t, std::string_view key, std::initializer_list<std::string_view> words, const std::string& where) {
        const toml::node* n = t.get(key);
        if (!n) return -1;
        int i = 0;
        // Returns the word's position, e.g. "continue" among {"stop", "continue"} gives 1. A
        // non-string or an unknown word draws a complaint and returns -1, the same value as
        // absence.
        if (n->is_string())
            for (std::string_view w : words) {
                if (n->as_string()->get() == w) return i;
                ++i;
            }
        std::string list;
        // Builds the choice list, e.g. "stop" or "continue", each word in quotes.
        for (std::string_view w : words) list += (list.empty() ? "\"" : " or \"") + std::string(w) + "\"";
        Err(*n, where + std::string(key) + " " + Shown(*n) + " is not allowed; it takes " + list);
        return -1;
    }

private:
    std::vector<PlanError>& errs_;
};

// "01 02 a0" or "0102A0": bytes; false at the first character that is not one.
bool HexBytes(std::string_view s, std::vector<uint8_t>& out) {
    out.clear();
    int half = -1;
    for (char c : s) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) {
            if (c != ' ' || half >= 0) return false;
            continue;
        }
        if (half < 0) {
            half = d;
        } else {
            out.push_back(uint8_t(half * 16 + d));
            half = -1;
        }
    }
    // A lone digit left at the end makes the input invalid; out keeps the bytes read up to that
    // point.
    return half < 0;
}

// Types whose elements the program builds from the plan's fields.
bool BuiltType(int typ) { return typ == 1 || typ == 2 || typ == 6 || typ == 7 || typ == 8 || typ == 20 || typ == 24; }

// Fills a Plan in one Read call. dir_ is the plan's directory with a trailing slash, and
// defaultStop_ is the plan's on_failure, used by steps that give none.
class PlanReader {
public:
    PlanReader(const std::string& dir, Plan& p, std::vector<PlanError>& errs) : dir_(dir), p_(p), r_(errs) {}

    void Read(const toml::table& top) {
        // The empty prefix marks plan-level complaints. Unknown keys are reported even when the
        // known ones are read without fault.
        r_.Keys(top, {"name", "on_failure", "own_items", "line", "simulation", "step"}, "");
        r_.Text(top, "name", p_.name, "");
        const int stop = r_.Word(top, "on_failure", {"stop", "continue"}, "");
        // Only "continue" (index 1) turns the default off; an absent or wrong on_failure keeps
        // stop.
        defaultStop_ = stop != 1;
        r_.Bool(top, "own_items", p_.ownItems, "");
        ReadLine(top);
        if (const toml::node* n = top.get("simulation")) {
            if (const toml::table* t = n->as_table()) {
                r_.Keys(*t, {"settings"}, "simulation: ");
                // The settings text is parsed only to check it. The parsed override is dropped,
                // while the text and its line are kept in the plan.
                if (r_.Text(*t, "settings", p_.simSettings, "simulation: ")) {
                    // get cannot return null here, because Text returned true for this key.
                    p_.simSettingsLine = LineOf(*t->get("settings"));
                    ChannelOverride o;
                    if (std::string e = ParseChannelSettings(p_.simSettings, o); !e.empty())
                        r_.Err(p_.simSettingsLine, "simulation: settings: " + e);
                }
            } else {
                r_.Err(*n, "simulation takes a table: [simulation] with settings = \"...\"");
            }
        }
        const toml::node* steps = top.get("step");
        const toml::array* arr = steps ? steps->as_array() : nullptr;
        if (!arr) {
            r_.Err(steps ? LineOf(*steps) : 0, "the plan has no steps; each step starts with [[step]]");
            return;
        }
        // k counts every entry, including those that are not tables, so step numbers match their
        // position in the file.
        int k = 0;
        for (const toml::node& n : *arr) {
            ++k;
            const toml::table* t = n.as_table();
            if (!t) {
                r_.Err(n, "step " + std::to_string(k) + " is not a table; each step starts with [[step]]");
                continue;
            }
            p_.steps.push_back(ReadStep(*t, k));
        }
    }

private:
    void ReadLine(const toml::table& top) {
        const toml::node* n = top.get("line");
        const toml::table* t = n ? n->as_table() : nullptr;
        if (!t) {
            r_.Err(n ? LineOf(*n) : 0, "the plan has no [line] with the relay's address");
            return;
        }
        const std::string w = "line: ";
        r_.Keys(*t, {"settings", "channel", "address", "common_address"}, w);
        int ch = 1;
        // Channel 1 or 2 in the plan is stored as 0 or 1.
        if (r_.Int(*t, "channel", 1, 2, ch, w)) p_.channel = ch - 1;
        // Int already complains about a wrong address, so this complaint is added only when the
        // key is absent, and a missing address draws exactly one complaint.
        if (!r_.Int(*t, "address", 0, 254, p_.address, w) && !t->get("address"))
            r_.Err(*t, w + "address is missing: the relay's link address (0..254)");
        r_.Int(*t, "common_address", 0, 255, p_.ca, w);
        if (r_.Text(*t, "settings", p_.lineSettings, w)) {
            p_.lineSettingsLine = LineOf(*t->get("settings"));
            ChannelOverride o;
            if (std::string e = ParseChannelSettings(p_.lineSettings, o); !e.empty())
                r_.Err(p_.lineSettingsLine, w + "settings: " + e);
            else if (o.fkt >= 0 && o.fkt != 1)
                r_.Err(p_.lineSettingsLine, w + "settings: function must be primary: the plan polls the relay");
        }
    }

    Step ReadStep(const toml::table& t, int k) {
        Step s;
        s.line = LineOf(t);
        s.name = "Step " + std::to_string(k);
        // The name is read before the key check so that every complaint about the step carries it.
        // Otherwise the step is called "Step k".
        r_.Text(t, "name", s.name, "");
        const std::string w = "step " + std::to_string(k) + " '" + Printable(s.name) + "': ";
        r_.Keys(t, {"name", "on_failure", "repeat", "within", "expect", "wait_link", "pause", "send_telegram", "send_list",
                    "send", "general_interrogation", "time_sync", "fetch_disturbance"},
                w);
        const int stop = r_.Word(t, "on_failure", {"stop", "continue"}, w);
        // A stop value below 0 (absent or wrong) falls back to the plan's default; 0, "stop",
        // stops.
        s.stopOnFailure = stop < 0 ? defaultStop_ : stop == 0;
        r_.Int(t, "repeat", 1, 10000, s.repeat, w);
        // ReadAction may replace this time-out with its own default when no within is given.
        r_.Seconds(t, "within", 0.001, 86400, s.within, w);

        // One action at most.
        std::string actions;
        const toml::node* act = nullptr;
        // Every action key present is named in the complaint, e.g. "pause and send". The list
        // keeps the order that ReadAction tests, so the action it reads is the first one found
        // here.
        for (std::string_view a : {"wait_link", "pause", "send_telegram", "send_list", "send", "general_interrogation",
                                   "time_sync", "fetch_disturbance"})
            if (const toml::node* n = t.get(a)) {
                actions += (actions.empty() ? "" : " and ") + std::string(a);
                if (act) r_.Err(*n, w + "a step takes one action; this one has " + actions);
                act = act ? act : n;
            }
        if (act) ReadAction(t, s, w);
        if (const toml::node* n = t.get("expect")) ReadExpectations(*n, s, w);
        // A step whose expect key yielded nothing already has a complaint about that key, so none
        // is added here.
        if (!act && s.expect.empty() && !t.get("expect"))
            r_.Err(t, w + "the step does nothing; give it an action (send, wait_link, ...) or expect");
        return s;
    }

    void ReadAction(const toml::table& t, Step& s, const std::string& w) {
        if (t.get("wait_link")) {
            s.action = Action::WaitLink;
            // The value of wait_link sets the time-out, with 10 s when it is wrong. A given within
            // is read after it and wins, so wait_link = 5 with within = 2 ends at 2.
            s.within = 10;
            r_.Seconds(t, "wait_link", 0.001, 3600, s.within, w);
            r_.Seconds(t, "within", 0.001, 86400, s.within, w);   // an explicit time-out wins
        } else if (t.get("pause")) {
            s.action = Action::Pause;
            r_.Seconds(t, "pause", 0, 3600, s.seconds, w);
        } else if (t.get("send_telegram")) {
            s.action = Action::SendTelegram;
            r_.Int(t, "send_telegram", 1, 12, s.item, w);
        } else if (t.get("send_list")) {
            s.action = Action::SendList;
            r_.Int(t, "send_list", 1, 12, s.item, w);
        } else if (const toml::node* n = t.get("send")) {
            s.action = Action::Send;
            if (const toml::table* a = n->as_table()) ReadAsdu(*a, s.asdu, w + "send: ");
            else r_.Err(*n, w + "send takes a table: send = { type = 20, cot = 20, fun = 128, inf = 16, ... }");
        } else if (const toml::node* gi = t.get("general_interrogation")) {
            s.action = Action::Interrogation;
            // A within that ReadStep already read is kept; otherwise the default is 10 s.
            s.within = t.get("within") ? s.within : 10;
            if (const toml::table* a = Options(*gi, "general_interrogation", w)) {
                const std::string ww = w + "general_interrogation: ";
                r_.Keys(*a, {"scn", "texts", "fun", "unknown"}, ww);
                r_.Int(*a, "scn", 0, 255, s.scn, ww);
                r_.Int(*a, "fun", 0, 255, s.giFun, ww);
                // Only "fail" sets unknownFails; an absent key or "allow" leaves it false.
                s.unknownFails = r_.Word(*a, "unknown", {"allow", "fail"}, ww) == 1;
                if (r_.Text(*a, "texts", s.texts, ww)) {
                    s.textsLine = LineOf(*a->get("texts"));
                    // A path that does not start with '/' is joined to the plan's directory, e.g.
                    // "plans/" and "gi.txt" give "plans/gi.txt".
                    if (s.texts[0] != '/') s.texts = dir_ + s.texts;
                    std::error_code ec;
                    // The error_code overload makes a failing check return false instead of
                    // throwing.
                    if (!std::filesystem::is_regular_file(s.texts, ec))
                        r_.Err(s.textsLine, ww + "texts: the information-text file '" + Printable(s.texts) + "' does not exist");
                }
            }
        } else if (const toml::node* ts = t.get("time_sync")) {
            s.action = Action::TimeSync;
            if (const toml::table* a = Options(*ts, "time_sync", w)) {
                const std::string ww = w + "time_sync: ";
                r_.Keys(*a, {"tolerance_ms", "next"}, ww);
                r_.Int(*a, "tolerance_ms", 0, 3600000, s.toleranceMs, ww);
                r_.Int(*a, "next", 0, 1000, s.nextTags, ww);
            }
        } else if (const toml::node* fd = t.get("fetch_disturbance")) {
            s.action = Action::Fetch;
            // A within that ReadStep already read is kept; otherwise the default is 60 s.
            s.within = t.get("within") ? s.within : 60;
            if (const toml::table* a = Options(*fd, "fetch_disturbance", w)) {
                const std::string ww = w + "fetch_disturbance: ";
                r_.Keys(*a, {"fan", "fun"}, ww);
                r_.Int(*a, "fan", 0, 65535, s.fan, ww);
                r_.Int(*a, "fun", 0, 255, s.fetchFun, ww);
            }
        }
    }

    // An action's options: a table, or true for the defaults.
    const toml::table* Options(const toml::node& n, const char* what, const std::string& w) {
        // A shared empty table, so true reads like a table without options and every option keeps
        // its default.
        static const toml::table kNone;
        if (const toml::table* t = n.as_table()) return t;
        // false is refused like any other non-table value.
        if (n.is_boolean() && n.as_boolean()->get()) return &kNone;
        r_.Err(n, w + what + " " + Shown(n) + " is not allowed; it takes true or a table of its options");
        return nullptr;
    }

    void ReadAsdu(const toml::table& t, AsduSpec& a, const std::string& w) {
        r_.Keys(t, {"type", "cot", "ca", "fun", "inf", "value", "sin", "rii", "scn", "too", "tov", "fan", "acc", "data", "no_reply"}, w);
        // A missing key is reported, and the keys that are present are still read.
        for (const char* req : {"type", "cot", "fun", "inf"})
            if (!t.get(req)) r_.Err(t, w + req + " is missing");
        r_.Int(t, "type", 1, 255, a.typ, w);
        r_.Int(t, "cot", 0, 255, a.cot, w);
        r_.Int(t, "ca", 0, 255, a.ca, w);
        r_.Int(t, "fun", 0, 255, a.fun, w);
        r_.Int(t, "inf", 0, 255, a.inf, w);
        // The type's main value under the name the standard gives it, or "value".
        for (const char* key : {"value", "scn", "too"}) r_.Int(t, key, -2147483647LL - 1, 2147483647LL, a.value, w);
        // sin, rii and acc share data2 in the same way, with acc winning over the other two.
        for (const char* key : {"sin", "rii", "acc"}) r_.Int(t, key, 0, 255, a.data2, w);
        r_.Int(t, "tov", 0, 255, a.data3, w);
        r_.Int(t, "fan", 0, 65535, a.data4, w);
        r_.Bool(t, "no_reply", a.noReply, w);
        std::string hex;
        if (const toml::node* n = t.get("data")) {
            // A single complaint covers a non-string, bad hex and more than 240 bytes. raw is set
            // either way, so the type check below is skipped.
            if (!n->is_string() || !HexBytes(n->as_string()->get(), a.data) || a.data.size() > 240) {
                r_.Err(*n, w + "data " + Shown(*n) + " is not allowed; it takes up to 240 bytes in hexadecimal (\"01 A0 FF\")");
            }
            a.raw = true;
        } else if (a.typ != 0 && !BuiltType(a.typ)) {
            r_.Err(t, w + "type " + std::to_string(a.typ) +
                          ": give its information elements as data = \"..\" (hexadecimal); the program builds those of "
                          "types 1, 2, 6, 7, 8, 20 and 24 itself");
        }
    }

    void ReadExpectations(const toml::node& n, Step& s, const std::string& w) {
        // Both a single table and a list of tables give expectations. Wrong list entries are
        // reported one by one and skipped.
        if (const toml::table* t = n.as_table()) {
            s.expect.push_back(ReadExpectation(*t, w));
        } else if (const toml::array* arr = n.as_array()) {
            if (arr->empty()) r_.Err(n, w + "expect is an empty list");
            for (const toml::node& e : *arr) {
                if (const toml::table* t = e.as_table()) s.expect.push_back(ReadExpectation(*t, w));
                else r_.Err(e, w + "expect takes tables: expect = [{ type = 1, cot = 20 }]");
            }
        } else {
            r_.Err(n, w + "expect " + Shown(n) + " is not allowed; it takes a table or a list of tables");
        }
    }

    Expectation ReadExpectation(const toml::table& t, const std::string& w0) {
        Expectation e;
        e.line = LineOf(t);
        const std::string w = w0 + "expect: ";
        r_.Keys(t, {"type", "cot", "ca", "fun", "inf", "sin", "value", "element", "time_tag", "within", "at_least", "none"}, w);
        r_.Int(t, "type", 1, 255, e.typ, w);
        r_.Int(t, "cot", 0, 255, e.cot, w);
        r_.Int(t, "ca", 0, 255, e.ca, w);
        r_.Int(t, "fun", 0, 255, e.fun, w);
        r_.Int(t, "inf", 0, 255, e.inf, w);
        r_.Int(t, "sin", 0, 255, e.sin, w);
        r_.Int(t, "element", 1, 127, e.element, w);
        r_.Seconds(t, "within", 0.001, 86400, e.within, w);
        bool tag = false;
        // timeTag changes only when time_tag is a boolean, to 1 for true and 0 for false.
        if (r_.Bool(t, "time_tag", tag, w)) e.timeTag = tag ? 1 : 0;
        if (const toml::node* v = t.get("value")) {
            const toml::array* range = v->as_array();
            // A single number n becomes the range [n, n]. A pair must not descend, so [5, 3] is
            // refused.
            if (v->is_number()) {
                e.value = {true, *v->value<double>(), *v->value<double>()};
            } else if (range && range->size() == 2 && (*range)[0].is_number() && (*range)[1].is_number() &&
                       *(*range)[0].value<double>() <= *(*range)[1].value<double>()) {
                e.value = {true, *(*range)[0].value<double>(), *(*range)[1].value<double>()};
            } else {
                r_.Err(*v, w + "value " + Shown(*v) + " is not allowed; it takes a number or a range [low, high]");
            }
        }
        bool none = false;
        // none = false counts as not given.
        const bool haveNone = r_.Bool(t, "none", none, w) && none;
        // at_least sets AtLeast first, and a true none then overrides it to None, with a complaint
        // when both keys are present.
        if (r_.Int(t, "at_least", 1, 100000, e.atLeast, w)) e.count = Expectation::Count::AtLeast;
        if (haveNone) {
            if (t.get("at_least")) r_.Err(t, w + "none and at_least exclude each other");
            e.count = Expectation::Count::None;
        }
        // A field counts as not given while it is negative, as Describe also treats it. ca, sin or
        // value alone are not enough.
        if (e.typ < 0 && e.cot < 0 && e.inf < 0 && e.fun < 0)
            r_.Err(t, w + "says nothing about the telegram; give at least type, cot, fun or inf");
        return e;
    }

    std::string dir_;
    Plan& p_;
    Reader r_;
    bool defaultStop_ = true;
};

}  // namespace

std::string FormatError(const std::string& file, const PlanError& e) {
    return e.line > 0 ? file + ":" + std::to_string(e.line) + ": " + e.text : file + ": " + e.text;
}

const char* ActionName(Action a) {
    switch (a) {
    // A step with no action, only expectations, is named "expect".
    case Action::None: return "expect";
    case Action::WaitLink: return "wait_link";
    case Action::Pause: return "pause";
    case Action::SendTelegram: return "send_telegram";
    case Action::SendList: return "send_list";
    case Action::Send: return "send";
    case Action::Interrogation: return "general_interrogation";
    case Action::TimeSync: return "time_sync";
    case Action::Fetch: return "fetch_disturbance";
    }
    // Reached only for a value outside the enumerators, and gives an empty name.
    return "";
}

// Lists only the fields that are given. For example, type 1, cot 20 and value 5..7 give "type=1
// cot=20 value=[5, 7]".
std::string Expectation::Describe() const {
    std::string s;
    auto add = [&](const char* k, int v) {
        if (v >= 0) s += (s.empty() ? "" : " ") + std::string(k) + "=" + std::to_string(v);
    };
    add("type", typ);
    add("cot", cot);
    add("ca", ca);
    add("fun", fun);
    add("inf", inf);
    add("sin", sin);
    if (value.given) {
        std::ostringstream v;
        v << (s.empty() ? "" : " ") << "value=";
        // Equal bounds come from a single number and print as that one number.
        if (value.lo == value.hi) v << value.lo;
        else v << "[" << value.lo << ", " << value.hi << "]";
        s += v.str();
    }
    if (timeTag >= 0) s += timeTag ? " with time tag" : " without time tag";
    if (count == Count::None) s += " (none)";
    if (count == Count::AtLeast) s += " (at least " + std::to_string(atLeast) + ")";
    return s;
}

bool ParsePlan(std::string_view text, const std::string& file, const std::string& dir, Plan& out,
               std::vector<PlanError>& errs) {
    // out and errs are reset first, so nothing from an earlier call remains.
    out = Plan{};
    out.file = file;
    errs.clear();
    toml::parse_result res = toml::parse(text, std::string_view(file));
    // A syntax error gives a single complaint, and the tables are not walked.
    if (!res) {
        const toml::parse_error& e = res.error();
        errs.push_back({int(e.source().begin.line), std::string(e.description())});
        return false;
    }
    PlanReader(dir, out, errs).Read(res.table());
    if (out.name.empty()) {
        const size_t slash = file.rfind('/');
        // Without a name, the last part of the path serves, e.g. "plans/a.toml" gives "a.toml".
        out.name = slash == std::string::npos ? file : file.substr(slash + 1);
    }
    return errs.empty();
}

bool LoadPlanFile(const std::string& path, Plan& out, std::vector<PlanError>& errs) {
    // Binary mode hands the bytes to the parser unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        out = Plan{};
        out.file = path;
        errs = {{0, "cannot be read"}};
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    const size_t slash = path.rfind('/');
    // dir keeps its trailing slash, or is empty for a bare file name, so PlanReader can put it
    // directly in front of a relative texts path.
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return ParsePlan(ss.str(), path, dir, out, errs);
}

}  // namespace mv::plan
