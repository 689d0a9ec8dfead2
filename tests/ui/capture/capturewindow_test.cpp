// "Capture for Wireshark...": while the demo runs online, the window writes
// every frame of both channels into a pcapng file, or into a named pipe once a
// reader opened it, until it is stopped or the reader goes away; offline it
// refuses; both languages are looked at.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <fstream>
#include <sstream>

#include "app/startup.h"
#include "common/pcapngblocks.h"
#include "foundation/le.h"
#include "ui/capture/capturewindow.h"
#include "ui/uitest.h"

namespace mvtest {
namespace {

using mv::gui::TfmCapture;

TfmCapture* Open(Program& p) {
    QAction* a = p.Action("miCapture");
    EXPECT_NE(a, nullptr);
    if (!a) return nullptr;
    EXPECT_TRUE(a->isEnabled());
    a->trigger();
    return p.w->findChild<TfmCapture*>(QStringLiteral("TfmCapture"));
}

QPushButton* StartStop(TfmCapture* d) { return d->findChild<QPushButton*>(QStringLiteral("btnOK")); }

std::string ReadAll(const std::string& f) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CaptureWindow, WritesTheLiveLineIntoAFileUntilStopped) {
    Program p({"online"});
    ASSERT_TRUE(p.w);
    TfmCapture* d = Open(p);
    ASSERT_NE(d, nullptr);
    const std::string file = MakeTempDir("capture-win") + "/line.pcapng";
    auto* target = d->findChild<QLineEdit*>(QStringLiteral("edTarget"));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->accessibleName().toStdString(), "File or named pipe:");
    target->setText(QString::fromStdString(file));
    QTest::mouseClick(StartStop(d), Qt::LeftButton);
    ASSERT_TRUE(d->Capturing()) << d->status()->text().toStdString();
    EXPECT_EQ(StartStop(d)->text().toStdString(), "S&top");
    // The primary polls the simulated relay: frames of both channels arrive.
    ASSERT_TRUE(p.RunUntil(15000, [&] { return d->packets() >= 12; }));
    EXPECT_NE(d->status()->text().toStdString().find("Capturing: "), std::string::npos);
    // Closing the window keeps the capture going.
    d->reject();
    const int before = d->packets();
    ASSERT_TRUE(p.RunUntil(5000, [&] { return d->packets() > before; }));
    d->show();
    QTest::mouseClick(StartStop(d), Qt::LeftButton);
    EXPECT_FALSE(d->Capturing());
    const auto blocks = Blocks(ReadAll(file));
    ASSERT_GE(blocks.size(), 3u + 12u);
    EXPECT_EQ(blocks[1].type, 1u);
    EXPECT_EQ(blocks[2].type, 1u);
    int perChannel[2] = {0, 0};
    for (size_t i = 3; i < blocks.size(); ++i) {
        ASSERT_EQ(blocks[i].type, 6u);
        const uint32_t iface = mv::le::u32(blocks[i].body.data());
        ASSERT_LT(iface, 2u);
        ++perChannel[iface];
    }
    EXPECT_GT(perChannel[0], 0);
    EXPECT_GT(perChannel[1], 0);
    // The log goes on as before: the capture stood only in front of it.
    EXPECT_EQ(p.core.st.log, static_cast<mv::ILogSink*>(&p.core.log));
}

TEST(CaptureWindow, NamedPipeWaitsForItsReaderAndEndsWhenItGoes) {
    Program p({"online"});
    ASSERT_TRUE(p.w);
    TfmCapture* d = Open(p);
    ASSERT_NE(d, nullptr);
    const std::string pipe = MakeTempDir("capture-pipe") + "/wireshark.pipe";
    d->findChild<QLineEdit*>(QStringLiteral("edTarget"))->setText(QString::fromStdString(pipe));
    d->findChild<QCheckBox*>(QStringLiteral("chkPipe"))->setChecked(true);
    QTest::mouseClick(StartStop(d), Qt::LeftButton);
    EXPECT_TRUE(d->Capturing());
    EXPECT_NE(d->status()->text().toStdString().find("wireshark -k -i " + pipe), std::string::npos)
        << d->status()->text().toStdString();
    p.RunUntil(600, [] { return false; });
    EXPECT_EQ(d->packets(), 0);
    // A reader comes: the header and then each frame as it happens.
    const int fd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(p.RunUntil(15000, [&] { return d->packets() >= 3; }));
    std::string got;
    char buf[4096];
    ASSERT_TRUE(p.RunUntil(3000, [&] {
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) got.append(buf, size_t(n));
        return got.size() >= 3 * 40;
    }));
    EXPECT_EQ(mv::le::u32(reinterpret_cast<const uint8_t*>(got.data())), 0x0A0D0D0Au);
    // The reader goes away: the capture ends and says so.
    ::close(fd);
    ASSERT_TRUE(p.RunUntil(15000, [&] { return !d->Capturing(); }));
    EXPECT_NE(d->status()->text().toStdString().find("has ended"), std::string::npos);
    EXPECT_EQ(p.core.st.log, static_cast<mv::ILogSink*>(&p.core.log));
}

TEST(CaptureWindow, OfflineItRefusesAndGoingOfflineEndsIt) {
    Program p({"offline"});
    ASSERT_TRUE(p.w);
    TfmCapture* d = Open(p);
    ASSERT_NE(d, nullptr);
    d->findChild<QLineEdit*>(QStringLiteral("edTarget"))
        ->setText(QString::fromStdString(MakeTempDir("capture-off") + "/x.pcapng"));
    QTest::mouseClick(StartStop(d), Qt::LeftButton);
    EXPECT_FALSE(d->Capturing());
    ASSERT_FALSE(p.messages.empty());
    EXPECT_EQ(p.messages.back(), p.core.st.av.Text(1549));
    p.w->SetOnline(true);
    ASSERT_TRUE(p.RunUntil(5000, [&] { return p.core.st.set.online != 0; }));
    QTest::mouseClick(StartStop(d), Qt::LeftButton);
    EXPECT_TRUE(d->Capturing());
    p.w->SetOnline(false);
    ASSERT_TRUE(p.RunUntil(3000, [&] { return !d->Capturing(); }));
    EXPECT_EQ(p.core.st.log, static_cast<mv::ILogSink*>(&p.core.log));
}

TEST(CaptureWindow, LooksRightInBothLanguages) {
    for (int language : {0, 1}) {
        Program p({"online"});
        ASSERT_TRUE(p.w);
        mv::AppState& st = p.core.st;
        st.set.language = language;
        mv::LoadSavedLanguage(st);
        TfmCapture* d = Open(p);
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d, 2000));
        QTest::mouseClick(StartStop(d), Qt::LeftButton);
        p.RunUntil(1500, [] { return false; });
        // Every text is shown whole.
        for (QLabel* l : d->findChildren<QLabel*>()) {
            if (!l->isVisible() || l->wordWrap()) continue;
            EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(mv::gui::PlainCaption(l->text())))
                << l->text().toStdString();
        }
        auto* pipe = d->findChild<QCheckBox*>(QStringLiteral("chkPipe"));
        EXPECT_GE(pipe->width(), pipe->sizeHint().width());
        if (const char* dir = std::getenv("MORVATEN_SHOTS"))
            d->grab().save(QString::fromLocal8Bit(dir) + (language == 0 ? "/capture-de.png" : "/capture-en.png"));
        d->Stop();
    }
}

}  // namespace
}  // namespace mvtest
