/*
 * Records and replays IEC 60870-5-103 disturbance data (ASDU 23 to 31) as .dsd files named after
 * the fault number. A file holds a header of kDsdHeader bytes, then records made of one length
 * byte followed by that many ASDU bytes; ftk.ofs marks the end of the records, and ftk.chofs marks
 * where the tags and each channel begin. On a primary channel, TakeAsduPrimary follows the device:
 * ASDU 23 is kept as the list, ASDU 26 opens a new file, and each later ASDU is appended while the
 * next order or acknowledgement is queued in ft.typ and ft.ord. On a secondary channel,
 * TakeAsduSecondary answers orders by replaying the records of an existing file.
 * NextTransferTelegram builds the frame to send, and TransferTick ends a transfer once its
 * time-out runs out.
 */
#include "link/disturb.h"

#include "foundation/safefile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "foundation/codes.h"
#include "foundation/ft12.h"
#include "foundation/le.h"
#include "foundation/textnumbers.h"
#include "link/cmdresp.h"
#include "link/engine.h"

namespace mv {

namespace {

// Positions in a variable frame: the ASDU starts at byte 6.
constexpr int kAsdu = asdu::kTyp;
using asdu::kTyp, asdu::kVsq, asdu::kCot, asdu::kCa, asdu::kFun, asdu::kInf;
// The positions of TOO, TOV, FAN and ACC in an ASDU 24, 25, 26, 27 or 31 frame.
constexpr int kToo = 12, kTov = 13, kFan = 14, kAcc = 16;
constexpr int kFan29 = 12;          // ASDU 29 carries the FAN right after the INF
// The positions of NOF, NOC, NOE and INT, and of the four-octet time, in an ASDU 26.
constexpr int kNof = 16, kNoc = 18, kNoe = 19, kInt = 21, kTime26 = 23;
constexpr int kFid23 = 12;          // first fault identification of an ASDU 23
constexpr int kOrderLg = 17;        // frame bytes of an ASDU 24/25/31 before the checksum
constexpr uint8_t kCotTransfer = 31;
constexpr uint8_t kVsqOne = 0x81;

// Smallest frame (with checksum and end) that holds the fields read of a type.
int MinFrame(int typ) {
    // Example: an ASDU 26 needs its time at 23 plus 4 octets, plus checksum and end, which makes
    // 29. The record of an ASDU 26 then needs at least 29 - 6 - 2 = 21 ASDU bytes.
    switch (typ) {
    case 23: return 14;
    case 26: return kTime26 + 4 + 2;
    case 27: return 27;
    case 28: return 18;
    case 29: return 19;
    case 30: return 22;
    default: return kOrderLg + 2;   // 24, 25, 31
    }
}

// Smallest record (ASDU bytes only) of a type.
int MinRecord(int typ) { return MinFrame(typ) - kAsdu - 2; }

// For an ASDU 29 the FAN is read from bytes 12 and 13; for every other type it is read from bytes
// 14 and 15.
uint16_t FanOf(const uint8_t* b) { return le::u16(b + (b[kTyp] == 29 ? kFan29 : kFan)); }

}  // namespace

// ---------------------------------------------------------------- file names and images

std::string FaultFileName(uint16_t fan) {
    // Example: fan 42 gives "10300042.dsd". Five digits cover 0..65535.
    char buf[16];
    std::snprintf(buf, sizeof buf, "103%05u.dsd", unsigned(fan));
    return buf;
}

bool FaultNumberFromName(std::string_view name, uint16_t& fan) {
    // This is the inverse of FaultFileName. The name must have exactly 12 characters, so
    // "10399999.dsd" parses its digits but is refused as above 0xFFFF.
    if (name.size() != 12 || name.substr(0, 3) != "103" || name.substr(8) != ".dsd") return false;
    unsigned v = 0;
    for (char c : name.substr(3, 5)) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + unsigned(c - '0');
    }
    if (v > 0xFFFF) return false;
    fan = uint16_t(v);
    return true;
}

bool ReadFaultImage(const uint8_t* p, size_t n, T_KopfStoerdaten& head,
                    std::vector<FaultRecord>& recs, std::string& err) {
    recs.clear();
    if (n < size_t(kDsdHeader) || le::u32(p) != kDsdMark) {
        err = "no disturbance-data header";
        return false;
    }
    le::FromBytes(p, head);
    // A chofs[0] of 0 means the records start right after the header.
    const int32_t first = head.chofs[0] ? head.chofs[0] : kDsdHeader;
    if (head.ofs < kDsdHeader || size_t(head.ofs) > n || first < kDsdHeader || first > head.ofs) {
        err = "end of records outside the file";
        return false;
    }
    for (int32_t pos = first; pos < head.ofs;) {
        int len = p[pos];
        // A length byte of 0 would never advance the position, so it counts as damage.
        if (len == 0 || pos + 1 + len > head.ofs) {
            err = "record at " + std::to_string(pos) + " runs past the end";
            return false;
        }
        recs.push_back({pos, std::vector<uint8_t>(p + pos + 1, p + pos + 1 + len)});
        pos += 1 + len;
    }
    return true;
}

bool ReadFaultFile(const std::string& path, T_KopfStoerdaten& head,
                   std::vector<FaultRecord>& recs, std::string& err) {
    FileCheck c;
    std::FILE* f = OpenRegularStream(path, c);
    if (!f) {
        // A path that exists but is not a regular file is reported with the text of EINVAL.
        err = path + ": " + std::strerror(c.fault == FileFault::NotRegular ? EINVAL : c.err);
        return false;
    }
    std::vector<uint8_t> img;
    uint8_t buf[4096];
    size_t k;
    while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) img.insert(img.end(), buf, buf + k);
    std::fclose(f);
    if (!ReadFaultImage(img.data(), img.size(), head, recs, err)) {
        err = path + ": " + err;
        return false;
    }
    return true;
}

// The header is taken by value, so the caller's copy stays unchanged. ASDUs that are empty or
// longer than 255 bytes are skipped, because one length byte must hold their size. The header is
// written last, once the end offset is known.
std::vector<uint8_t> FaultImage(T_KopfStoerdaten head, const std::vector<std::vector<uint8_t>>& asdus) {
    std::vector<uint8_t> img(kDsdHeader);
    head.id.kenn = kDsdMark;
    head.id.lg = kDsdHeader;
    head.chofs[0] = kDsdHeader;
    int chno = 0;
    for (auto& a : asdus) {
        if (a.empty() || a.size() > 255) continue;
        // The first 15 ASDU 27 records get their start offset in chofs[1..15]. Later channels are
        // stored but not indexed.
        if (a[0] == 27 && ++chno <= 15) head.chofs[chno] = int32_t(img.size());
        img.push_back(uint8_t(a.size()));
        img.insert(img.end(), a.begin(), a.end());
    }
    head.ofs = int32_t(img.size());
    le::ToBytes(head, img.data());
    return img;
}

// ---------------------------------------------------------------- service

DisturbanceTransfer::~DisturbanceTransfer() {
    CloseFile(0);
    CloseFile(1);
}

void DisturbanceTransfer::CloseFile(int ch) {
    T_FileTransfer& ft = C(ch).ft;
    if (ft.f) std::fclose(ft.f);
    ft.f = nullptr;
}

void DisturbanceTransfer::LogEvent(int ch, uint8_t code) {
    if (!st_.log) return;
    T_Telegramm ev{};
    ev.stat = code;
    ev.ta = ta::kEvent;
    ev.la = C(ch).ftk.la;
    ev.ek = C(ch).se.snr;
    st_.log->AppendTelegram(ev);
}

// Closes any open file and resets both the header and the transfer state. The wait is the time-out
// in ticks plus 2, capped at 0xFFFF, and a negative time-out counts as 0. For example, 50 ticks
// gives 52.
void DisturbanceTransfer::PrepareHeader(int ch, uint16_t fan) {
    T_ComVar& c = C(ch);
    CloseFile(ch);
    c.ftk = T_KopfStoerdaten{};
    c.ftk.id.kenn = kDsdMark;
    c.ftk.id.lg = kDsdHeader;
    c.ftk.ofs = kDsdHeader;
    c.ftk.chofs[0] = kDsdHeader;
    c.ftk.fan = fan;
    c.ft = T_FileTransfer{};
    c.ft.wttick = uint16_t(std::min<uint32_t>(TicksOf(st_.av, std::max(st_.ap.transTimeout, 0)) + 2, 0xFFFF));
}

bool DisturbanceTransfer::OpenForReplay(int ch, uint16_t fan) {
    T_ComVar& c = C(ch);
    PrepareHeader(ch, fan);
    FileCheck fc;
    std::FILE* f = OpenRegularStream(FaultPath(fan), fc);
    if (!f) return false;
    uint8_t h[kDsdHeader];
    if (std::fread(h, 1, sizeof h, f) != sizeof h || le::u32(h) != kDsdMark) {
        std::fclose(f);
        return false;
    }
    le::FromBytes(h, c.ftk);
    // The stored end never reaches past what the file holds.
    long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    c.ft.f = f;
    // ft.lg holds the readable end. Example: a stored end of 5000 in a file of 4000 bytes gives
    // 4000.
    c.ft.lg = int32_t(std::clamp<long>(c.ftk.ofs, 0, std::max<long>(size, 0)));
    // From here on, ftk.ofs is the read cursor rather than the end of the records. It starts at
    // the first record.
    c.ftk.ofs = c.ftk.chofs[0];
    return true;
}

// ---------------------------------------------------------------- primary: recording

void DisturbanceTransfer::TakeAsduPrimary(int ch) {
    // A frame too short for its type is refused. An ASDU 23 is taken at any time, and without a
    // transfer only an ASDU 26 starts one. During a transfer, each frame restarts the time-out. A
    // wrong FAN marks an error, but the frame is still handled and appended. Each type queues the
    // next order: 26 asks for the request, 27 for the channel, 28 for the tags, and 31 for an
    // acknowledgement.
    T_ComVar& c = C(ch);
    T_Telegramm& te = c.em.te;
    const uint8_t* b = te.b;
    const int typ = b[kTyp];
    if (te.lg < MinFrame(typ)) {
        te.stat = st::kTransferUnexpected;
        if (c.ft.stat) c.ft.err = true;
        return;
    }
    if (typ == 23) {
        TakeList(ch);
        return;
    }
    T_FileTransfer& ft = c.ft;
    // The announcement of the next fault while a completed recording waits
    // out its last two steps: that file is closed now, the new one starts.
    if (ft.stat != 0 && ft.ende == 6 && typ == 26) AbandonTransfer(ch);
    if (ft.stat == 0) {
        if (typ == 26) StartRecording(ch);
        else te.stat = st::kTransferUnexpected;
        return;
    }
    auto unexpected = [&] {
        te.stat = st::kTransferUnexpected;
        ft.err = true;
    };
    ft.tick = ft.wttick;
    if (FanOf(b) != c.ftk.fid.fan) {
        te.stat = st::kTransferFan;
        ft.err = true;
    }
    switch (typ) {
    case 26:
        if (!(ft.typa == 24 && ft.tooa == too::kSelect)) unexpected();
        TakeHeader(ch);
        break;
    case 27:
        c.ftk.tov = b[kTov];
        c.ftk.ch = b[kAcc];
        ++ft.chno;
        // chofs is set before Append writes, so it points at this ASDU 27 record itself.
        if (ft.chno >= 1 && ft.chno <= 15) c.ftk.chofs[ft.chno] = c.ftk.ofs;
        Order(ch, too::kChannel);
        break;
    case 28:
        if (ft.tooa != too::kRequest && ft.tooa != too::kNackTags) unexpected();
        Order(ch, too::kTags);
        break;
    case 29:
        if (ft.tooa != too::kTags) unexpected();
        break;
    case 30:
        if (ft.tooa != too::kChannel) unexpected();
        break;
    case 31:
        Acknowledge(ch, b[kToo]);
        break;
    default:
        unexpected();
        return;
    }
    Append(ch);
}

void DisturbanceTransfer::TakeList(int ch) {
    T_ComVar& c = C(ch);
    const T_Telegramm& te = c.em.te;
    T_Asdu23& a = c.asdu23;
    a = T_Asdu23{};
    std::memcpy(a.kopf, te.b + kTyp, sizeof a.kopf);
    // Only identifications the frame really holds are taken, at most eight.
    int n = std::min({te.b[kVsq] & 0x7F, kMaxFaults, (te.lg - kFid23 - 2) / 10});
    n = std::max(n, 0);
    for (int i = 0; i < n; ++i) std::memcpy(&a.fid[i], te.b + kFid23 + 10 * i, sizeof(T_FaultId));
    a.anzf = uint16_t(n);
    // With callMode set, an ASDU 24 selecting the first listed fault, with ACC 0, waits in asdux
    // for NextTransferTelegram.
    if (n > 0 && st_.ap.callMode != 0) {
        T_Telegramm& x = c.asdux;
        x = te;
        x.b[kTyp] = 24;
        x.b[kVsq] = kVsqOne;
        x.b[kInf] = 0;
        x.b[kToo] = too::kSelect;
        x.b[kTov] = 1;
        x.b[kFan] = te.b[kFid23];
        x.b[kFan + 1] = te.b[kFid23 + 1];
        x.b[kAcc] = 0;
        x.lg = kOrderLg;
        x.stat = st::kCorrect;
    }
}

void DisturbanceTransfer::StartRecording(int ch) {
    T_ComVar& c = C(ch);
    T_Telegramm& te = c.em.te;
    const uint16_t fan = le::u16(te.b + kFan);
    const std::string path = FaultPath(fan);
    std::error_code ec;
    // An existing file is replaced only after the user agreed for this fault.
    if (std::filesystem::exists(path, ec) && approved_[ch] != fan && !AskOverwrite(ch, fan)) {
        te.stat = st::kTransferFile;
        return;
    }
    // The consent is used once; the next recording of this fault asks again.
    approved_[ch] = -1;
    PrepareHeader(ch, fan);
    // The old file is unlinked rather than truncated: a replay of it that
    // still runs (the other channel of this program) keeps reading its data.
    std::filesystem::remove(path, ec);
    c.ft.f = std::fopen(path.c_str(), "w+b");
    if (!c.ft.f) {
        te.stat = st::kTransferFile;
        return;
    }
    c.ft.stat = 1;
    c.ft.tick = c.ft.wttick;
    c.ftk.la = te.b[5];
    LogEvent(ch, ev::kTransferStarted);
    c.ftk.fid.fan = fan;
    const T_Asdu23& a = c.asdu23;
    bool listed = false;
    for (int i = 0; i < std::min<int>(a.anzf, kMaxFaults) && !listed; ++i)
        if (a.fid[i].fan == fan) {
            c.ftk.fid.sof = a.fid[i].sof;
            std::memcpy(c.ftk.fid.time56, a.fid[i].time56, 7);
            listed = true;
        }
    // An unlisted fault takes the four octets of the ASDU 26 time, plus today's day, month and
    // year % 100 from the clock.
    if (!listed) {
        std::memcpy(c.ftk.fid.time56, te.b + kTime26, 4);
        WallTime w = st_.tb.clock().Wall();
        c.ftk.fid.time56[4] = uint8_t(w.day);
        c.ftk.fid.time56[5] = uint8_t(w.month);
        c.ftk.fid.time56[6] = uint8_t(w.year % 100);
    }
    // The header goes in at once so that the file never lacks one.
    uint8_t h[kDsdHeader];
    le::ToBytes(c.ftk, h);
    if (std::fwrite(h, 1, sizeof h, c.ft.f) != sizeof h || std::fflush(c.ft.f) != 0)
        te.stat = st::kTransferFile;
    // The ASDU 26 becomes the first record, at ofs kDsdHeader.
    TakeHeader(ch);
    Append(ch);
}

void DisturbanceTransfer::TakeHeader(int ch) {
    T_ComVar& c = C(ch);
    const uint8_t* b = c.em.te.b;
    c.ftk.tov = b[kTov];
    c.ftk.fan = le::u16(b + kFan);
    c.ftk.nof = le::u16(b + kNof);
    c.ftk.noc = b[kNoc];
    c.ftk.noe = le::u16(b + kNoe);
    c.ftk.intv = le::u16(b + kInt);
    c.ftk.ger = b[kCa];
    c.ftk.ch = 0;
    // The common address and FUN are kept, so later orders carry the same addressing.
    c.ft.fun = b[kFun];
    Order(ch, too::kRequest);
}

void DisturbanceTransfer::Order(int ch, uint8_t t) {
    T_ComVar& c = C(ch);
    c.ft.typ = 24;
    // Link-test fault 8: every order one higher (request becomes abortion).
    c.ft.ord = c.se.lt[fault::kOrderPlusOne] ? uint8_t(t + 1) : t;
}

void DisturbanceTransfer::Acknowledge(int ch, uint8_t endToo) {
    T_ComVar& c = C(ch);
    int ack;
    // A normal end is answered positively, and an end by the device negatively. An end by the
    // control system is answered negatively for data, but positively for a channel or the tags.
    switch (endToo) {
    case too::kEndData: ack = too::kAckData; break;
    case too::kEndDataByCs:
    case too::kEndDataByDevice: ack = too::kNackData; break;
    case too::kEndChannel:
    case too::kEndChannelByCs: ack = too::kAckChannel; break;
    case too::kEndChannelByDevice: ack = too::kNackChannel; break;
    case too::kEndTags:
    case too::kEndTagsByCs: ack = too::kAckTags; break;
    case too::kEndTagsByDevice: ack = too::kNackTags; break;
    default: ack = -1;
    }
    if (endToo >= too::kEndData && endToo <= too::kEndDataByDevice) {
        c.ftk.ch = 0;
        // ende 6 marks a complete data transfer. TransferTick then logs it as done, and sending
        // shortens its time-out to two ticks.
        c.ft.ende = 6;
    }
    if (ack < 0) {
        // The acknowledgement still goes out, with the previous code.
        c.em.te.stat = st::kTransferUnexpected;
        c.ft.err = true;
    } else {
        // Link-test fault 9: positive acknowledgements become negative ones.
        if (c.se.lt[fault::kNegativeAck] && (ack == too::kAckData || ack == too::kAckChannel)) ++ack;
        c.ft.ord = uint8_t(ack);
    }
    c.ft.typ = 25;
}

void DisturbanceTransfer::Append(int ch) {
    T_ComVar& c = C(ch);
    T_Telegramm& te = c.em.te;
    // Example: with the 6 frame bytes before the ASDU and checksum and end after it, a frame of 19
    // bytes gives an 11-byte record.
    const int n = te.lg - 8;    // the ASDU from its type to its last byte
    if (!c.ft.f || n < 1 || n > 255) {
        te.stat = st::kTransferFile;
        return;
    }
    uint8_t rec[256];
    rec[0] = uint8_t(n);
    std::memcpy(rec + 1, te.b + kAsdu, size_t(n));
    // The record goes at ftk.ofs, which then advances. Flushing each record keeps the file on disk
    // up to date with every record taken so far.
    if (std::fseek(c.ft.f, c.ftk.ofs, SEEK_SET) != 0 ||
        std::fwrite(rec, 1, size_t(n) + 1, c.ft.f) != size_t(n) + 1 || std::fflush(c.ft.f) != 0) {
        te.stat = st::kTransferFile;
        return;
    }
    c.ftk.ofs += n + 1;
}

// ---------------------------------------------------------------- secondary: replay

void DisturbanceTransfer::TakeAsduSecondary(int ch) {
    // Accepts only ASDU 24 and 25. An ASDU 24 list order is answered with the list at once. During
    // a replay, an order continues only when it fits the type last sent; an abort ends the
    // matching part with an ASDU 31 by the control system. Without a replay, only a selection
    // opens a file.
    T_ComVar& c = C(ch);
    T_Telegramm& te = c.em.te;
    const uint8_t* b = te.b;
    T_FileTransfer& ft = c.ft;
    const int typ = b[kTyp];
    if ((typ != 24 && typ != 25) || te.lg < MinFrame(typ)) {
        te.stat = st::kTransferUnexpected;
        if (ft.stat) ft.err = true;
        return;
    }
    auto unexpected = [&] {
        te.stat = st::kTransferUnexpected;
        if (ft.stat) ft.err = true;
    };
    const uint8_t order = b[kToo];
    if (typ == 24) {
        if (order == too::kList) {
            c.asdux = te;
            ListTelegram(ch);
            return;
        }
        // A selection right after a completed replay (still in its last two
        // steps) ends that one now instead of being refused.
        if (ft.stat != 0 && ft.ende == 6 && order == too::kSelect) AbandonTransfer(ch);
        if (ft.stat != 0) {
            auto endWith = [&](uint8_t t) {
                ft.typ = 31;
                ft.ord = t;
            };
            // kNextRecord tells BuildTransferTelegram to send the next record of the file.
            if (order == too::kRequest && ft.typa == 26) ft.typ = kNextRecord;
            else if (order == too::kChannel && ft.typa == 27) ft.typ = kNextRecord;
            else if (order == too::kTags && ft.typa == 28) ft.typ = kNextRecord;
            else if (order == too::kAbort) endWith(too::kEndDataByCs);
            else if (order == too::kAbortChannel && (ft.typa == 27 || ft.typa == 30)) endWith(too::kEndChannelByCs);
            else if (order == too::kAbortTags && (ft.typa == 28 || ft.typa == 29)) endWith(too::kEndTagsByCs);
            else unexpected();
            return;
        }
        if (order != too::kSelect) {
            unexpected();
            return;
        }
        const uint16_t fan = le::u16(b + kFan);
        if (!OpenForReplay(ch, fan)) {
            te.stat = st::kTransferFile;
            return;
        }
        // The order is kept to become the new list at the end; it does not go
        // out itself while the replay runs.
        c.asdux = te;
        // A status of 0 keeps TelegramPrepared from sending the stored order.
        c.asdux.stat = 0;
        ft.stat = 2;
        ft.typ = kNextRecord;
        ft.tick = ft.wttick;
        c.ftk.la = b[5];
        LogEvent(ch, ev::kTransferStarted);
        c.ftk.ger = b[kCa];
        // The device answers with the fault number that was ordered.
        c.ftk.fid.fan = fan;
        c.ftk.fan = fan;
        return;
    }
    // ASDU 25: the primary's acknowledgement of the end of a part.
    if (ft.stat == 0 || ft.typa != 31) {
        unexpected();
        return;
    }
    if (le::u16(b + kFan) != c.ftk.fid.fan) {
        te.stat = st::kTransferFan;
        ft.err = true;
        return;
    }
    const uint8_t sent = ft.tooa;
    if (sent >= too::kEndTags && sent <= too::kEndTagsByDevice) {
        // After the end of the tags or of a channel, a positive acknowledgement moves on to the
        // next part and a negative one repeats the part.
        if (order == too::kAckTags) NextPart(ch);
        else if (order == too::kNackTags) RepeatPart(ch);
        else unexpected();
    } else if (sent >= too::kEndChannel && sent <= too::kEndChannelByDevice) {
        if (order == too::kAckChannel) NextPart(ch);
        else if (order == too::kNackChannel) RepeatPart(ch);
        else unexpected();
    } else if (sent >= too::kEndData && sent <= too::kEndDataByDevice &&
               (order == too::kAckData || order == too::kNackData)) {
        // The replay ends two ticks later. A positive acknowledgement also removes the fault from
        // the list that is prepared next.
        ft.tick = 2;
        ft.ende = 6;
        if (order == too::kAckData) {
            T_Asdu23& a = c.asdu23;
            // Example: the list 5, 7, 9 with an acknowledgement for 7 becomes 5, 9 with anzf 2,
            // and the third slot is cleared.
            int n = std::min<int>(a.anzf, kMaxFaults), k = 0;
            for (int i = 0; i < n; ++i)
                if (a.fid[i].fan != c.ftk.fid.fan) a.fid[k++] = a.fid[i];
            for (int i = k; i < n; ++i) a.fid[i] = T_FaultId{};
            a.anzf = uint16_t(k);
        }
        ListTelegram(ch);
    } else {
        unexpected();
    }
}

void DisturbanceTransfer::NextPart(int ch) {
    T_ComVar& c = C(ch);
    T_FileTransfer& ft = c.ft;
    ft.wh = 0;
    // ft.snr is the current part: 0 for the tags, 1..15 for the channels. It moves on only to a
    // channel whose start offset was recorded.
    if (ft.snr <= 14 && c.ftk.chofs[ft.snr + 1] != 0) {
        ++ft.snr;
        c.ftk.ofs = c.ftk.chofs[ft.snr];
    } else {
        // The 12 bytes are the length byte plus the 11 ASDU bytes of an ASDU 31, which is kOrderLg
        // minus the 6 frame bytes before the ASDU.
        c.ftk.ofs = ft.lg - 12;   // the final end of transmission
    }
    ft.typ = kNextRecord;
}

void DisturbanceTransfer::RepeatPart(int ch) {
    T_ComVar& c = C(ch);
    T_FileTransfer& ft = c.ft;
    // Each part is repeated once. A second negative acknowledgement moves on instead.
    if (ft.wh) {
        NextPart(ch);
        return;
    }
    ft.wh = 1;
    if (ft.snr == 0) {
        // The tags part starts behind the announcement (ASDU 26), the first record.
        int32_t first = c.ftk.chofs[0];
        uint8_t n = 0;
        // Example: the ASDU 26 record at H with length byte 21 gives H + 22. If the length cannot
        // be read, the replay restarts at the ASDU 26.
        if (ft.f && std::fseek(ft.f, first, SEEK_SET) == 0 && std::fread(&n, 1, 1, ft.f) == 1)
            c.ftk.ofs = first + 1 + n;
        else
            c.ftk.ofs = first;
    } else {
        c.ftk.ofs = c.ftk.chofs[ft.snr];
    }
    ft.typ = kNextRecord;
}

void DisturbanceTransfer::ListTelegram(int ch) {
    T_ComVar& c = C(ch);
    T_Telegramm& x = c.asdux;
    const T_Asdu23& a = c.asdu23;
    const int n = std::min<int>(a.anzf, kMaxFaults);
    // Only the start bytes, the control byte, the type, the VSQ, the INF and the list are set. The
    // address, COT, CA and FUN stay as asdux held them.
    x.b[0] = x.b[3] = 0x68;
    x.b[4] = 0x08;
    x.b[kTyp] = 23;
    x.b[kVsq] = uint8_t(n);
    x.b[kInf] = 0;
    for (int i = 0; i < n; ++i) std::memcpy(x.b + kFid23 + 10 * i, &a.fid[i], 10);
    // Example: three faults give 12 + 30 = 42.
    x.lg = int16_t(kFid23 + 10 * n);
    x.ta = ta::kVariable;
    x.stat = st::kCorrect;
}

// ---------------------------------------------------------------- sending

bool DisturbanceTransfer::NextTransferTelegram(int ch) {
    T_ComVar& c = C(ch);
    const int la = c.se.la;
    // A queued transfer frame goes first when the channel simulates nothing or when the polled
    // address is the transfer's. Otherwise a frame prepared in asdux for this address is sent
    // once, and its status goes back to 0.
    if (c.ft.typ != 0 && (c.se.sim == Role::kNone || la == c.ftk.la)) {
        BuildTransferTelegram(ch);
        return true;
    }
    if (!TelegramPrepared(ch, la)) return false;
    T_Telegramm& x = c.asdux;
    // A primary about to select with ACC 0 asks about overwriting now. A refusal drops the
    // prepared order.
    if (c.se.sim == Role::kPrimary && x.b[kTyp] == 24 && x.b[kToo] == too::kSelect && x.b[kAcc] == 0 &&
        !AskOverwrite(ch, le::u16(x.b + kFan))) {
        x.stat = 0;
        return false;
    }
    // A list with address 255 was offered for any station, so it takes the polled address.
    if (c.se.sim == Role::kSecondary && x.b[5] == 255) {
        x.b[5] = uint8_t(la);
        x.b[kCa] = uint8_t(la);
    }
    x.b[0] = x.b[3] = 0x68;
    x.b[4] = 0x08;
    x.ta = ta::kVariable;
    if (st_.engine) st_.engine->FinishVariable(ch, x);
    x.stat = st::kCorrect;
    c.se.te = x;
    x.stat = 0;
    return true;
}

bool DisturbanceTransfer::ReadRecord(int ch, uint8_t* out, int& n) {
    T_ComVar& c = C(ch);
    const int32_t pos = c.ftk.ofs;
    uint8_t len = 0;
    // Reads the record at ftk.ofs within kDsdHeader..ft.lg. Its type must be 26..31 and it must be
    // long enough for its fields. ofs advances only on success.
    if (!c.ft.f || pos < kDsdHeader || pos >= c.ft.lg || std::fseek(c.ft.f, pos, SEEK_SET) != 0 ||
        std::fread(&len, 1, 1, c.ft.f) != 1 || len == 0 || pos + 1 + len > c.ft.lg ||
        std::fread(out, 1, len, c.ft.f) != len)
        return false;
    if (out[0] < 26 || out[0] > 31 || len < MinRecord(out[0])) return false;
    n = len;
    c.ftk.ofs = pos + 1 + len;
    return true;
}

void DisturbanceTransfer::BuildTransferTelegram(int ch) {
    T_ComVar& c = C(ch);
    T_FileTransfer& ft = c.ft;
    T_Telegramm& t = c.se.te;
    t = T_Telegramm{};
    t.ta = ta::kVariable;
    t.b[0] = t.b[3] = 0x68;
    t.b[4] = 0x08;
    t.b[5] = uint8_t(c.ftk.la);
    t.la = c.ftk.la;
    uint8_t* b = t.b;
    bool failed = false;
    int n = 0;
    // Replay step: the record becomes the ASDU. Its CA, FAN and, for an ASDU 26, its time are
    // replaced with those of this replay. Example: an 11-byte record gives lg 17.
    if (ft.typ == kNextRecord && ReadRecord(ch, b + kAsdu, n)) {
        t.lg = int16_t(kAsdu + n);
        const uint8_t typ = b[kTyp];
        b[kCa] = c.ftk.ger;
        le::put16(b + (typ == 29 ? kFan29 : kFan), c.ftk.fid.fan);
        if (typ == 26) std::memcpy(b + kTime26, c.ftk.fid.time56, 4);
        ft.fun = b[kFun];
        ft.typa = typ;
        if (typ == 31) ft.tooa = b[kToo];
        if (typ == 27) c.ftk.ch = b[kAcc];
        if (typ == 28) c.ftk.ch = 0;
        // After an ASDU 29 or 30, kNextRecord stays set, so the next poll sends the next record
        // without waiting for an order.
        if (typ != 29 && typ != 30) ft.typ = 0;
    } else {
        if (ft.typ == kNextRecord) {
            // The file failed: the device ends the transfer instead of sending
            // bytes that are no record.
            failed = true;
            ft.typ = 31;
            ft.ord = too::kEndDataByDevice;
        }
        b[kTyp] = ft.typ;
        b[kVsq] = kVsqOne;
        b[kCot] = kCotTransfer;
        b[kCa] = c.ftk.ger;
        b[kFun] = ft.fun;
        b[kInf] = 0;
        b[kToo] = ft.ord;
        b[kTov] = c.ftk.tov;
        le::put16(b + kFan, c.ftk.fan);
        b[kAcc] = c.ftk.ch;
        t.lg = kOrderLg;
        // The type and order last sent are what TakeAsduSecondary checks the next order against.
        ft.typa = ft.typ;
        ft.tooa = ft.ord;
        ft.typ = 0;
    }
    t.stat = st::kCorrect;
    if (st_.engine) st_.engine->FinishVariable(ch, t);
    // The frame still goes out, but with status kTransferFile when the file failed.
    t.stat = failed ? st::kTransferFile : st::kCorrect;
    ft.tick = ft.ende == 6 ? 2 : ft.wttick;
}

// ---------------------------------------------------------------- time-out and end

void DisturbanceTransfer::TransferTick(int ch) {
    // Counts the time-out down once per tick. At 0 it logs the transfer as done when ende is 6,
    // else as aborted. A recording gets its header rewritten with the final end and channel
    // offsets. The file is then closed and onRecorded is told the fault number and whether the
    // data ended normally.
    T_ComVar& c = C(ch);
    T_FileTransfer& ft = c.ft;
    if (ft.stat == 0) return;
    if (ft.tick > 0) --ft.tick;
    if (ft.tick != 0) return;
    LogEvent(ch, ft.ende == 6 ? ev::kTransferDone : ev::kTransferAborted);
    const bool recorded = ft.stat == 1 && ft.f;
    if (ft.stat == 1 && ft.f) {
        uint8_t h[kDsdHeader];
        le::ToBytes(c.ftk, h);
        if (std::fseek(ft.f, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, ft.f) != sizeof h ||
            std::fflush(ft.f) != 0)
            LogTextEntry(st_, c.se.snr, FaultPath(c.ftk.fid.fan) + ": " + std::strerror(errno));
    }
    CloseFile(ch);
    ft.stat = 0;
    ft.typ = 0;
    if (recorded && onRecorded) onRecorded(c.ftk.fid.fan, ft.ende == 6);
}

void DisturbanceTransfer::AbandonTransfer(int ch) {
    // Setting the tick to 1 makes the following call end the transfer now. It is logged as done
    // when ende is 6.
    C(ch).ft.tick = 1;
    TransferTick(ch);
}

// ---------------------------------------------------------------- list and questions

void DisturbanceTransfer::BuildFaultList(int ch) {
    // Takes up to kMaxFaults matching files of DataDir, or of the current directory when DataDir
    // is empty, in the order the directory yields them. A file is taken only if it begins with the
    // mark.
    T_Asdu23& a = C(ch).asdu23;
    a = T_Asdu23{};
    std::error_code ec;
    std::filesystem::directory_iterator it(st_.av.DataDir.empty() ? "." : st_.av.DataDir, ec), end;
    for (; !ec && it != end && a.anzf < kMaxFaults; it.increment(ec)) {
        uint16_t fan;
        if (!FaultNumberFromName(it->path().filename().string(), fan)) continue;
        // Only regular files: a pipe under such a name would hold the program.
        FileCheck fc;
        std::FILE* f = OpenRegularStream(it->path().string(), fc);
        if (!f) continue;
        uint8_t h[kDsdHeader];
        bool ok = std::fread(h, 1, sizeof h, f) == sizeof h && le::u32(h) == kDsdMark;
        std::fclose(f);
        if (!ok) continue;
        T_KopfStoerdaten head;
        le::FromBytes(h, head);
        // Listed under the number of its name, so that ordering it finds this file.
        head.fid.fan = fan;
        a.fid[a.anzf++] = head.fid;
    }
}

// Works only on a secondary channel with no transfer running, and only when the fault's file
// begins with the mark.
DisturbanceTransfer::Offer DisturbanceTransfer::OfferFault(int ch, uint16_t fan) {
    T_ComVar& c = C(ch);
    if (c.se.sim != Role::kSecondary) return Offer::NotSecondary;
    if (c.ft.stat != 0) return Offer::Busy;
    std::FILE* f = std::fopen(FaultPath(fan).c_str(), "rb");
    if (!f) return Offer::NoRecord;
    uint8_t h[kDsdHeader];
    const bool ok = std::fread(h, 1, sizeof h, f) == sizeof h && le::u32(h) == kDsdMark;
    std::fclose(f);
    if (!ok) return Offer::NoRecord;
    T_KopfStoerdaten head;
    le::FromBytes(h, head);
    head.fid.fan = fan;
    // The list as the channel's reset builds it, this fault first.
    BuildFaultList(ch);
    T_Asdu23& a = c.asdu23;
    int at = 0;
    while (at < a.anzf && a.fid[at].fan != fan) ++at;
    if (at == a.anzf && a.anzf < kMaxFaults) ++a.anzf;
    // The fault moves to the front. Example: 5, 7, 9 offering 9 gives at 2 and the list 9, 5, 7.
    // An unlisted fault in a full list pushes out the last entry.
    for (int i = std::min(at, kMaxFaults - 1); i > 0; --i) a.fid[i] = a.fid[i - 1];
    a.fid[0] = head.fid;
    // A spontaneous list for whichever station the channel simulates, with the
    // record's function type, as a device announces a new record.
    T_Telegramm& x = c.asdux;
    x = T_Telegramm{};
    x.b[5] = 255;
    x.b[kCot] = kCotTransfer;
    x.b[kCa] = 255;
    x.b[kFun] = 255;
    std::vector<FaultRecord> recs;
    std::string err;
    T_KopfStoerdaten ignored;
    if (ReadFaultFile(FaultPath(fan), ignored, recs, err) && !recs.empty() && recs[0].asdu.size() > 4)
        x.b[kFun] = recs[0].asdu[4];
    ListTelegram(ch);
    return Offer::Offered;
}

int DisturbanceTransfer::FaultInTransfer(int ch) const {
    const T_ComVar& c = *st_.ch[ch];
    // Returns -1 when no transfer runs on the channel.
    return c.ft.stat != 0 ? c.ftk.fid.fan : -1;
}

bool DisturbanceTransfer::TransferPending(int ch, int la) {
    T_ComVar& c = C(ch);
    return c.ft.stat != 0 && c.ft.typ != 0 && c.ftk.la == la;
}

bool DisturbanceTransfer::TelegramPrepared(int ch, int la) {
    T_ComVar& c = C(ch);
    const T_Telegramm& x = c.asdux;
    // On a secondary channel, an address of 255 matches any polled address.
    return x.stat == st::kCorrect && (x.b[5] == la || (c.se.sim == Role::kSecondary && x.b[5] == 255));
}

int DisturbanceTransfer::TransferAddress(int ch) {
    T_ComVar& c = C(ch);
    return c.ft.stat != 0 ? c.ftk.la : -1;
}

bool DisturbanceTransfer::AskOverwrite(int ch, int fan) {
    std::error_code ec;
    // Returns true without asking when the number is out of range or no file exists for it.
    if (fan < 0 || fan > 0xFFFF || !std::filesystem::exists(FaultPath(uint16_t(fan)), ec)) return true;
    asking_ = true;
    const Answer a = st_.host.Ask(st_.av.Fmt(txt::disturb::kOverwrite, {fan}), false);
    asking_ = false;
    if (a != Answer::Yes) return false;
    // The consent is kept per channel, so StartRecording does not ask again for this fault.
    if (ch >= 0 && ch < 2) approved_[ch] = fan;
    return true;
}

}  // namespace mv
