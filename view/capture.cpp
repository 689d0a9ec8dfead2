#include "view/capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/codes.h"
#include "foundation/state.h"
#include "link/receiver.h"

namespace mv {

namespace {

constexpr const char* kFilterTakes =
    "it takes terms 'addr N[,N...]' (link addresses) and 'type N[,N...]' (ASDU types), "
    "numbers 0..255, joined by blanks or 'and', for example 'addr 1 and type 1,9'";

// The link address and ASDU type of a frame from its bytes, so that a frame cut
// short by a line error is placed as far as its bytes go.
bool AddressOf(const T_Telegramm& t, uint8_t& a) {
    if (t.lg >= 3 && t.b[0] == ft12::kStartFixed) a = t.b[2];
    else if (t.lg >= 6 && t.b[0] == ft12::kStartVariable) a = t.b[5];
    else return false;
    return true;
}
bool TypeOf(const T_Telegramm& t, uint8_t& typ) {
    if (t.lg < 7 || t.b[0] != ft12::kStartVariable) return false;
    typ = t.b[6];
    return true;
}

bool ParseList(const std::string& s, std::bitset<256>& set) {
    if (s.empty() || s.front() == ',' || s.back() == ',') return false;
    int v = -1;
    for (char c : s) {
        if (c == ',') {
            if (v < 0) return false;
            set.set(size_t(v));
            v = -1;
        } else if (c >= '0' && c <= '9') {
            v = (v < 0 ? 0 : v) * 10 + (c - '0');
            if (v > 255) return false;
        } else {
            return false;
        }
    }
    set.set(size_t(v));
    return true;
}

}  // namespace

bool CaptureFilter::Parse(const std::string& text, std::string& error) {
    std::vector<std::string> words;
    std::string w;
    for (char c : text + ' ') {
        if (c == ' ' || c == '\t') {
            if (!w.empty()) words.push_back(w);
            w.clear();
        } else {
            w += c;
        }
    }
    CaptureFilter f;
    bool wantTerm = true;   // after the start or "and"
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "and" && !wantTerm) {
            wantTerm = true;
            continue;
        }
        if (word != "addr" && word != "type") {
            error = "capture filter: '" + word + "' is not understood; " + kFilterTakes;
            return false;
        }
        if (i + 1 >= words.size()) {
            error = "capture filter: '" + word + "' needs numbers; " + kFilterTakes;
            return false;
        }
        const bool addr = word == "addr";
        if (!ParseList(words[++i], addr ? f.addr_ : f.type_)) {
            error = "capture filter: '" + words[i] + "' after '" + word + "' is no list of numbers 0..255; " + kFilterTakes;
            return false;
        }
        (addr ? f.byAddr_ : f.byType_) = true;
        wantTerm = false;
    }
    if (wantTerm && !words.empty()) {
        error = std::string("capture filter: it ends with 'and'; ") + kFilterTakes;
        return false;
    }
    *this = f;
    return true;
}

bool CaptureFilter::Pass(const T_Telegramm& t) const {
    uint8_t v = 0;
    if (byAddr_ && (!AddressOf(t, v) || !addr_.test(v))) return false;
    if (byType_ && (!TypeOf(t, v) || !type_.test(v))) return false;
    return true;
}

int FrameDirection(const T_Telegramm& t) {
    if (t.lg <= 0) return 0;
    uint8_t c;
    if (t.b[0] == ft12::kSingle) return 2;
    if (t.b[0] == ft12::kStartFixed && t.lg >= 2) c = t.b[1];
    else if (t.b[0] == ft12::kStartVariable && t.lg >= 5) c = t.b[4];
    else return 0;
    return (c & 0x40) ? 1 : 2;
}

namespace {
PcapngWriter MakeWriter(std::FILE* out, const T_AllgVar& av, const CaptureOptions& o) {
    if (o.layout == CaptureLayout::Channels && o.interfaces.empty()) return PcapngWriter(out, av);
    return PcapngWriter(out, av, o.interfaces);
}
}  // namespace

LineCapture::LineCapture(AppState& st, std::FILE* out, CaptureOptions o, ILogSink* inner)
    : st_(st), o_(std::move(o)), inner_(inner), writer_(MakeWriter(out, st.av, o_)) {
    writer_.FlushEachPacket(true);
}

void LineCapture::AppendTelegram(T_Telegramm& t) {
    if (inner_) {
        inner_->AppendTelegram(t);
    } else {
        t.dt = st_.tb.Stamp();
        t.nr = ++nr_;
    }
    uint32_t iface = 0;
    int event = 0;
    if (writer_.failed() || !Place(t, iface, event) || !o_.filter.Pass(t)) return;
    // A failed write stays in writer_.failed(): the capture ends there, and its owner says so.
    (void)writer_.AddPacket(t, iface, event);
}

void LineCapture::SourceCounters(int ek, int32_t& telegrams, int32_t& faulty) {
    if (inner_) inner_->SourceCounters(ek, telegrams, faulty);
    else ILogSink::SourceCounters(ek, telegrams, faulty);
}

bool LineCapture::Place(const T_Telegramm& t, uint32_t& iface, int& event) const {
    event = RtacEvent(t);
    if (event < 0) return false;
    const bool received = t.ek == ek::kE1 || t.ek == ek::kE2;
    if (!o_.lineErrorEvents && t.stat == st::kLineError) event = received ? rtac::kRxStart : rtac::kTxStart;
    const uint32_t channel = t.ek <= ek::kS1 ? 0 : 1;
    switch (o_.layout) {
    case CaptureLayout::Channels:
    case CaptureLayout::Tap: iface = channel; break;
    case CaptureLayout::Line: {
        const int d = FrameDirection(t);
        iface = d == 1 ? 0 : d == 2 ? 1 : 2;
        break;
    }
    }
    return true;
}

TargetState OpenCaptureTarget(const std::string& path, bool pipe, std::FILE*& out, std::string& error) {
    out = nullptr;
    if (!pipe) {
        out = std::fopen(path.c_str(), "wb");
        if (!out) error = std::strerror(errno);
        return out ? TargetState::Open : TargetState::Failed;
    }
    struct stat s {};
    if (::stat(path.c_str(), &s) != 0) {
        if (errno != ENOENT || ::mkfifo(path.c_str(), 0600) != 0) {
            error = std::strerror(errno);
            return TargetState::Failed;
        }
    } else if (!S_ISFIFO(s.st_mode)) {
        error = "not a named pipe";
        return TargetState::Failed;
    }
    // Without a reader a non-blocking open fails with ENXIO instead of waiting.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENXIO) return TargetState::WaitingForReader;
        error = std::strerror(errno);
        return TargetState::Failed;
    }
    // Once read, writes may wait for a slow reader rather than lose a frame.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    out = ::fdopen(fd, "wb");
    if (!out) {
        error = std::strerror(errno);
        ::close(fd);
        return TargetState::Failed;
    }
    return TargetState::Open;
}

}  // namespace mv
