// TfmObj: the object image window: the table of all information objects seen, one grid
// row per object, redrawn on the main tick when the table changed; copy, clear,
// automatic column widths, and a row click that shows only that object.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "log/objselect.h"
#include "objects/objimage.h"

class QCheckBox;
class QPushButton;
class QTableView;

namespace mv::gui {

class AppCore;
class MainWindow;

// The grid's rows, formatted from the core's table only when the view asks for
// them, and kept until the next redraw.
class ObjModel : public QAbstractTableModel {
    Q_OBJECT
public:
    ObjModel(const ObjImage& oi, const ObjSelection& sel, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    // Takes the table as it is now (rows, texts, headings).
    void Reload();
    // The selection mark moved.
    void SelectionChanged();
    QString Cell(int column, int row) const;
    // The key of the object shown in a row (as it was formatted); false beyond the table.
    bool Key(int row, uint32_t& cax, uint32_t& oax) const;

private:
    struct Row {
        QStringList cells;
        uint32_t cax = 0, oax = 0;
        bool valid = false;
    };
    const Row& RowAt(int row) const;

    const ObjImage& oi_;
    const ObjSelection& sel_;
    int rows_ = 0;
    int cols_ = 0;
    mutable QHash<int, Row> cache_;
};

class TfmObj : public QWidget {
    Q_OBJECT
public:
    TfmObj(AppCore& core, MainWindow& main);

    // Caption, rows, automatic widths; the table counts as seen.
    void Refresh();
    // On every main tick: pending widths, and the redraw every 32nd tick.
    void Tick();
    // Closing at program end keeps the flag, so the window opens at the next start.
    void CloseKeepingFlag();
    // Buttons and hints from the current texts.
    void Recaption();

    QTableView* grid() const { return grid_; }
    const ObjWidths& widths() const { return widths_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void FitWidths();
    void ApplyWidths();
    void RowClicked(const QModelIndex& index);
    void Copy();
    void ClearTable();

    AppCore& core_;
    AppState& st_;
    ObjImage& oi_;
    QPointer<MainWindow> main_;
    ObjSelection sel_;
    ObjModel* model_ = nullptr;
    QTableView* grid_ = nullptr;
    QCheckBox* chkAuto_ = nullptr;
    QPushButton* btnCopy_ = nullptr;
    QPushButton* btnClear_ = nullptr;
    QPushButton* btnExit_ = nullptr;
    QPushButton* btnHelp_ = nullptr;
    ObjWidths widths_ = kObjDefaultWidths;
    bool widthsMarked_ = false;
    bool fitOnce_ = false;
    bool keepFlag_ = false;
};

// aStObj, the object image hook of the main tick, and the window at start-up
// and at program end; called once from the main window's constructor.
void WireObjectImage(MainWindow& w, AppCore& core);
// Shows the window when the object image is switched on (after a log load).
void ShowObjectImage(MainWindow& w);
// The open window, or null.
TfmObj* ObjectImageWindow(MainWindow& w);

}  // namespace mv::gui
