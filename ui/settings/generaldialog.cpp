#include "ui/settings/generaldialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFormLayout>
#include <QLabel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTimer>
#include <QToolButton>

#include <cstring>
#include <filesystem>

#include "app/generalparams.h"
#include "foundation/textnumbers.h"
#include "records/comtrade.h"
#include "records/recordtexts.h"
#include "app/startup.h"
#include "ui/shell/appcore.h"
#include "ui/kit/entryfield.h"
#include "ui/shell/mainwindow.h"

namespace mv::gui {

namespace {
namespace at = txt::generaldlg;
constexpr int kHelpGeneral = 5500;
}  // namespace

TfmAlg::TfmAlg(AppState& st, QWidget* mainWindow, T_AllgPar& p, std::string& dir)
    : Dialog(st, mainWindow, "TfmAlg", at::kCaption, kHelpGeneral), p_(p), dir_(dir) {
    auto* form = new QFormLayout(body());
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    cobxLLink_ = AddChoice(form, "cobxLLink", at::kAdrMode);
    edMea_ = AddNumber(form, "edMea100", at::kMea, 6, 100, 32767);
    edTimeout_ = AddNumber(form, "edTimeout", at::kTimeout, 6, 1, 999999);
    cobxAbruf_ = AddChoice(form, "cobxAbruf", at::kCall);
    // What the fetched records need: their line frequency, and whether their window opens.
    cobxLineHz_ = new QComboBox(body());
    cobxLineHz_->setObjectName(QStringLiteral("cobxLineHz"));
    cobxLineHz_->addItems(CommaList(av(), txt::rec::kLineHzChoices));
    SetHint(cobxLineHz_, txt::rec::kLineHz);
    form->addRow(Label(txt::rec::kLineHz, cobxLineHz_), cobxLineHz_);
    chbDstOpen_ = Check("chbDstOpen", txt::rec::kOpenOnFetch);
    form->addRow(chbDstOpen_);
    edLog_ = AddNumber(form, "edMaxLog", at::kLog, 11, 1, 2000);
    // The directory field with its browse button in one row.
    edDir_ = new EntryField(body());
    edDir_->setObjectName(QStringLiteral("edDir"));
    edDir_->SetTextMask(150);
    edDir_->setMinimumWidth(320);
    SetHint(edDir_, at::kDir + 1);
    auto* browse = new QToolButton(body());
    browse->setObjectName(QStringLiteral("btnDir"));
    browse->setText(QStringLiteral("..."));
    browse->setAccessibleName(PlainCaption(T(at::kChooseDir)));
    SetHint(browse, txt::dialog::kButtonHint);
    auto* row = new QHBoxLayout;
    row->addWidget(edDir_, 1);
    row->addWidget(browse);
    form->addRow(Label(at::kDir, edDir_), row);
    chbSZt_ = Check("chbSZt", at::kSZt);
    form->addRow(chbSZt_);
    connect(browse, &QToolButton::clicked, this, &TfmAlg::Browse);
    edDir_->installEventFilter(this);

    cobxLLink_->setCurrentIndex(p.adrMode >= 0 && p.adrMode < cobxLLink_->count() ? p.adrMode : 0);
    cobxAbruf_->setCurrentIndex(p.callMode >= 0 && p.callMode < cobxAbruf_->count() ? p.callMode : 0);
    edMea_->SetNumber(p.mea100);
    edTimeout_->SetNumber(p.transTimeout);
    edLog_->SetNumber(p.maxLog);
    edDir_->setText(QString::fromStdString(dir));
    chbSZt_->setChecked(p.szt != 0);
    const RecordOptions ro = GetRecordOptions(p);
    cobxLineHz_->setCurrentIndex(ro.lineHz == 60 ? 1 : 0);
    chbDstOpen_->setChecked(ro.openOnFetch);
    RestoreFocus(p.ilo);
}

void TfmAlg::Browse() {
    const QString d = QFileDialog::getExistingDirectory(this, T(at::kChooseDir), edDir_->text());
    if (!d.isEmpty()) edDir_->setText(QDir::cleanPath(d) + QLatin1Char('/'));
}

bool TfmAlg::CheckDirectory() {
    const QString d = edDir_->text().trimmed();
    if (d.isEmpty() || QDir(d).exists()) return !d.isEmpty();
    if (asking_) return false;
    asking_ = true;
    const bool yes = st_.host.Ask(st_.Text(at::kCreateDir), false) == Answer::Yes;
    asking_ = false;
    int err = 0;
    // One that cannot be written is refused with its message when the parameters are applied.
    if (yes) {
        const DirState ds = PrepareDataDirectory(d.toStdString(), err);
        if (ds == DirState::Ready || ds == DirState::NotWritable) return true;
    }
    QTimer::singleShot(0, edDir_, [this] { edDir_->setFocus(); });
    return false;
}

bool TfmAlg::eventFilter(QObject* o, QEvent* e) {
    if (o == edDir_) {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                Browse();
                return true;
            }
        } else if (e->type() == QEvent::FocusOut) {
            // Leaving for another control of this window (not for a box or OK).
            // OK checks it itself and cancel must not ask: only moving on to
            // another control of this window asks here.
            auto* f = static_cast<QFocusEvent*>(e);
            const bool toButton = qobject_cast<QPushButton*>(QApplication::focusWidget()) != nullptr;
            if (!toButton && (f->reason() == Qt::TabFocusReason || f->reason() == Qt::BacktabFocusReason ||
                              f->reason() == Qt::MouseFocusReason))
                CheckDirectory();
        }
    }
    return Dialog::eventFilter(o, e);
}

bool TfmAlg::Accept() {
    if (!CheckDirectory()) {
        edDir_->setFocus();
        return false;
    }
    p_.adrMode = cobxLLink_->currentIndex();
    p_.callMode = cobxAbruf_->currentIndex();
    p_.mea100 = int32_t(edMea_->Number());
    p_.transTimeout = int32_t(edTimeout_->Number());
    p_.maxLog = int32_t(edLog_->Number());
    p_.szt = chbSZt_->isChecked() ? 1 : 0;
    SetRecordOptions(p_, {uint8_t(cobxLineHz_->currentIndex() == 1 ? 60 : 50), chbDstOpen_->isChecked()});
    p_.ilo = FocusIndex();
    std::string d = edDir_->text().trimmed().toStdString();
    if (!d.empty() && d.back() != '/') d += '/';
    dir_ = d;
    return true;
}

void GeneralParamsDialog(MainWindow& w, AppCore& core) {
    AppState& st = core.st;
    T_AllgPar copy = st.ap;
    std::string dir = st.av.DataDir;
    TfmAlg d(st, &w, copy, dir);
    if (d.exec() != QDialog::Accepted) {
        w.PostViewCommand(0);
        return;
    }
    GeneralParamsSteps steps;
    steps.goOffline = [&w] { w.SetOnline(false); };
    steps.online = w.tick().Online();
    ApplyGeneralParams(st, copy, dir, steps);
    w.RefreshStatus();
    w.PostViewCommand(0);
}

}  // namespace mv::gui
