// The type picker in its six modes: what it lists and selects for a key, the
// value it hands back on Enter and double-click, nothing on Esc, and where it
// opens.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QMainWindow>
#include <QTest>

#include "common/hex.h"
#include "common/testhost.h"
#include "foundation/clock.h"
#include "foundation/state.h"
#include "interpret/infotexts.h"
#include "interpret/values.h"
#include "ui/send/typepicker.h"
#include "ui/uitest.h"

namespace mvtest {
namespace {

struct PickWorld {
    bool app = (App(), true);   // before any widget
    RecordingHost host;
    mv::VirtualClock clock;
    mv::TimeBase tb{clock, &host};
    mv::AppState st{host, tb};
    mv::InfoTexts info;
    QMainWindow main;
    PickWorld() {
        EXPECT_TRUE(mv::LoadTextsFrom(st.av, RuntimeDir() + "KaluText.usa", host));
        EXPECT_EQ(mv::ParseInfoTexts(info, "1;160;16;0;Trip\n1;160;2;0;Alarm\n2;160;1;0;Other\n160=Distance;\n",
                                     "f", st.av, nullptr), 0);
        main.setGeometry(400, 100, 800, 560);
        main.show();
    }
    // Opens the picker, lets `act` work in it, returns the result and value.
    std::pair<int, int> Pick(int mode, uint32_t key, int hidden, const std::function<void(mv::gui::TfmTyp*)>& act) {
        int value = -1;
        OnModal([&](QWidget* w) {
            auto* t = qobject_cast<mv::gui::TfmTyp*>(w);
            ASSERT_NE(t, nullptr);
            act(t);
        });
        const int r = mv::gui::PickFromList(st.av, &info, &main, 500, 150, mode, key, value, hidden);
        return {r, value};
    }
};

QStringList Items(const QListWidget* l) {
    QStringList out;
    for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
    return out;
}

TEST(TfmTyp, EachModeListsAndSelectsWhatTheKeySays) {
    PickWorld w;
    struct Case {
        const char* what;
        int mode;
        uint32_t key;
        int hidden;
        int value;   // value taken with Enter on the preselected item
    } cases[] = {
        {"types, send editors", 1, 9, 7, 9},
        {"types, filter", 1, 31, 2, 31},
        {"causes of type 1", 2, 1 | (9u << 8), 0, 9},
        {"function types", 3, 160u << 16, 0, 160},
        {"information numbers", 4, 1 | (160u << 16) | (16u << 24), 0, 16},
        {"none matching", 4, 1 | (99u << 16), 0, 0},
        {"types of order", 5, 0, 0, 1},
        {"all texts", 6, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const mv::PickList want = mv::PickItems(w.st.av, &w.info, c.mode, c.key, c.hidden);
        QStringList items;
        int row = -2;
        QString caption;
        QRect at;
        bool fits = false;
        auto [r, v] = w.Pick(c.mode, c.key, c.hidden, [&](mv::gui::TfmTyp* t) {
            items = Items(t->list());
            row = t->list()->selectedItems().isEmpty() ? -1 : t->list()->currentRow();
            caption = t->windowTitle();
            at = QRect(t->pos(), t->size());
            fits = t->list()->sizeHintForColumn(0) <= t->list()->viewport()->width();
            QTest::keyClick(t->list(), Qt::Key_Return);
        });
        ASSERT_EQ(items.size(), int(want.items.size()));
        for (int i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].toStdString(), want.items[size_t(i)]);
        EXPECT_EQ(row, want.selected);
        EXPECT_EQ(caption, QString::fromStdString(want.caption).trimmed());
        EXPECT_EQ(r, mv::gui::pick::kOk);
        EXPECT_EQ(v, c.value);
        // At least 350 pixels, wider where the longest item needs it.
        EXPECT_GE(at.width(), 350);
        EXPECT_TRUE(fits) << "the longest item is cut";
        EXPECT_EQ(at.height(), w.main.height());
        EXPECT_EQ(at.left(), 150);
    }
    // Mode 1: hidden 7 ends at 26, hidden 2 at 31; the types between are all there.
    EXPECT_EQ(mv::PickValue(mv::PickItems(w.st.av, nullptr, 1, 0, 7).items.back()), 26);
    EXPECT_EQ(mv::PickValue(mv::PickItems(w.st.av, nullptr, 1, 0, 2).items.back()), 31);
}

TEST(TfmTyp, DoubleClickTakesTheItemEscTakesNothing) {
    PickWorld w;
    auto [r, v] = w.Pick(1, 1, 2, [](mv::gui::TfmTyp* t) {
        QListWidget* l = t->list();
        const int row = 4;   // the fifth known type
        const QRect rect = l->visualItemRect(l->item(row));
        // A real double click: a click, then the second press as a double click.
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, rect.center());
    });
    EXPECT_EQ(r, mv::gui::pick::kOk);
    EXPECT_EQ(v, mv::entry::TypeAt(w.st.av, 5));

    auto [r2, v2] = w.Pick(1, 1, 2, [](mv::gui::TfmTyp* t) { QTest::keyClick(t->list(), Qt::Key_Escape); });
    EXPECT_EQ(r2, mv::gui::pick::kCancel);
    EXPECT_EQ(v2, -1) << "the value stays untouched";

    // OK without a selected item gives 0.
    auto [r3, v3] = w.Pick(6, 0, 0, [](mv::gui::TfmTyp* t) { QTest::keyClick(t->list(), Qt::Key_Return); });
    EXPECT_EQ(r3, mv::gui::pick::kOk);
    EXPECT_EQ(v3, 0);
}

}  // namespace
}  // namespace mvtest
