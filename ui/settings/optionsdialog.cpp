#include "ui/settings/optionsdialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/settings.h"
#include "foundation/version.h"
#include "ui/shell/appcore.h"
#include "ui/shell/mainwindow.h"

namespace mv::gui {

namespace {
namespace ot {
inline constexpr int kOptCaption = 1231, kOptCount = 1232, kOptFirst = 1233;
inline constexpr int kInfoCaption = 1323, kInfoTitle = 1324, kVersion = 1325, kCopyright = 1326, kLangNote = 1;
inline constexpr int kLtCaption = 1295, kLtHint = 1294, kLtCount = 1296, kLtFirst = 1297, kLtExit = 1310;
}  // namespace ot
constexpr int kHelpOptions = 5700;
constexpr int kFaults = 12;


QStringList Lines(const T_AllgVar& av, int countText, int first, int most) {
    const int n = std::clamp(Txt(av, countText).toInt(), 0, most);
    QStringList out;
    for (int k = 0; k < n; ++k) out << Txt(av, first + k);
    return out;
}
}  // namespace

// ---------------------------------------------------------------- options

TfmOpt::TfmOpt(AppState& st, QWidget* mainWindow) : Dialog(st, mainWindow, "TfmOpt", ot::kOptCaption, kHelpOptions) {
    auto* box = new QVBoxLayout(body());
    chlbOpt_ = CheckList(body(), "chlbOpt", Lines(st.av, ot::kOptCount, ot::kOptFirst, kOptions));
    chlbOpt_->setAccessibleName(T(ot::kOptCaption));
    SetHint(chlbOpt_, dlgt::kButtonHint);
    box->addWidget(chlbOpt_);
    for (int k = 0; k < chlbOpt_->count(); ++k)
        chlbOpt_->item(k)->setCheckState(st.set.opt[k] ? Qt::Checked : Qt::Unchecked);
    chlbOpt_->setCurrentRow(0);
}

bool TfmOpt::Accept() {
    for (int k = 0; k < chlbOpt_->count(); ++k) st_.set.opt[k] = chlbOpt_->item(k)->checkState() == Qt::Checked;
    return true;
}

void OptionsDialog(MainWindow& w, AppCore& core) {
    TfmOpt d(core.st, &w);
    if (d.exec() == QDialog::Accepted) w.SetShortcuts();
    w.PostViewCommand(0);
}

// ---------------------------------------------------------------- info

TfmInfo::TfmInfo(AppState& st, QWidget* mainWindow) : Dialog(st, mainWindow, "TfmInfo", ot::kInfoCaption, 0, OkOnly) {
    auto* box = new QVBoxLayout(body());
    lbInfo_ = new QListWidget(body());
    lbInfo_->setObjectName(QStringLiteral("lbInfo"));
    lbInfo_->setAccessibleName(T(ot::kInfoCaption));
    lbInfo_->setFocusPolicy(Qt::NoFocus);
    lbInfo_->setSelectionMode(QAbstractItemView::NoSelection);
    lbInfo_->addItems({QString(), T(ot::kInfoTitle), QString(), QString(), VersionText(st.av), QString(),
                       T(ot::kCopyright)});
    for (int i = 0; i < lbInfo_->count(); ++i) lbInfo_->item(i)->setTextAlignment(Qt::AlignCenter);
    lbInfo_->setMinimumWidth(lbInfo_->sizeHintForColumn(0) + 40);
    lbInfo_->setMinimumHeight(lbInfo_->sizeHintForRow(1) * lbInfo_->count() + 8);
    box->addWidget(lbInfo_);
}

QString TfmInfo::VersionText(const T_AllgVar& av) {
    const QString product = QString::fromLatin1(ProgramVersion());
    QStringList parts = product.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    QString v;
    if (parts.isEmpty()) {
        v = QStringLiteral("?.?.?.?");
    } else {
        while (parts.size() < 4) parts << QStringLiteral("0");
        v = parts.mid(0, 4).join(QLatin1Char('.')) + QStringLiteral("   ") + product;
    }
    return QString::fromStdString(av.Text(ot::kVersion)).trimmed() + QLatin1Char(' ') + v +
           QString::fromStdString(av.Text(ot::kLangNote));
}

void TfmInfo::keyPressEvent(QKeyEvent* e) {
    // Any key closes it.
    if (e->key() != Qt::Key_Shift && e->key() != Qt::Key_Control && e->key() != Qt::Key_Alt) {
        accept();
        return;
    }
    Dialog::keyPressEvent(e);
}

void InfoWindow(MainWindow& w, AppCore& core) {
    TfmInfo d(core.st, &w);
    d.exec();
    w.PostViewCommand(0);
}

// ---------------------------------------------------------------- link test

TfmLinkT::TfmLinkT(AppState& st, QWidget* mainWindow, int ch)
    : Dialog(st, mainWindow, "TfmLinkT", 0, 0, NoButtons), ch_(ch) {
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::Tool, true);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    auto* box = new QVBoxLayout(body());
    hint_ = new QLabel(body());
    hint_->setObjectName(QStringLiteral("lblHint"));
    hint_->setWordWrap(true);
    box->addWidget(hint_);
    chlbLt_ = CheckList(body(), "chlbLt", Lines(st.av, ot::kLtCount, ot::kLtFirst, kFaults));
    SetHint(chlbLt_, dlgt::kButtonHint);
    box->addWidget(chlbLt_);
    exit_ = new QPushButton(body());
    exit_->setObjectName(QStringLiteral("btnExit"));
    SetHint(exit_, dlgt::kButtonHint);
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
    setWindowTitle(T(ot::kLtCaption) + QLatin1Char(' ') + QString::number(ch_ + 1));
    hint_->setText(T(ot::kLtHint));
    const QStringList names = Lines(st_.av, ot::kLtCount, ot::kLtFirst, kFaults);
    for (int i = 0; i < chlbLt_->count() && i < names.size(); ++i) chlbLt_->item(i)->setText(names[i]);
    chlbLt_->setAccessibleName(windowTitle());
    exit_->setText(T(ot::kLtExit));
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
