// The program's version, as the build names it ("major.minor.patch").
#pragma once

namespace mv {

const char* ProgramVersion();

}  // namespace mv
