// TfmOpt: the options, one check box each.
#pragma once

#include "ui/kit/dialog.h"

class QListWidget;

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

class MainWindow;
class AppCore;
void OptionsDialog(MainWindow& w, AppCore& core);

}  // namespace mv::gui
