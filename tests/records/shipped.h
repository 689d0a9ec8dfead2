// A shipped disturbance record (data/), read and named as the window reads it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "link/disturb.h"
#include "records/record.h"

namespace mvtest {

inline mv::DisturbanceRecord ShippedRecord(uint16_t fan) {
    mv::DisturbanceRecord r;
    std::string err;
    if (!mv::ReadDisturbanceRecord(std::string(MORVATEN_SOURCE_DIR) + "/data/" + mv::FaultFileName(fan), r, err))
        ADD_FAILURE() << "shipped record " << fan << ": " << err;
    mv::NameRecord(r, nullptr);
    return r;
}

}  // namespace mvtest
