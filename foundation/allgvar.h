// General run-time state of the program (one instance, owned by main()).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "foundation/host.h"
#include "foundation/records.h"
#include "foundation/textformat.h"
#include "foundation/texts.h"
#include "foundation/colours.h"

namespace mv {

struct SysTime {
    uint16_t year, month, dow, day, hour, minute, second, ms;
};


struct T_AllgVar {
    uint32_t Tick = 0;
    uint32_t OpenUhr = 0;
    uint32_t msjetick = 60;
    SysTime syszt{};
    TextTable TxtList;
    int32_t AnzCom = 0;
    std::array<int32_t, 32> ComNr{};
    int32_t maxpicktyp = 0;
    std::string TypStr;          // known type identifications, one byte each
    int32_t ticka = 0;
    int32_t OfsInf = 32;
    int32_t anzmru = 0;
    std::array<std::string, 8> mru;
    int32_t pnr = 1;             // instance 1 or 2
    uint32_t talt = 0, paintzl = 0, tanz = 0, tmax = 0, tmitt = 0, tStart = 0, tsum = 0;
    int32_t ParaSeTeLi = 0;
    int32_t AbbMax = 20000;
    int32_t min = 0, mstag = 0;
    std::string UrsStr;
    std::string dtlog;
    std::string dtStartLog;
    std::string dtSeTeLi;
    std::string dtInf;
    std::string DataDir;         // with trailing '/'
    std::string ProgDir;         // with trailing '/'
    std::string dtDruk;
    T_TypUrsFarben* pft = nullptr;
    T_TypUrsFarben* pfu = nullptr;
    T_FarbIndex cli;
    char bitz[2] = {'0', '1'};
    char khex = '$';
    char tz = ';';
    std::string helpFile;
    bool setelisav = false, parasav = false, logsave = false;
    bool logerr = false;
    bool blneu = false;
    bool anstzeit = false;
    bool first = false;
    bool test = false, t1 = false, t2 = false;
    bool Dialog = false;
    bool LogAusg = false;
    NumberFormat numfmt;         // separators of the user's locale

    const std::string& Text(int n) const { return TxtList.Text(n); }
    int TextLength(int n) const { return TxtList.TextLength(n); }
    // Program text n used as a format.
    std::string Fmt(int n, std::initializer_list<FmtArg> args) const {
        return Format(Text(n), args, numfmt);
    }
};

// Loads the language file from the program directory; on failure the table is
// left empty and the host shows the error. Recomputes the derived values.
bool LoadTexts(T_AllgVar& av, Lang lang, IHost& host);
// The same from a given file (tests, tools).
bool LoadTextsFrom(T_AllgVar& av, const std::string& path, IHost& host);
// Derived characters and sets after a successful load.
void DeriveFromTexts(T_AllgVar& av);

}  // namespace mv
