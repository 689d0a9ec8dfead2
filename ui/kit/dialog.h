// The conventions every window of the program follows, in one place:
// captions from program texts, choice lists from three texts, the hint of the
// focused control in the window's status bar, focus memory, Enter moving to
// the next field, the help button, placement beside the main window, OK refused
// while an entry field is invalid, and message boxes over the main window with
// the standard buttons in the loaded language.
#pragma once

#include <functional>

#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "foundation/dialogtexts.h"
#include "foundation/host.h"
#include "foundation/state.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QListWidget;
class QStatusBar;
class QVBoxLayout;

namespace mv::gui {

class EntryField;

// Program text n as shown in a window (blanks at the ends removed).
QString Txt(const T_AllgVar& av, int n);
// The texts first.. of a list whose length is text countText (at most `most`).
QStringList TextLines(const T_AllgVar& av, int countText, int first, int most);
// Items of a choice list (text n + 1 the count, n + 2 onwards the items).
QStringList ChoiceItems(const T_AllgVar& av, int n);
// Comma-separated items of text n.
QStringList CommaList(const T_AllgVar& av, int n);
// A file dialog's name filters from text n ("Text (*.txt)|*.txt|All (*.*)|*.*"):
// the descriptions, which carry their patterns.
QStringList NameFilters(const T_AllgVar& av, int n);
// The same as one filter string for the static file dialogs.
QString FileFilter(const T_AllgVar& av, int n);
// A label's text without its "&" mnemonic marks, for accessible names.
QString PlainCaption(const QString& caption);

// Message boxes: placed a fifth of the main window's width and a quarter of its
// height into it, the main window brought back first when it is not active,
// captioned like the main window, standard buttons in the loaded language.
// A message returns at once and closes itself when dismissed (window-modal, but
// it runs no event loop of its own, so nothing waits for it).
void ShowMessage(QWidget* mainWindow, const T_AllgVar& av, MsgKind kind, const QString& text);
// Yes and no (and cancel); yes counts as consent. Waits for the answer.
Answer AskQuestion(QWidget* mainWindow, const T_AllgVar& av, const QString& text, bool withCancel = false);
// The same question without waiting: `answered` gets the answer when it comes
// (no when the box is closed otherwise).
void AskLater(QWidget* mainWindow, const T_AllgVar& av, const QString& text, std::function<void(Answer)> answered);
// The standard buttons of a box in the loaded language (texts 1469 / 1468).
void TranslateButtons(QMessageBox& box, const T_AllgVar& av);
void TranslateButtons(QDialogButtonBox& box, const T_AllgVar& av);

class Dialog : public QDialog {
    Q_OBJECT
public:
    enum Buttons { OkCancelHelp, OkOnly, NoButtons };

    // mainWindow: the window it belongs to and opens beside (may be null in tests).
    Dialog(AppState& st, QWidget* mainWindow, const char* name, int caption, int helpContext,
           Buttons buttons = OkCancelHelp);
    // QDialog's destructor hides the window, which changes the focus: the hint
    // follower must be gone before that, while this is still a Dialog.
    ~Dialog() override;

    AppState& state() { return st_; }
    const T_AllgVar& av() const { return st_.av; }
    QString T(int n) const { return Txt(st_.av, n); }

    // The area the window fills with its own layout.
    QWidget* body() const { return body_; }
    QDialogButtonBox* buttons() const { return buttons_; }
    QStatusBar* hintBar() const { return hintBar_; }
    void SetHelpContext(int c);
    int helpContext() const { return help_; }

    // Building blocks that apply the conventions.
    // A label of text n with `buddy`, whose accessible name it becomes.
    QLabel* Label(int n, QWidget* buddy, const char* name = nullptr);
    // An entry field in a form row: label text n, hint text n + 1.
    EntryField* AddField(QFormLayout* form, const char* name, int n);
    // An entry field for whole numbers from lower to upper (at most `digits` digits).
    EntryField* AddNumber(QFormLayout* form, const char* name, int n, int digits, qint64 lower, qint64 upper);
    // A choice box in a form row from the three texts at n; the first item chosen.
    QComboBox* AddChoice(QFormLayout* form, const char* name, int n);
    // A check box captioned by text n.
    QCheckBox* Check(const char* name, int n);
    // Hint of a control: the text of number n, or a text of its own.
    static void SetHint(QWidget* w, int n);
    static void SetHintText(QWidget* w, const QString& hint);
    QString HintOf(QWidget* w) const;

    // Focus memory: position of a control among those that take the focus,
    // buttons excepted; -1 for none.
    int FocusIndex() const { return lastFocus_; }
    // Gives control `index` the focus when it can take it; false otherwise.
    bool RestoreFocus(int index);
    QList<QWidget*> FocusControls() const;

    // Entry fields that fail their check, in focus order.
    QList<EntryField*> InvalidFields() const;
    // Marks the invalid entry fields and moves to the first; true when there is none.
    bool CheckFields();

    void done(int r) override;

protected:
    // Called on OK once every entry field is valid: take the controls over
    // into the record. Returning false keeps the window open.
    virtual bool Accept() { return true; }
    // Where the window opens: near the right edge of the main window, below
    // its tool bar. Windows with a place of their own override it.
    virtual QPoint Placement(const QRect& mainFrame, int mainBarsBottom, const QSize& own) const;

    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

    AppState& st_;
    QPointer<QWidget> main_;

private:
    void OnFocus(QWidget* now);

    QWidget* body_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    QStatusBar* hintBar_ = nullptr;
    int help_ = 0;
    int lastFocus_ = -1;
    bool placed_ = false;
    QMetaObject::Connection focusFollow_;
};

// A list of check boxes (nothing checked), as high as its items.
QListWidget* CheckList(QWidget* parent, const char* name, const QStringList& items);

// Keeps a window within the available screen.
QPoint KeepOnScreen(QPoint p, const QSize& size, const QWidget* near);

}  // namespace mv::gui
