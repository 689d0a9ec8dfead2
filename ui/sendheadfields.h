// The head of a send definition as both send editors show it: name, trigger
// with its parameter, channel, count, wait time, transmission mode and link
// address (with the common address where it is kept apart), and for send
// lists the rows per pass and the DTR pulse.
#pragma once

#include <QObject>

#include "foundation/sendrecords.h"
#include "foundation/state.h"

class QComboBox;
class QFormLayout;
class QLabel;

namespace mv::gui {

class Dialog;
class EntryField;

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
