// What the editors of send telegrams and send lists compute: the element rows
// of a type, hexadecimal text areas, measurand entries, stepping a value,
// fitting causes and list rows to a type, the cells of a list row and whether
// an edited copy differs from the stored definition.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/sendrecords.h"
#include "foundation/state.h"
#include "foundation/textnumbers.h"

namespace mv {

struct InfoTexts;
struct FormatEnv;

// Position of type t in the list of known types, counted from 0; -1 when unknown.
int TypeIndex(const T_AllgVar& av, int t);
// Value descriptors of a type (text 0, which shows nothing, for unknown types).
int ValueDescriptor(const T_AllgVar& av, int t);
int Value2Descriptor(const T_AllgVar& av, int t);
// Types whose telegram is defined byte for byte (frame 129, ASDU 128).
constexpr bool IsRawType(int t) { return t == 128 || t == 129; }

// ---- the element rows of the send-telegram editor
enum class Elem { Value, Time, Sin, Ret, Fan, Measurands, Ident, Date, Bytes, Rii, Faults, Tov, Acc };
struct ElemRow {
    Elem kind;
    int row;        // 1..7, the first row below FUN and INF
    int label;      // program text of the row's label (0 none)
    int first = 0;  // measurands: index of the first of the row's three fields
};
std::vector<ElemRow> ElementRows(const T_AllgVar& av, int type);
// "&", the row number, a blank and the label text.
std::string ElementLabel(const T_AllgVar& av, const ElemRow& r);

// ---- hexadecimal text areas
// Two digits and a blank per byte, 16 bytes a line.
std::string HexText(const uint8_t* p, int n);
// Hex digits form bytes two at a time (a lone digit before another character is
// a byte of its own); text between double quotes is taken character by character.
std::vector<uint8_t> ParseHexText(std::string_view s, size_t max);

// ---- measurand fields: "v" or "v q", stored as v * 8 + q
std::string MeasurandText(int16_t w);
bool ParseMeasurand(std::string_view s, int16_t& w);

// ---- the value field
// One step up (dir > 0) or down: by 1, as a float for a float descriptor,
// otherwise wrapping to the other end of the descriptor's range.
uint32_t StepValue(const T_AllgVar& av, int d, uint32_t v, int dir);
// The cause kept when allowed for the type at position p, else `fallback`
// when allowed, else the first allowed cause (the cause itself when none is).
int FitCause(const T_AllgVar& av, int p, int cause, int fallback);
// The time of day of a definition from the seconds of the day and the
// milliseconds entered; 0 (the current time) stays 0.
double EditorTime(int secondsOfDay, int ms);
int SecondsOfDay(double time);

// The bytes a type 128 or 129 definition would hold for the fields of `d` as
// they stand: the whole frame (129) or its ASDU (128).
std::vector<uint8_t> RawBytes(AppState& st, int ch, const T_SendTelegram& d, int newType);
// Text areas into the work copy: raw types, generic data, identification.
void StoreRawBytes(T_SendTelegram& d, const std::vector<uint8_t>& bytes);
void StoreIdent(T_SendTelegram& d, const std::vector<uint8_t>& bytes);
// Type 5: an empty identification is first filled with the program's name.
void DefaultIdent(T_SendTelegram& d);

// Type 23: the channel's recorded disturbances, one line each as the
// interpretation shows them.
std::vector<std::string> FaultLines(const FormatEnv& env, const T_Asdu23& a);

// ---- whether an edited copy differs from the stored definition (setelisav):
// the focus index, the due tick and the state do not count.
bool TelegramChanged(const T_SendTelegram& edited, const T_SendTelegram& stored);
bool ListChanged(const T_SendList& edited, const T_SendList& stored);

// ---- rows of the send-list editor
enum ListCol { kColNr, kColAct, kColTyp, kColUrs, kColFkt, kColInr, kColText, kColData1, kColData2, kListCols };
// Text of a cell (the active flag as "0"/"1"); info may be null.
std::string RowCell(const T_AllgVar& av, InfoTexts* info, const T_ListRow& r, int col);
// An entered cell; false (row unchanged) when the text is not valid for it.
// A new type fits the row to it (FitRowToType).
bool SetRowCell(const T_AllgVar& av, T_ListRow& r, int col, std::string_view text);
// After a type edit: Data1 into the new type's descriptor, a cause the type does
// not allow becomes 1, else the first allowed one.
void FitRowToType(const T_AllgVar& av, T_ListRow& r);
// Whether a row as it stands would be accepted cell by cell.
bool RowValid(const T_AllgVar& av, const T_ListRow& r, int* badCol = nullptr);
// Status-bar hint of a column for the row.
std::string ColumnHint(const T_AllgVar& av, const T_AllgPar& ap, const T_ListRow& r, int col);
// Row of the editor's cursor after a pass sent from it: past as many active rows
// as a pass sends (none with rows per pass 0), on to the next active row.
int RowAfterPass(const T_SendList& l, int row);

}  // namespace mv
