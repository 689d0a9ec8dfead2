#include "objects/objimage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/codes.h"
#include "foundation/paths.h"
#include "foundation/state.h"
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
}

int ObjImage::Find(uint32_t cax, uint32_t oax) const {
    int lo = 0, hi = sv.anz - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const T_Obj& o = sv.ot[size_t(mid)];
        if (o.cax == cax && o.oax == oax) return mid;
        if (o.cax < cax || (o.cax == cax && o.oax < oax))
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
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

    // Binary search for the insertion position p.
    int lo = 0, hi = sv.anz;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const T_Obj& o = sv.ot[size_t(mid)];
        if (o.cax < e.cax || (o.cax == e.cax && o.oax < e.oax))
            lo = mid + 1;
        else
            hi = mid;
    }
    const int p = lo;
    if (p < sv.anz && sv.ot[size_t(p)].cax == e.cax && sv.ot[size_t(p)].oax == e.oax) {
        Update(sv, sv.ot[size_t(p)], e);
    } else {
        if (sv.anz > st_.av.AbbMax) {
            // Table full: say so in the telegram stream, for every new object refused.
            if (st_.log) {
                T_Telegramm m{};
                std::string text = st_.av.Fmt(kTextObjTableFull, {st_.av.AbbMax});
                if (text.size() > 255) text.resize(255);
                m.ta = ta::kEvent;
                m.stat = ev::kText;
                m.ek = t.ek;
                m.s0[0] = uint8_t(text.size());
                std::memcpy(m.s0 + 1, text.data(), text.size());
                m.lg = int16_t(text.size() + 1);
                st_.log->AppendTelegram(m);
            }
            return;
        }
        if (sv.hi < sv.anz) {
            sv.ot.resize(sv.ot.size() + kObjGrowth);
            sv.hi += kObjGrowth;
        }
        std::memmove(&sv.ot[size_t(p) + 1], &sv.ot[size_t(p)], sizeof(T_Obj) * size_t(sv.anz - p));
        sv.ot[size_t(p)] = e;
        Update(sv, sv.ot[size_t(p)], e);
        ++sv.anz;
    }
    ++sv.aend;
}

int ObjImage::ColumnCount() const {
    const std::string& s = st_.Text(1505);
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
    if (row == 0) return st_.Text(1506 + column);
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
        if (name.empty()) name = st_.Text(70);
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
    return InstanceSuffix(st_.av) + st_.av.Fmt(1486, {sv.anz, from, to, span});
}

std::string ObjImage::ClipboardText() const {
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
