// Colours of the telegram view: the fixed palette, colour pairs, the telegram
// colour and size block of the settings, and the tables per type and per cause.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace mv {

// Palette entries as 0x00BBGGRR. Entries that follow the platform's colour
// scheme are marked by kSystemColour plus the role (see SystemColourRole).
constexpr uint32_t kSystemColour = 0xFF000000u;
enum class SystemColourRole : uint8_t { Window = 0, WindowText = 1, Menu = 2, ActiveCaption = 3, InactiveCaption = 4 };

constexpr int kPaletteSize = 20;
constexpr std::array<uint32_t, kPaletteSize> kPalette = {
    kSystemColour | 0,  // 0 window
    0x000000,           // 1 black
    0xFF0000,           // 2 blue
    0x0000FF,           // 3 red
    0x00C000,           // 4 green
    0x00FFFF,           // 5 yellow
    0xFFFF00,           // 6 aqua
    0xC000C0,           // 7 purple
    0xFFFFFF,           // 8 white
    0x808080,           // 9 grey
    0xD6D6D6,           // 10 light grey
    0xFFDCD0,           // 11 light blue
    0xD3D3FF,           // 12 light red
    0xC6FAD6,           // 13 light green
    0xB7FFFF,           // 14 light yellow
    kSystemColour | 0,  // 15 window
    kSystemColour | 1,  // 16 window text
    kSystemColour | 2,  // 17 menu
    kSystemColour | 3,  // 18 active caption
    kSystemColour | 4,  // 19 inactive caption
};
inline constexpr bool IsSystemColour(uint32_t c) { return (c & kSystemColour) != 0; }
// Program text of the name of palette entry i.
inline constexpr int PaletteNameText(int i) { return 1417 + i; }

// A colour pair: text colour index then background index. Read as one
// little-endian word, fg is the low byte.
struct T_FarbIndex {
    uint8_t fg = 0;
    uint8_t hg = 0;
    constexpr uint16_t wd() const { return static_cast<uint16_t>(fg | (hg << 8)); }
    static constexpr T_FarbIndex FromWord(uint16_t w) {
        return T_FarbIndex{static_cast<uint8_t>(w & 0xFF), static_cast<uint8_t>(w >> 8)};
    }
    friend constexpr bool operator==(const T_FarbIndex&, const T_FarbIndex&) = default;
};
static_assert(sizeof(T_FarbIndex) == 2);
static_assert(offsetof(T_FarbIndex, fg) == 0);
static_assert(offsetof(T_FarbIndex, hg) == 1);

// Pair numbers 1..8 of the colour block; a telegram's source number ek selects 1..4.
enum PairNr : int {
    kPairE1 = 1, kPairS1 = 2, kPairE2 = 3, kPairS2 = 4,
    kPairHeading = 5, kPairError = 6, kPairProgram = 7, kPairQuality = 8,
};

// Telegram colours and size: the 36-byte block at settings offset 80.
struct T_TelFarben {
    int32_t fontSize = 9;          // points; 8..16 accepted at start
    uint16_t version = 2;
    uint8_t quaMask = 255;         // quality bits selecting the quality pair
    uint8_t res1 = 0;
    int32_t focus = 0;
    int32_t gap = 50;              // per cent of a text line
    std::array<T_FarbIndex, 8> pair = {{
        {2, 15}, {1, 15}, {4, 15}, {7, 15}, {16, 15}, {1, 12}, {3, 15}, {1, 6},
    }};
    uint8_t res2[4] = {0, 0, 0, 0};

    // Pair n = 1..8.
    T_FarbIndex& Pair(int n) { return pair[static_cast<size_t>(n - 1)]; }
    const T_FarbIndex& Pair(int n) const { return pair[static_cast<size_t>(n - 1)]; }
};
static_assert(sizeof(T_TelFarben) == 36);
static_assert(offsetof(T_TelFarben, fontSize) == 0);
static_assert(offsetof(T_TelFarben, version) == 4);
static_assert(offsetof(T_TelFarben, quaMask) == 6);
static_assert(offsetof(T_TelFarben, res1) == 7);
static_assert(offsetof(T_TelFarben, focus) == 8);
static_assert(offsetof(T_TelFarben, gap) == 12);
static_assert(offsetof(T_TelFarben, pair) == 16);
static_assert(offsetof(T_TelFarben, res2) == 32);
constexpr uint16_t kTelFarbenVersion = 2;

// Font size accepted at start; anything else becomes 10.
inline constexpr int32_t SaneFontSize(int32_t pt) { return (pt >= 8 && pt <= 16) ? pt : 10; }

// Quality mask bits in the order of the check list (program texts 320..324).
constexpr std::array<uint8_t, 5> kQualityMaskBits = {0x04, 0x02, 0x01, 0x80, 0x40};

// Colours per type identification or per cause of transmission (536 bytes).
struct T_TypUrsFarben {
    int32_t ilo = 0;                        // focus index of the dialog
    int32_t itu = 0;                        // entry last selected, 0..255
    std::array<T_FarbIndex, 256> frb{};     // all zero = no colour
    int32_t lg = 536;
    uint8_t f1[12] = {};
};
static_assert(sizeof(T_TypUrsFarben) == 536);
static_assert(offsetof(T_TypUrsFarben, ilo) == 0);
static_assert(offsetof(T_TypUrsFarben, itu) == 4);
static_assert(offsetof(T_TypUrsFarben, frb) == 8);
static_assert(offsetof(T_TypUrsFarben, lg) == 520);
static_assert(offsetof(T_TypUrsFarben, f1) == 524);
constexpr int32_t kTypUrsFarbenSize = 536;

// Overriding pair of an information object's lines: the first non-zero word of
// quality pair (if the object's quality bits meet the mask), information-text
// colour, colour per type, colour per cause. Returns {0,0} when none applies.
inline T_FarbIndex ObjectPair(const T_TelFarben& tf, uint8_t qualityBits, T_FarbIndex infoColour,
                              const T_TypUrsFarben* perType, const T_TypUrsFarben* perCause,
                              uint8_t type, uint8_t cause) {
    if ((qualityBits & tf.quaMask) != 0 && tf.Pair(kPairQuality).wd() != 0) return tf.Pair(kPairQuality);
    if (infoColour.wd() != 0) return infoColour;
    if (perType && perType->frb[type].wd() != 0) return perType->frb[type];
    if (perCause && perCause->frb[cause].wd() != 0) return perCause->frb[cause];
    return T_FarbIndex{};
}

// Applies an overriding pair to a base pair: indices above 0 replace.
inline constexpr T_FarbIndex ApplyPair(T_FarbIndex base, T_FarbIndex over) {
    if (over.fg > 0) base.fg = over.fg;
    if (over.hg > 0) base.hg = over.hg;
    return base;
}

}  // namespace mv
