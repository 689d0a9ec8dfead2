// TfmSeTe: the send-telegram editor: the head of one send telegram, its type,
// cause, FUN and INF, and the element rows of the type.
#pragma once

#include <QList>

#include <functional>
#include <memory>
#include <vector>

#include "foundation/sendrecords.h"
#include "send/sendedit.h"
#include "ui/send/sendheadfields.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFormLayout;
class QMenu;
class QPlainTextEdit;
class QTimeEdit;

namespace mv {
struct InfoTexts;
}

namespace mv::gui {

class TfmSeTe : public SendEditorBase {
    Q_OBJECT
public:
    // edited: the record to show instead of the stored one (the editor made
    // anew in another language keeps what was typed).
    TfmSeTe(AppState& st, QWidget* mainWindow, int n, InfoTexts* info, const T_SendTelegram* edited = nullptr);
    ~TfmSeTe() override;

    int telegram() const { return n_; }
    const T_SendTelegram& work() const { return *work_; }
    // What the controls hold now, as Store would write it, without storing it.
    std::unique_ptr<T_SendTelegram> Edited();

    void CmdSend();
    bool LoadFile(const QString& path);
    bool SaveFile(const QString& path);
    // The value field one step up or down (the up-down button and the keys).
    void StepValue(int dir);

protected:
    bool Accept() override;
    bool eventFilter(QObject* o, QEvent* e) override;
    bool Changed() override;
    void AskLoad() override;
    void AskSave() override;

private:
    void Build();
    void Show();
    void FillCauses();
    void OnType();
    void BuildElements();
    void AlignLabels();
    // The controls of the element rows into the work copy; false when one is invalid.
    bool TakeElements(bool mark);
    bool Validate();
    void Store();
    int Channel() const;
    int Type() const;
    bool FaultsEditable() const;

    int n_;
    InfoTexts* info_;
    std::unique_ptr<T_SendTelegram> work_;
    SendHeadFields* head_ = nullptr;
    QFormLayout* form_ = nullptr;
    QComboBox* type_ = nullptr;
    QComboBox* cause_ = nullptr;
    EntryField* fun_ = nullptr;
    EntryField* inf_ = nullptr;
    QWidget* funRow_ = nullptr;
    QPlainTextEdit* raw_ = nullptr;
    QWidget* elemBox_ = nullptr;
    QFormLayout* elemForm_ = nullptr;
    int shownType_ = -1;

    // Element controls of the type shown (null when the type has none).
    EntryField* value_ = nullptr;
    QCheckBox* iv_ = nullptr;
    QCheckBox* su_ = nullptr;
    QTimeEdit* time_ = nullptr;
    EntryField* ms_ = nullptr;
    EntryField* sin_ = nullptr;
    EntryField* ret_ = nullptr;
    EntryField* fan_ = nullptr;
    EntryField* rii_ = nullptr;
    EntryField* tov_ = nullptr;
    EntryField* acc_ = nullptr;
    QDateEdit* date_ = nullptr;
    QCheckBox* wt_ = nullptr;
    QPlainTextEdit* hex_ = nullptr;      // identification or generic data
    QPlainTextEdit* faults_ = nullptr;
    QList<EntryField*> mea_;
};

}  // namespace mv::gui
