// The object image: one row per information object seen (common address, type,
// function type, information number), with its latest value and cause and the
// number of telegrams per kind of cause.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/records.h"
#include "foundation/settings.h"
#include "foundation/textnumbers.h"
#include "interpret/localetime.h"

namespace mv {

struct AppState;

#pragma pack(push, 1)
struct T_Obj {
    uint32_t cax;   // common address
    uint32_t oax;   // type | inr << 8 | fkt << 16
    TDateTime dt;
    uint8_t typ, struk, urs, ca, fkt, inr;
    uint8_t data[42];
    int32_t inf;    // frame length of the latest telegram
    uint32_t spo, zyk, norm, test, zeit, ga, rm, ft, sonst;
};
#pragma pack(pop)
static_assert(sizeof(T_Obj) == 104);
static_assert(offsetof(T_Obj, oax) == 4);
static_assert(offsetof(T_Obj, dt) == 8);
static_assert(offsetof(T_Obj, typ) == 16);
static_assert(offsetof(T_Obj, inr) == 21);
static_assert(offsetof(T_Obj, data) == 22);
static_assert(offsetof(T_Obj, inf) == 64);
static_assert(offsetof(T_Obj, spo) == 68);
static_assert(offsetof(T_Obj, sonst) == 100);

using T_ObjTab = std::vector<T_Obj>;

struct T_StVar {
    int32_t anz = 0;
    int32_t anzalt = 0;
    int32_t aend = 0;
    uint32_t tick = 0;
    int32_t hi = -1;
    TDateTime start = 0;
    TDateTime ende = 0;
    T_ObjTab ot;
};

// Counter of a cause of transmission (only its low 6 bits count).
enum class CauseKind { Spo, Zyk, Norm, Test, Zeit, Ga, Rm, Ft, Sonst };
CauseKind CauseKindOf(uint8_t urs);

inline constexpr int kObjGrowth = 156;
inline constexpr int kObjColumns = 17;
// Default grid column widths in pixels.
inline constexpr std::array<int, kObjColumns> kObjDefaultWidths = {40, 60, 40, 50, 50, 50, 50, 50, 30,
                                                                   30, 30, 30, 30, 30, 30, 30, 36};
using ObjWidths = std::array<int, kObjColumns>;
// The grid's column widths kept in the settings: the marker 90, then one byte per
// column holding half the width (255 for 510 pixels and more). The seventeenth
// byte follows the sixteen of colW, in the first reserved byte, where files of
// the earlier program put it too. False (w untouched) when none were saved; a
// zero byte keeps that column's default, so a column never vanishes.
bool LoadObjWidths(const T_Settings& s, ObjWidths& w);
void StoreObjWidths(T_Settings& s, const ObjWidths& w);

struct InfoTexts;

// The information texts the grid shows in columns 3 and 4 (loaded by the
// interpretation; none while null).
struct ObjTextSources {
    InfoTexts* info = nullptr;
};

class ObjImage {
public:
    explicit ObjImage(AppState& st);

    // ot[0, anz) is in key order once settled: the readers below (Find,
    // CellText, ClipboardText) settle it first; who reads sv.ot directly calls
    // Settle(). Take only appends new objects behind the ordered part.
    mutable T_StVar sv;
    ObjTextSources texts;

    // Switched on and off with the object-image flag of the settings.
    bool On() const;
    // Takes an error-free variable-length frame that was stored in the log.
    void Take(const T_Telegramm& t);
    void Clear();
    // Clearing on log load or delete: also marks the table changed for the window.
    void ClearFromOutside() {
        Clear();
        ++sv.aend;
    }
    // Index of the object in the settled table, or -1.
    int Find(uint32_t cax, uint32_t oax) const;
    // Sorts the objects taken since the last read into the ordered part: one
    // sort of the new ones and one merge, instead of moving the tail of the
    // table for every new object.
    void Settle() const;
    // Text of one grid cell; row 0 holds the headings.
    std::string CellText(int column, int row) const;
    // Column 6: the value of the first information object of the stored ASDU
    // bytes, as the telegram formatter writes it in output format 5.
    std::string ValueText(const T_Obj& o) const;
    // Number of grid columns (program text 1505, 16 when it is not a number).
    int ColumnCount() const;
    // The window redraws on every 32nd main tick, and only when something changed.
    bool RefreshDue(uint32_t tick) const { return (tick & 31) == 0 && sv.aend != 0; }
    void Refreshed(uint32_t tick) {
        sv.anzalt = sv.anz;
        sv.tick = tick;
        sv.aend = 0;
    }
    // Window caption: instance suffix, number of objects, times of the first and
    // the latest telegram, and the span between them.
    std::string Caption() const;
    // Every grid cell, tab between cells and CR LF after each row, then the
    // caption and CR LF.
    std::string ClipboardText() const;

private:
    static void Update(T_StVar& sv, T_Obj& o, const T_Obj& e);
    // The time format of the program's language, looked up again only when
    // the language changed.
    const LocaleTime& Time() const;
    // Index of the object among those not yet settled, or -1.
    int FindNew(uint64_t key) const;
    void IndexNew(uint64_t key, int32_t index);
    // ot[0, sorted_) is ordered; ot[sorted_, anz) are new objects in the order
    // they came, found through an open-addressing index of their positions.
    mutable int32_t sorted_ = 0;
    mutable std::vector<int32_t> newIndex_;
    mutable int32_t newCount_ = 0;
    AppState& st_;
    mutable LocaleTime lt_;
    mutable bool ltSet_ = false;
};

}  // namespace mv
