// The options dialog, the info window and the link test window.
#pragma once

#include <QPointer>

#include "ui/kit/dialog.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace mv::gui {

class TfmOpt : public Dialog {
    Q_OBJECT
public:
    TfmOpt(AppState& st, QWidget* mainWindow);
    QListWidget* list() const { return chlbOpt_; }

protected:
    bool Accept() override;

private:
    QListWidget* chlbOpt_;
};

class TfmInfo : public Dialog {
    Q_OBJECT
public:
    TfmInfo(AppState& st, QWidget* mainWindow);
    QListWidget* list() const { return lbInfo_; }
    // The version line: the four parts of the version joined by ".".
    static QString VersionText(const T_AllgVar& av);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    QListWidget* lbInfo_;
};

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
void OptionsDialog(MainWindow& w, AppCore& core);
void InfoWindow(MainWindow& w, AppCore& core);
// Opens the link test window for channel ch (0, 1), or brings the open one to the front.
TfmLinkT* LinkTestWindow(MainWindow& w, AppCore& core, int ch);

}  // namespace mv::gui
