// TfmInfo: the info window with the program's name, version and copyright.
#pragma once

#include "ui/kit/dialog.h"

class QListWidget;

namespace mv::gui {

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

class MainWindow;
class AppCore;
void InfoWindow(MainWindow& w, AppCore& core);

}  // namespace mv::gui
