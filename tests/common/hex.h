// Byte fixtures as hex strings ("10 5B 01 5C 16") and small shared test helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mvtest {

// Parses hex byte pairs separated by blanks (or not separated); aborts the test
// program on a malformed fixture, which is a fault of the test itself.
std::vector<uint8_t> Hex(std::string_view s);
std::string ToHex(const uint8_t* p, size_t n);
inline std::string ToHex(const std::vector<uint8_t>& v) { return ToHex(v.data(), v.size()); }

// Directory beside the built binaries that holds the language files.
std::string RuntimeDir();
// A fresh empty temporary directory (removed by the caller or left for inspection).
std::string MakeTempDir(const std::string& tag);

// Runs a shell command line; its exit status (-1 when it did not exit) and standard output.
struct ProgramResult {
    int status = -1;
    std::string out;
};
ProgramResult RunProgram(const std::string& command);

}  // namespace mvtest
