// Records of the twelve send telegrams and twelve send lists. They are stored
// byte for byte in the parameter file, so every offset below is file format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/le.h"

namespace mv {

inline constexpr int kSendDefs = 12;        // telegrams 1..12, lists 1..12
inline constexpr int kListRows = 400;
inline constexpr int kDataBytes = 264;
inline constexpr int kMaxByteCount = 263;   // the last data byte is kept, never sent
inline constexpr int kMaxMeasurands = 18;
inline constexpr int kNameMax = 27;
inline constexpr uint32_t kListMarker = 79132;
inline constexpr int32_t kTelegramBlockLen = 6748;
inline constexpr int32_t kListBlockLen = 79132;

// Definition states.
namespace sd {
inline constexpr int32_t kIdle = 0, kDue = 1, kSent = 2, kWaiting = 3;
inline constexpr uint8_t kEchoNone = 0, kEchoScn = 3, kEchoRii = 4;
}  // namespace sd

#pragma pack(push, 1)

// Head shared by send telegrams and send lists (158 bytes).
struct T_SendHead {
    int32_t focus;        // editor control that had the focus last
    int32_t trigger;      // 0..5
    uint16_t typePar;     // type identification of trigger 1
    uint16_t minutePar;   // minute of triggers 4 and 5
    int32_t count;        // sendings (lists: passes); 0 = without end
    int32_t sender;       // 2 channel 1, 4 channel 2
    int32_t rowsPerPass;  // lists only
    int32_t reps;         // run time: sendings (passes) made
    int32_t waitMs;       // between sendings (passes)
    uint32_t dueTick;     // run time: end of the wait
    int32_t state;        // run time: sd::kIdle..kWaiting
    int32_t mode;         // transmission mode 0..2
    double date;          // 0 = today
    double time;          // 0 = now; fraction of a day
    int32_t value;        // main value (type 4: IEEE single bits)
    int32_t value2;       // lists: the row's second value
    int32_t rowRest;      // lists: active flag and reserved bytes of the row
    uint8_t typ;
    uint8_t urs;
    uint8_t fkt;
    uint8_t inr;
    int32_t data2;        // SIN, RII or ACC
    int32_t data3;        // RET or TOV
    int32_t data4;        // FAN
    int32_t ms;           // milliseconds as entered
    int32_t editor;       // lists: editor window to tell when a pass ends
    int32_t res96;
    int32_t laIndex;      // index into bp.la.a; bp.la.anz means 255
    uint8_t la;           // derived link address
    uint8_t vsq;          // 0x81
    uint8_t ca;           // common address when kept apart from la
    uint8_t echoValue;    // run time: RII or SCN of the trigger
    uint8_t echoMode;     // run time: sd::kEchoNone/Scn/Rii
    uint8_t res109[3];
    int16_t dtrOption;    // lists only
    uint16_t dtrHold;     // lists only, ms
    uint8_t res116[11];
    uint8_t wt;
    uint8_t iv;
    uint8_t su;
    uint8_t name[28];     // short string

    std::string Name() const { return std::string(reinterpret_cast<const char*>(name + 1), name[0] <= kNameMax ? name[0] : kNameMax); }
    void SetName(const std::string& s) {
        std::memset(name, 0, sizeof name);
        size_t n = s.size() < size_t(kNameMax) ? s.size() : size_t(kNameMax);
        name[0] = uint8_t(n);
        std::memcpy(name + 1, s.data(), n);
    }
};
static_assert(sizeof(T_SendHead) == 158);
static_assert(offsetof(T_SendHead, trigger) == 4);
static_assert(offsetof(T_SendHead, typePar) == 8);
static_assert(offsetof(T_SendHead, minutePar) == 10);
static_assert(offsetof(T_SendHead, count) == 12);
static_assert(offsetof(T_SendHead, sender) == 16);
static_assert(offsetof(T_SendHead, rowsPerPass) == 20);
static_assert(offsetof(T_SendHead, reps) == 24);
static_assert(offsetof(T_SendHead, waitMs) == 28);
static_assert(offsetof(T_SendHead, dueTick) == 32);
static_assert(offsetof(T_SendHead, state) == 36);
static_assert(offsetof(T_SendHead, mode) == 40);
static_assert(offsetof(T_SendHead, date) == 44);
static_assert(offsetof(T_SendHead, time) == 52);
static_assert(offsetof(T_SendHead, value) == 60);
static_assert(offsetof(T_SendHead, value2) == 64);
static_assert(offsetof(T_SendHead, rowRest) == 68);
static_assert(offsetof(T_SendHead, typ) == 72);
static_assert(offsetof(T_SendHead, urs) == 73);
static_assert(offsetof(T_SendHead, fkt) == 74);
static_assert(offsetof(T_SendHead, inr) == 75);
static_assert(offsetof(T_SendHead, data2) == 76);
static_assert(offsetof(T_SendHead, data3) == 80);
static_assert(offsetof(T_SendHead, data4) == 84);
static_assert(offsetof(T_SendHead, ms) == 88);
static_assert(offsetof(T_SendHead, editor) == 92);
static_assert(offsetof(T_SendHead, res96) == 96);
static_assert(offsetof(T_SendHead, laIndex) == 100);
static_assert(offsetof(T_SendHead, la) == 104);
static_assert(offsetof(T_SendHead, vsq) == 105);
static_assert(offsetof(T_SendHead, ca) == 106);
static_assert(offsetof(T_SendHead, echoValue) == 107);
static_assert(offsetof(T_SendHead, echoMode) == 108);
static_assert(offsetof(T_SendHead, res109) == 109);
static_assert(offsetof(T_SendHead, dtrOption) == 112);
static_assert(offsetof(T_SendHead, dtrHold) == 114);
static_assert(offsetof(T_SendHead, res116) == 116);
static_assert(offsetof(T_SendHead, wt) == 127);
static_assert(offsetof(T_SendHead, iv) == 128);
static_assert(offsetof(T_SendHead, su) == 129);
static_assert(offsetof(T_SendHead, name) == 130);

// One send telegram (562 bytes).
struct T_SendTelegram {
    uint8_t res0[4];
    T_SendHead h;
    uint8_t res162[132];
    int32_t byteCount;    // 0..263
    uint8_t data[kDataBytes];

    // Overlaid areas inside the data bytes, used by different types only.
    static constexpr int kIdentOfs = 426 - 298;     // type 5: 12 bytes
    static constexpr int kMeasOfs = 442 - 298;      // types 3, 9: 18 x i16
    uint8_t* Ident() { return data + kIdentOfs; }
    const uint8_t* Ident() const { return data + kIdentOfs; }
    int16_t Measurand(int i) const { return le::i16(data + kMeasOfs + 2 * i); }
    void SetMeasurand(int i, int v) { le::put16(data + kMeasOfs + 2 * i, uint16_t(v)); }
};
static_assert(sizeof(T_SendTelegram) == 562);
static_assert(offsetof(T_SendTelegram, h) == 4);
static_assert(offsetof(T_SendTelegram, res162) == 162);
static_assert(offsetof(T_SendTelegram, byteCount) == 294);
static_assert(offsetof(T_SendTelegram, data) == 298);
static_assert(offsetof(T_SendTelegram, data) + T_SendTelegram::kIdentOfs == 426);
static_assert(offsetof(T_SendTelegram, data) + T_SendTelegram::kMeasOfs == 442);

// One row of a send list (16 bytes); its layout equals head bytes 60..75.
struct T_ListRow {
    int32_t value;        // Data1
    int32_t value2;       // Data2
    uint8_t active;
    uint8_t res[3];
    uint8_t typ;
    uint8_t urs;
    uint8_t fkt;
    uint8_t inr;
};
static_assert(sizeof(T_ListRow) == 16);
static_assert(offsetof(T_ListRow, value2) == 4);
static_assert(offsetof(T_ListRow, active) == 8);
static_assert(offsetof(T_ListRow, typ) == 12);
static_assert(offsetof(T_ListRow, urs) == 13);
static_assert(offsetof(T_ListRow, fkt) == 14);
static_assert(offsetof(T_ListRow, inr) == 15);

inline constexpr T_ListRow kDefaultRow{1, 0, 0, {0, 0, 0}, 1, 1, 128, 0};

// One send list (6594 bytes).
struct T_SendList {
    uint32_t marker;      // kListMarker; not read
    T_SendHead h;
    int32_t edRow;        // editor cursor row 1..400
    int32_t edCol;        // editor cursor column
    int32_t activeRows;   // CountRows
    int32_t lastActive;   // CountRows; 0 none
    int32_t curRow;       // run time: next row to send, 1..400
    int32_t rowsSent;     // run time: rows sent in this pass
    int32_t res186;       // 1 in a new list
    int32_t res190;
    T_ListRow rows[kListRows];

    T_ListRow& Row(int n) { return rows[n - 1]; }     // n = 1..400
    const T_ListRow& Row(int n) const { return rows[n - 1]; }
};
static_assert(sizeof(T_SendList) == 6594);
static_assert(offsetof(T_SendList, h) == 4);
static_assert(offsetof(T_SendList, edRow) == 162);
static_assert(offsetof(T_SendList, edCol) == 166);
static_assert(offsetof(T_SendList, activeRows) == 170);
static_assert(offsetof(T_SendList, lastActive) == 174);
static_assert(offsetof(T_SendList, curRow) == 178);
static_assert(offsetof(T_SendList, rowsSent) == 182);
static_assert(offsetof(T_SendList, res186) == 186);
static_assert(offsetof(T_SendList, res190) == 190);
static_assert(offsetof(T_SendList, rows) == 194);

// The two blocks of the parameter file: length word, then records 1 to 12.
struct T_SendTelegramBlock {
    int32_t lg;           // kTelegramBlockLen
    T_SendTelegram t[kSendDefs];
};
static_assert(sizeof(T_SendTelegramBlock) == 6748);
static_assert(offsetof(T_SendTelegramBlock, t) == 4);

struct T_SendListBlock {
    int32_t lg;           // kListBlockLen
    T_SendList l[kSendDefs];
};
static_assert(sizeof(T_SendListBlock) == 79132);
static_assert(offsetof(T_SendListBlock, l) == 4);

#pragma pack(pop)

// The send definitions of the program (member `sd` of the state object).
struct SendDefs {
    T_SendTelegramBlock tele{};
    T_SendListBlock list{};

    T_SendTelegram& Tele(int n) { return tele.t[n - 1]; }   // n = 1..12
    T_SendList& List(int n) { return list.l[n - 1]; }       // n = 1..12
    const T_SendTelegram& Tele(int n) const { return tele.t[n - 1]; }
    const T_SendList& List(int n) const { return list.l[n - 1]; }
    // Head of item k: 1..12 telegrams, 13..24 lists.
    T_SendHead& Head(int k) { return k <= kSendDefs ? Tele(k).h : List(k - kSendDefs).h; }
    const T_SendHead& Head(int k) const { return k <= kSendDefs ? Tele(k).h : List(k - kSendDefs).h; }
};

}  // namespace mv
