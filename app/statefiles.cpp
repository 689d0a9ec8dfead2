/*
 * Reads and writes the program's state files: a fixed-size binary settings record, a binary
 * parameter file made of fixed-offset blocks, and a line-based names file. Both binary files are
 * checked by a magic word, their length and a layout or header word. They are then converted block
 * by block from little-endian, and each block's own length word must match its struct size before
 * the block is taken. Loading parameters resets the send state and derives the channel and filter
 * run-time values afterwards. Writing the settings also writes the names file.
 */
#include "app/statefiles.h"

#include <sys/stat.h>

#include <charconv>
#include <cstring>
#include <vector>

#include "foundation/le.h"
#include "foundation/paths.h"
#include "foundation/textformat.h"
#include "foundation/platformdirs.h"
#include "foundation/textfile.h"
#include "foundation/textnumbers.h"
#include "foundation/texts.h"
#include "link/channelparams.h"
#include "log/filter.h"
#include "send/sendcore.h"

namespace mv {

namespace {

// Reads the little-endian 32-bit word at byte offset ofs.
uint32_t U32At(const uint8_t* p, size_t ofs) { return le::u32(p + ofs); }

// Copies a block when its first word (or the word at lenOfs) is its length.
template <class T>
bool TakeBlock(const uint8_t* data, size_t n, size_t ofs, T& rec, size_t lenOfs = 0) {
    // A block that would run past the end of the data is skipped, so a shorter, older file simply
    // lacks its trailing blocks.
    if (ofs + sizeof(T) > n) return false;
    // The block's length word must equal sizeof(T), so a block of another layout is not taken.
    // lenOfs lets blocks whose length word is not their first word use the same check.
    if (le::u32(data + ofs + lenOfs) != sizeof(T)) return false;
    le::FromBytes(data + ofs, rec);
    return true;
}

template <class T>
void PutBlock(uint8_t* out, size_t ofs, const T& rec) {
    // Writes no length word itself: callers either set the record's length field beforehand or
    // overwrite the word afterwards.
    le::ToBytes(rec, out + ofs);
}

// A decimal field; `def` when it is missing or not a number.
int32_t NumberOr(std::string_view f, int32_t def) {
    while (!f.empty() && (f.front() == ' ' || f.front() == '\t')) f.remove_prefix(1);
    while (!f.empty() && (f.back() == ' ' || f.back() == '\t')) f.remove_suffix(1);
    // Surrounding blanks are trimmed first. For example, " 45\t" gives 45, while "45x", an empty
    // field or an out-of-range value gives def, because from_chars must consume the whole field
    // without an error.
    int32_t v = 0;
    auto [p, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
    if (ec != std::errc() || p != f.data() + f.size() || f.empty()) return def;
    return v;
}

// Run-time values of both channels and both filters from what was taken over.
void DeriveAfterTakeOver(AppState& st) {
    ResetChannel(st, 0);
    ResetChannel(st, 1);
    Normalise(st.ap.ofil);
    Normalise(st.ap.lfil);
}

void ShowFileError(AppState& st, const std::string& err, const std::string& name) {
    st.host.Message(MsgKind::Error, Printable(err + "\n" + name));
}

}  // namespace

// The first byte counts the characters that follow, capped at capacity - 1 so that the read stays
// inside the buffer. With capacity 256, a count byte of 255 gives 255 characters.
std::string FromShortString(const uint8_t* s, size_t capacity) {
    size_t n = s[0];
    if (n > capacity - 1) n = capacity - 1;
    return std::string(reinterpret_cast<const char*>(s + 1), n);
}

// ---------------------------------------------------------------- settings

namespace {
// A placement no screen can hold (garbage in a file with a sound header) counts
// as not recorded: the window opens at its default place and size.
void SanePlace(T_WinPlace& p) {
    constexpr int32_t kFar = 16384;
    // Only the states 0, 1 and 3 are accepted, and each coordinate must lie within ±16384. Width
    // 20000, for example, resets the whole placement.
    const bool sane = (p.state == 0 || p.state == 1 || p.state == 3) && p.width >= 0 && p.width <= kFar &&
                      p.height >= 0 && p.height <= kFar && p.top >= -kFar && p.top <= kFar && p.left >= -kFar &&
                      p.left <= kFar;
    if (!sane) p = T_WinPlace{};
}
}  // namespace

bool ParseSettings(const uint8_t* data, size_t n, T_Settings& rec) {
    // The size must be exact, and then three header words must match: magic, length and layout.
    if (n != kSettingsLen) return false;
    if (U32At(data, 0) != kFileMagic || U32At(data, 4) != kSettingsLen || U32At(data, 8) != kSettingsLayout)
        return false;
    le::FromBytes(data, rec);
    // A version 1 colour table is upgraded in place to the current version with fixed pair
    // colours. Any other version that is not the current one gets the default colours.
    if (rec.tf.version == 1) {
        // Version 1 had no quality pair and other error and message colours.
        rec.tf.quaMask = 255;
        rec.tf.Pair(kPairError) = T_FarbIndex::FromWord(0x0C01);
        rec.tf.Pair(kPairProgram) = T_FarbIndex::FromWord(0x0F03);
        rec.tf.Pair(kPairQuality) = T_FarbIndex::FromWord(0x0601);
        rec.tf.version = kTelFarbenVersion;
    } else if (rec.tf.version != kTelFarbenVersion) {
        rec.tf = T_TelFarben{};
    }
    SanePlace(rec.wpMain);
    SanePlace(rec.wpObj);
    return true;
}

bool ReadSettings(const std::string& name, T_Settings& rec) {
    std::string data;
    size_t size = 0;
    // Reading one byte beyond the record's length lets a longer file fail the size check below
    // instead of being cut to fit.
    if (!ReadFileLimited(name, kSettingsLen + 1, data, size)) return false;
    if (size != kSettingsLen) return false;
    return ParseSettings(reinterpret_cast<const uint8_t*>(data.data()), data.size(), rec);
}

bool LoadSettings(AppState& st, const std::string& name) {
    // On a header mismatch ParseSettings returns before copying, so st.set keeps its previous
    // values on every failure path below.
    if (ReadSettings(name, st.set)) return true;
    struct stat sb {};
    if (::lstat(name.c_str(), &sb) != 0) return false;   // none there: defaults
    // A symbolic link is followed only when it stays inside the data directory and leads to a
    // regular file. Anything else is reported and left untouched.
    if (!S_ISREG(sb.st_mode)) {
        // A pipe, a device, a folder or a link under its name: neither read nor moved.
        const FileFault f = LinkLeadsOutside(st.av.DataDir, name) ? FileFault::LeadsOutside : FileFault::NotRegular;
        if (f == FileFault::LeadsOutside || ::stat(name.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) {
            st.host.Message(MsgKind::Warning, DescribeFileCheck(st.av, name, {f}));
            return false;
        }
    }
    std::string aside;
    // A damaged regular file is renamed aside so that the settings written at the end do not
    // overwrite it. The load still reports false, and the defaults stay.
    if (RenameAside(name, aside)) st.Show(MsgKind::Warning, txt::state::kSettingsAside, {name, aside});
    return false;
}

void WriteSettings(AppState& st) {
    T_Settings& s = st.set;
    // Header words and the colour version are set so that ParseSettings accepts the file on the
    // next read.
    s.magic = kFileMagic;
    s.lg = kSettingsLen;
    s.layout = kSettingsLayout;
    s.tf.version = kTelFarbenVersion;
    // The directory and recent-file fields are written empty. The recent names go into the names
    // file written next, and ReadNames uses mruOld only when that file cannot be read.
    std::memset(s.dir, 0, sizeof s.dir);
    s.anzmru = 0;
    std::memset(s.mruOld, 0, sizeof s.mruOld);

    std::string err;
    // A failure to write the names is reported, but the settings are still written.
    if (!WriteNames(st, err)) ShowFileError(st, err, NamesFileName(st.av));
    uint8_t image[kSettingsLen];
    le::ToBytes(s, image);
    std::string name = FileName(st, txt::files::kSettings);
    if (!WriteFileSafely(name, image, sizeof image, err)) ShowFileError(st, err, name);
}

// ---------------------------------------------------------------- parameters

ParamResult TakeOverParameters(AppState& st, const uint8_t* data, size_t n) {
    // Exactly two file lengths are accepted, the current one and the older one, and then the magic
    // and header-length words must match.
    if (n != kParamFileLen && n != kParamFileOldLen) return ParamResult::Rejected;
    if (U32At(data, 0) != kFileMagic || U32At(data, 8) != kParamHeaderLen) return ParamResult::Rejected;

    // The log size in force belongs to the open log, not to the set-up.
    int32_t maxLog = st.ap.maxLog;
    // Taking the general block overwrites maxLog, so the value in force is put back right after.
    if (TakeBlock(data, n, pofs::kAllgPar, st.ap)) st.ap.maxLog = maxLog;
    // A channel block that fails its check is skipped without ending the take-over.
    TakeBlock(data, n, pofs::kChannel1, st.com[0].bp);
    TakeBlock(data, n, pofs::kChannel2, st.com[1].bp);

    // Each of these needs the one before it: an older file ends where its blocks end.
    if (!TakeBlock(data, n, pofs::kCmdResp, st.rm)) return ParamResult::Partial;
    if (!TakeBlock(data, n, pofs::kTelegrams, st.sdef.tele)) return ParamResult::Partial;
    if (!TakeBlock(data, n, pofs::kLists, st.sdef.list)) return ParamResult::Partial;

    // The colour blocks exist only in the full-length file, and their length word sits at the
    // offset of the lg field inside the struct.
    if (n == kParamFileLen) {
        constexpr size_t kLenAt = offsetof(T_TypUrsFarben, lg);
        TakeBlock(data, n, pofs::kColoursType, st.set.ft, kLenAt);
        TakeBlock(data, n, pofs::kColoursCause, st.set.fu, kLenAt);
    }
    return ParamResult::Taken;
}

void BuildParameterImage(AppState& st, uint8_t* out) {
    // The image is zeroed first, so every byte not written by a block is zero.
    std::memset(out, 0, kParamFileLen);
    le::put32(out + 0, kFileMagic);
    le::put32(out + 4, kParamFileLen);
    le::put32(out + 8, kParamHeaderLen);

    T_AllgPar ap = st.ap;
    // Length fields are set to the struct size, which is what TakeBlock demands on load.
    ap.lg = sizeof ap;
    // Only the copy written to the file has its filters off; the filters in force in st.ap are
    // untouched.
    ap.ofil.active = 0;   // a loaded set-up starts with both filters off
    ap.lfil.active = 0;
    PutBlock(out, pofs::kAllgPar, ap);
    for (int c = 0; c < 2; ++c) {
        T_BetriebsPar bp = st.com[c].bp;
        bp.lg = sizeof bp;
        PutBlock(out, c == 0 ? pofs::kChannel1 : pofs::kChannel2, bp);
    }
    PutBlock(out, pofs::kCmdResp, st.rm);
    // After each PutBlock, the block's first word is overwritten with its length constant, which
    // TakeBlock compares with the struct size when loading.
    le::put32(out + pofs::kCmdResp, kRmTabLen);
    PutBlock(out, pofs::kTelegrams, st.sdef.tele);
    le::put32(out + pofs::kTelegrams, kTelegramBlockLen);
    PutBlock(out, pofs::kLists, st.sdef.list);
    le::put32(out + pofs::kLists, kListBlockLen);
    for (size_t ofs : {pofs::kColoursType, pofs::kColoursCause}) {
        PutBlock(out, ofs, ofs == pofs::kColoursType ? st.set.ft : st.set.fu);
        le::put32(out + ofs + offsetof(T_TypUrsFarben, lg), kTypUrsFarbenSize);
    }
}

void ResetSendState(AppState& st) {
    for (int c = 0; c < 2; ++c) {
        T_ComVar& cv = st.com[c];
        // With the transfer service attached, it abandons the transfer itself. Otherwise an open
        // transfer's file is closed here and its state is cleared.
        if (st.transfer) {
            st.transfer->AbandonTransfer(c);
        } else if (cv.ft.stat != 0) {
            if (cv.ft.f) std::fclose(cv.ft.f);
            cv.ft = T_FileTransfer{};
        }
        cv.se.nr1cl1 = cv.se.nr2cl1 = cv.se.nrcl2 = 0;
        cv.se.sofse = false;
    }
    // Every send head, numbered from 1, returns to idle with no repetitions and no echo mode.
    for (int k = 1; k <= 2 * kSendDefs; ++k) {
        T_SendHead& h = st.sdef.Head(k);
        h.state = sd::kIdle;
        h.reps = 0;
        h.echoMode = sd::kEchoNone;
    }
    // Each list restarts at row 1 with nothing sent.
    for (int k = 1; k <= kSendDefs; ++k) {
        st.sdef.List(k).curRow = 1;
        st.sdef.List(k).rowsSent = 0;
    }
    // Link addresses and clock triggers are derived again by their owner; a
    // definition without end survives that reset, not this one.
    ResetItems(st, 255);
}

bool LoadParameters(AppState& st, const std::string& name) {
    std::string data;
    const FileCheck c = ReadWhole(name, {kParamFileLen, 0}, data);
    // Only a missing default file means running on defaults and counts as success. A missing file
    // named otherwise falls through as a failed read and is reported below.
    if (c.fault == FileFault::Missing && name == FileName(st, txt::files::kParams)) {
        st.paramDefaults = true;
        ResetSendState(st);
        return true;
    }
    if (c.fault == FileFault::NotRegular) {
        // A pipe or a device under its name is named, never waited on.
        st.host.Message(MsgKind::Error, DescribeFileCheck(st.av, name, c));
        return false;
    }
    // Any failed read other than a non-regular file counts as rejected, and a rejected file
    // changes nothing in st.
    ParamResult r = !c ? ParamResult::Rejected
                       : TakeOverParameters(st, reinterpret_cast<const uint8_t*>(data.data()), data.size());
    if (r != ParamResult::Taken) {
        // Channel and general parameters taken from a broken file still get
        // their derived values and sound filters.
        if (r == ParamResult::Partial) DeriveAfterTakeOver(st);
        st.Show(MsgKind::Error, txt::state::kParamRead, {}, name);
        return false;
    }
    // The file name is recorded, and the defaults flag cleared, only when every required block was
    // taken.
    st.av.dtSeTeLi = name;
    st.paramDefaults = false;
    ResetSendState(st);
    for (int k = 1; k <= kSendDefs; ++k) {
        T_SendList& l = st.sdef.List(k);
        int32_t active = 0, last = 0;
        // For example, if rows 2 and 5 are active, activeRows is 2 and lastActive is 5; with no
        // active row both are 0.
        for (int row = 1; row <= kListRows; ++row)
            if (l.Row(row).active) { ++active; last = row; }
        l.activeRows = active;
        l.lastActive = last;
    }
    DeriveAfterTakeOver(st);
    ShippedNamesInLoadedLanguage(st);
    return true;
}

bool OtherLanguageTexts(const AppState& st, TextTable& texts) {
    // Picks whichever of the two languages is not the loaded one.
    const Lang other = st.av.lang == Lang::English ? Lang::German : Lang::English;
    std::string content;
    // Without the other language's file there is nothing to compare with.
    if (!ReadWhole(st.av.ProgDir + "KaluText." + LanguageSuffix(other), limits::kLanguageFile, content)) return false;
    // Succeeds only when the file could be read and parsed without error.
    return !ParseTexts(content, {}, texts.raw()).error;
}

int ShippedNamesInLoadedLanguage(AppState& st) {
    TextTable texts;
    // Gives 0 without the other language's texts; otherwise it gives what
    // ShippedNamesFollowLanguage returns.
    return OtherLanguageTexts(st, texts) ? ShippedNamesFollowLanguage(st, texts) : 0;
}

bool SaveParameters(AppState& st, const std::string& name) {
    std::vector<uint8_t> image(kParamFileLen);
    BuildParameterImage(st, image.data());
    std::string err;
    if (!WriteFileSafely(name, image.data(), image.size(), err)) {
        st.Show(MsgKind::Error, txt::state::kParamWrite, {}, name + "\n" + err);
        return false;
    }
    // The defaults flag is cleared only after a successful write.
    st.paramDefaults = false;
    return true;
}

// ---------------------------------------------------------------- names file

void ParseNames(AppState& st, std::string_view text) {
    T_AllgVar& av = st.av;
    std::vector<std::string_view> l = SplitLineViews(text);
    // A file of fewer than seven lines changes nothing.
    if (l.size() <= 6) return;
    av.dtDruk = std::string(l[0]);
    av.dtSeTeLi = std::string(l[1]);
    std::string_view l3 = l[2];
    // The third line is split at av.tz: the first field is OfsInf, the second is AbbMax, and any
    // further text is ignored.
    size_t sep = l3.find(av.tz);
    std::string_view f1 = l3.substr(0, sep);
    std::string_view f2;
    if (sep != std::string_view::npos) {
        f2 = l3.substr(sep + 1);
        f2 = f2.substr(0, f2.find(av.tz));
    }
    int32_t ofs = NumberOr(f1, 32);
    int32_t abb = NumberOr(f2, 20000);
    // Values out of range fall back, so OfsInf 10 becomes 32 and AbbMax 500 becomes 20000.
    av.OfsInf = ofs >= 20 && ofs <= 100 ? ofs : 32;
    av.AbbMax = abb >= 1000 && abb <= 100000 ? abb : 20000;
    // The information file and the log are taken only when they exist, so a stale name keeps the
    // current one.
    if (FileExists(std::string(l[3]))) av.dtInf = std::string(l[3]);
    if (const std::string log(l[4]); FileExists(log)) {
        // The log is written and may be renamed aside: only ever inside the data
        // directory. One elsewhere is named to the user, who may open it himself.
        if (InsideDirectory(av.DataDir, log))
            av.dtlog = log;
        else
            st.Show(MsgKind::Warning, txt::state::kOutsideData, {log, av.DataDir});
    }
    // The recent list is read only when all 14 lines are present: six fixed lines, the count, and
    // eight entries. The count is clamped to the list size, and entries beyond it are emptied.
    if (l.size() > 13) {
        int32_t cnt = NumberOr(l[5], 0);
        if (cnt < 0) cnt = 0;
        if (cnt > int32_t(av.mru.size())) cnt = int32_t(av.mru.size());
        av.anzmru = cnt;
        for (size_t i = 0; i < av.mru.size(); ++i)
            av.mru[i] = int32_t(i) < cnt && 6 + i < l.size() ? std::string(l[6 + i]) : std::string();
    }
}

void ReadNames(AppState& st) {
    T_AllgVar& av = st.av;
    std::string name = NamesFileName(av);
    std::string text;
    if (const FileCheck c = ReadWhole(name, limits::kNamesFile, text); !c) {
        // A pipe or an oversized file under its name is named, never waited on.
        if (c.fault != FileFault::Missing) st.host.Message(MsgKind::Warning, DescribeFileCheck(st.av, name, c));
        // Without a readable names file, fixed defaults apply, and the recent list comes from the
        // legacy settings fields, clamped to 0..8 entries.
        av.AbbMax = 20000;
        av.OfsInf = 32;
        av.dtDruk = av.DataDir;
        int32_t cnt = st.set.anzmru;
        if (cnt < 0) cnt = 0;
        if (cnt > 8) cnt = 8;
        av.anzmru = cnt;
        for (int i = 0; i < 8; ++i)
            av.mru[size_t(i)] = i < cnt ? FromShortString(st.set.mruOld[i], 256) : std::string();
        // Index 1 is used for language 1 and index 0 otherwise. The demo file is taken only when
        // no information file is set yet.
        const std::string demo = av.DataDir + kDemoInfoFiles[st.set.language == 1 ? 1 : 0];
        if (av.dtInf.empty() && FileExists(demo)) av.dtInf = demo;
        return;
    }
    ParseNames(st, text);
}

std::string DemoTextsAfterLanguageChange(const AppState& st) {
    const std::string& now = st.av.dtInf;
    const size_t slash = now.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : now.substr(0, slash + 1);
    const std::string base = now.substr(dir.size());
    const int lang = st.set.language == 1 ? 1 : 0;
    // Only the other language's demo file is swapped. For example, with language 1 the base name
    // must be kDemoInfoFiles[0], and the result is the same directory's kDemoInfoFiles[1] if that
    // file exists; otherwise the result is empty.
    if (base != kDemoInfoFiles[1 - lang]) return {};
    const std::string other = dir + kDemoInfoFiles[lang];
    return FileExists(other) ? other : std::string();
}

std::string NamesText(const T_AllgVar& av) {
    std::string s;
    auto line = [&s](const std::string& l) { s += l; s += '\n'; };
    line(av.dtDruk);
    line(av.dtSeTeLi);
    // Writes both numbers separated by av.tz, followed by a trailing remark that ParseNames
    // ignores.
    line(std::to_string(av.OfsInf) + av.tz + std::to_string(av.AbbMax) + av.tz + " OfsInfEinzg., max.Obj");
    line(av.dtInf);
    line(av.dtlog);
    // Always writes eight entry lines after the count, giving the 14 lines that ParseNames needs
    // before it reads the list back.
    int32_t cnt = av.anzmru < 0 ? 0 : av.anzmru > 8 ? 8 : av.anzmru;
    line(std::to_string(cnt));
    for (int i = 0; i < 8; ++i) line(i < cnt ? av.mru[size_t(i)] : std::string());
    return s;
}

bool WriteNames(AppState& st, std::string& err) {
    std::string text = NamesText(st.av);
    return WriteFileSafely(NamesFileName(st.av), text.data(), text.size(), err);
}

}  // namespace mv
