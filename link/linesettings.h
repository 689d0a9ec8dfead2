// The settings of one channel as the console takes them (--ch1, --ch2) and a
// test plan names its line: "port=63,function=primary,baud=19200,...".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/state.h"

namespace mv {

class PortSet;

// One channel's overrides, applied after the parameter file.
struct ChannelOverride {
    bool given = false;
    int port = -1;             // number; -1 unchanged
    std::string device;        // a path or network address instead of a number
    int fkt = -1, baud = -1, parity = -1, timeout = -1, repeats = -1, poll = -1, delay = -1, vwe5 = -1, rts = -1,
        lres = -1;
    bool haveAddresses = false;
    std::vector<int> addresses;
};

// The keys a settings text takes, for help texts.
inline constexpr const char* kSettingKeys = "port, function, addresses, baud, parity, timeout, repeats, poll, delay, vwe5, rts, lres";
// Help lines describing a settings text (two-space indented).
extern const char* const kSettingsHelp;

// A whole number of at most 18 digits (an optional '-' first) within lo..hi.
bool ParseWhole(std::string_view s, long long lo, long long hi, long long& out);

// "" on success, otherwise what is wrong with the settings text.
std::string ParseChannelSettings(const std::string& text, ChannelOverride& o);
// Writes the overrides into channel ch; a device path or network address gets
// its entry in the port table (err says when none is left).
void ApplyChannelSettings(AppState& st, PortSet& ports, int ch, const ChannelOverride& o, std::string& err);

}  // namespace mv
