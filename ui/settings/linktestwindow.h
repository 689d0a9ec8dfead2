// TfmLinkT: the link test window, faults of one channel's link layer switched
// on for a test.
#pragma once

#include "ui/kit/dialog.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace mv::gui {

// One per program; faults switched per channel, all off when it closes.
class TfmLinkT : public Dialog {
    Q_OBJECT
public:
    TfmLinkT(AppState& st, QWidget* mainWindow, int ch);
    int channel() const { return ch_; }
    QListWidget* list() const { return chlbLt_; }
    // Every fault of the channel off.
    void AllOff();
    // Caption, hint, fault names and button from the current texts.
    void Recaption();

protected:
    void closeEvent(QCloseEvent* e) override;
    QPoint Placement(const QRect& mainFrame, int mainBarsBottom, const QSize& own) const override;

private:
    int ch_;
    QListWidget* chlbLt_;
    QLabel* hint_;
    QPushButton* exit_;
};

class MainWindow;
class AppCore;
// Opens the link test window for channel ch (0, 1), or brings the open one to the front.
TfmLinkT* LinkTestWindow(MainWindow& w, AppCore& core, int ch);

}  // namespace mv::gui
