// TfmFrbSel: the colour pair of each type identification or each cause of
// transmission, on a copy of one of the two tables.
#pragma once

#include "foundation/colours.h"
#include "ui/kit/dialog.h"

class QComboBox;
class QListWidget;

namespace mv::gui {

class MainWindow;

class TableColoursDialog : public Dialog {
    Q_OBJECT
public:
    TableColoursDialog(AppState& st, const T_TypUrsFarben& table, bool byType, QWidget* mainWindow);
    const T_TypUrsFarben& table() const { return t_; }

protected:
    bool Accept() override;

private:
    void Select(int v);
    void PairChanged();
    void DrawLine(int v);

    T_TypUrsFarben t_;
    bool byType_;
    QListWidget* lbTyp_ = nullptr;
    QComboBox* cbFg_ = nullptr;
    QComboBox* cbHg_ = nullptr;
    bool showing_ = false;
};

// EditTableColours: on OK a changed table goes back and the parameter file is
// marked as changed (the tables are saved with it); the view is repainted.
void EditTableColours(MainWindow& w, AppState& st, bool byType);
// Enables miFrbTyp and miFrbUrs.
void WireTableColours(MainWindow& w, AppState& st);

}  // namespace mv::gui
