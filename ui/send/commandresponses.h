// TfmRm: the command-response window: the table of what the simulated relay
// answers to general commands, edited on the live table (Cancel puts the copy
// back), with the information-number picker, the clipboard and table files.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>

#include "foundation/cmdresp_records.h"
#include "ui/kit/dialog.h"

class QComboBox;
class QPushButton;

namespace mv {
struct InfoTexts;
}

namespace mv::gui {

class AppCore;
class MainWindow;

// Rows 1..100 of the table: number, command INF, positive and negative
// acknowledgement, response INF, response value.
class RmModel : public QAbstractTableModel {
    Q_OBJECT
public:
    RmModel(T_RmTab& t, const T_AllgVar& av, QObject* parent);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // The table changed behind the model (load, cut, paste).
    void Reset();

private:
    T_RmTab& t_;
    const T_AllgVar& av_;
};

// The grid, able to finish the edit of the current cell.
class RmGrid : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;
    void FinishEditing();
};

class TfmRm : public Dialog {
    Q_OBJECT
public:
    TfmRm(AppState& st, InfoTexts* info, QWidget* mainWindow);

    RmGrid* grid() const { return grid_; }
    RmModel* model() const { return model_; }
    QComboBox* simulation() const { return cbSRm_; }

    // Edit commands on the rows of the selection (or the current row).
    void Copy();
    void Cut();
    void Paste();
    bool CanPaste() const;
    // Opens the information-number picker for the current cell of column 1 or 4.
    void Pick();
    bool LoadFrom(const std::string& path);
    bool SaveTo(const std::string& path);

    void done(int r) override;

protected:
    bool Accept() override;
    void reject() override;
    QPoint Placement(const QRect& mainFrame, int mainBarsBottom, const QSize& own) const override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void SelectedRows(int& first, int& last) const;
    void ShowColumnHint();
    void ContextMenu(const QPoint& at);
    void CmdLoad();
    void CmdSave();

    InfoTexts* info_;
    T_RmTab copy_;
    bool changedBefore_ = false;   // setelisav when the window opened
    RmModel* model_ = nullptr;
    RmGrid* grid_ = nullptr;
    QComboBox* cbSRm_ = nullptr;
    QPushButton* btnLoad_ = nullptr;
    QPushButton* btnSave_ = nullptr;
};

// miBRm opens the window; called once from the main window's constructor.
void WireCommandResponses(MainWindow& w, AppCore& core);

}  // namespace mv::gui
