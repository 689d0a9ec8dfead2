// TfmDst, the disturbance records window: the records of the data directory,
// newest first; the selected one plotted (a strip per analog channel, the tags
// below, a cursor with every channel's value and RMS); export as COMTRADE, PNG
// or PDF, delete, and replay to the control system. The record and its rules
// live in records/; this window shows them and routes the commands.
#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

#include "records/comtrade.h"
#include "records/record.h"
#include "records/recordlist.h"
#include "ui/kit/dialog.h"

class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QComboBox;
class QTableView;
class QTableWidget;

namespace mv::gui {

class AppCore;
class EntryField;
class MainWindow;
class RecordPlot;

class RecordListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    RecordListModel(const T_AllgVar& av, QObject* parent) : QAbstractTableModel(parent), av_(av) {}
    void Set(std::vector<RecordEntry> rows);
    const std::vector<RecordEntry>& rows() const { return rows_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    void Retext();

private:
    const T_AllgVar& av_;
    std::vector<RecordEntry> rows_;
};

// The choices of a COMTRADE export: revision, file format, values, directory.
class ComtradeDialog : public Dialog {
    Q_OBJECT
public:
    ComtradeDialog(AppState& st, QWidget* owner, const ComtradeOptions& o, const QString& dir);
    ComtradeOptions options() const { return o_; }
    QString directory() const { return dir_; }

protected:
    bool Accept() override;

private:
    QComboBox* cobxRev_ = nullptr;
    QComboBox* cobxFormat_ = nullptr;
    QComboBox* cobxValues_ = nullptr;
    EntryField* edDir_ = nullptr;
    ComtradeOptions o_;
    QString dir_;
};

class TfmDst : public QWidget {
    Q_OBJECT
public:
    TfmDst(AppCore& core, MainWindow* main);

    // The list from the data directory again; `select` picks that fault's record
    // (otherwise the one selected stays, or the newest).
    void Reload(int select = -1);
    void Recaption();
    // Selects row `row` of the list and plots its record.
    void SelectRow(int row);

    // Commands (the buttons ask for names first, then call these).
    bool ExportComtrade(const ComtradeOptions& o, const QString& dir);
    bool ExportPicture(const QString& file, bool pdf);
    void DeleteSelected();
    void ReplaySelected();
    void SetPrimary(bool primary);

    const DisturbanceRecord* record() const { return rec_.get(); }
    const RecordEntry* entry() const;
    QTableView* list() const { return tbList_; }
    RecordPlot* plot() const { return plot_; }
    QTableWidget* values() const { return tbValues_; }
    QListWidget* problems() const { return lbProblems_; }
    QLabel* cursorLabel() const { return lblCursor_; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void Selected();
    void ShowCursor(int sample);
    void FitValues();
    void ChooseComtrade();
    void ChoosePicture(bool pdf);
    void Tell(MsgKind kind, const QString& text);
    QString T(int n) const;
    void Title(QPainter& p, const QRect& area) const;

    AppCore& core_;
    AppState& st_;
    QPointer<MainWindow> main_;
    RecordListModel* model_ = nullptr;
    QTableView* tbList_ = nullptr;
    RecordPlot* plot_ = nullptr;
    QTableWidget* tbValues_ = nullptr;
    QListWidget* lbProblems_ = nullptr;
    QLabel* lblProblems_ = nullptr;
    QLabel* lblCursor_ = nullptr;
    QRadioButton* rbPrimary_ = nullptr;
    QRadioButton* rbSecondary_ = nullptr;
    QPushButton* btnComtrade_ = nullptr;
    QPushButton* btnPng_ = nullptr;
    QPushButton* btnPdf_ = nullptr;
    QPushButton* btnDelete_ = nullptr;
    QPushButton* btnReplay_ = nullptr;
    QPushButton* btnClose_ = nullptr;
    QPushButton* btnHelp_ = nullptr;
    std::unique_ptr<DisturbanceRecord> rec_;
    std::string recPath_;
    int64_t recModified_ = 0;
    ComtradeOptions last_;
    QString lastDir_;
};

// The menu item beside the object image, the hook of a completed fetch (the
// list follows, and the window opens when the general parameters say so), the
// language change and the program end; called once from the main window.
void WireRecords(MainWindow& w, AppCore& core);
// The open records window, or null.
TfmDst* RecordsWindow(MainWindow& w);
// Opens (or raises) the window; select as in Reload.
TfmDst* ShowRecords(MainWindow& w, int select = -1);

}  // namespace mv::gui
