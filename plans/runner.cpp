/*
 * Runs a plan against one relay on one channel, one StepResult at a time. Prepare checks the
 * channel, the send items and any information-text files, and fills the per-step point lists.
 * Start creates one result per repeat, puts a Tap in front of the log and a Gate in front of the
 * send items, and begins the first step. The Tap only copies each logged telegram into a ring.
 * Poll drains the ring through Track, which runs the step's action handler and then
 * CheckExpectations, and ends each poll with Track(nullptr) so time-outs are judged. EndStep
 * records an outcome and begins the next result until all are done, and the destructor takes the
 * seams out again.
 */
#include "plans/runner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "foundation/codes.h"
#include "foundation/ft12.h"
#include "foundation/le.h"
#include "interpret/infotexts.h"
#include "link/disturb.h"
#include "link/planitem.h"
#include "link/linesettings.h"
#include "send/sendcore.h"
#include "send/telegramitem.h"

namespace mv::plan {

namespace {

// The ring keeps one slot empty to tell full from empty, so at most 511 telegrams can wait between
// two calls of Poll.
constexpr size_t kRing = 512;          // telegrams between two polls
// Also caps the unknown points a general interrogation collects.
constexpr size_t kKeep = 24;           // deciding telegrams kept per step
// Missing or unknown points beyond this many are counted but not named.
constexpr int kListed = 10;            // points named in a message

// The frame must reach at least the start of the elements plus the two closing bytes, so ObjBytes
// is never negative.
bool HasAsdu(const T_Telegramm& t) { return t.ta == ta::kVariable && t.lg >= asdu::kElements + 2; }
// Element bytes available after FUN and INF (the checksum and end byte excluded).
int ObjBytes(const T_Telegramm& t) { return t.lg - 2 - asdu::kElements; }

// Prints the id's second, third and first byte, separated by slashes: 0x030201 gives "2/3/1".
std::string Id3(uint32_t id) {
    return std::to_string((id >> 8) & 0xFF) + "/" + std::to_string((id >> 16) & 0xFF) + "/" + std::to_string(id & 0xFF);
}

}  // namespace

// ---------------------------------------------------------------- values

bool ObjectValue(const T_Telegramm& t, int element, double& v) {
    // The value is read from the element bytes after FUN and INF; type 23 is the only case that
    // needs none. The result is false for any type not listed and whenever the bytes end too soon.
    if (!HasAsdu(t)) return false;
    const uint8_t* o = t.b + asdu::kElements;
    const int n = ObjBytes(t);
    switch (t.b[asdu::kTyp]) {
    case 1:
    case 2:
    case 20:
        if (n < 1) return false;
        v = o[0] & 3;
        return true;
    case 5:
    case 7:
    case 8:
    case 24:
    case 25:
    case 31:
        if (n < 1) return false;
        v = o[0];
        return true;
    case 3:
    case 9: {
        // Element n is the n-th 16-bit little-endian word, taken as signed and shifted right by
        // three. So element 2 reads bytes 2 and 3, and a word of 0x0010 gives 2; element 0 or
        // below is refused.
        const int k = 2 * (element - 1);
        if (element < 1 || n < k + 2) return false;
        v = double(int16_t(le::u16(o + k)) >> 3);
        return true;
    }
    case 4: {
        if (n < 4) return false;
        const uint32_t bits = le::u32(o);
        float f;
        std::memcpy(&f, &bits, 4);
        v = f;
        // A 32-bit float copied bit for bit; NaN and infinities count as no value.
        return std::isfinite(v);
    }
    case 23:
        // The count from the variable structure qualifier, without its top bit.
        v = t.b[asdu::kVsq] & 0x7F;
        return true;
    default:
        return false;
    }
}

// Where the four-byte time tag begins, or the seven-byte time of type 6. It is -1 for other types
// and whenever the tag would run into the closing bytes, so a type 1 frame needs five element
// bytes.
int TimeTagOffset(const T_Telegramm& t) {
    if (!HasAsdu(t)) return -1;
    int ofs, len = 4;
    switch (t.b[asdu::kTyp]) {
    case 1: ofs = asdu::kElements + 1; break;
    case 2: ofs = asdu::kElements + 5; break;
    case 4: ofs = asdu::kElements + 8; break;
    case 6: ofs = asdu::kElements, len = 7; break;
    default: return -1;
    }
    return ofs + len <= t.lg - 2 ? ofs : -1;
}

namespace {

// SIN sits right after the time tag. Other types, and frames too short to carry it, give -1, which
// never equals a sin an expectation checks, since it only checks sin >= 0.
int Sin(const T_Telegramm& t) {
    if (!HasAsdu(t)) return -1;
    const int ofs = t.b[asdu::kTyp] == 1 ? asdu::kElements + 5 : t.b[asdu::kTyp] == 2 ? asdu::kElements + 9 : -1;
    return ofs >= 0 && ofs < t.lg - 2 ? t.b[ofs] : -1;
}

// Milliseconds of the day of a time tag (without the invalid flag).
int TagMs(const uint8_t* p) { return (p[3] & 0x1F) * 3600000 + (p[2] & 0x3F) * 60000 + le::u16(p); }

}  // namespace

// A field left at -1, or a value not given, is not checked, and a required value fails when the
// telegram carries none. For timeTag, a tag counts as valid only when it is present and the 0x80
// bit of its third byte is clear, so timeTag 0 accepts both frames without a tag and frames with
// an invalid one.
bool Matches(const Expectation& e, const T_Telegramm& t) {
    if (!HasAsdu(t)) return false;
    if (e.typ >= 0 && t.b[asdu::kTyp] != e.typ) return false;
    if (e.cot >= 0 && t.b[asdu::kCot] != e.cot) return false;
    if (e.ca >= 0 && t.b[asdu::kCa] != e.ca) return false;
    if (e.fun >= 0 && t.b[asdu::kFun] != e.fun) return false;
    if (e.inf >= 0 && t.b[asdu::kInf] != e.inf) return false;
    if (e.sin >= 0 && Sin(t) != e.sin) return false;
    if (e.value.given) {
        double v = 0;
        if (!ObjectValue(t, e.element, v) || !e.value.Holds(v)) return false;
    }
    if (e.timeTag >= 0) {
        const int o = TimeTagOffset(t);
        const bool valid = o >= 0 && !(t.b[o + 2] & 0x80);
        if (valid != (e.timeTag == 1)) return false;
    }
    return true;
}

// ---------------------------------------------------------------- seams

// In front of the log: every telegram the program logs is also seen here.
class PlanRunner::Tap : public ILogSink {
public:
    Tap(PlanRunner& r, ILogSink* inner) : r_(r), inner_(inner) {}
    // The inner sink gets the telegram first, so the log is unchanged; Observe runs on the receive
    // path and only copies.
    void AppendTelegram(T_Telegramm& t) override {
        if (inner_) inner_->AppendTelegram(t);
        r_.Observe(t);
    }
    void SourceCounters(int ek, int32_t& telegrams, int32_t& faulty) override {
        if (inner_) inner_->SourceCounters(ek, telegrams, faulty);
        else ILogSink::SourceCounters(ek, telegrams, faulty);
    }
    ILogSink* inner() const { return inner_; }

private:
    PlanRunner& r_;
    ILogSink* inner_;
};

// In front of the send items: the plan's own telegram is one more item of its
// channel, and the channel's own definitions start only when the plan says so
// (unless own_items) — their triggers are taken back on that channel.
class PlanRunner::Gate : public ISendItems {
public:
    Gate(AppState& st, ISendItems* inner, int ch, bool ownItems) : st_(st), inner_(inner), ch_(ch), own_(ownItems) {}
    // The plan's own telegram, built by SendAsdu and sent as item::kPlan.
    T_SendTelegram tele{};
    // What SendTelegramItem returned for it; a nonzero value fails Send steps, and in phase 1 of a
    // fetch it fails the fetch.
    int lastResult = 0;
    bool sentOne = false;
    int sentType = -1;   // type identification of the plan's telegram as it was built

    bool IsDue(int ch, int item) override {
        // The plan's item exists only on the gate's channel. Whether it is due is judged from its
        // head, which SendAsdu sets due and EndStep sets idle.
        if (item == item::kPlan) return ch == ch_ && mv::IsDue(st_, ch, tele.h);
        return inner_->IsDue(ch, item);
    }
    void CollectDueItems(int ch) override {
        T_SendVar& se = st_.ch[ch]->se;
        // The plan's telegram takes the slot only when the slot is still free, and it is placed
        // before the inner items are collected.
        if (ch == ch_ && se.nr1cl1 == 0 && mv::IsDue(st_, ch, tele.h)) se.nr1cl1 = item::kPlan;
        inner_->CollectDueItems(ch);
    }
    // The plan's item is a single telegram, never followed by more.
    bool WillHaveMore(int ch, int item) override { return item == item::kPlan ? false : inner_->WillHaveMore(ch, item); }
    int SendItem(int ch, int item) override {
        if (item != item::kPlan) return inner_->SendItem(ch, item);
        lastResult = SendTelegramItem(st_, ch, tele);
        sentOne = true;
        // The type is read from the telegram as it was built, because a raw ASDU carries 128 in
        // its head while its real type sits in the data.
        sentType = st_.ch[ch]->se.te.b[asdu::kTyp];
        return lastResult;
    }
    int FindTelegram(int ch, int type, int la) override { return inner_->FindTelegram(ch, type, la); }
    void ResetItems(int la) override { inner_->ResetItems(la); }
    void StartByType(int ch, const T_Telegramm& t) override {
        Guarded(ch, [&] { inner_->StartByType(ch, t); });
    }
    void StartByEvent(int ch, int kind, int la) override {
        Guarded(ch, [&] { inner_->StartByEvent(ch, kind, la); });
    }
    void StartByTime() override {
        Guarded(ch_, [&] { inner_->StartByTime(); });
    }
    void ImportTelegramFile(const std::string& path, int n) override { inner_->ImportTelegramFile(path, n); }
    void ImportCommandFile(const std::string& path) override { inner_->ImportCommandFile(path); }
    ISendItems* inner() const { return inner_; }

    // Sets the channel's own definitions idle (a plan starts from a quiet line).
    void Quiet() {
        // Items of this channel's sender number are set idle with their repetitions cleared. The
        // number is 2 for the first channel and 4 for the second, as in SendAsdu and Prepare.
        if (own_) return;
        const int snr = ch_ == 0 ? 2 : 4;
        for (int k = item::kFirstTelegram; k <= item::kLastList; ++k) {
            T_SendHead& h = st_.sdef.Head(k);
            if (h.sender == snr) h.state = sd::kIdle, h.reps = 0;
        }
    }

private:
    template <class F>
    void Guarded(int ch, F&& fn) {
        // Lets fn start items freely, then returns to idle each item of this channel that was idle
        // before and is not now. Items already running stay as they were, and with own_items, or
        // on the other channel, nothing is undone.
        if (own_ || ch != ch_) return fn();
        const int snr = ch_ == 0 ? 2 : 4;
        int32_t before[item::kLastList + 1];
        for (int k = item::kFirstTelegram; k <= item::kLastList; ++k) before[k] = st_.sdef.Head(k).state;
        fn();
        for (int k = item::kFirstTelegram; k <= item::kLastList; ++k) {
            T_SendHead& h = st_.sdef.Head(k);
            if (h.sender == snr && before[k] == sd::kIdle && h.state != sd::kIdle) h.state = sd::kIdle;
        }
    }

    AppState& st_;
    ISendItems* inner_;
    int ch_;
    bool own_;
};

// ---------------------------------------------------------------- line

std::string ApplyLine(AppState& st, PortSet& ports, const Plan& p, const std::string& lineOverride,
                      const std::string& simOverride) {
    // The plan's line settings are the base; the command line's override replaces only the fields
    // it names.
    ChannelOverride line;
    if (!p.lineSettings.empty()) ParseChannelSettings(p.lineSettings, line);
    if (!lineOverride.empty()) {
        ChannelOverride o;
        if (std::string e = ParseChannelSettings(lineOverride, o); !e.empty()) return e;
        // What the command line names replaces the plan's value.
        auto take = [](int& a, int b) { a = b >= 0 ? b : a; };
        // take copies a field only when the override gives it, i.e. it is not negative. Port and
        // device go together, so naming a device on the command line also drops the plan's port.
        if (o.port >= 0 || !o.device.empty()) line.port = o.port, line.device = o.device;
        take(line.fkt, o.fkt);
        take(line.baud, o.baud);
        take(line.parity, o.parity);
        take(line.timeout, o.timeout);
        take(line.repeats, o.repeats);
        take(line.poll, o.poll);
        take(line.vwe5, o.vwe5);
        take(line.rts, o.rts);
        take(line.lres, o.lres);
        if (o.haveAddresses) line.haveAddresses = true, line.addresses = o.addresses;
    }
    line.given = true;
    if (line.fkt < 0) line.fkt = fn::kPrimary;
    // The runner polls the relay itself, so a missing function becomes primary and any other
    // function is refused.
    if (line.fkt != fn::kPrimary) return "the line's function must be primary: the plan polls the relay";
    // Without an address list, the channel polls only the relay.
    if (!line.haveAddresses) line.haveAddresses = true, line.addresses = {p.address};
    std::string err;
    ApplyChannelSettings(st, ports, p.channel, line, err);
    if (!err.empty()) return err;
    // Simulator settings from the command line replace the plan's whole. They go to the other
    // channel, and an error there is what the function returns.
    const std::string& sim = !simOverride.empty() ? simOverride : p.simSettings;
    if (!sim.empty()) {
        ChannelOverride o;
        if (std::string e = ParseChannelSettings(sim, o); !e.empty()) return e;
        ApplyChannelSettings(st, ports, 1 - p.channel, o, err);
    }
    return err;
}

// ---------------------------------------------------------------- runner

PlanRunner::PlanRunner(AppState& st, const Plan& plan) : st_(st), plan_(plan), ch_(plan.channel) {}

// Each seam is put back only while it is still the installed one.
PlanRunner::~PlanRunner() {
    // Take the seams out again (in the order they went in).
    if (gate_ && st_.items == gate_.get()) st_.items = gate_->inner();
    if (tap_ && st_.log == tap_.get()) st_.log = tap_->inner();
}

bool PlanRunner::Prepare(std::vector<PlanError>& errs) {
    errs.clear();
    const T_ComVar& c = *st_.ch[ch_];
    const std::string chn = "channel " + std::to_string(ch_ + 1);
    if (c.bp.fkt != fn::kPrimary) errs.push_back({plan_.lineSettingsLine, chn + " is not a primary station; the plan polls the relay"});
    bool listed = false;
    // Only the first 31 entries of the address list are looked at, as in Linked and SendAsdu.
    for (int i = 0; i < c.bp.la.anz && i < 31; ++i) listed = listed || c.bp.la.a[i] == plan_.address;
    if (!listed)
        errs.push_back({0, "the relay's address " + std::to_string(plan_.address) + " is not in the address list of " + chn});
    if (!st_.items || !st_.log) errs.push_back({0, "the program has no send items or log"});
    const int snr = ch_ == 0 ? 2 : 4;
    points_.assign(plan_.steps.size(), {});
    known_.assign(plan_.steps.size(), {});
    for (size_t i = 0; i < plan_.steps.size(); ++i) {
        const Step& s = plan_.steps[i];
        const std::string w = "step " + std::to_string(i + 1) + " '" + s.name + "': ";
        if (s.action == Action::SendTelegram || s.action == Action::SendList) {
            const bool list = s.action == Action::SendList;
            // Send lists are numbered after the kSendDefs send telegrams, so list 3 is head
            // kSendDefs + 3.
            const T_SendHead& h = st_.sdef.Head(list ? kSendDefs + s.item : s.item);
            const std::string what = std::string(list ? "send list " : "send telegram ") + std::to_string(s.item);
            if (h.sender != snr) errs.push_back({s.line, w + what + " is sent on the other channel, not on " + chn});
            if (list && st_.sdef.List(s.item).activeRows == 0) errs.push_back({s.line, w + what + " has no active row"});
        }
        if (!s.texts.empty()) {
            std::ifstream in(s.texts, std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            if (!in) {
                errs.push_back({s.textsLine, w + "the information-text file '" + s.texts + "' cannot be read"});
                // An unreadable file adds one error and skips that step's point checks.
                continue;
            }
            // Read without touching the program's colours or remembered file.
            InfoTexts it;
            // The parser is given the program's settings, so the colour pointer is held back and
            // the remembered text file name restored; both stay as they were.
            T_TypUrsFarben* pfu = st_.av.pfu;
            const std::string dtInf = st_.av.dtInf;
            st_.av.pfu = nullptr;
            std::string report;
            const int bad = ParseInfoTexts(it, ss.str(), s.texts, st_.av, &report);
            st_.av.pfu = pfu;
            st_.av.dtInf = dtInf;
            if (bad > 0) errs.push_back({s.textsLine, w + "the information-text file has " + std::to_string(bad) + " bad lines"});
            // known_ takes every id in the file, for the unknown-point check. points_ takes only
            // type 1 points, and only those of giFun when it is set.
            for (const T_Element& e : it.txt.a) {
                known_[i].push_back(e.id.u);
                if (e.id.typ == 1 && (s.giFun < 0 || e.id.fkt == s.giFun))
                    points_[i].push_back({e.id.u, e.s0});
            }
            if (points_[i].empty()) errs.push_back({s.textsLine, w + "the information-text file names no point of type 1 (status)"});
        }
    }
    return errs.empty();
}

void PlanRunner::Start() {
    // A fresh ring and fresh results: each step gives repeat results, named like "gi (2/3)" when
    // it repeats.
    ring_.assign(kRing, T_Telegramm{});
    ringHead_ = ringTail_ = 0;
    results_.clear();
    for (size_t i = 0; i < plan_.steps.size(); ++i) {
        const Step& s = plan_.steps[i];
        for (int k = 1; k <= s.repeat; ++k) {
            StepResult r;
            r.step = int(i);
            r.pass = k;
            r.name = s.repeat > 1 ? s.name + " (" + std::to_string(k) + "/" + std::to_string(s.repeat) + ")" : s.name;
            results_.push_back(std::move(r));
        }
    }
    // Without Prepare the point lists are empty, so interrogations then require no particular
    // points.
    if (points_.size() != plan_.steps.size()) points_.assign(plan_.steps.size(), {}), known_.assign(plan_.steps.size(), {});
    // The seams go in only now and wrap whatever log and items are installed; Quiet then idles the
    // channel's own items unless own_items is set.
    tap_ = std::make_unique<Tap>(*this, st_.log);
    st_.log = tap_.get();
    gate_ = std::make_unique<Gate>(st_, st_.items, ch_, plan_.ownItems);
    st_.items = gate_.get();
    gate_->Quiet();
    t0_ = st_.tb.Now();
    startedAt_ = st_.tb.Stamp();
    started_ = true;
    finished_ = results_.empty();
    cur_ = -1;
    if (!finished_) {
        cur_ = 0;
        // A step that fails at once, such as a send with no link, ends inside BeginStep and begins
        // the next, so the run can already be finished when Start returns.
        BeginStep();
    }
}

uint32_t PlanRunner::Elapsed() const { return st_.tb.Now() - t0_; }

void PlanRunner::Observe(const T_Telegramm& t) {
    // The receive path: a copy into the ring, nothing else.
    const size_t next = (ringHead_ + 1) % kRing;
    // A full ring, or one not yet created, drops the telegram and sets a flag, and the next Poll
    // fails the current step.
    if (ring_.empty() || next == ringTail_) {
        ringOverflow_ = true;
        return;
    }
    ring_[ringHead_] = t;
    ringHead_ = next;
}

bool PlanRunner::RelayFrame(const T_Telegramm& t) const {
    const int e = ch_ == 0 ? ek::kE1 : ek::kE2;
    // Frames received on the plan's channel that are not marked faulty, carry at least the ASDU
    // header, and have byte 5 equal to the relay's link address.
    return t.ek == e && t.ta == ta::kVariable && t.stat > st::kLastFaulty && t.lg > asdu::kElements && t.b[5] == plan_.address;
}

bool PlanRunner::OwnFrame(const T_Telegramm& t) const {
    const int s = ch_ == 0 ? ek::kS1 : ek::kS2;
    // Frames the program sent on the plan's channel; their address is not checked.
    return t.ek == s && t.ta == ta::kVariable && t.lg > asdu::kElements;
}

bool PlanRunner::Linked() const {
    const T_ComVar& c = *st_.ch[ch_];
    if (!c.se.open) return false;
    for (int i = 0; i < c.bp.la.anz && i < 31; ++i)
        if (c.bp.la.a[i] == plan_.address) return !(c.se.uslstat & (1u << i));
    return false;
}

bool PlanRunner::Passed() const {
    // An empty plan is marked finished by Start and so passes.
    return finished_ && std::all_of(results_.begin(), results_.end(), [](const StepResult& r) { return r.outcome == Outcome::Passed; });
}

int PlanRunner::Failures() const {
    return int(std::count_if(results_.begin(), results_.end(), [](const StepResult& r) { return r.outcome == Outcome::Failed; }));
}

// Keeps each telegram once per step, told apart by number and direction, and at most kKeep of
// them.
void PlanRunner::Keep(const T_Telegramm& t) {
    StepResult& r = results_[size_t(cur_)];
    for (const T_Telegramm& k : r.deciding)
        if (k.nr == t.nr && k.ek == t.ek) return;
    if (r.deciding.size() < kKeep) r.deciding.push_back(t);
}

bool PlanRunner::SendAsdu(const AsduSpec& a) {
    const T_ComVar& c = *st_.ch[ch_];
    T_SendTelegram& d = gate_->tele;
    // The telegram is rebuilt from a value-initialised one each time, so nothing of the previous
    // step's telegram remains.
    d = T_SendTelegram{};
    T_SendHead& h = d.h;
    h.sender = ch_ == 0 ? 2 : 4;
    h.count = 1;
    h.mode = a.noReply ? 1 : 0;
    h.vsq = 0x81;
    h.laIndex = 0;
    for (int i = 0; i < c.bp.la.anz && i < 31; ++i)
        if (c.bp.la.a[i] == plan_.address) h.laIndex = i;
    h.la = uint8_t(plan_.address);
    h.ca = uint8_t(a.ca >= 0 ? a.ca : plan_.CommonAddress());
    h.su = st_.ap.szt;
    if (a.raw) {
        // Written out byte for byte: the ASDU from its type on.
        h.typ = 128;
        const uint8_t head[6] = {uint8_t(a.typ), 0x81, uint8_t(a.cot), h.ca, uint8_t(a.fun), uint8_t(a.inf)};
        std::memcpy(d.data, head, 6);
        // Data beyond what the send buffer holds after the six head bytes is cut off.
        const size_t n = std::min(a.data.size(), size_t(kMaxByteCount - 6));
        if (n) std::memcpy(d.data + 6, a.data.data(), n);
        d.byteCount = int32_t(6 + n);
    } else {
        h.typ = uint8_t(a.typ);
        h.urs = uint8_t(a.cot);
        h.fkt = uint8_t(a.fun);
        h.inr = uint8_t(a.inf);
        h.value = a.value;
        h.data2 = a.data2;
        h.data3 = a.data3;
        h.data4 = a.data4;
    }
    // The gate's record of the last send is cleared before the link check, so a result from an
    // earlier step cannot decide this one.
    gate_->lastResult = 0;
    gate_->sentOne = false;
    gate_->sentType = -1;
    if (!Linked()) return false;
    // Only a linked relay gets the telegram set due; otherwise the caller ends the step as failed.
    h.state = sd::kDue;
    return true;
}

void PlanRunner::BeginStep() {
    StepResult& r = results_[size_t(cur_)];
    const Step& s = plan_.steps[size_t(r.step)];
    r.outcome = Outcome::Running;
    r.startMs = Elapsed();
    stepT0_ = st_.tb.Now();
    // All per-step state is reset before the callback and before the action, since the action may
    // end the step at once.
    matched_.assign(s.expect.size(), 0);
    phase_ = 0;
    sentSeen_ = false;
    actionDone_ = false;
    actionMsg_.clear();
    nearMisses_ = 0;
    giSeen_.clear();
    unknown_.clear();
    tagsChecked_ = 0;
    worstMs_ = 0;
    syncAt_ = -1;
    listed_.clear();
    fan_ = 0;
    if (onStepStarted) onStepStarted(r);

    const std::string down = "the link to station " + std::to_string(plan_.address) + " is not established";
    switch (s.action) {
    case Action::None:
    case Action::Pause:
    case Action::WaitLink:
        break;
    case Action::SendTelegram:
    case Action::SendList: {
        if (!Linked()) return EndStep(false, down);
        const int item = s.action == Action::SendList ? kSendDefs + s.item : s.item;
        // The operator's start, as a send key makes it.
        if (!StartItem(st_, item)) return EndStep(false, std::string(s.action == Action::SendList ? "send list " : "send telegram ") +
                                                        std::to_string(s.item) + " did not start");
        break;
    }
    case Action::Send:
        if (!SendAsdu(s.asdu)) return EndStep(false, down);
        break;
    case Action::Interrogation: {
        AsduSpec gi;
        // A general interrogation goes through the same builder as a Send step, with the step's
        // scan number as its value.
        gi.typ = 7, gi.cot = 9, gi.fun = 255, gi.inf = 0, gi.value = s.scn;
        if (!SendAsdu(gi)) return EndStep(false, down);
        break;
    }
    case Action::TimeSync: {
        AsduSpec ts;
        ts.typ = 6, ts.cot = 8, ts.fun = 255, ts.inf = 0;
        if (!SendAsdu(ts)) return EndStep(false, down);
        break;
    }
    case Action::Fetch: {
        AsduSpec list;
        // The fetch begins by asking for the relay's list of records; StepFetch carries it on from
        // there.
        list.typ = 24, list.cot = 31, list.fun = s.fetchFun, list.inf = 0, list.value = too::kList;
        if (!SendAsdu(list)) return EndStep(false, down);
        break;
    }
    }
}

void PlanRunner::EndStep(bool passed, std::string message) {
    StepResult& r = results_[size_t(cur_)];
    const Step& s = plan_.steps[size_t(r.step)];
    r.outcome = passed ? Outcome::Passed : Outcome::Failed;
    r.endMs = Elapsed();
    r.message = std::move(message);
    // An unsent plan telegram is taken back, so it cannot go out during the next step.
    gate_->tele.h.state = sd::kIdle;
    if (onStepDone) onStepDone(r);
    ++cur_;
    // Every later result, including the remaining repeats of this step, is marked skipped.
    if (!passed && s.stopOnFailure) {
        for (size_t i = size_t(cur_); i < results_.size(); ++i) results_[i].outcome = Outcome::Skipped;
        cur_ = int(results_.size());
    }
    if (cur_ >= int(results_.size())) return Finish();
    // Begins the next result directly, so a chain of steps that end at once runs within one call.
    BeginStep();
}

void PlanRunner::Finish() {
    finished_ = true;
    cur_ = int(results_.size());
    // The seams go when the runner goes; until then they only pass things on.
}

void PlanRunner::Stop(const std::string& why) {
    // Does nothing before Start or after the run has finished; otherwise the current step fails
    // with why, and every later result is skipped.
    if (finished_ || !started_) return;
    StepResult& r = results_[size_t(cur_)];
    r.outcome = Outcome::Failed;
    r.endMs = Elapsed();
    r.message = why;
    gate_->tele.h.state = sd::kIdle;
    if (onStepDone) onStepDone(r);
    for (size_t i = size_t(cur_) + 1; i < results_.size(); ++i) results_[i].outcome = Outcome::Skipped;
    Finish();
}

void PlanRunner::Poll() {
    if (!started_ || finished_) return;
    // Telegrams are looked at oldest first, and the loop stops as soon as one of them ends the
    // last step.
    while (!finished_ && ringTail_ != ringHead_) {
        const T_Telegramm& t = ring_[ringTail_];
        ringTail_ = (ringTail_ + 1) % kRing;
        Track(&t);
    }
    if (finished_) return;
    // An overflow is reported only after the ring was drained, and it fails whichever step is
    // current then.
    if (ringOverflow_) {
        ringOverflow_ = false;
        return EndStep(false, "telegrams came faster than the plan could look at them");
    }
    // One more pass with no telegram lets the handlers judge time-outs even when nothing arrives.
    Track(nullptr);
}

uint32_t PlanRunner::StepMs() const { return st_.tb.Now() - stepT0_; }

void PlanRunner::Track(const T_Telegramm* t) {
    const int me = cur_;
    const Step& s = plan_.steps[size_t(results_[size_t(cur_)].step)];
    // An identification answer of type 5 with at least 13 element bytes sets ident_ from the eight
    // bytes after its first element byte, with non-printable bytes shown as '.'.
    if (t && RelayFrame(*t) && t->b[asdu::kTyp] == 5 && ObjBytes(*t) >= 13) {
        std::string id(reinterpret_cast<const char*>(t->b + asdu::kElements + 1), 8);
        for (char& c : id) c = c >= 0x20 && c < 0x7F ? c : '.';
        ident_ = id;
    }
    // What this step sent: the telegram it asked for, as the log took it — of
    // its type where that is known, not a trigger's telegram that went out
    // meanwhile (the time synchronisation after the link came up).
    int type = -1;
    if (gate_->sentOne) type = gate_->sentType;
    else if (s.action == Action::SendTelegram) type = st_.sdef.Tele(s.item).h.typ;
    // Only the first matching own frame is kept, and steps that send nothing look at none.
    if (t && OwnFrame(*t) && !sentSeen_ && s.action != Action::None && s.action != Action::Pause &&
        s.action != Action::WaitLink && (type < 0 || t->b[asdu::kTyp] == type)) {
        sentSeen_ = true;
        Keep(*t);
    }
    switch (s.action) {
    case Action::None:
        actionDone_ = true;
        break;
    case Action::Pause:
        // seconds is in seconds, so 1.5 waits until 1500 ms have passed in the step.
        actionDone_ = StepMs() >= uint32_t(s.seconds * 1000);
        break;
    case Action::WaitLink:
        if (Linked()) {
            actionDone_ = true;
            actionMsg_ = "link to station " + std::to_string(plan_.address) + " established";
        } else if (StepMs() > uint32_t(s.within * 1000)) {
            return EndStep(false, "the link to station " + std::to_string(plan_.address) + " was not established within " +
                                      Secs(s.within));
        }
        break;
    case Action::SendTelegram:
    case Action::SendList:
        actionDone_ = true;
        break;
    case Action::Send:
        // A nonzero result from sending the plan's item fails the step at once.
        if (gate_->sentOne && gate_->lastResult != 0) return EndStep(false, "the telegram was not sent");
        actionDone_ = gate_->sentOne;
        if (!actionDone_ && StepMs() > uint32_t(s.within * 1000))
            return EndStep(false, "the telegram could not be sent within " + Secs(s.within));
        break;
    case Action::Interrogation: StepInterrogation(t); break;
    case Action::TimeSync: StepTimeSync(t); break;
    case Action::Fetch: StepFetch(t); break;
    }
    // If the handler ended the step, the next one has already begun; this telegram belongs to the
    // old step and must not be checked against the new expectations.
    if (cur_ != me || finished_) return;
    CheckExpectations(t);
}

// Default stream formatting: 5 gives "5 s" and 0.25 gives "0.25 s".
std::string PlanRunner::Secs(double s) {
    std::ostringstream o;
    o << s << " s";
    return o.str();
}

void PlanRunner::CheckExpectations(const T_Telegramm* t) {
    const Step& s = plan_.steps[size_t(results_[size_t(cur_)].step)];
    const uint32_t ms = StepMs();
    // An expectation's own within if set, otherwise the step's: within 0 in a step of 5 s gives
    // 5000 ms.
    auto windowOf = [&](const Expectation& e) { return uint32_t((e.within > 0 ? e.within : s.within) * 1000); };
    if (t && RelayFrame(*t)) {
        for (size_t i = 0; i < s.expect.size(); ++i) {
            const Expectation& e = s.expect[i];
            // Telegrams after an expectation's window no longer count for it.
            if (ms > windowOf(e)) continue;
            if (Matches(e, *t)) {
                ++matched_[i];
                Keep(*t);
                if (e.count == Expectation::Count::None)
                    return EndStep(false, "the relay sent what the plan expects none of: " + e.Describe());
            } else if (e.typ >= 0 && t->b[asdu::kTyp] == e.typ && nearMisses_ < 4) {
                // A telegram of the expected type that differs: shown with a failure.
                ++nearMisses_;
                // At most four such telegrams per step are kept, counted across all expectations.
                Keep(*t);
            }
        }
    }
    // The step passes only once its action is done and every expectation holds. This also runs
    // with a null telegram, so windows are judged on every poll.
    bool all = actionDone_;
    std::string found = actionMsg_;
    for (size_t i = 0; i < s.expect.size(); ++i) {
        const Expectation& e = s.expect[i];
        const bool over = ms > windowOf(e);
        bool ok;
        switch (e.count) {
        case Expectation::Count::Once: ok = matched_[i] >= 1; break;
        case Expectation::Count::AtLeast: ok = matched_[i] >= e.atLeast; break;
        // A None expectation holds only after its window has passed without a match, so a step
        // with one cannot pass sooner.
        default: ok = over; break;
        }
        // Once a window has passed without enough matches, the step fails; for an AtLeast of 3
        // with one match in 5 s, the message ends "within 5 s; 1 came".
        if (!ok && over) {
            const double secs = windowOf(e) / 1000.0;
            std::string why = "expected " + e.Describe() + " within " + Secs(secs) + "; ";
            why += matched_[i] == 0 ? "none came" : std::to_string(matched_[i]) + " came";
            return EndStep(false, why);
        }
        all = all && ok;
        if (ok && e.count != Expectation::Count::None)
            found += (found.empty() ? "" : "; ") + e.Describe() + ": " + std::to_string(matched_[i]) + " received";
    }
    if (all) EndStep(true, found);
}

void PlanRunner::StepInterrogation(const T_Telegramm* t) {
    const int si = results_[size_t(cur_)].step;
    const Step& s = plan_.steps[size_t(si)];
    // Without a telegram only the time-out is checked; the message counts the distinct points
    // answered so far.
    if (!t) {
        if (StepMs() > uint32_t(s.within * 1000))
            EndStep(false, "no termination of the general interrogation (type 8) within " + Secs(s.within) + "; " +
                               std::to_string(giSeen_.size()) + " answers came");
        return;
    }
    // Telegrams after the termination (phase 1) are ignored.
    if (!RelayFrame(*t) || phase_ != 0) return;
    const uint8_t typ = t->b[asdu::kTyp];
    if (typ == 8) {
        Keep(*t);
        // The scan number is the first element byte; a termination without elements gives -1 and
        // so fails.
        const int scn = ObjBytes(*t) >= 1 ? t->b[asdu::kElements] : -1;
        if (scn != s.scn)
            return EndStep(false, "the general interrogation ended with scan number " + std::to_string(scn) + " instead of " +
                                      std::to_string(s.scn));
        phase_ = 1;
        std::string missing;
        int nMissing = 0;
        for (const auto& [id, text] : points_[size_t(si)]) {
            if (std::find(giSeen_.begin(), giSeen_.end(), id) != giSeen_.end()) continue;
            // Only the first kListed missing points are named: 12 missing give ten names and ",
            // ...", while the count still says 12.
            if (nMissing++ < kListed) missing += (missing.empty() ? "" : ", ") + Id3(id) + " " + text;
        }
        const size_t want = points_[size_t(si)].size();
        if (nMissing > 0)
            return EndStep(false, std::to_string(nMissing) + " of " + std::to_string(want) + " points not reported: " + missing +
                                      (nMissing > kListed ? ", ..." : ""));
        // Unknown points fail the step only when the plan asks for it; otherwise they are ignored.
        if (s.unknownFails && !unknown_.empty()) {
            std::string list;
            for (size_t i = 0; i < unknown_.size() && i < size_t(kListed); ++i) {
                Keep(unknown_[i]);
                list += (list.empty() ? "" : ", ") + Id3(MakeId(unknown_[i].b[asdu::kTyp], unknown_[i].b[asdu::kFun], unknown_[i].b[asdu::kInf]));
            }
            return EndStep(false, std::to_string(unknown_.size()) + " reported points are not in the information texts: " + list);
        }
        actionDone_ = true;
        actionMsg_ = std::to_string(giSeen_.size()) + " answers, scan number " + std::to_string(scn);
        if (want) actionMsg_ += "; all " + std::to_string(want) + " points of the information texts reported";
        return;
    }
    // Only answers with COT 9 count, and each distinct id is counted once however often it comes.
    if (t->b[asdu::kCot] != 9) return;
    const uint32_t id = MakeId(typ, t->b[asdu::kFun], t->b[asdu::kInf]);
    if (std::find(giSeen_.begin(), giSeen_.end(), id) == giSeen_.end()) giSeen_.push_back(id);
    const auto& known = known_[size_t(si)];
    // Unknown ids are collected only when the step has information texts, up to kKeep telegrams.
    if (!s.texts.empty() && std::find(known.begin(), known.end(), id) == known.end() && unknown_.size() < kKeep)
        unknown_.push_back(*t);
}

namespace {

// MsOfDay takes the fraction of a TDateTime as milliseconds of the day. Wrap below folds a
// difference into (-12 h, 12 h], so 100 ms minus 86399900 ms gives 200.
double MsOfDay(TDateTime dt) { return (dt - std::floor(dt)) * 86400000.0; }
// A difference of times of day, taken the short way round midnight.
double Wrap(double d) {
    while (d > 43200000) d -= 86400000;
    while (d <= -43200000) d += 86400000;
    return d;
}

}  // namespace

void PlanRunner::StepTimeSync(const T_Telegramm* t) {
    const Step& s = plan_.steps[size_t(results_[size_t(cur_)].step)];
    // The confirmation counts as the first tag, so next_tags 2 needs three.
    const int want = 1 + s.nextTags;
    if (!t) {
        if (StepMs() > uint32_t(s.within * 1000)) {
            if (tagsChecked_ == 0)
                return EndStep(false, "the relay did not confirm the time synchronisation (type 6, COT 8) within " + Secs(s.within));
            // tagsChecked_ includes the confirmation, hence the minus one.
            return EndStep(false, "only " + std::to_string(tagsChecked_ - 1) + " of " + std::to_string(s.nextTags) +
                                      " time-tagged telegrams followed the confirmation within " + Secs(s.within));
        }
        return;
    }
    // The reference time is the log stamp of the first type 6 frame the program sent in this step;
    // relay frames before it are ignored.
    if (OwnFrame(*t) && t->b[asdu::kTyp] == 6 && syncAt_ < 0) syncAt_ = MsOfDay(t->dt);
    if (!RelayFrame(*t) || tagsChecked_ >= want || syncAt_ < 0) return;
    const int o = TimeTagOffset(*t);
    if (o < 0) return;
    // The first tag checked must be the confirmation; later ones may be any time-tagged frame from
    // the relay.
    if (tagsChecked_ == 0 && !(t->b[asdu::kTyp] == 6 && t->b[asdu::kCot] == 8)) return;
    Keep(*t);
    if (t->b[o + 2] & 0x80) return EndStep(false, "the relay marked its time tag invalid (IV)");
    // A relay that keeps the program's time takes its time tags after the
    // synchronisation went out and before the frame carrying them began
    // (the log stamps a frame at its last byte).
    const T_BetriebsPar& bp = st_.ch[ch_]->bp;
    const int bits = bp.pari == 0 ? 10 : 11;
    // The time to send the whole frame is 10 bits per character without parity and 11 with it, so
    // 20 bytes at 9600 baud take about 20.8 ms.
    const double transfer = bp.baud > 0 ? double(t->lg) * bits * 1000.0 / bp.baud : 0;
    const double tag = TagMs(t->b + o);
    const double ahead = Wrap(tag - (MsOfDay(t->dt) - transfer));
    const double behind = Wrap(syncAt_ - tag);
    // Positive when the tag lies after the frame began, negative when it lies before the
    // synchronisation went out, and zero in between. E.g. sync at 36000000 ms, frame logged at
    // 36000100 after 20 ms of transfer, tag 36000090: 10 ms ahead, which passes a tolerance of 10
    // because only more fails.
    const int dev = ahead > 0 ? int(std::lround(ahead)) : behind > 0 ? -int(std::lround(behind)) : 0;
    if (std::abs(dev) > std::abs(worstMs_)) worstMs_ = dev;
    ++tagsChecked_;
    if (std::abs(dev) > s.toleranceMs)
        return EndStep(false, "the relay's time tag lies " + std::to_string(std::abs(dev)) + " ms " +
                                  (dev > 0 ? "after its frame began: its clock is ahead"
                                           : "before the time synchronisation went out: its clock is behind") +
                                  " (tolerance " + std::to_string(s.toleranceMs) + " ms)");
    if (tagsChecked_ == want) {
        actionDone_ = true;
        actionMsg_ = "time synchronisation confirmed; " + std::to_string(tagsChecked_) +
                     " time tags between the synchronisation and their frames" +
                     (worstMs_ ? ", at most " + std::to_string(std::abs(worstMs_)) + " ms outside" : std::string());
    }
}

void PlanRunner::StepFetch(const T_Telegramm* t) {
    const Step& s = plan_.steps[size_t(results_[size_t(cur_)].step)];
    if (!t) {
        // phase_ is 0 while waiting for the list, 1 once the order was built, and 2 once it went
        // out or the program orders by itself. A nonzero send result in phase 1 is reported as a
        // declined overwrite of the fault file.
        if (phase_ == 1 && gate_->sentOne && gate_->lastResult != 0)
            return EndStep(false, "fault " + std::to_string(fan_) + " was not ordered: overwriting its file " +
                                      FaultFileName(fan_) + " in the data directory was declined");
        if (StepMs() > uint32_t(s.within * 1000)) {
            static const char* const what[] = {"no list of recorded disturbances (type 23) came",
                                               "the order of the fault was not sent",
                                               "the disturbance record did not arrive complete"};
            // The time-out message names what the current phase was waiting for.
            return EndStep(false, std::string(what[std::min(phase_, 2)]) + " within " + Secs(s.within));
        }
        return;
    }
    const int snr = ch_ == 0 ? 2 : 4;
    if (phase_ == 0 && RelayFrame(*t) && t->b[asdu::kTyp] == 23) {
        Keep(*t);
        // Each listed record takes ten bytes, with its number in the first two. The count is the
        // smaller of VSQ's count and what the bytes hold, so VSQ 3 with 25 element bytes gives 2.
        const int n = std::min(t->b[asdu::kVsq] & 0x7F, ObjBytes(*t) / 10);
        for (int i = 0; i < n; ++i) listed_.push_back(le::u16(t->b + asdu::kElements + 10 * i));
        if (listed_.empty()) return EndStep(false, "the relay lists no disturbance record");
        std::string list;
        for (uint16_t f : listed_) list += (list.empty() ? "" : ", ") + std::to_string(f);
        if (s.fan >= 0 && std::find(listed_.begin(), listed_.end(), uint16_t(s.fan)) == listed_.end())
            return EndStep(false, "fault " + std::to_string(s.fan) + " is not in the relay's list (" + list + ")");
        fan_ = s.fan >= 0 ? uint16_t(s.fan) : listed_[0];
        if (st_.ap.callMode != 0) {
            // The program orders the first fault of a list by itself.
            if (fan_ != listed_[0])
                return EndStep(false, "the general parameters order the first fault of a list at once; fault " +
                                          std::to_string(fan_) + " cannot be chosen");
            // No order is sent then; the step waits for the transfer events directly.
            phase_ = 2;
            return;
        }
        AsduSpec order;
        order.typ = 24, order.cot = 31, order.fun = s.fetchFun, order.inf = 0;
        order.value = too::kSelect, order.data3 = 1, order.data4 = fan_;
        if (!SendAsdu(order)) return EndStep(false, "the link to the relay was lost");
        phase_ = 1;
        return;
    }
    // The order counts as gone out when the program's own type 24 frame with the select value
    // appears in the log.
    if (phase_ == 1 && OwnFrame(*t) && t->b[asdu::kTyp] == 24 && ObjBytes(*t) >= 1 && t->b[asdu::kElements] == too::kSelect) {
        Keep(*t);
        phase_ = 2;
        return;
    }
    // Transfer events are those logged as events whose ek equals the channel's sender number. They
    // are also taken in phase 1, so a select frame that never appeared does not stall the step.
    if (phase_ >= 1 && t->ta == ta::kEvent && t->ek == snr) {
        if (t->stat == ev::kTransferDone) {
            Keep(*t);
            std::string why;
            const std::string found = CheckRecord(fan_, why);
            if (!why.empty()) return EndStep(false, why);
            actionDone_ = true;
            actionMsg_ = found;
        } else if (t->stat == ev::kTransferAborted) {
            Keep(*t);
            return EndStep(false, "the transfer of fault " + std::to_string(fan_) + " ended without completion");
        }
    }
}

std::string PlanRunner::CheckRecord(uint16_t fan, std::string& why) {
    const std::string name = FaultFileName(fan);
    T_KopfStoerdaten head{};
    std::vector<FaultRecord> recs;
    std::string err;
    // The file is looked for in the program's data directory, under the name FaultFileName gives
    // for fan.
    if (!ReadFaultFile(st_.av.DataDir + name, head, recs, err)) {
        why = "the record " + name + " cannot be read: " + err;
        return {};
    }
    const uint16_t headFan = head.fan;
    if (headFan != fan) {
        why = "the record " + name + " holds fault " + std::to_string(headFan);
        return {};
    }
    // The first record must be long enough to hold the channel count at byte 12 and the value
    // count at bytes 13 and 14.
    if (recs.empty() || recs.front().asdu.size() < 21 || recs.front().asdu[0] != 26) {
        why = "the record " + name + " does not start with type 26 (ready for transmission of disturbance data)";
        return {};
    }
    const std::vector<uint8_t>& a26 = recs.front().asdu;
    const int noc = a26[12], noe = le::u16(a26.data() + 13);
    int channels = 0, tags = 0, lastValues = -1;
    std::vector<int> values;
    bool ended = false;
    // Each type 27 record opens a channel whose type 30 records add their byte 11 to its value
    // count; a type 30 before any type 27 is ignored. Each type 29 adds its byte 8 to the tags,
    // and the last type 31 decides whether the record ended.
    for (const FaultRecord& r : recs) {
        const std::vector<uint8_t>& a = r.asdu;
        if (a.empty()) continue;
        switch (a[0]) {
        case 27:
            ++channels;
            values.push_back(0);
            lastValues = int(values.size()) - 1;
            break;
        case 29:
            if (a.size() >= 9) tags += a[8];
            break;
        case 30:
            if (lastValues >= 0 && a.size() >= 12) values[size_t(lastValues)] += a[11];
            break;
        case 31:
            ended = a.size() >= 7 && a[6] == too::kEndData;
            break;
        default: break;
        }
    }
    if (!ended) {
        why = "the record " + name + " does not end with an end of disturbance data (type 31, TOO 32)";
        return {};
    }
    // E.g. two announced channels of 1000 values pass only with exactly two type 27 records, each
    // followed by type 30 records that add up to 1000.
    if (channels != noc) {
        why = "the record " + name + " holds " + std::to_string(channels) + " of the " + std::to_string(noc) + " channels announced";
        return {};
    }
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] != noe) {
            why = "channel " + std::to_string(i + 1) + " of " + name + " holds " + std::to_string(values[i]) + " of the " +
                  std::to_string(noe) + " values announced";
            return {};
        }
    return "fault " + std::to_string(fan) + " fetched complete into " + name + ": " + std::to_string(noc) + " channels of " +
           std::to_string(noe) + " values, " + std::to_string(tags) + " tags";
}

}  // namespace mv::plan
