// The two send editors as the main window reaches them: one window of each
// kind, opened by the items aPaTe1..12 and aPaLi1..12, F12 taken from the
// output filter while one is open, message 0x40A routed to the list editor.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "foundation/state.h"
#include "ui/send/sendlisteditor.h"
#include "ui/send/sendtelegrameditor.h"

namespace mv {
struct InfoTexts;
}

namespace mv::gui {

class MainWindow;

// What a list records in its head while its editor waits for the end of a pass.
inline constexpr int32_t kListEditorToken = 1;

// The pick list of `mode` for `key` (type, cause, function type, information
// number in its four bytes); true and the value when one was chosen.
bool RunPick(QWidget* from, AppState& st, InfoTexts* info, int mode, uint32_t key, int& value);

class SendEditors : public QObject {
    Q_OBJECT
public:
    SendEditors(MainWindow& w, AppState& st);

    // OpenTelegramEditor / OpenListEditor: only one editor of each kind; an
    // open editor of either kind comes to the front instead.
    void OpenTelegram(int n);
    void OpenList(int n);
    TfmSeTe* telegramEditor() const { return te_; }
    TfmSeLi* listEditor() const { return li_; }
    void SetInfo(InfoTexts* info) { info_ = info; }
    // Message 0x40A.
    void ListPassEnded(intptr_t param);
    // The program texts changed: open editors are made anew in the language.
    void FollowLanguage();

private:
    bool FrontExisting();
    void Opened(Dialog* editor, int kind);
    void Closed();

    MainWindow& w_;
    AppState& st_;
    InfoTexts* info_ = nullptr;
    QPointer<TfmSeTe> te_;
    QPointer<TfmSeLi> li_;
};

// Enables aPaTe1..12 and aPaLi1..12 of the main window and opens the editors
// from them; called once from the main window's constructor.
SendEditors* WireSendEditors(MainWindow& w, AppState& st, InfoTexts* info);

}  // namespace mv::gui
