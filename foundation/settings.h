// The settings record: window and view state, options, language and colours.
// The settings file is its 4360-byte image; every offset is part of that file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/colours.h"

namespace mv {

inline constexpr uint32_t kFileMagic = 0x4B000103;   // settings and parameter files
inline constexpr uint32_t kSettingsLen = 4360;
inline constexpr uint32_t kSettingsLayout = 16;
inline constexpr int kOptions = 12;

// Lines of the options dialog: index into T_Settings::opt.
namespace opt {
inline constexpr int kF8Online = 0;         // F8: online / offline
inline constexpr int kF9Display = 1;        // F9 and Up/Down/Esc: log or online display
inline constexpr int kF11OutputFilter = 2;  // F11: output filter on / off
inline constexpr int kF12FilterDialog = 3;  // F12: output filter dialog
inline constexpr int kShiftFEditTelegram = 4;
inline constexpr int kAltFSendTelegram = 5;
inline constexpr int kShiftCtrlFEditList = 6;
inline constexpr int kCtrlFSendList = 7;
inline constexpr int kFreeLineSettings = 8; // parity, data and stop bits free in every function
inline constexpr int kListReadOnly = 9;     // send-list rows read-only
inline constexpr int kAutomation = 10;      // automation files every 16th tick while online
inline constexpr int kDailyLog = 11;        // a log file per day
}  // namespace opt

// Placement of a window (20 bytes).
struct T_WinPlace {
    int32_t top = 0, left = 0, height = 0, width = 0;
    int32_t state = 0;   // 0 not recorded, 1 normal, 3 maximised
};
static_assert(sizeof(T_WinPlace) == 20);
static_assert(offsetof(T_WinPlace, state) == 16);

// The layout is naturally aligned, so no packing is needed.
struct T_Settings {
    uint32_t magic = kFileMagic;
    uint32_t lg = kSettingsLen;
    uint32_t layout = kSettingsLayout;
    uint32_t res0 = 0;
    int32_t ausgFormat = 3;       // output format of the view, 3..7
    int32_t liWidth = 0;          // last width of the send-list editor
    int32_t language = 0;         // 0 German, 1 English
    uint8_t opt[kOptions] = {1, 1};
    uint32_t res1 = 0;
    int32_t prnTarget = 0;        // print dialog: target last chosen
    int32_t prnIndex = 0;         // print dialog: printer last chosen
    uint32_t res2 = 0;
    int32_t anzmru = 0;           // older layout: recent files kept here
    T_WinPlace wpMain;
    T_TelFarben tf;               // telegram colours and size
    uint32_t res3 = 0;
    T_WinPlace wpObj;             // object image window
    uint8_t colMark = 0;          // 90 when the column widths were saved
    uint8_t colW[16] = {};        // object image column widths, halved
    uint8_t res4[45] = {};
    uint8_t objOpen = 0;
    uint8_t objAuto = 0;
    uint8_t online = 0;
    uint8_t ausgOnl = 1;          // 1 the view follows the line, 0 shows the log
    uint8_t zeit = 1;             // time column
    uint8_t link = 1;             // link column
    uint8_t dir[256] = {};        // a directory, short string
    uint8_t res5[256] = {};
    uint8_t mruOld[8][256] = {};  // older layout: recent files, short strings
    uint8_t res6[512] = {};
    T_TypUrsFarben ft;            // colours per type identification
    T_TypUrsFarben fu;            // colours per cause of transmission
    uint8_t res7[8] = {};
};
static_assert(sizeof(T_Settings) == kSettingsLen);
static_assert(offsetof(T_Settings, lg) == 4);
static_assert(offsetof(T_Settings, layout) == 8);
static_assert(offsetof(T_Settings, res0) == 12);
static_assert(offsetof(T_Settings, ausgFormat) == 16);
static_assert(offsetof(T_Settings, liWidth) == 20);
static_assert(offsetof(T_Settings, language) == 24);
static_assert(offsetof(T_Settings, opt) == 28);
static_assert(offsetof(T_Settings, res1) == 40);
static_assert(offsetof(T_Settings, prnTarget) == 44);
static_assert(offsetof(T_Settings, prnIndex) == 48);
static_assert(offsetof(T_Settings, res2) == 52);
static_assert(offsetof(T_Settings, anzmru) == 56);
static_assert(offsetof(T_Settings, wpMain) == 60);
static_assert(offsetof(T_Settings, tf) == 80);
static_assert(offsetof(T_Settings, res3) == 116);
static_assert(offsetof(T_Settings, wpObj) == 120);
static_assert(offsetof(T_Settings, colMark) == 140);
static_assert(offsetof(T_Settings, colW) == 141);
static_assert(offsetof(T_Settings, res4) == 157);
static_assert(offsetof(T_Settings, objOpen) == 202);
static_assert(offsetof(T_Settings, objAuto) == 203);
static_assert(offsetof(T_Settings, online) == 204);
static_assert(offsetof(T_Settings, ausgOnl) == 205);
static_assert(offsetof(T_Settings, zeit) == 206);
static_assert(offsetof(T_Settings, link) == 207);
static_assert(offsetof(T_Settings, dir) == 208);
static_assert(offsetof(T_Settings, res5) == 464);
static_assert(offsetof(T_Settings, mruOld) == 720);
static_assert(offsetof(T_Settings, res6) == 2768);
static_assert(offsetof(T_Settings, ft) == 3280);
static_assert(offsetof(T_Settings, fu) == 3816);
static_assert(offsetof(T_Settings, res7) == 4352);

}  // namespace mv
