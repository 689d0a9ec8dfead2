#include "objects/objimage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/codes.h"
#include "foundation/paths.h"
#include "foundation/state.h"
#include "foundation/textentry.h"
#include "foundation/textnumbers.h"
#include "interpret/asdu.h"
#include "interpret/formatter.h"
#include "interpret/infotexts.h"
#include "interpret/localetime.h"

namespace mv {

namespace {
// Number of ASDU bytes an object keeps for a frame of length lg.
int StoredAsdu(int lg) { return lg > 53 ? 48 : std::max(0, lg - 6); }
}  // namespace

CauseKind CauseKindOf(uint8_t urs) {
    switch (urs & 0x3F) {
    case 1: return CauseKind::Spo;
    case 2: return CauseKind::Zyk;
    case 3: case 4: case 5: case 6: return CauseKind::Norm;
    case 7: return CauseKind::Test;
    case 8: return CauseKind::Zeit;
    case 9: case 10: return CauseKind::Ga;
    case 11: case 12: case 21: return CauseKind::Rm;
    case 23: case 24: case 31: return CauseKind::Ft;
    default: return CauseKind::Sonst;
    }
}

ObjImage::ObjImage(AppState& st) : st_(st) { Clear(); }

bool ObjImage::On() const { return st_.set.objOpen != 0; }

void ObjImage::Clear() {
    sv.anz = 0;
    sv.ot.assign(kObjGrowth, T_Obj{});
    sv.hi = kObjGrowth - 1;
    sv.start = 0;
    sv.ende = 0;
    sorted_ = 0;
    newCount_ = 0;
    newIndex_.clear();
}

namespace {

uint64_t KeyOf(const T_Obj& o) { return uint64_t(o.cax) << 32 | o.oax; }
uint64_t KeyOf(uint32_t cax, uint32_t oax) { return uint64_t(cax) << 32 | oax; }

// First index in ot[0, n) whose key is not below key.
int LowerBound(const T_ObjTab& ot, int n, uint64_t key) {
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (KeyOf(ot[size_t(mid)]) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

size_t Slot(uint64_t key, size_t mask) { return size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & mask; }

}  // namespace

int ObjImage::FindNew(uint64_t key) const {
    if (newIndex_.empty()) return -1;
    const size_t mask = newIndex_.size() - 1;
    for (size_t s = Slot(key, mask);; s = (s + 1) & mask) {
        const int32_t i = newIndex_[s];
        if (i < 0) return -1;
        if (KeyOf(sv.ot[size_t(i)]) == key) return i;
    }
}

void ObjImage::IndexNew(uint64_t key, int32_t index) {
    // At most half full, so that a search ends soon on an empty slot.
    if (size_t(newCount_ + 1) * 2 > newIndex_.size()) {
        std::vector<int32_t> old = std::move(newIndex_);
        newIndex_.assign(std::max<size_t>(64, old.size() * 2), -1);
        const size_t mask = newIndex_.size() - 1;
        for (const int32_t i : old)
            if (i >= 0) {
                size_t s = Slot(KeyOf(sv.ot[size_t(i)]), mask);
                while (newIndex_[s] >= 0) s = (s + 1) & mask;
                newIndex_[s] = i;
            }
    }
    const size_t mask = newIndex_.size() - 1;
    size_t s = Slot(key, mask);
    while (newIndex_[s] >= 0) s = (s + 1) & mask;
    newIndex_[s] = index;
    ++newCount_;
}

void ObjImage::Settle() const {
    if (sorted_ == sv.anz) return;
    const auto n = size_t(sv.anz), old = size_t(sorted_);
    std::vector<int32_t> fresh(n - old);
    for (size_t i = 0; i < fresh.size(); ++i) fresh[i] = int32_t(old + i);
    std::sort(fresh.begin(), fresh.end(),
              [this](int32_t a, int32_t b) { return KeyOf(sv.ot[size_t(a)]) < KeyOf(sv.ot[size_t(b)]); });
    // Merge the ordered part with the sorted new objects into a table of the
    // same capacity (the spare entries stay zero, as after growing).
    T_ObjTab merged(sv.ot.size());
    size_t a = 0, b = 0, out = 0;
    while (a < old || b < fresh.size()) {
        if (b == fresh.size() || (a < old && KeyOf(sv.ot[a]) < KeyOf(sv.ot[size_t(fresh[b])])))
            merged[out++] = sv.ot[a++];
        else
            merged[out++] = sv.ot[size_t(fresh[b++])];
    }
    sv.ot.swap(merged);
    sorted_ = sv.anz;
    newCount_ = 0;
    std::fill(newIndex_.begin(), newIndex_.end(), -1);
}

int ObjImage::Find(uint32_t cax, uint32_t oax) const {
    Settle();
    const uint64_t key = KeyOf(cax, oax);
    const int p = LowerBound(sv.ot, sv.anz, key);
    return p < sv.anz && KeyOf(sv.ot[size_t(p)]) == key ? p : -1;
}

void ObjImage::Update(T_StVar& sv, T_Obj& o, const T_Obj& e) {
    if (sv.start == 0) sv.start = e.dt;
    sv.ende = e.dt;
    o.urs = e.urs;
    std::memcpy(o.data, e.data, sizeof o.data);
    o.inf = e.inf;
    o.dt = e.dt;
    switch (CauseKindOf(e.urs)) {
    case CauseKind::Spo: ++o.spo; break;
    case CauseKind::Zyk: ++o.zyk; break;
    case CauseKind::Norm: ++o.norm; break;
    case CauseKind::Test: ++o.test; break;
    case CauseKind::Zeit: ++o.zeit; break;
    case CauseKind::Ga: ++o.ga; break;
    case CauseKind::Rm: ++o.rm; break;
    case CauseKind::Ft: ++o.ft; break;
    case CauseKind::Sonst: ++o.sonst; break;
    }
}

void ObjImage::Take(const T_Telegramm& t) {
    if (!On() || t.ta != ta::kVariable || t.stat <= st::kLastFaulty) return;
    T_Obj e{};
    e.cax = t.ca;
    e.oax = uint32_t(t.typ) + 256u * t.inr + 65536u * t.fkt;
    e.urs = t.urs;
    e.dt = t.dt;
    // The ASDU from the type identification on: 48 bytes at most, fewer for a short frame.
    const int n = StoredAsdu(t.lg);
    std::memcpy(reinterpret_cast<uint8_t*>(&e) + offsetof(T_Obj, typ),
                reinterpret_cast<const uint8_t*>(&t) + offsetof(T_Telegramm, typ), size_t(n));
    e.inf = t.lg;

    // Known objects are found in the ordered part by binary search, or among
    // the new ones through their index; a new object goes behind them all.
    const uint64_t key = KeyOf(e);
    const int p = LowerBound(sv.ot, sorted_, key);
    int found = p < sorted_ && KeyOf(sv.ot[size_t(p)]) == key ? p : FindNew(key);
    if (found < 0) {
        if (sv.anz > st_.av.AbbMax) {
            // Table full: say so in the telegram stream, for every new object refused.
            if (st_.log) {
                T_Telegramm m = TextRecord(ev::kText, t.ek, st_.av.Fmt(txt::objects::kTableFull, {st_.av.AbbMax}));
                st_.log->AppendTelegram(m);
            }
            return;
        }
        if (sv.hi < sv.anz) {
            sv.ot.resize(sv.ot.size() + kObjGrowth);
            sv.hi += kObjGrowth;
        }
        found = sv.anz++;
        sv.ot[size_t(found)] = e;
        if (sorted_ == found && (found == 0 || KeyOf(sv.ot[size_t(found - 1)]) < key))
            ++sorted_;   // comes after every object: the order holds as it is
        else
            IndexNew(key, found);
    }
    Update(sv, sv.ot[size_t(found)], e);
    ++sv.aend;
}

int ObjImage::ColumnCount() const {
    const std::string& s = st_.Text(txt::objects::kColumnCount);
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || end == s.c_str() || *end != '\0' || v < 1 || v > kObjColumns) return 16;
    return int(v);
}

namespace {

std::string Trim(std::string s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

}  // namespace

std::string ObjImage::ValueText(const T_Obj& o) const {
    // Rebuild a frame from what the object kept: the head of a variable frame,
    // the stored ASDU bytes, and room for checksum and end character, so that the
    // formatter sees exactly the stored bytes as the object area.
    const int n = StoredAsdu(o.inf);
    if (n < 6) return {};   // no object behind the data unit identifier
    T_Telegramm te{};
    te.ta = ta::kVariable;
    te.stat = st::kCorrect;
    te.ek = 1;
    te.lg = int16_t(6 + n + 2);
    te.b[0] = te.b[3] = 0x68;
    te.b[1] = te.b[2] = uint8_t(n + 2);
    std::memcpy(te.b + 6, reinterpret_cast<const uint8_t*>(&o) + offsetof(T_Obj, typ), size_t(n));
    FormatEnv env;
    env.av = &st_.av;
    env.mea100 = st_.ap.mea100;
    env.info = texts.info;
    env.out.format = ofmt::kNewLogical;
    T_TeleAusgabe out;
    PrepareOutput(out, env, te);
    out.znr = 1;    // the first line of a new logical line holds the first object
    out.pb += 2;    // past function type and information number
    return AtEnd(out) ? std::string() : ObjectText(out);
}

std::string ObjImage::CellText(int column, int row) const {
    if (column < 0 || column >= kObjColumns) return {};
    if (row == 0) return st_.Text(txt::objects::kColumnHeads + column);
    Settle();
    if (row < 1 || row > sv.anz) return {};
    const T_Obj& o = sv.ot[size_t(row - 1)];
    const NumberFormat& nf = st_.av.numfmt;
    switch (column) {
    case 0: return Format("%*d", {4, row}, nf);
    case 1: {
        const DateTimeParts p = SplitDateTime(o.dt);
        return Time().LongTime(p.hour, p.minute, p.second);
    }
    case 2: return Trim(std::to_string(o.cax));
    case 3: return Trim(Format(" %d %s", {int(o.fkt), texts.info ? FunName(texts.info->fkt, o.fkt) : std::string()}, nf));
    case 4: {
        std::string info;
        if (texts.info) {
            const int i = InfoLookup(texts.info->txt, MakeId(o.typ, o.fkt, o.inr));
            if (i >= 0) info = InfoText(texts.info->txt, i);
        }
        return Format(" %d %s", {int(o.inr), info}, nf);
    }
    case 5: {
        std::string name = st_.Text(o.typ >= 128 ? 198 : 70 + o.typ);
        if (name.empty()) name = st_.Text(txt::asdu::kTypeNames);
        return std::to_string(o.typ) + " " + name;
    }
    case 6: return Trim(ValueText(o));
    case 7: {
        const int nr = (o.typ == 20 && o.urs == 20) ? 264 : 200 + o.urs;
        return Format(" %d %s", {int(o.urs), st_.Text(nr)}, nf);
    }
    default: {
        uint32_t v;
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(&o) + offsetof(T_Obj, spo) + 4 * (column - 8), 4);
        return std::to_string(v);
    }
    }
}

namespace {

constexpr uint8_t kWidthMarker = 90;

// The byte of column c among the saved widths (the seventeenth follows colW).
uint8_t WidthByte(const T_Settings& s, int c) { return c < 16 ? s.colW[c] : s.res4[c - 16]; }
uint8_t& WidthByte(T_Settings& s, int c) { return c < 16 ? s.colW[c] : s.res4[c - 16]; }

std::string DateAndTime(const LocaleTime& lt, TDateTime dt) {
    const DateTimeParts p = SplitDateTime(dt);
    std::string date;
    lt.ShortDate(p.year, p.month, p.day, date);
    return date + " " + lt.LongTime(p.hour, p.minute, p.second);
}

}  // namespace

bool LoadObjWidths(const T_Settings& s, ObjWidths& w) {
    if (s.colMark != kWidthMarker) return false;
    for (int c = 0; c < kObjColumns; ++c) {
        const uint8_t b = WidthByte(s, c);
        w[size_t(c)] = b ? 2 * b : kObjDefaultWidths[size_t(c)];
    }
    return true;
}

void StoreObjWidths(T_Settings& s, const ObjWidths& w) {
    s.colMark = kWidthMarker;
    for (int c = 0; c < kObjColumns; ++c) WidthByte(s, c) = uint8_t(std::clamp(w[size_t(c)] / 2, 0, 255));
}

const LocaleTime& ObjImage::Time() const {
    if (lt_.language() != st_.av.lang || !ltSet_) {
        lt_ = LocaleTime(st_.av.lang);
        ltSet_ = true;
    }
    return lt_;
}

std::string ObjImage::Caption() const {
    std::string from, to, span;
    // An empty table has no times to show (instead of the zero date).
    if (sv.start != 0) {
        const LocaleTime& lt = Time();
        from = DateAndTime(lt, sv.start);
        to = DateAndTime(lt, sv.ende);
        const double d = std::max(0.0, sv.ende - sv.start);
        const double days = std::floor(d);
        const DateTimeParts p = SplitDateTime(d - days);
        if (days >= 1) span = std::to_string((long long)days) + "d ";
        span += lt.LongTime(p.hour, p.minute, p.second);
    }
    return InstanceSuffix(st_.av) + st_.av.Fmt(txt::objects::kStatus, {sv.anz, from, to, span});
}

std::string ObjImage::ClipboardText() const {
    Settle();
    std::string out;
    const int cols = ColumnCount();
    for (int r = 0; r <= sv.anz; ++r) {
        for (int c = 0; c < cols; ++c) {
            if (c) out += '\t';
            out += CellText(c, r);
        }
        out += "\r\n";
    }
    return out + Caption() + "\r\n";
}

}  // namespace mv
