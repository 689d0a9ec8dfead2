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
// Names the program state that ShowHelp reads from this window and its children.
void SetHelpState(QWidget* window, const T_AllgVar* av);

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    HelpWindow(const T_AllgVar& av, QWidget* owner);
    // Captions and index anew when the language changed, then the page.
    void Open(int context);
    // The page shown, in the language the program has now.
    void FollowLanguage() { Open(context_); }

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
