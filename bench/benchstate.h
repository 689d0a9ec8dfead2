// The program state a benchmark works on: a virtual clock, a host that answers
// nothing and the English program texts beside the binaries.
#pragma once

#include <string>

#include "foundation/clock.h"
#include "foundation/state.h"

namespace bench {

struct ProgramState {
    mv::NullHost host;
    mv::VirtualClock clock;
    mv::TimeBase tb{clock, &host};
    mv::AppState st{host, tb};
    // False when the language file is missing (the benchmark skips with an error).
    bool textsLoaded = mv::LoadTextsFrom(st.av, std::string(MORVATEN_RUNTIME_DIR) + "/KaluText.usa", host);
};

}  // namespace bench
