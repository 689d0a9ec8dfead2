// Value entry: lists of types and causes, value descriptors (how an entry field
// reads and shows its value) and the item lists of the type picker.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mv {

struct T_AllgVar;
struct InfoTexts;

namespace entry {

// Lists of types and causes (positions count from 1).
int TypeAt(const T_AllgVar& av, int p);
int TypePosition(const T_AllgVar& av, int t);
bool IsKnownType(int t);          // an ASDU type (below 128) the program knows
bool IsDisturbanceType(int t);
std::string ListItem(int n, const std::string& s);
std::string TypeItem(const T_AllgVar& av, int p, bool full);
std::string CauseItem(const T_AllgVar& av, int c, int p);
bool CauseAllowed(const T_AllgVar& av, int p, int c);
int CausePosition(const T_AllgVar& av, int p, int c);

}  // namespace entry

// Values travel in a 32-bit cell; kind 5 holds the bits of a single-precision float.
struct DescRange {
    int kind = 0;
    int32_t lower = 0, upper = 0;
};
DescRange DescriptorRange(const T_AllgVar& av, int d);
std::pair<bool, uint32_t> ParseValue(const T_AllgVar& av, int d, const std::string& text);
uint32_t FitValue(const T_AllgVar& av, int d, uint32_t v);
std::string ShowValue(const T_AllgVar& av, uint32_t v, int d);
std::string BinaryText(const T_AllgVar& av, uint32_t v, int w);
// (false, position of the first character that is no binary digit) on failure.
std::pair<bool, uint32_t> BinaryValue(const T_AllgVar& av, const std::string& s);
// CP56Time2a without flags: ms of the minute (2), minute, hour, day, month, year mod 100.
void TimeTag7(double dt, uint8_t out[7]);

uint32_t FloatBits(float f);
float BitsFloat(uint32_t v);

// What the type picker shows in a mode (1 types, 2 causes, 3 function types,
// 4 information numbers, 5 types of order, 6 all information texts).
struct PickList {
    std::string caption;
    std::vector<std::string> items;
    int selected = -1;
};
// key: bits 0..7 type, 8..15 cause, 16..23 function type, 24..31 information number.
PickList PickItems(const T_AllgVar& av, InfoTexts* info, int mode, uint32_t key, int hidden);
// The value of a chosen item: the integer before its first "=", else 0.
int PickValue(const std::string& item);

}  // namespace mv
