// The application data units of IEC 60870-5-103: names of types and causes and
// the renderers of the information elements. They read the object at the decode
// cursor of an output state and move the cursor past what they read.
#pragma once

#include <cstdint>
#include <string>

#include "interpret/formatter.h"

namespace mv {

struct T_AllgVar;

const std::string& TypeName(const T_AllgVar& av, int typ);
const std::string& CauseName(const T_AllgVar& av, int cause, int typ);

// Text of the object (or objects) of one line.
std::string ObjectText(T_TeleAusgabe& st);
// Export fields of one line, each followed by the separator.
std::string ObjectFields(T_TeleAusgabe& st);
// Quality bits of the object at the cursor (cursor unchanged).
int QualityBits(const T_TeleAusgabe& st);
// The next 16 (or fewer) undecoded bytes of the object area; "" at the end.
std::string ContinuationDumpLine(T_TeleAusgabe& st);
// Bytes the next object line takes from the cursor, as text and as export
// fields; 0 when it takes none (then the line dumps what is left, if anything).
int ObjectTextBytes(const T_TeleAusgabe& st);
int ObjectFieldsBytes(const T_TeleAusgabe& st);
// The three above, added to the end of s.
void AppendObjectText(std::string& s, T_TeleAusgabe& st);
void AppendObjectFields(std::string& s, T_TeleAusgabe& st);
void AppendContinuationDump(std::string& s, T_TeleAusgabe& st);

// Element renderers on raw bytes.
namespace el {
std::string Dpi(const T_AllgVar& av, uint8_t v, bool newLogical);
std::string Cp32(const T_AllgVar& av, const uint8_t* p);
std::string Cp56(const FormatEnv& env, const uint8_t* p);
std::string Mea(const FormatEnv& env, uint16_t w);
std::string R32(const T_AllgVar& av, const uint8_t* p);
std::string Ret(const T_AllgVar& av, uint16_t v);
std::string Too(const T_AllgVar& av, uint8_t v, bool newLogical);
std::string Sof(const T_AllgVar& av, uint8_t v, bool newLogical);
std::string Labelled(const T_AllgVar& av, int t, long long v, bool newLogical);
// One entry of the list of recorded disturbances: FAN, SOF and the time tag (10 bytes).
std::string FaultEntry(const FormatEnv& env, const uint8_t* p, bool newLogical);
}  // namespace el

}  // namespace mv
