// General parameters from miAllg: OK without changes leaves the channels alone;
// offline a new measurand value is stored; online the time-out alone applies at
// once without a question while the measurand asks for going offline; a log
// size outside 1..2000 is refused; a missing data directory is offered for creation.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <cstring>
#include <filesystem>

#include "foundation/paths.h"
#include "ui/kit/dialog.h"
#include "ui/kit/entryfield.h"
#include "ui/settings/generaldialog.h"
#include "ui/uitest.h"

namespace mvtest {
namespace {

void Set(QWidget* d, const char* name, const char* text) {
    auto* f = Child<mv::gui::EntryField>(d, name);
    f->setFocus();
    f->selectAll();
    QTest::keyClicks(f, text);
}

TEST(TfmAlg, NoChangeLeavesTheChannelsAlone) {
    Program p({});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    st.com[0].se.usi = 7;   // reset would clear it
    OnModal([](QWidget* d) { QTest::mouseClick(Child<QPushButton>(d, "btnOK"), Qt::LeftButton); });
    p.Action("miAllg")->trigger();
    EXPECT_EQ(st.com[0].se.usi, 7);
    EXPECT_TRUE(p.questions.empty());
}

TEST(TfmAlg, OfflineMeasurandStoredOnlineTimeOutAtOnce) {
    Program p({});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    bool refused = false;
    OnModal([&](QWidget* d) {
        Set(d, "edMaxLog", "3000");
        QTest::mouseClick(Child<QPushButton>(d, "btnOK"), Qt::LeftButton);
        refused = d->isVisible();
        Set(d, "edMaxLog", QString::number(p.core.st.ap.maxLog).toLatin1().constData());
        Set(d, "edMea100", "4000");
        QTest::mouseClick(Child<QPushButton>(d, "btnOK"), Qt::LeftButton);
    });
    p.Action("miAllg")->trigger();
    EXPECT_TRUE(refused);
    EXPECT_EQ(st.ap.mea100, 4000);
    EXPECT_TRUE(p.questions.empty()) << "offline: no consent needed";

    p.w->SetOnline(true);
    ASSERT_EQ(st.set.online, 1);
    OnModal([&](QWidget* d) {
        Set(d, "edTimeout", "20");
        QTest::mouseClick(Child<QPushButton>(d, "btnOK"), Qt::LeftButton);
    });
    p.Action("miAllg")->trigger();
    EXPECT_EQ(st.ap.transTimeout, 20);
    EXPECT_TRUE(p.questions.empty());
    EXPECT_EQ(st.set.online, 1);

    // The measurand while online: consent asked; refused, nothing changes.
    OnModal([&](QWidget* d) {
        Set(d, "edMea100", "5000");
        QTest::mouseClick(Child<QPushButton>(d, "btnOK"), Qt::LeftButton);
    });
    p.Action("miAllg")->trigger();
    ASSERT_EQ(p.questions.size(), 1u);
    EXPECT_EQ(p.questions[0], st.av.Text(1204));
    EXPECT_EQ(st.ap.mea100, 4000);
    EXPECT_EQ(st.set.online, 1);
    // With consent: offline, stored.
    p.answers = {mv::Answer::Yes};
    OnModal([&](QWidget* d) {
        Set(d, "edMea100", "5000");
        QTest::mouseClick(Child<QPushButton>(d, "btnOK"), Qt::LeftButton);
    });
    p.Action("miAllg")->trigger();
    EXPECT_EQ(st.ap.mea100, 5000);
    EXPECT_EQ(st.set.online, 0);
}

TEST(TfmAlg, MissingDataDirectoryIsOfferedForCreation) {
    Program p({});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    const std::string fresh = p.home.dir() + "/new/data";
    const std::string oldSettings = mv::FileName(st, mv::txt::files::kSettings);
    std::filesystem::remove(oldSettings);
    bool keptOpen = false;
    size_t asked = 0;
    p.answers = {mv::Answer::No};
    OnModal([&](QWidget* d) {
        Set(d, "edDir", fresh.c_str());
        QTest::mouseClick(Child<QPushButton>(d, "btnOK"), Qt::LeftButton);
        keptOpen = d->isVisible();   // "no": the dialog stays on the field
        asked = p.questions.size();
        p.answers = {mv::Answer::Yes};
        QTest::mouseClick(Child<QPushButton>(d, "btnOK"), Qt::LeftButton);
    });
    p.Action("miAllg")->trigger();
    EXPECT_TRUE(keptOpen);
    EXPECT_EQ(asked, 1u) << "one question for one click";
    ASSERT_GE(p.questions.size(), 2u);
    EXPECT_EQ(p.questions[0], st.av.Text(552));
    EXPECT_TRUE(std::filesystem::is_directory(fresh));
    EXPECT_EQ(st.av.DataDir, fresh + "/");
    // The state moved along: the settings of the old directory were written,
    // the registry names the new one.
    EXPECT_TRUE(std::filesystem::exists(oldSettings));
    EXPECT_EQ(mv::FileName(st, mv::txt::files::kSettings).rfind(fresh + "/", 0), 0u);
}

}  // namespace
}  // namespace mvtest
