#include "interpret/formatter.h"

#include <cmath>

#include "foundation/allgvar.h"
#include "foundation/codes.h"
#include "foundation/le.h"
#include "foundation/typetable.h"
#include "interpret/asdu.h"

namespace mv {

namespace stc = ::mv::st;

namespace {

const T_TelFarben kDefaultColours{};

const T_TelFarben& Colours(const FormatEnv& env) { return env.tf ? *env.tf : kDefaultColours; }

T_FarbIndex SourcePair(const FormatEnv& env, int ek) {
    if (ek >= 1 && ek <= 8) return Colours(env).Pair(ek);
    return Colours(env).Pair(kPairError);
}

bool LinkOn(const FormatEnv& env) { return env.out.format == ofmt::kExport || env.out.linkCol; }
bool TimeOn(const FormatEnv& env) { return env.out.format == ofmt::kExport || env.out.timeCol; }


T_TeleAusgabe& PrevHolder(T_TeleAusgabe& st) { return st.env->prev ? *st.env->prev : st; }

}  // namespace

namespace fmtp {

std::string SourceName(const T_AllgVar& av, int ek) { return av.Text(1175 + ek); }

std::string Number(const T_AllgVar& av, int32_t n) { return Format("%*.0n", {2, n}, av.numfmt); }

std::string ClockTime(const FormatEnv& env, TDateTime dt) {
    DateTimeParts p = SplitDateTime(dt);
    char ms[8];
    std::snprintf(ms, sizeof ms, ",%.3d", p.ms);
    return env.time.LongTime(p.hour, p.minute, p.second) + ms;
}

void Hex2(std::string& out, uint8_t b) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
}

std::string Hex2(uint8_t b) {
    std::string s;
    Hex2(s, b);
    return s;
}

std::string Left(std::string_view s, int w) {
    std::string r(s);
    if (int(r.size()) < w) r.append(size_t(w) - r.size(), ' ');
    return r;
}

std::string Right(std::string_view s, int w) {
    std::string r;
    if (int(s.size()) < w) r.assign(size_t(w) - s.size(), ' ');
    r += s;
    return r;
}

std::string Column(std::string_view s, bool newLogical) {
    int w = int(s.size()) + (newLogical ? 2 : 3);
    if (!newLogical && w < 10) w = 10;
    return Left(s, w);
}

std::string Labelled(const T_AllgVar& av, int t, long long v) { return av.Text(t) + std::to_string(v); }

std::string HexLine(const T_Telegramm& te, int from, int n) {
    std::string s(70, ' ');
    int limit = int(sizeof te.b);
    for (int i = 0; i < n && from + i < limit; ++i) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        uint8_t b = te.b[from + i];
        size_t col = size_t(3 * i + i / 4);
        s[col] = kDigits[b >> 4];
        s[col + 1] = kDigits[b & 15];
        // DEL is a control character too; it would not show.
        s[size_t(52 + i)] = b >= 0x20 && b < 0x7F ? char(b) : '.';
    }
    return s;
}

std::string StatusText(T_TeleAusgabe& st) {
    const T_AllgVar& av = *st.env->av;
    const T_Telegramm& te = st.te;
    const int s = te.stat;
    switch (s) {
    case 58:
    case 33: {
        st.tcl = Colours(*st.env).Pair(s == 58 ? kPairProgram : kPairError);
        int n = te.s0[0];
        return std::string(reinterpret_cast<const char*>(te.s0 + 1), size_t(n));
    }
    case 43: {
        std::string r = SourceName(av, te.ek) + av.Text(475);
        for (int n = 3; n >= 0; --n)
            if (te.la & (1u << n)) {
                r += av.Text(917 + n);
                r += (te.la & (1u << (n + 4))) ? '1' : '0';
            }
        return r;
    }
    case 48:
    case 49: {
        std::string a, b;
        if (te.lg > 16) {
            int fkt = le::i32(te.b + 16);
            if (fkt >= 0 && fkt <= 3) a = av.Text(886 + fkt);
            b = av.Fmt(520, {le::i32(te.b + 20)});
        }
        std::string r = av.Fmt(432 + s, {te.la, a, b});
        if (te.lg >= 16)
            for (int i = 0; i < 2; ++i)
                r += av.Fmt(521, {av.Text(1175 + te.ek + i), double(le::i32(te.b + 8 * i)),
                                  double(le::i32(te.b + 8 * i + 4))});
        return r;
    }
    case 50: return SourceName(av, te.ek) + Labelled(av, 482, te.la);
    case 40: return av.Text(472);
    default: return av.Text(432 + s);
    }
}

}  // namespace fmtp

using namespace fmtp;

void PrepareOutput(T_TeleAusgabe& st, const FormatEnv& env, const T_Telegramm& t) {
    st.env = &env;
    st.te = t;
    st.pcv = env.ch[st.te.ek == 3 || st.te.ek == 4 ? 1 : 0];
    const T_TelFarben& tf = Colours(env);
    const int s = st.te.stat;
    if (s == 58) st.tcl = tf.Pair(kPairProgram);
    else if (s == 33) st.tcl = tf.Pair(kPairError);
    else if (s <= stc::kLastFaulty || st.te.ek < 1 || st.te.ek > 6) st.tcl = tf.Pair(kPairError);
    else if (st.te.ta == ta::kEvent) st.tcl = tf.Pair(kPairProgram);
    else st.tcl = tf.Pair(st.te.ek);
    st.base = st.tcl;
    st.infi = -1;
    st.te.nr = int32_t(uint32_t(st.te.nr - env.oldestNr + 1) & 0x7FFFFFFFu);
    st.znr = st.objnr = st.objzl = 0;
    st.objanz = st.te.struk & 0x7F;
    st.tjs += 1;
    st.pb = 10;
    st.dumpk = 0;
    st.expOk = false;
}

void ObjectColour(T_TeleAusgabe& st) {
    const FormatEnv& env = *st.env;
    const T_Telegramm& te = st.te;
    st.idtxt = MakeId(te.typ, te.fkt, te.inr);
    st.infi = env.info ? InfoLookup(env.info->txt, st.idtxt) : -1;
    if (te.stat <= stc::kLastFaulty) return;
    T_FarbIndex info = st.infi >= 0 ? InfoColour(env.info->txt, st.infi) : T_FarbIndex{};
    T_FarbIndex v = ObjectPair(Colours(env), uint8_t(QualityBits(st)), info, env.av->pft, env.av->pfu, te.typ, te.urs);
    // Each object starts again from the telegram's own pair, so one object's
    // colour never leaks into the next.
    st.tcl = v.wd() == 0 ? SourcePair(env, te.ek) : ApplyPair(st.base, v);
}

namespace {

std::string HeaderLine(T_TeleAusgabe& st) {
    const T_AllgVar& av = *st.env->av;
    const T_Telegramm& te = st.te;
    std::string p;
    if (te.ta == ta::kEvent && (te.stat == 32 || te.stat == 44 || te.stat == 45))
        p = SourceName(av, te.ek) + Labelled(av, 65, te.la) + "  ";
    T_TeleAusgabe& prev = PrevHolder(st);
    std::string d(10, ' ');
    if (prev.dtalt != 0) {
        // Time stamps carry milliseconds; rounding keeps 9.999 s from becoming 9.9990001.
        long long ms = std::llround((te.dt - prev.dtalt) * 86400000.0);
        double x = double(ms) / 1000.0;
        if (!(ms == 0 && te.ek == prev.ekalt)) {
            int k = x > 999.9 ? 0 : x > 99.99 ? 1 : x > 9.999 ? 2 : 3;
            d = Format("d=%1.*fs  ", {k, x}, av.numfmt);
        }
    }
    prev.dtalt = te.dt;
    prev.ekalt = te.ek;
    return Left(Number(av, te.nr), 12) + ClockTime(*st.env, te.dt) + "  " + d + p + StatusText(st);
}

std::string DumpLine(T_TeleAusgabe& st, int k) {
    const int lg = FrameLimit(st.te);
    int a = 16 * k;
    int e = std::min(a + 15, lg - 1);
    if (e < a) return {};
    st.pb = a;
    std::string h = HexLine(st.te, a, e - a + 1);
    st.pb = e + 1;
    std::string label = std::to_string(a + 1) + "-" + std::to_string(e + 1) + ":  ";
    if (k == 0) return SourceName(*st.env->av, st.te.ek) + Right(label, 10) + h;
    return Right(label, 12) + h;
}

std::string LinkLine(T_TeleAusgabe& st) {
    const T_AllgVar& av = *st.env->av;
    const T_Telegramm& te = st.te;
    const uint8_t c = te.lc;
    std::string p = te.ta == ta::kVariable ? av.Text(406) : SourceName(av, te.ek) + av.Text(390);
    if (c == 0xE5 && te.lg == 1) return Left(p, 12) + av.Text(62) + Hex2(c);
    const bool prm = (c & 0x40) != 0;
    int f = (prm ? 30 : 46) + (c & 0x0F);
    std::string s = Left(p, 12) + Left(Labelled(av, 280, te.la), 10) + Labelled(av, 308, c & 0x0F) + "=" +
                    av.Text(f) + "  " + av.Text(392) + Hex2(c);
    s += Labelled(av, 384, (c >> 7) & 1) + Labelled(av, 385, (c >> 6) & 1);
    if (prm) s += Labelled(av, 386, (c >> 5) & 1) + Labelled(av, 387, (c >> 4) & 1);
    else s += Labelled(av, 388, (c >> 5) & 1) + Labelled(av, 389, (c >> 4) & 1);
    return s;
}

std::string InfoPart(T_TeleAusgabe& st, int inr, bool newLogical) {
    const T_AllgVar& av = *st.env->av;
    std::string s = Labelled(av, newLogical ? 285 : 282, inr);
    if (st.infi >= 0 && st.env->info) s += "=" + InfoText(st.env->info->txt, st.infi);
    return Column(s, newLogical);
}

std::string FunNameOf(const T_TeleAusgabe& st, int fkt) {
    return st.env->info ? FunName(st.env->info->fkt, fkt) : std::string();
}

std::string DataUnitLine(T_TeleAusgabe& st) {
    const T_AllgVar& av = *st.env->av;
    const T_Telegramm& te = st.te;
    if (te.lg < 9) return {};
    std::string s = Left(SourceName(av, te.ek) + av.Text(390), 12) + Column(Labelled(av, 286, te.ca), false);
    if (st.env->out.format == ofmt::kCompact) {
        int fkt = te.b[st.pb], inr = te.b[st.pb + 1];
        st.pb += 2;
        s += Column(Labelled(av, 284, te.typ), false) + Column(Labelled(av, 283, te.urs), false) +
             Column(Labelled(av, 287, fkt), false) + Column(Labelled(av, 282, inr), false);
        return s;
    }
    return s + Labelled(av, 284, te.typ) + "=" + TypeName(av, te.typ) + "   " + Labelled(av, 283, te.urs) + "=" +
           CauseName(av, te.urs, te.typ);
}

std::string FunctionLine(T_TeleAusgabe& st) {
    const T_AllgVar& av = *st.env->av;
    int fkt = st.te.b[st.pb], inr = st.te.b[st.pb + 1];
    st.pb += 2;
    std::string n = FunNameOf(st, fkt);
    std::string f = n.empty() ? Column(Labelled(av, 287, fkt), false) : Labelled(av, 287, fkt) + n + "  ";
    return Left(av.Text(0), 12) + f + InfoPart(st, inr, NewLogicalLayout(st));
}

// Guarantees progress: a renderer that consumed nothing would repeat forever.
std::string ObjectTextAdvancing(T_TeleAusgabe& st) {
    int before = st.pb;
    std::string s = ObjectText(st);
    if (st.pb == before && !AtEnd(st)) s += ContinuationDumpLine(st);
    return s;
}

// The same for export fields: what the renderer left is shown as bytes.
std::string ObjectFieldsAdvancing(T_TeleAusgabe& st) {
    int before = st.pb;
    std::string s = ObjectFields(st);
    while (st.pb == before && !AtEnd(st)) {
        int n = std::min(16, BytesLeft(st));
        s += HexLine(st.te, st.pb, n);
        st.pb += n;
    }
    return s;
}

std::string NewLogicalLine(T_TeleAusgabe& st) {
    const FormatEnv& env = *st.env;
    const T_AllgVar& av = *env.av;
    const T_Telegramm& te = st.te;
    const int s = te.stat;
    if (st.znr >= 2) {
        if (AtEnd(st) || te.ta == ta::kEvent) return {};
        ObjectColour(st);
        return std::string(size_t(std::max(0, st.lgztlk - 4)), ' ') + ObjectTextAdvancing(st);
    }
    if (te.ta == ta::kFixed && !LinkOn(env) && s > stc::kLastFaulty) return {};
    std::string l = SourceName(av, te.ek) + "  ";
    if (TimeOn(env)) l += Number(av, te.nr) + "  " + ClockTime(env, te.dt) + "  ";
    if (s == 50 || s == 43) return l + StatusText(st);
    if (te.ta == ta::kEvent) {
        if (s == 44 || s == 45) l += std::to_string(te.la);
        return l + "  " + StatusText(st);
    }
    if (LinkOn(env)) {
        if (te.lc == 0xE5) l += "   ";
        else l += std::to_string(te.la) + "  ";
        l += av.khex;
        Hex2(l, te.lc);
        l += "  ";
    }
    if (te.ta == ta::kFixed) return l + StatusText(st);
    st.lgztlk = int(l.size());
    int fkt = te.b[st.pb], inr = te.b[st.pb + 1];
    st.pb += 2;
    l += Left(Labelled(av, 288, te.typ), 5) + Left(Labelled(av, 269, te.urs), 5) +
         Left(Labelled(av, 289, fkt) + FunNameOf(st, fkt) + "  " + InfoPart(st, inr, true), av.OfsInf);
    if (te.typ != 3 && te.typ != 9 && !AtEnd(st)) l += ObjectText(st);
    return l + StatusText(st);
}

std::string ExportLine(T_TeleAusgabe& st) {
    const FormatEnv& env = *st.env;
    const T_AllgVar& av = *env.av;
    const T_Telegramm& te = st.te;
    const char tz = av.tz;
    auto field = [tz](std::string& l, const std::string& v) {
        l += v;
        l += tz;
    };
    if (st.znr >= 4) {
        if (te.ta == ta::kEvent || AtEnd(st) || !st.expOk) return {};
        std::string l;
        field(l, std::to_string(te.nr));
        field(l, std::to_string(st.znr - 3));
        return l + st.ExpStr + ObjectFieldsAdvancing(st);
    }
    st.znr = 3;
    DateTimeParts p = SplitDateTime(te.dt);
    std::string date;
    env.time.ShortDate(p.year, p.month, p.day, date);
    std::string l;
    field(l, std::to_string(te.nr));
    field(l, std::to_string(st.objzl));
    size_t cut = l.size();
    field(l, SourceName(av, te.ek));
    field(l, date);
    field(l, env.time.LongTime(p.hour, p.minute, p.second));
    field(l, std::to_string(p.ms));
    field(l, StatusText(st));
    if (te.lg != 0 && te.ta != ta::kEvent) {
        field(l, std::to_string(te.lc));
        if (te.lg != 1) field(l, std::to_string(te.la));
    }
    if (te.ta == ta::kVariable) {
        int f = te.b[st.pb], i = te.b[st.pb + 1];
        st.pb += 2;
        std::string n = FunNameOf(st, f);
        if (n.size() > 1) n.erase(0, 1);
        field(l, TypeName(av, te.typ));
        field(l, std::to_string(te.typ));
        field(l, std::to_string(te.struk));
        field(l, std::to_string(te.urs));
        field(l, std::to_string(te.ca));
        field(l, std::to_string(f));
        field(l, n);
        field(l, std::to_string(i));
        field(l, st.infi >= 0 && env.info ? InfoText(env.info->txt, st.infi) : std::string());
        if (!AtEnd(st)) {
            st.ExpStr = l.substr(cut);
            st.expOk = true;
            l += ObjectFieldsAdvancing(st);
        }
    }
    return l;
}

}  // namespace

std::string NextLine(T_TeleAusgabe& st) {
    const FormatEnv& env = *st.env;
    const T_Telegramm& te = st.te;
    const int s = te.stat;
    const int F = env.out.format;
    const bool T = TimeOn(env), L = LinkOn(env);
    st.znr += 1;
    if (st.znr == 1 && te.ta == ta::kVariable && s > 12) ObjectColour(st);
    if (F == ofmt::kExport) return ExportLine(st);
    if (NewLogicalLayout(st)) return NewLogicalLine(st);
    if (st.znr == 1) {
        if (te.ta == ta::kEvent || s != stc::kCorrect || (T && (L || te.ta == ta::kVariable || te.ta == ta::kNoStart)))
            return HeaderLine(st);
        st.znr = 2;
    }
    if (s <= 12 || s == stc::kAsDefined || te.ta == ta::kNoStart) return DumpLine(st, st.znr - 2);
    if (te.ta == ta::kEvent || te.lg == 0) return {};
    if (F == ofmt::kBytes) {
        if (!L && s == stc::kCorrect && te.ta != ta::kVariable) return {};
        return DumpLine(st, st.znr - 2);
    }
    if (st.znr == 2 && !L && s > stc::kLastFaulty) {
        if (te.ta != ta::kVariable) return {};
        st.znr = 3;
    }
    if (st.znr > 2 && AtEnd(st)) return {};
    if (F == ofmt::kCompact && st.znr == 4) st.znr = 5;
    if (st.znr == 2) return LinkLine(st);
    if (st.znr == 3) return DataUnitLine(st);
    if (st.znr == 4) return FunctionLine(st);
    if (st.znr >= 6 && !IsKnownType(te.typ)) return ContinuationDumpLine(st);
    ObjectColour(st);
    return Left(env.av->Text(0), 12) + ObjectTextAdvancing(st);
}

std::vector<std::string> FormatTelegram(T_TeleAusgabe& st, const FormatEnv& env, const T_Telegramm& t) {
    std::vector<std::string> lines;
    PrepareOutput(st, env, t);
    for (int guard = 0; guard < 1000; ++guard) {
        std::string l = NextLine(st);
        if (l.empty()) break;
        lines.push_back(std::move(l));
    }
    return lines;
}

}  // namespace mv
