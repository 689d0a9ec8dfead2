// TfmCapture: "Capture for Wireshark...": while the program is online, every
// frame of both channels goes live into a pcapng file or a named pipe that
// Wireshark reads (wireshark -k -i PIPE), beside the log. The capture itself is
// the core's LineCapture placed in front of the log; the window chooses the
// target, starts and stops it, and shows how far it got. It stays alive when
// closed, so that the capture goes on; going offline ends it.
#pragma once

#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>

#include "ui/kit/dialog.h"
#include "view/capture.h"

class QCheckBox;
class QLabel;
class QToolButton;

namespace mv::gui {

class AppCore;
class EntryField;
class MainWindow;

class TfmCapture : public Dialog {
    Q_OBJECT
public:
    TfmCapture(AppState& st, QWidget* mainWindow);
    ~TfmCapture() override;

    bool Capturing() const { return capture_ != nullptr || waiting_; }
    // Ends the capture (offline, the window's Stop, the program's end).
    void Stop();
    int packets() const { return capture_ ? capture_->packets() : 0; }
    QLabel* status() const { return lblState_; }

protected:
    // OK is Start or Stop; the window stays open.
    bool Accept() override;

private:
    void Start();
    void TryOpen();
    void Poll();
    void Browse();
    void ShowState();

    EntryField* edTarget_ = nullptr;
    QToolButton* btnBrowse_ = nullptr;
    QCheckBox* chkPipe_ = nullptr;
    QLabel* lblState_ = nullptr;
    QTimer timer_;
    std::string path_;
    bool pipe_ = false;
    bool waiting_ = false;
    std::FILE* out_ = nullptr;
    std::unique_ptr<LineCapture> capture_;
    std::string ended_;   // why the last capture ended, when not by Stop
};

// Shows the capture window of the main window, made on first use.
TfmCapture* CaptureWindow(MainWindow& w, AppCore& core);

}  // namespace mv::gui
