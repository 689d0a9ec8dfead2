// TfmSeLi: the send-list editor: the head fields above a table of the 400 rows
// of one send list, with the clipboard, pick lists, load and save.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>

#include <functional>
#include <memory>

#include "foundation/sendrecords.h"
#include "ui/send/sendheadfields.h"

class QMenu;

namespace mv {
struct InfoTexts;
}

namespace mv::gui {

// The rows of a list as a table; cells are formatted when they are shown.
class SendListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    SendListModel(AppState& st, T_SendList& work, QObject* parent = nullptr);
    void SetInfo(InfoTexts* info) { info_ = info; }
    void SetReadOnly(bool ro) { readOnly_ = ro; }
    bool readOnly() const { return readOnly_; }
    // After the rows changed as a whole (paste, cut, load).
    void Refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

signals:
    // An entry that was not taken (marked until its cell's editor closes).
    void refused(const QModelIndex& index, const QString& text);

public:
    // The cell's editor closed: the mark of a refused entry goes with it.
    void ClearMark();

private:
    AppState& st_;
    T_SendList& work_;
    InfoTexts* info_ = nullptr;
    bool readOnly_ = false;
    int badRow_ = -1, badCol_ = -1;
};

// The table: Enter and Tab move from cell to cell, F12 and the right mouse
// button open the pick list of the column.
class SendListView : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;
    std::function<void(const QModelIndex&)> pick;
    std::function<void(QKeyEvent*)> clipboardKey;
    QMenu* menu = nullptr;   // the edit popup
    // Takes a cell entry that is still open.
    void FinishEdit();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers mods) override;
    bool event(QEvent* e) override;
};

class TfmSeLi : public SendEditorBase {
    Q_OBJECT
public:
    // The editor of list n (1..12); info may be null.
    // edited: the list to show instead of the stored one (see TfmSeTe).
    TfmSeLi(AppState& st, QWidget* mainWindow, int n, InfoTexts* info, const T_SendList* edited = nullptr);
    // What the controls hold now, without storing it.
    std::unique_ptr<T_SendList> Edited();
    ~TfmSeLi() override;

    int list() const { return n_; }
    const T_SendList& work() const { return *work_; }
    SendListModel* model() const { return model_; }
    SendListView* table() const { return table_; }

    // Commands (also what the popup and the buttons run).
    void CmdSend();
    bool LoadFile(const QString& path);
    bool SaveFile(const QString& path);
    void Copy();
    void Cut();
    void Paste();
    bool CanPaste() const;
    // Message 0x40A: a pass of the list started here ended.
    void PassEnded();

protected:
    bool Accept() override;
    void done(int r) override;
    void resizeEvent(QResizeEvent* e) override;
    QSize sizeHint() const override;
    bool Changed() override;
    void AskLoad() override;
    void AskSave() override;
    void FinishEdit() override;

private:
    void Build();
    void Show();
    bool Validate();
    void Store();
    void Pick(const QModelIndex& index);
    void SelectedRows(int& from, int& to) const;
    void ShowHint(const QModelIndex& index);

    int n_;
    InfoTexts* info_;
    std::unique_ptr<T_SendList> work_;
    SendHeadFields* head_ = nullptr;
    SendListModel* model_ = nullptr;
    SendListView* table_ = nullptr;
    QMenu* editMenu_ = nullptr;
    QAction* aCut_ = nullptr;
    QAction* aCopy_ = nullptr;
    QAction* aPaste_ = nullptr;
    int designWidth_ = 0;
    int openWidth_ = 0;   // the width the window opens with
    int infoWidth_ = 0;
};

}  // namespace mv::gui
