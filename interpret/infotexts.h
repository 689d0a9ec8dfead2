// Information texts: names and colours of the information objects of the
// equipment under test, names of function types, colours per cause, all read
// from a text file with one entry per line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/host.h"
#include "foundation/colours.h"

namespace mv {

struct T_AllgVar;

// Identity of an information object; as a number fkt * 65536 + typ * 256 + inr.
union T_Id {
    uint32_t u;
    struct {
        uint8_t inr, typ, fkt, b4;
    };
};
static_assert(sizeof(T_Id) == 4);

inline constexpr uint32_t MakeId(int typ, int fkt, int inr) {
    return (uint32_t(fkt & 0xFF) << 16) | (uint32_t(typ & 0xFF) << 8) | uint32_t(inr & 0xFF);
}

struct T_Element {
    T_Id id{};
    std::string s0;
    uint16_t cl = 0;   // low byte text colour index, high byte background index
    uint16_t f1 = 0;
};

struct T_TxtVar {
    std::vector<T_Element> a;   // sorted ascending by id.u after a load
    int32_t anz = 0;
    T_Id id{};                  // key of the running list walk
    int32_t li = -1;            // element found or listed last
    uint32_t msk = 0;
};

inline constexpr int kMaxFunctionTexts = 255;

struct T_FktTexte {
    int32_t anz = 0;
    std::array<std::string, kMaxFunctionTexts> tab;
};

struct InfoTexts {
    T_TxtVar txt;
    T_FktTexte fkt;
};

// At most this many bad line numbers are listed in the load report.
inline constexpr int kMaxListedBadLines = 201;

// Reads an information-text file. False (tables unchanged, no message) when the
// name is empty or the file cannot be read. Bad lines are skipped and reported
// once through the host. "URS" lines set colours in *av.pfu.
[[nodiscard]] bool LoadInfoTexts(InfoTexts& it, const std::string& name, T_AllgVar& av, IHost& host);
// The same from text already in memory (also the fuzzing entry). Returns the
// number of bad lines; the report text goes to *report when any.
int ParseInfoTexts(InfoTexts& it, std::string_view content, const std::string& name, T_AllgVar& av,
                   std::string* report);
void ClearInfoTexts(InfoTexts& it);

// Index of an element with this identity, or -1; remembers the position in li.
int InfoLookup(T_TxtVar& t, uint32_t id);
// Colour pair of element i (0 when none).
T_FarbIndex InfoColour(const T_TxtVar& t, int i);
const std::string& InfoText(const T_TxtVar& t, int i);
uint32_t InfoIdentity(const T_TxtVar& t, int i);

// "=" and the name of function type f, or "".
std::string FunName(const T_FktTexte& f, int fkt);
// The same as a view into the table.
std::string_view FunNameView(const T_FktTexte& f, int fkt);

// Walk of the elements matching a key (type picker). An empty text ends it.
std::pair<int, std::string> ListFirst(T_TxtVar& t, uint32_t key);
std::pair<int, std::string> ListNext(T_TxtVar& t);

// Parses a colour field ("", "0", "t", "t-", "t-b"); false when malformed.
bool ParseInfoColour(std::string_view s, uint16_t& cl);

}  // namespace mv
