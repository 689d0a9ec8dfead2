// The frame receiver: cuts the byte stream of one channel into FT1.2 frames
// (or, in the free mode, into blocks by length and character gap), checks each
// frame and stamps the result into em.te.stat, hands station frames to the
// engine and appends every frame to the log. Push-based and allocation-free:
// the frame is built in place in em.te.
#pragma once

#include <cstdint>

#include "foundation/ft12.h"
#include "foundation/state.h"
#include "foundation/textnumbers.h"

namespace mv {

// Bytes one program step takes from a port at most: a peer that never stops
// sending fills the line with faulty frames, it never holds the program.
inline constexpr int kMaxTakePerStep = 4096;
// Port trigger of channel ch: takes the available bytes, at most
// kMaxTakePerStep, in blocks of at most kMaxBlock and scans them; flashes the
// receive LED once when done. True when bytes are left for the next step.
bool TakeBlock(AppState& st, int ch);
// Cuts frames out of one block of bytes; em.fehl is the line error of the block.
void ScanBlock(AppState& st, int ch, const uint8_t* bytes, int n);
// Finishes the frame in em.te: check, engine, log, link-reset event.
void CloseFrame(AppState& st, int ch);
// Sets em.te.stat, ta, lc and la.
void CheckFrame(AppState& st, int ch);
// The ASDU rules (VSQ, length, cause) of a complete variable frame: its status.
uint8_t CheckAsdu(const AppState& st, const T_Telegramm& te);
// Kind (ta), control field and address of a frame from its first bytes, as
// the free mode takes them; the engine marks the frames it sends the same way.
void ClassifyFrame(T_Telegramm& te);
// Control field and address by the frame's first byte (ta already set).
void TakeControlField(T_Telegramm& te);
// Main timer: closes a partly received frame once its character gap has passed.
void FrameTimeout(AppState& st, int ch);

// Whether the wrapping millisecond clock `now` is past `deadline`.
constexpr bool ClockPast(uint32_t now, uint32_t deadline) { return int32_t(now - deadline) > 0; }

}  // namespace mv
