// What both send editors share: the window behaviour (Esc asks before
// changes are dropped, the Load/Save popup on Shift+F10, file dialogs, the
// place beside the main window) and the head of a send definition: name,
// trigger with its parameter, channel, count, wait time, transmission mode and
// link address (with the common address where it is kept apart), and for send
// lists the rows per pass and the DTR pulse.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "ui/kit/dialog.h"

#include "foundation/sendrecords.h"
#include "foundation/state.h"

class QComboBox;
class QFormLayout;
class QLabel;
class QMenu;

namespace mv::gui {

class EntryField;

// Several controls in one form row.
QWidget* FieldRow(QWidget* parent, std::initializer_list<QWidget*> parts);

class SendEditorBase : public Dialog {
    Q_OBJECT
public:
    SendEditorBase(AppState& st, QWidget* mainWindow, const char* name, int caption, int number, int helpContext,
                   int loadText, int saveText);
    // Called after a definition was stored or loaded: re-caption its actions.
    std::function<void(int item)> recaption;
    // The Load/Save popup (Shift+F10).
    QMenu* FilePopup();

protected:
    // Whether the controls hold anything the stored definition does not.
    virtual bool Changed() = 0;
    virtual void AskLoad() = 0;
    virtual void AskSave() = 0;
    // A cell entry still open is taken before the window decides.
    virtual void FinishEdit() {}

    QString OpenName(const QString& proposed);
    QString SaveName(const QString& proposed);
    // Lines of a file, or a message with the reason and false.
    bool ReadFile(const QString& path, std::vector<std::string>& lines);
    bool WriteFile(const QString& path, const std::vector<std::string>& lines);

    void keyPressEvent(QKeyEvent* e) override;
    bool event(QEvent* e) override;
    QPoint Placement(const QRect& mainFrame, int mainBarsBottom, const QSize& own) const override;

private:
    int load_, save_;
    QMenu* popup_ = nullptr;
};

class SendHeadFields : public QObject {
    Q_OBJECT
public:
    enum Kind { Telegram, List };
    SendHeadFields(Dialog& dlg, QFormLayout* form, Kind kind);

    // The record into the controls, and back (the fields are valid).
    void Read(const T_SendHead& h);
    void Write(T_SendHead& h) const;
    // Channel index of the sender field (-1 none).
    int Channel() const;
    bool Secondary() const;

    EntryField* name = nullptr;
    QComboBox* trigger = nullptr;
    EntryField* trigPar = nullptr;
    EntryField* sender = nullptr;
    EntryField* count = nullptr;
    EntryField* rowsPerPass = nullptr;   // lists only
    EntryField* wait = nullptr;
    QComboBox* mode = nullptr;
    EntryField* dtrHold = nullptr;       // lists only
    QComboBox* linkAdr = nullptr;
    EntryField* ca = nullptr;

signals:
    // The sender field named another channel (mode and address lists refilled).
    void channelChanged();

private:
    void OnTrigger();
    void OnSender();
    void FillModes(int selected);
    void FillAddresses(int index, int la);

    Dialog& dlg_;
    AppState& st_;
    Kind kind_;
    QFormLayout* form_;
    QLabel* trigParLabel_ = nullptr;
    QLabel* linkLabel_ = nullptr;
    int channel_ = -2;
    uint8_t keptLa_ = 1;   // the address of a definition without a channel
};

}  // namespace mv::gui
