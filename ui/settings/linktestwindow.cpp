#include "ui/settings/linktestwindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/helptopics.h"
#include "foundation/textnumbers.h"
#include "ui/shell/appcore.h"
#include "ui/shell/mainwindow.h"

namespace mv::gui {

namespace {
constexpr int kFaults = fault::kCount;
}  // namespace

TfmLinkT::TfmLinkT(AppState& st, QWidget* mainWindow, int ch)
    : Dialog(st, mainWindow, "TfmLinkT", 0, help::kLinkTest, NoButtons), ch_(ch) {
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::Tool, true);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    auto* box = new QVBoxLayout(body());
    hint_ = new QLabel(body());
    hint_->setObjectName(QStringLiteral("lblHint"));
    hint_->setWordWrap(true);
    box->addWidget(hint_);
    chlbLt_ = CheckList(body(), "chlbLt", TextLines(st.av, txt::linktest::kCount, txt::linktest::kFirst, kFaults));
    SetHint(chlbLt_, txt::dialog::kButtonHint);
    box->addWidget(chlbLt_);
    exit_ = new QPushButton(body());
    exit_->setObjectName(QStringLiteral("btnExit"));
    SetHint(exit_, txt::dialog::kButtonHint);
    box->addWidget(exit_, 0, Qt::AlignRight);
    Recaption();
    const bool* lt = st.ch[ch]->se.lt;
    for (int i = 0; i < chlbLt_->count(); ++i) chlbLt_->item(i)->setCheckState(lt[i] ? Qt::Checked : Qt::Unchecked);
    connect(chlbLt_, &QListWidget::itemChanged, this, [this](QListWidgetItem* it) {
        const int i = chlbLt_->row(it);
        if (i >= 0 && i < kFaults) st_.ch[ch_]->se.lt[i] = it->checkState() == Qt::Checked;
    });
    connect(exit_, &QPushButton::clicked, this, &QWidget::close);
    chlbLt_->setCurrentRow(0);
}

void TfmLinkT::Recaption() {
    setWindowTitle(T(txt::linktest::kCaption) + QLatin1Char(' ') + QString::number(ch_ + 1));
    hint_->setText(T(txt::linktest::kHint));
    const QStringList names = TextLines(st_.av, txt::linktest::kCount, txt::linktest::kFirst, kFaults);
    for (int i = 0; i < chlbLt_->count() && i < names.size(); ++i) chlbLt_->item(i)->setText(names[i]);
    chlbLt_->setAccessibleName(windowTitle());
    exit_->setText(T(txt::dialog::kClose));
}

void TfmLinkT::AllOff() {
    for (int i = 0; i < kFaults; ++i) st_.ch[ch_]->se.lt[i] = false;
}

void TfmLinkT::closeEvent(QCloseEvent* e) {
    AllOff();
    Dialog::closeEvent(e);
}

QPoint TfmLinkT::Placement(const QRect& mainFrame, int, const QSize& own) const {
    return QPoint(mainFrame.left() + mainFrame.width() - own.width() - 10, mainFrame.top() + 32);
}

TfmLinkT* LinkTestWindow(MainWindow& w, AppCore& core, int ch) {
    if (auto* open = w.findChild<TfmLinkT*>(QStringLiteral("TfmLinkT"))) {
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* t = new TfmLinkT(core.st, &w, ch);
    QObject::connect(&w, &MainWindow::LanguageChanged, t, &TfmLinkT::Recaption);
    // Rejecting (Esc) closes the window like the exit button.
    QObject::connect(t, &QDialog::finished, t, [t] {
        t->AllOff();
        t->deleteLater();
    });
    t->show();
    return t;
}

}  // namespace mv::gui
