// The help window: an index of the help pages beside a text browser, in the
// program's current language. One per window that asked for it.
#pragma once

#include <QWidget>

#include <string>

class QListWidget;
class QTextBrowser;
class QToolButton;

namespace mv {
struct T_AllgVar;
}

namespace mv::gui {

// Opens (or raises) the help window at the page of `context` (mv::help:: in
// foundation/helptopics.h). The texts and the help folder come from the state
// named by SetHelpState on from's window or one of its parents, or on any top-level
// window. A missing page shows the topic's title and where the page was looked for.
void ShowHelp(QWidget* from, int context);
// Names the program state that ShowHelp reads from this window and its children,
// and lets F1 open help in every window of the program (HelpKey).
void SetHelpState(QWidget* window, const T_AllgVar* av);
// The help page a window answers F1 and its Help button with.
void SetHelpContext(QWidget* window, int context);
// The context of w or of its nearest parent that has one; 0 for none.
int HelpContextOf(const QWidget* w);
// F1 opens the help page of the window it is pressed in, whichever of its
// controls has the focus; installed once on the application.
void InstallHelpKey();

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    HelpWindow(const T_AllgVar& av, QWidget* owner);
    // Captions and index anew when the language changed, then the page.
    void Open(int context);
    // The page shown, in the language the program has now.
    void FollowLanguage() { Open(context_); }
    // The context of the page opened last.
    int context() const { return context_; }

private:
    void Recaption();
    void FillIndex();
    void SelectPage(const QString& file);

    const T_AllgVar& av_;
    QListWidget* index_ = nullptr;
    QTextBrowser* page_ = nullptr;
    QToolButton* back_ = nullptr;
    QToolButton* forward_ = nullptr;
    QToolButton* home_ = nullptr;
    std::string shownFor_;   // the contents page the captions and index were made for
    int context_ = 0;        // of the page opened last
};

}  // namespace mv::gui
