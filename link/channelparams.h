// Channel parameters at run time: the values derived from T_BetriebsPar when a
// channel opens or its parameters change, opening and closing a channel's
// port, the list of ports offered, the proposed time-out and the link-address
// text of the channel dialog, and the modem-status trigger.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/state.h"
#include "foundation/textnumbers.h"
#include "link/serialport.h"

namespace mv {

inline constexpr int kMaxPortNumber = 64;
inline constexpr int kMaxPortList = 32;

// The line of the FT1.2 functions: 8E1, and telegrams of at least 24 bytes.
namespace ft12line {
inline constexpr int kParity = 2, kDataBits = 8, kStopBits = 1;   // even, 8, 1
inline constexpr int kMinTelegram = 24;
}  // namespace ft12line
// Whether the user sets parity, data and stop bits (and any telegram length)
// himself: in the free mode, or everywhere with the option of free line settings.
constexpr bool LineSettingsFree(int fkt, bool freeOption) { return fkt == fn::kFree || freeOption; }

// Integer division rounded to the nearest integer, halves to even.
long long RoundHalfEven(long long num, long long den);

// Character gap in ms that closes a frame of the FT1.2 functions.
int GapTimeout(int baud);

// Sets every run-time value of channel ch from its parameters.
void ResetChannel(AppState& st, int ch);

// Opens the port of channel ch (when it has a number and is not open). On
// failure the user is told (text 1208 and the system's reason) and the port
// list is emptied; the channel keeps its port number, so going online again
// retries it. Returns whether it runs. A channel that opens on a real line (not
// the virtual pair) holds its triggered commands (AppState::cmdHold).
[[nodiscard]] bool OpenChannel(AppState& st, int ch, PortProvider& ports);
void CloseChannel(AppState& st, int ch);
// After the channel dialog was confirmed: parameters marked for saving, the
// port closed under its old number, a wait for the line to settle (the message
// loop keeps running), run-time values reset. The caller reopens when online.
void ApplyChannel(AppState& st, int ch, int oldPort);
// Event entry 48 (opened) or 49 (closed) with the channel's counters.
void LogPortEvent(AppState& st, int ch, uint8_t code);
// Once per tick: lets the port look at its lines and notices a port that
// failed while open (device unplugged), which then closes with a message.
void PollChannel(AppState& st, int ch);

// The modem-status trigger: logs event 43 when a watched line changed, then
// arms the trigger again.
void ModemTrigger(AppState& st, int ch);

// Fills av.ComNr / av.AnzCom with up to 32 ports that can be opened; ports a
// channel holds open count as available.
void BuildPortList(AppState& st, PortProvider& ports);
// Entries of the dialog's port box for channel ch: text 1206, then text 1207
// and the number (and the device after it) for each port of the table (and the
// virtual pair) that the other channel does not use; one that cannot be opened
// now is marked with text 1637. `numbers` gets the port number of each entry (0 first).
std::vector<std::string> PortListEntries(const AppState& st, int ch, PortProvider& ports,
                                         std::vector<int>* numbers = nullptr);
// Port number of a chosen entry: characters 6 to 8 of it; the first entry is 0.
int PortOfEntry(const std::string& entry, int index);

// Proposed time-out in ms for bit rate `baud`: in the free mode one character
// plus 2 ms, else the longest telegram plus 7 characters plus 100 ms.
int GetTimeOut(int baud, int tlg, bool freeMode);

// Link-address text: runs of 0-9 A-F a-f and the hex marker are tokens, any
// other character separates; at most 31 tokens count. Returns false (and
// leaves `out` alone) when a token is not a number or exceeds 254.
bool ParseLinkAddresses(std::string_view text, char khex, T_LinkAdr& out);
// The addresses as decimal numbers, each preceded by one blank.
std::string LinkAddressText(const T_LinkAdr& la);

}  // namespace mv
