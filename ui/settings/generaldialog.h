// TfmAlg: the general parameters, and the main window's miAllg steps after it.
#pragma once

#include <string>

#include "ui/kit/dialog.h"

class QComboBox;
class QCheckBox;

namespace mv::gui {

class TfmAlg : public Dialog {
    Q_OBJECT
public:
    // p: the working copy; dir: the data directory, edited beside it.
    TfmAlg(AppState& st, QWidget* mainWindow, T_AllgPar& p, std::string& dir);
    EntryField* dirField() const { return edDir_; }
    // The folder choice of the browse button and of Enter in the directory field.
    void Browse();
    // Leaving the directory field: a directory that does not exist is offered
    // for creation; false while it does not exist.
    bool CheckDirectory();

protected:
    bool Accept() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    T_AllgPar& p_;
    std::string& dir_;
    QComboBox *cobxLLink_, *cobxAbruf_;
    EntryField *edMea_, *edTimeout_, *edLog_, *edDir_;
    QCheckBox* chbSZt_;
    QComboBox* cobxLineHz_;   // disturbance records: line frequency
    QCheckBox* chbDstOpen_;   // disturbance records: open when a fetch completes
    bool asking_ = false;
};

class MainWindow;
class AppCore;
void GeneralParamsDialog(MainWindow& w, AppCore& core);

}  // namespace mv::gui
