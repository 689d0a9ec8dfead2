#include "ui/capture/capturewindow.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "foundation/helptopics.h"
#include "foundation/platformdirs.h"
#include "foundation/textnumbers.h"
#include "ui/kit/entryfield.h"
#include "ui/shell/appcore.h"
#include "ui/shell/mainwindow.h"

namespace mv::gui {

namespace {
// Program texts of the window.
constexpr int kPollMs = 250;
}  // namespace

TfmCapture::TfmCapture(AppState& st, QWidget* mainWindow)
    : Dialog(st, mainWindow, "TfmCapture", txt::capture::kCaption, help::kLiveCapture) {
    setWindowTitle(PlainCaption(T(txt::capture::kCaption)));
    setModal(false);
    auto* form = new QFormLayout(body());
    edTarget_ = new EntryField(body());
    edTarget_->setObjectName(QStringLiteral("edTarget"));
    edTarget_->SetTextMask(4096);
    edTarget_->setMinimumWidth(edTarget_->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 48);
    SetHint(edTarget_, txt::capture::kTarget + 1);
    edTarget_->setText(QString::fromStdString(st.av.DataDir + "capture.pcapng"));
    btnBrowse_ = new QToolButton(body());
    btnBrowse_->setObjectName(QStringLiteral("btnBrowse"));
    btnBrowse_->setText(QStringLiteral("..."));
    btnBrowse_->setAccessibleName(PlainCaption(T(txt::capture::kTarget)));
    SetHint(btnBrowse_, txt::capture::kTarget + 1);
    connect(btnBrowse_, &QToolButton::clicked, this, [this] { Browse(); });
    auto* row = new QHBoxLayout;
    row->addWidget(edTarget_, 1);
    row->addWidget(btnBrowse_);
    form->addRow(Label(txt::capture::kTarget, edTarget_), row);
    chkPipe_ = Check("chkPipe", txt::capture::kPipe);
    SetHint(chkPipe_, txt::capture::kPipe + 1);
    form->addRow(QString(), chkPipe_);
    lblState_ = new QLabel(body());
    lblState_->setObjectName(QStringLiteral("lblState"));
    lblState_->setWordWrap(true);
    lblState_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(lblState_);
    if (auto* cancel = findChild<QPushButton*>(QStringLiteral("btnCancel"))) cancel->setText(T(txt::dialog::kClose));
    timer_.setInterval(kPollMs);
    connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    ShowState();
}

TfmCapture::~TfmCapture() { Stop(); }

bool TfmCapture::Accept() {
    if (Capturing()) Stop();
    else Start();
    return false;   // the window stays: it shows the capture
}

void TfmCapture::Start() {
    ended_.clear();
    if (!st_.set.online) {
        st_.Show(MsgKind::Warning, txt::capture::kOnlineOnly);
        return;
    }
    path_ = edTarget_->text().trimmed().toStdString();
    pipe_ = chkPipe_->isChecked();
    if (path_.empty()) return;
    waiting_ = true;
    TryOpen();
    if (Capturing()) timer_.start();
    ShowState();
}

void TfmCapture::TryOpen() {
    std::string err;
    switch (OpenCaptureTarget(path_, pipe_, out_, err)) {
    case TargetState::WaitingForReader: return;
    case TargetState::Failed:
        waiting_ = false;
        st_.Show(MsgKind::Error, txt::capture::kEnded, {path_}, "\n" + err);
        return;
    case TargetState::Open: break;
    }
    waiting_ = false;
    capture_ = std::make_unique<LineCapture>(st_, out_, CaptureOptions{}, st_.log);
    st_.log = capture_.get();
}

void TfmCapture::Stop() {
    timer_.stop();
    waiting_ = false;
    if (capture_) {
        // Only this window puts a capture in front of the log.
        if (st_.log == capture_.get()) st_.log = capture_->inner();
        capture_.reset();
    }
    if (out_) std::fclose(out_);
    out_ = nullptr;
    ShowState();
}

void TfmCapture::Poll() {
    if (waiting_) {
        if (!st_.set.online) Stop();
        else TryOpen();
    } else if (capture_ && (capture_->failed() || !st_.set.online)) {
        if (capture_->failed()) ended_ = path_;
        Stop();
        return;
    }
    ShowState();
}

void TfmCapture::Browse() {
    const QString name = QFileDialog::getSaveFileName(this, PlainCaption(T(txt::capture::kCaption)), edTarget_->text(),
                                                      FileFilter(st_.av, txt::print::kCaptureFilter), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    if (!name.isEmpty()) edTarget_->setText(name);
}

void TfmCapture::ShowState() {
    const bool running = Capturing();
    if (auto* ok = findChild<QPushButton*>(QStringLiteral("btnOK"))) ok->setText(T(running ? txt::capture::kStop : txt::capture::kStart));
    edTarget_->setEnabled(!running);
    btnBrowse_->setEnabled(!running);
    chkPipe_->setEnabled(!running);
    QString s;
    if (waiting_) s = QString::fromStdString(st_.av.Fmt(txt::capture::kWaiting, {path_, path_}));
    else if (capture_) s = QString::fromStdString(st_.av.Fmt(txt::capture::kRunning, {capture_->packets(), path_}));
    else if (!ended_.empty()) s = QString::fromStdString(st_.av.Fmt(txt::capture::kEnded, {ended_}));
    else s = T(txt::capture::kIdle);
    lblState_->setText(s);
}

TfmCapture* CaptureWindow(MainWindow& w, AppCore& core) {
    auto* d = w.findChild<TfmCapture*>(QStringLiteral("TfmCapture"), Qt::FindDirectChildrenOnly);
    if (!d) d = new TfmCapture(core.st, &w);
    d->show();
    d->raise();
    d->activateWindow();
    return d;
}

}  // namespace mv::gui
