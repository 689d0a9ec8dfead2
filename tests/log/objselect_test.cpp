// The object image's row click: the output filter narrowed to one object, and
// lifted by a second click on the same object.
#include "log/objselect.h"

#include <gtest/gtest.h>

#include "log/filter.h"
#include "log/logenv.h"

using namespace mv;
using namespace mvtest;

namespace {

struct ClickEnv : LogEnv {
    ObjSelection sel;
    ClickEnv() : LogEnv(1, "objclick") {
        st.set.objOpen = 1;
        st.set.link = 1;
        log.OpenLog(name, false);
    }
    void Log(T_Telegramm t) { log.AppendTelegram(t); }
    bool Shown(const T_Telegramm& t) { return OutputShown(st.ap.ofil, t, log.ctl().oldestNr, st.set.link == 0); }
};

}  // namespace

TEST(ObjectRowClick, NarrowsTheOutputFilterToTheObjectAndLiftsItOnTheSecondClick) {
    ClickEnv e;
    e.Log(Asdu(20, 1, 1, 5, 160, 16));
    e.Log(Asdu(20, 1, 1, 5, 160, 17));
    e.Log(Asdu(20, 1, 1, 6, 160, 16));
    e.Log(Asdu(20, 2, 1, 5, 160, 16));
    e.Log(Asdu(20, 1, 1, 5, 128, 16));
    ASSERT_EQ(e.oi.sv.anz, 5);
    const uint32_t key = 1 + 256 * 16 + 65536 * 160;   // type 1, INF 16, FUN 160
    e.st.ap.ofil.fromOn = 1;   // whatever was set before is dropped
    e.st.ap.ofil.namedIndex = 3;

    EXPECT_EQ(ClickObject(e.st, e.oi, e.sel, 5, key), 36);
    const T_Filter& f = e.st.ap.ofil;
    EXPECT_EQ(+f.active, 1);
    EXPECT_EQ(+f.restricts, 1);
    EXPECT_EQ(+f.fromOn, 0);
    EXPECT_EQ(+f.namedIndex, 255);
    EXPECT_EQ(+f.rowCount, kFilterRows);
    EXPECT_EQ(e.st.set.link, 0);
    struct Case { T_Telegramm t; bool shown; const char* what; };
    T_Telegramm poll = Frame(5, 0, 1, 40, ta::kFixed);
    T_Telegramm note = Frame(0, 0, 1, ev::kText, ta::kEvent);
    const Case cases[] = {
        {Asdu(20, 1, 1, 5, 160, 16), true, "the object"},
        {Asdu(20, 1, 3, 5, 160, 16), true, "the object with another cause"},
        {Asdu(20, 1, 1, 5, 160, 17), false, "other information number"},
        {Asdu(20, 1, 1, 6, 160, 16), false, "other common address"},
        {Asdu(20, 2, 1, 5, 160, 16), false, "other type"},
        {Asdu(20, 1, 1, 5, 128, 16), false, "other function type"},
        {poll, false, "short frame (link-layer column off)"},
        {note, true, "program message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        T_Telegramm t = c.t;
        t.lga = uint16_t(StoredLength(t.lg));
        EXPECT_EQ(e.Shown(t), c.shown);
    }

    // Another object takes over the selection.
    EXPECT_EQ(ClickObject(e.st, e.oi, e.sel, 6, key), 36);
    EXPECT_EQ(f.rows[fk::kCommonAddr - fk::kRelNr].value1, 6);

    // A new object sorted in above moves the selected one down a row; the
    // selection stays with the object, and clicking it again lifts the filter.
    const int row = e.oi.Find(6, key);
    e.Log(Asdu(20, 1, 1, 0, 160, 1));
    ASSERT_EQ(e.oi.Find(6, key), row + 1);
    EXPECT_TRUE(e.sel.Is(e.oi.sv.ot[size_t(row + 1)]));
    EXPECT_FALSE(e.sel.Is(e.oi.sv.ot[size_t(row)]));
    EXPECT_EQ(ClickObject(e.st, e.oi, e.sel, 6, key), 0);
    EXPECT_FALSE(e.sel.any);
    EXPECT_EQ(+f.active, 0);
    EXPECT_EQ(+f.restricts, 0);
    EXPECT_EQ(+f.namedIndex, 255);
    EXPECT_EQ(f.rows[fk::kCommonAddr - fk::kRelNr].mode, 0);
    T_Telegramm any = Asdu(20, 2, 1, 5, 160, 16);
    any.lga = uint16_t(StoredLength(any.lg));
    EXPECT_TRUE(e.Shown(any));

    // An object no longer in the table (cleared since the grid was drawn) does nothing.
    const T_Filter before = f;
    EXPECT_EQ(ClickObject(e.st, e.oi, e.sel, 99, key), -1);
    e.oi.Clear();
    EXPECT_EQ(ClickObject(e.st, e.oi, e.sel, 5, key), -1);
    EXPECT_EQ(std::memcmp(&before, &f, sizeof f), 0);
}
