// Status codes of frames and event codes of log entries; the view shows them as
// program text 432 + code, so the numbers are part of the language files too.
#pragma once

#include <cstdint>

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

// Program text of a status or event code.
constexpr int StatusTextNr(int code) { return 432 + code; }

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

}  // namespace mv
