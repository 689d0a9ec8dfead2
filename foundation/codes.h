// Status codes of frames and event codes of log entries; the view shows them as
// program text 432 + code, so the numbers are part of the language files too.
#pragma once

#include <cstdint>

#include "foundation/textnumbers.h"

namespace mv {

// Kind of entry (T_Telegramm::ta).
namespace ta {
inline constexpr uint8_t kNoStart = 0;
inline constexpr uint8_t kFixed = 2;      // 0x10 frame, 0xE5, RTS and modem events
inline constexpr uint8_t kVariable = 3;   // 0x68 frame
inline constexpr uint8_t kEvent = 4;
}  // namespace ta

// Source numbers (T_Telegramm::ek).
namespace ek {
inline constexpr uint8_t kE1 = 1, kS1 = 2, kE2 = 3, kS2 = 4;
}

// Frame status (ta 0, 2, 3).
namespace st {
inline constexpr uint8_t kLineError = 1;
inline constexpr uint8_t kNoStart = 5;
inline constexpr uint8_t kStart2 = 6;
inline constexpr uint8_t kLength2 = 7;
inline constexpr uint8_t kFrameLength = 8;
inline constexpr uint8_t kChecksum = 9;
inline constexpr uint8_t kNoEnd = 10;
inline constexpr uint8_t kE5Forbidden = 12;
inline constexpr uint8_t kRepetition = 14;
inline constexpr uint8_t kNotReset = 15;
inline constexpr uint8_t kFcvWrong = 16;
inline constexpr uint8_t kFcUndefined = 17;
inline constexpr uint8_t kDfc = 19;
inline constexpr uint8_t kPrimaryOnPrimary = 20;
inline constexpr uint8_t kUnexpectedSecondary = 21;
inline constexpr uint8_t kKindMismatch = 22;
inline constexpr uint8_t kWhileSending = 23;
inline constexpr uint8_t kVsqWrong = 25;
inline constexpr uint8_t kAsduLength = 26;
inline constexpr uint8_t kCotNotAllowed = 27;
inline constexpr uint8_t kOtherStation = 29;
inline constexpr uint8_t kTransferFile = 36;
inline constexpr uint8_t kTransferFan = 37;
inline constexpr uint8_t kTransferUnexpected = 38;
inline constexpr uint8_t kCorrect = 40;
inline constexpr uint8_t kUnknownType = 42;
inline constexpr uint8_t kUnknownCot = 47;
inline constexpr uint8_t kAsDefined = 51;
inline constexpr uint8_t kNotInList = 57;

// Codes above this mark an error-free telegram.
inline constexpr uint8_t kLastFaulty = 39;
}  // namespace st

// Event entries (ta 4, and 2 where noted); the value travels in la.
namespace ev {
inline constexpr uint8_t kLinkLost = 32;
inline constexpr uint8_t kText = 33;
inline constexpr uint8_t kTransferAborted = 39;
inline constexpr uint8_t kTransferStarted = 41;
inline constexpr uint8_t kModem = 43;       // ta 2
inline constexpr uint8_t kResetReceived = 44;
inline constexpr uint8_t kLinkUp = 45;
inline constexpr uint8_t kTransferDone = 46;
inline constexpr uint8_t kOpened = 48;
inline constexpr uint8_t kClosed = 49;
inline constexpr uint8_t kRts = 50;         // ta 2
inline constexpr uint8_t kDsrOff = 52;
inline constexpr uint8_t kDsrOn = 53;
inline constexpr uint8_t kDtrNoDcd = 54;
inline constexpr uint8_t kDtrOff = 55;
inline constexpr uint8_t kDtrStarted = 56;
inline constexpr uint8_t kText2 = 58;
}  // namespace ev

// Program text of a status or event code: one per code.
constexpr int StatusTextNr(int code) { return txt::format::kStatusTexts + code; }

// Item numbers of waiting send items.
namespace item {
inline constexpr uint8_t kFirstTelegram = 1, kLastTelegram = 12;
inline constexpr uint8_t kFirstList = 13, kLastList = 24;
inline constexpr uint8_t kEngine = 255;
}  // namespace item

// Channel functions (T_BetriebsPar::fkt).
namespace fn {
inline constexpr int kMonitor = 0, kPrimary = 1, kSecondary = 2, kFree = 3;
}

// ---------------------------------------------------------------- link layer

// Control field bits; function code = the low four bits.
namespace cf {
inline constexpr uint8_t kFcMask = 0x0F;
inline constexpr uint8_t kPrm = 0x40, kFcv = 0x10, kFcb = 0x20;   // frames of a primary station
inline constexpr uint8_t kAcd = 0x20, kDfc = 0x10;                // frames of a secondary station
inline constexpr uint8_t kBit7 = 0x80;                            // reserved, inverted by link-test fault 1
inline constexpr uint8_t kUserData = 0x08;       // function code of a secondary's user data
inline constexpr uint8_t kSendConfirm = 0x53;    // primary: send/confirm user data
inline constexpr uint8_t kPollClass1 = 0x5A, kPollClass2 = 0x5B;
inline constexpr uint8_t kNack = 0x01;           // negative acknowledgement
inline constexpr uint8_t kNoData = 0x09;         // secondary: requested data not available
}  // namespace cf

// Function codes (control field & cf::kFcMask).
namespace fcode {
// Primary station.
inline constexpr int kResetLink = 0, kSendConfirm = 3, kSendNoReply = 4, kResetFcb = 7;
inline constexpr int kAccessDemand = 8, kRequestStatus = 9, kClass1 = 10, kClass2 = 11;
// Secondary station.
inline constexpr int kAck = 0, kNack = 1, kUserData = 8;
}  // namespace fcode

// Kinds of fixed frames the station engine builds.
namespace fixed {
inline constexpr int kAck = 1, kNack = 2, kLinkStatus = 3, kNotImplemented = 4;
inline constexpr int kReset = 5, kTestLink = 6, kRequestStatus = 7, kPoll = 8, kNoData = 10;
}  // namespace fixed

// Link-test faults: index into T_SendVar::lt, line of the link test window.
namespace fault {
inline constexpr int kNack = 0, kBit7 = 1, kPrm = 2, kFcb = 3, kFcv = 4, kAcd = 5, kDfc = 6;
inline constexpr int kNoUserData = 7;
inline constexpr int kOrderPlusOne = 8;     // disturbance data: every order TOO one higher
inline constexpr int kNegativeAck = 9;      // disturbance data: acknowledgements 64, 66 become 65, 67
inline constexpr int kCount = 12;           // 10 and 11 have no effect
}  // namespace fault

// ---------------------------------------------------------------- station state (T_SendVar)

// Station role of a channel (se.sim), derived from its function.
enum class Role : uint8_t { kNone = 0, kPrimary = 2, kSecondary = 3 };

// Link state of the primary toward its current station (se.lks).
enum class LinkState : uint8_t {
    kNone = 0,           // not a primary
    kIdle = 1,           // next request may go
    kAwaitResponse = 2,  // a request waits for its response
    kResetSent = 4,      // a link reset waits for its acknowledgement
    kBusy = 5,           // negative acknowledgement or DFC: left alone for zztl seconds
};

// Stage of the send sequence (se.Stat); it runs 0, 4, 1, 2, 3, 0.
enum class SendStage : int32_t {
    kIdle = 0,
    kRtsLead = 1,   // RTS at its sending level, lead time tv
    kTransmit = 2,  // the frame on the line
    kRtsLag = 3,    // lag time tn before RTS goes idle
    kDelay = 4,     // send delay sverz
};

// Answer the secondary owes (se.sendq): the fixed frames of their kind, or one
// of three answers of its own.
enum class Owed : uint8_t {
    kNone = 0,
    kAck = fixed::kAck,
    kLinkStatus = fixed::kLinkStatus,
    kNotImplemented = fixed::kNotImplemented,
    kRepeat = 11,   // the last answer again (request repeated with the same FCB)
    kClass1 = 12,   // answer to a class 1 poll
    kClass2 = 13,   // answer to a class 2 poll
};

// Kind of the primary's last request (se.ustele).
enum class Request : uint8_t { kOther = 0, kPoll = fixed::kPoll };

// Response the primary received (se.empfq): the control field of the response,
// or one of these.
namespace resp {
inline constexpr uint8_t kNone = 255;      // none yet
inline constexpr uint8_t kE5Ack = 0x00;    // 0xE5 after a request that was no poll
inline constexpr uint8_t kE5NoData = cf::kNoData;   // 0xE5 after a poll
}  // namespace resp

// ---------------------------------------------------------------- view

// Navigation codes of the view (the view request's parameter). The first are
// the key codes of the keys that ask for them (Page Up 33 .. Down 40); a page
// step with modifier keys adds a mark: Ctrl 0x200, Shift 0x600, Shift+Ctrl 0x400.
namespace nav {
inline constexpr int kRepaint = 0;
inline constexpr int kPageUp = 33, kPageDown = 34;
inline constexpr int kEnd = 35, kHome = 36;
inline constexpr int kLineUp = 38, kLineDown = 40;
inline constexpr int kCtrlMark = 0x200, kShiftMark = 0x600, kShiftCtrlMark = 0x400;
inline constexpr int kCtrlPageUp = kPageUp + kCtrlMark, kCtrlPageDown = kPageDown + kCtrlMark;                // 545, 546
inline constexpr int kShiftPageUp = kPageUp + kShiftMark, kShiftPageDown = kPageDown + kShiftMark;            // 1569, 1570
inline constexpr int kShiftCtrlPageUp = kPageUp + kShiftCtrlMark, kShiftCtrlPageDown = kPageDown + kShiftCtrlMark;   // 1057, 1058
static_assert(kCtrlPageUp == 545 && kShiftPageUp == 1569 && kShiftCtrlPageUp == 1057);
}  // namespace nav

}  // namespace mv
