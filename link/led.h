// Activity LEDs of a channel: a flash lights the LED for two ticks, and a new
// flash needs the countdown back at 0 (three ticks), so a busy line blinks
// instead of staying lit.
#pragma once

#include "foundation/records.h"

namespace mv {

inline void FlashLed(T_LedVar& led) {
    if (led.uhrLed != 0) return;
    led.uhrLed = 3;
    led.img |= 1;   // odd image = lit
}

}  // namespace mv
