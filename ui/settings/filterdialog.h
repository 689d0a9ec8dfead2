// TfmFlt: the output filter or the log filter on a working copy, with named
// filters kept as files in the data directory.
#pragma once

#include <array>

#include "foundation/records.h"
#include "ui/kit/dialog.h"

class QComboBox;
class QDateEdit;
class QListWidget;
class QTimeEdit;
class QCheckBox;

namespace mv {
struct InfoTexts;
}

namespace mv::gui {

namespace fltctx {
inline constexpr int kOutput = 6100, kLog = 6300;
}

class TfmFlt : public Dialog {
    Q_OBJECT
public:
    // f: the working copy, written on OK (and before Save). helpContext 6100
    // edits the output filter, 6300 the log filter.
    TfmFlt(AppState& st, QWidget* mainWindow, T_Filter& f, int helpContext, InfoTexts* info);

    void ShowRecord();
    // The dialog's contents into the working copy (focus, rows, limits, boxes, name).
    void TakeOver();
    // Loads a named filter by name (choosing it in the list does the same).
    bool LoadNamed(const QString& name);
    bool SaveAs(const QString& path);
    void DeleteNamed();
    void Reset();

protected:
    bool Accept() override;

private:
    struct Row {
        QComboBox* mode;
        EntryField* v1;
        QComboBox* join;
        EntryField* v2;
    };
    void Pick(int r, EntryField* field);
    void FillNames(const QString& select);
    QString Ext() const;
    void LoadFile();
    void SaveFile();

    T_Filter& f_;
    InfoTexts* info_;
    std::array<Row, 9> rows_{};
    QCheckBox *chbVon_, *chbBis_;
    QDateEdit *dtVon_, *dtBis_;
    QTimeEdit *tmVon_, *tmBis_;
    QListWidget *chlbStat_, *chlbTKen_;
    QComboBox* cbFlt_;
};

// The main window's commands: output filter (aAFilter), log filter (miLFilter).
class MainWindow;
class AppCore;
void OutputFilterDialog(MainWindow& w, AppCore& core);
void LogFilterDialog(MainWindow& w, AppCore& core);

}  // namespace mv::gui
