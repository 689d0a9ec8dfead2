// Item number of the running test plan's own telegram: one more item of its
// channel besides the send telegrams (1..12) and send lists (13..24).
#pragma once

#include <cstdint>

namespace mv::item {
inline constexpr uint8_t kPlan = 25;
}  // namespace mv::item
