/*
 * Turns a channel's settings text into a ChannelOverride and later copies it onto that channel's
 * operating parameters. ParseChannelSettings splits the text at commas and checks each key=value
 * against a fixed list of names or the parameter range table. It returns an empty string on
 * success, otherwise the text of the first error, leaving fields parsed before it set.
 * ApplyChannelSettings then writes only the fields that carry a value (a non-empty device, a
 * non-negative number, a positive baud, haveAddresses) into st.com[ch].bp.
 */
#include "link/linesettings.h"

#include <cstring>

#include "foundation/channel.h"
#include "link/channelparams.h"
#include "link/netport.h"
#include "link/portset.h"

namespace mv {

const char* const kSettingsHelp =
    "  SETTINGS: comma-separated key=value of\n"
    "            port=NUMBER|/dev/path|tcp://HOST:PORT|rfc2217://HOST:PORT,\n"
    "            function=monitor|primary|secondary|free, addresses=1 2 3 (or 1,2,3),\n"
    "            baud=N, parity=none|odd|even|mark|space, timeout=MS, repeats=N,\n"
    "            poll=MS, vwe5=0..2, rts=0..3, lres=0|1\n"
    "  Port 0 switches the channel off; ports 63 and 64 are the built-in virtual\n"
    "  null-modem pair; other numbers are lines of the port table ports1.txt.\n";

// Accepts an optional leading minus and 1 to 18 digits, so v*10 can never overflow a long long. An
// empty string or a lone "-" fails, so s[0] at the sign check is always valid. Example: "-7" with
// lo=-10 gives out=-7; out is untouched on failure.
bool ParseWhole(std::string_view s, long long lo, long long hi, long long& out) {
    size_t i = !s.empty() && s[0] == '-' ? 1 : 0;
    if (s.size() == i || s.size() - i > 18) return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    if (s[0] == '-') v = -v;
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

// o.given is set even when parsing fails.
std::string ParseChannelSettings(const std::string& text, ChannelOverride& o) {
    o.given = true;
    std::vector<std::string> parts;
    size_t p = 0;
    // Using <= keeps a trailing empty part: empty text gives one empty part, and "baud=9600,"
    // gives a final empty part that is rejected below as not key=value.
    while (p <= text.size()) {
        size_t q = text.find(',', p);
        if (q == std::string::npos) q = text.size();
        parts.push_back(text.substr(p, q - p));
        p = q + 1;
    }
    std::string lastKey;
    // Tokens are separated by spaces and each must be 0..254. The cap of 31 counts every address
    // collected so far, including continuation parts.
    auto addAddresses = [&](const std::string& v) -> std::string {
        size_t i = 0;
        while (i < v.size()) {
            while (i < v.size() && v[i] == ' ') ++i;
            size_t j = i;
            while (j < v.size() && v[j] != ' ') ++j;
            if (j > i) {
                long long a;
                if (!ParseWhole(v.substr(i, j - i), 0, 254, a)) return "link address '" + v.substr(i, j - i) + "' is not 0..254";
                if (o.addresses.size() >= 31) return "at most 31 link addresses";
                o.addresses.push_back(int(a));
            }
            i = j;
        }
        return {};
    };
    for (const std::string& part : parts) {
        const size_t eq = part.find('=');
        if (eq == std::string::npos) {
            // Comma-separated addresses continue the addresses key.
            if (lastKey == "addresses" && !part.empty()) {
                if (auto e = addAddresses(part); !e.empty()) return e;
                continue;
            }
            return "'" + part + "' is not key=value; the keys are " + std::string(kSettingKeys);
        }
        const std::string key = part.substr(0, eq), v = part.substr(eq + 1);
        lastKey = key;
        long long n = 0;
        // The field is written only on success; n is shared scratch for all keys.
        auto num = [&](long lo, long hi, int& field) {
            if (!ParseWhole(v, lo, hi, n)) return false;
            field = int(n);
            return true;
        };
        auto range = [&](long lo, long hi) {
            return key + " '" + v + "' is not allowed; it takes a number from " + std::to_string(lo) + " to " + std::to_string(hi);
        };
        // A channel parameter within its range of the one table.
        auto param = [&](Param p, int& field) {
            const ParamRange& r = RangeOf(p);
            return num(long(r.lo), long(r.hi), field) ? std::string() : range(long(r.lo), long(r.hi));
        };
        if (key == "port") {
            NetAddress na;
            // A path starting with '/' or a parsed network address becomes the device, and port -1
            // marks that no number was given.
            if ((!v.empty() && v[0] == '/') || ParseNetAddress(v, na)) {
                o.device = v;
                o.port = -1;
            } else if (IsNetAddress(v)) {
                return "port " + v + " is not tcp://HOST:PORT or rfc2217://HOST:PORT";
            } else if (!num(0, long(RangeOf(Param::kPort).hi), o.port)) {
                return "port '" + v + "' is not allowed; it takes a number from 0 to 64, a device path, tcp://HOST:PORT or rfc2217://HOST:PORT";
            }
        } else if (key == "function") {
            static const char* const names[] = {"monitor", "primary", "secondary", "free"};
            // The function is stored as its index in names, so monitor=0, primary=1, secondary=2,
            // free=3.
            o.fkt = -1;
            for (int i = 0; i < 4; ++i)
                if (v == names[i]) o.fkt = i;
            if (o.fkt < 0) return "function '" + v + "' is not allowed; it takes monitor, primary, secondary or free";
        } else if (key == "addresses") {
            o.haveAddresses = true;
            // A later addresses= key replaces the list from an earlier one instead of adding to
            // it.
            o.addresses.clear();
            if (auto e = addAddresses(v); !e.empty()) return e;
        } else if (key == "baud") {
            if (auto e = param(Param::kBaud, o.baud); !e.empty()) return e;
        } else if (key == "parity") {
            static const char* const names[] = {"none", "odd", "even", "mark", "space"};
            o.parity = -1;
            for (int i = 0; i < 5; ++i)
                if (v == names[i]) o.parity = i;
            if (o.parity < 0) return "parity '" + v + "' is not allowed; it takes none, odd, even, mark or space";
        } else if (key == "timeout") {
            if (auto e = param(Param::kQzt, o.timeout); !e.empty()) return e;
        } else if (key == "repeats") {
            if (auto e = param(Param::kWh, o.repeats); !e.empty()) return e;
        } else if (key == "poll") {
            if (auto e = param(Param::kZztpoll, o.poll); !e.empty()) return e;
        } else if (key == "delay") {
            if (auto e = param(Param::kSverz, o.delay); !e.empty()) return e;
        } else if (key == "vwe5") {
            if (auto e = param(Param::kVwe5, o.vwe5); !e.empty()) return e;
        } else if (key == "rts") {
            if (auto e = param(Param::kRts, o.rts); !e.empty()) return e;
        } else if (key == "lres") {
            if (auto e = param(Param::kLres, o.lres); !e.empty()) return e;
        } else {
            return "unknown setting '" + key + "'; the keys are " + std::string(kSettingKeys);
        }
    }
    return {};
}

void ApplyChannelSettings(AppState& st, PortSet& ports, int ch, const ChannelOverride& o, std::string& err) {
    // err is set only when no port number is left; the remaining fields are still applied.
    if (!o.given) return;
    T_BetriebsPar& bp = st.com[ch].bp;
    if (!o.device.empty()) {
        // A result of 0 leaves cnr at 0, which the help text describes as switching the channel
        // off.
        bp.cnr = ports.NumberFor(o.device);
        if (bp.cnr == 0) err = "no port number left for " + o.device;
    } else if (o.port >= 0) {
        bp.cnr = o.port;
    }
    if (o.fkt >= 0) bp.fkt = o.fkt;
    if (o.baud > 0) {
        bp.baud = o.baud;
        // The last of the 40 table entries whose baud matches sets BaudI; if none matches, BaudI
        // keeps its old value while baud changes.
        for (int i = 0; i < 40; ++i)
            if (BaudOfIndex(st.av.TxtList, i) == o.baud) bp.BaudI = i;
    }
    if (o.parity >= 0) bp.pari = uint8_t(o.parity);
    if (o.timeout >= 0) bp.qzt = o.timeout;
    if (o.repeats >= 0) bp.wh = o.repeats;
    if (o.poll >= 0) bp.zztpoll = o.poll;
    if (o.delay >= 0) bp.sverz = o.delay;
    if (o.vwe5 >= 0) bp.vwe5 = o.vwe5;
    if (o.rts >= 0) bp.rts = uint8_t(o.rts);
    if (o.lres >= 0) bp.lres = o.lres;
    if (o.haveAddresses) {
        // Every slot is first set to 255, then the first anz slots receive the given addresses in
        // order.
        std::memset(bp.la.a, 255, sizeof bp.la.a);
        for (size_t i = 0; i < o.addresses.size(); ++i) bp.la.a[i] = uint8_t(o.addresses[i]);
        bp.la.anz = int32_t(o.addresses.size());
    }
}

}  // namespace mv
