// The test-plan window driven as a user drives it: the plan named, Run, the
// steps ticking green and red on the demo relay, a double-click on the red step
// showing its deciding telegram in the log display, the report saved as HTML
// and PDF, a bad plan refused with its line numbers; in German and English.
// With MORVATEN_SHOTS=<folder> the window and the main window are saved there.
#include "ui/uitest.h"

#include <QHeaderView>
#include <QTableWidget>

#include <fstream>

#include "plans/report.h"
#include "ui/testplans/testplanwindow.h"

namespace mvtest {
namespace {

using mv::gui::TfmTestPlan;

// Builds the path to a plan in the source tree's examples folder, so the test reads the shipped
// example rather than a copy in the private home.
std::string Example(const char* name) { return std::string(MORVATEN_SOURCE_DIR) + "/examples/" + name; }

// Opens the window through its menu action, as a click would. It returns null and fails the test
// when the action is missing or disabled, so callers must check the result before using it.
TfmTestPlan* OpenWindow(Program& p) {
    QAction* a = p.Action("miTestPlan");
    if (!a || !a->isEnabled()) {
        ADD_FAILURE() << "no enabled menu item miTestPlan";
        return nullptr;
    }
    a->trigger();
    // The window is found by object name among the main window's children, so it must be created
    // with that parent and that name, or the lookup gives null.
    return p.w->findChild<TfmTestPlan*>(QStringLiteral("TfmTestPlan"));
}

void Shot(QWidget* w, const std::string& name) {
    if (const char* dir = std::getenv("MORVATEN_SHOTS")) {
        const QString file = QString::fromLocal8Bit(dir) + "/" + QString::fromStdString(name) + ".png";
        // A save that fails, for instance into a folder that does not exist, fails the test and
        // prints the file path.
        EXPECT_TRUE(w->grab().save(file)) << file.toStdString();
    }
}

TEST(TestPlanWindow, RunsAPlanAndShowsWhatDecidedInEachLanguage) {
    const struct {
        const char* code;
        int language;
    } langs[] = {{"de", 0}, {"en", 1}};
    for (const auto& l : langs) {
        SCOPED_TRACE(l.code);
        Program p({});
        ASSERT_TRUE(p.w);
        mv::AppState& st = p.core.st;
        st.set.language = l.language;
        // The language is loaded and the signal sent before the window opens, so the caption and
        // outcome texts compared below come from st.av in that language.
        mv::LoadSavedLanguage(st);
        emit p.w->LanguageChanged();
        TfmTestPlan* t = OpenWindow(p);
        ASSERT_TRUE(t);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(t, 2000));
        EXPECT_EQ(t->windowTitle().toStdString(), st.av.Text(mv::txt::plan::kCaption));
        EXPECT_FALSE(t->planField()->accessibleName().isEmpty()) << "the plan field is named by its label";

        // Cleared first, because keyClicks adds to whatever the field already holds.
        t->planField()->clear();
        QTest::keyClicks(t->planField(), QString::fromStdString(Example("fails-on-purpose.toml")));
        // The channel's baud rate is noted before the run, so the check afterwards can show that
        // the plan's own line settings did not stay on the channel.
        const int baud = st.com[0].bp.baud;
        auto* run = t->findChild<QPushButton*>(QStringLiteral("btnRun"));
        auto* save = t->findChild<QPushButton*>(QStringLiteral("btnSave"));
        ASSERT_TRUE(run && save);
        QTest::mouseClick(run, Qt::LeftButton);
        // On failure the last recorded message is printed, since a refused plan reports its reason
        // there.
        ASSERT_TRUE(t->Running()) << (p.messages.empty() ? "" : p.messages.back());
        EXPECT_FALSE(save->isEnabled());
        ASSERT_TRUE(p.RunUntil(30000, [&] { return !t->Running(); }));
        EXPECT_TRUE(save->isEnabled());

        QTableWidget* steps = t->steps();
        ASSERT_EQ(steps->rowCount(), 3);
        auto cell = [&](int r, int c) { return steps->item(r, c)->text().toStdString(); };
        // Each outcome text is at kOutcome plus the enum value, so the expected label is built
        // from the same table in the current language.
        EXPECT_EQ(cell(0, 1), st.av.Text(mv::txt::plan::kOutcome + int(mv::plan::Outcome::Passed)));
        EXPECT_EQ(cell(1, 1), st.av.Text(mv::txt::plan::kOutcome + int(mv::plan::Outcome::Failed)));
        EXPECT_EQ(cell(2, 1), st.av.Text(mv::txt::plan::kOutcome + int(mv::plan::Outcome::Skipped)));
        EXPECT_EQ(cell(1, 3), "expected type=1 cot=20 inf=17 within 5 s; none came");
        EXPECT_EQ(steps->item(0, 0)->background().color(), QColor(200, 236, 200));
        EXPECT_EQ(steps->item(1, 0)->background().color(), QColor(246, 196, 196));
        EXPECT_FALSE(p.core.st.set.online) << "offline after the run, the log display keeps it";
        EXPECT_EQ(st.com[0].bp.baud, baud) << "the channel has its own settings again (the plan ran at 115200)";
        Shot(t, "testplan-" + std::string(l.code));

        // The red step's deciding telegram: the relay's refusal, COT 21.
        const QRect r = steps->visualItemRect(steps->item(1, 0));
        // The double-click goes to the viewport at the cell's centre, because an item view takes
        // its mouse events on its viewport.
        QTest::mouseDClick(steps->viewport(), Qt::LeftButton, {}, r.center());
        QCoreApplication::processEvents();
        EXPECT_TRUE(t->ShowDeciding(1));
        const std::string shown = p.Shown().toStdString();
        EXPECT_NE(shown.find("=21"), std::string::npos) << shown;
        Shot(p.w.get(), "testplan-log-" + std::string(l.code));

        // The report for people, as HTML and through the print path as PDF.
        const std::string html = p.home.dir() + "/report.html", pdf = p.home.dir() + "/report.pdf";
        ASSERT_TRUE(t->WriteReport(QString::fromStdString(html)));
        ASSERT_TRUE(t->WriteReport(QString::fromStdString(pdf)));
        std::ifstream hin(html), pin(pdf, std::ios::binary);
        const std::string htext((std::istreambuf_iterator<char>(hin)), {}), ptext((std::istreambuf_iterator<char>(pin)), {});
        EXPECT_NE(htext.find(st.av.Text(mv::txt::plan::kReportTitle)), std::string::npos);
        EXPECT_NE(htext.find("=21"), std::string::npos) << "the refusal decoded in the language of the report";
        // rfind starting at position 0 only matches at the start, so this checks that the file
        // begins with the PDF signature.
        EXPECT_EQ(ptext.rfind("%PDF", 0), 0u);
        if (const char* dir = std::getenv("MORVATEN_SHOTS")) {
            // The reports are copied out because the originals sit in the private home, which is
            // deleted when Program goes.
            std::filesystem::copy_file(pdf, std::string(dir) + "/testplan-report-" + l.code + ".pdf",
                                       std::filesystem::copy_options::overwrite_existing);
            std::filesystem::copy_file(html, std::string(dir) + "/testplan-report-" + l.code + ".html",
                                       std::filesystem::copy_options::overwrite_existing);
        }
        t->close();
    }
}

TEST(TestPlanWindow, ABadPlanIsRefusedWithItsLines) {
    Program p({});
    ASSERT_TRUE(p.w);
    TfmTestPlan* t = OpenWindow(p);
    ASSERT_TRUE(t);
    const std::string plan = p.home.dir() + "/bad.toml";
    // The temporary stream is closed and flushed at the end of this statement, before RunPlan
    // reads the file.
    std::ofstream(plan) << "[line]\naddress = 300\n[[step]]\nsend_telegram = 13\n";
    t->planField()->setText(QString::fromStdString(plan));
    // RunPlan is called directly, without Run being clicked; it refuses the plan before anything
    // goes online.
    EXPECT_FALSE(t->RunPlan());
    EXPECT_FALSE(t->Running());
    ASSERT_FALSE(p.messages.empty());
    const std::string m = p.messages.back();
    EXPECT_NE(m.find(plan + ":2: line: address 300 is not allowed"), std::string::npos) << m;
    EXPECT_NE(m.find(plan + ":4: step 1 'Step 1': send_telegram 13 is not allowed"), std::string::npos) << m;
    EXPECT_FALSE(p.core.st.set.online) << "nothing went online";
    t->close();
}

}  // namespace
}  // namespace mvtest
