// TfmMain: the main window: the 54 ms main tick, the posted requests, going online and
// offline, the online display, menus, tool bars and the status bar.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QTimer>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "interpret/formatter.h"
#include "link/portset.h"
#include "link/programtick.h"
#include "send/sendfiles.h"
#include "view/telview.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QSocketNotifier;
class QTableWidget;
class QToolBar;
class QToolButton;

namespace mv::gui {

class AppCore;
class FileCommands;
class ViewArea;
class LogScrollBar;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(AppCore& core, QWidget* parent = nullptr);
    ~MainWindow() override;

    // After the command line: captions, main timer, channels, port scan,
    // deferred start, placement.
    void Start();

    // Closes as the close command does, without asking about unsaved
    // parameters (which stay unsaved): the end signals and a session's logout.
    void EndWithoutQuestion();

    void SetOnline(bool on);
    // aGoOnl: offline clears the source counters first, then goes online.
    void ToggleOnline();
    void PostViewCommand(int code);
    // The log display at its end, painted on the screen before this returns:
    // opening a log shows its page before anything slower (the object image).
    void ShowLogDisplayNow();
    // After the telegram colours or size changed: the view's font and colours, then a repaint.
    void ApplyViewSettings();
    // The two displays: following the line, or paging through the log file.
    void ShowOnlineDisplay();
    void ShowLogDisplay();
    // The log display with telegram nr (as stored) at its top; false when the log no longer holds it.
    bool ShowTelegramInLog(int32_t nr);
    void RefreshStatus();
    // Menus, actions, statistics table and panels from the current texts.
    void Recaption();

    ProgramTick& tick() { return *pt_; }
    PortSet& ports() { return ports_; }
    // Reads the port table and looks for new devices. A table that cannot be
    // read or written is told as the console tells it, once until it reads
    // again or its fault changes (the channel dialog rescans every second or so).
    void ScanPorts();
    ViewArea* view() const { return view_; }
    TelegramView& telegramView() { return tv_; }
    LogScrollBar* scrollBar() const { return scbrLog_; }
    FileCommands& files() { return *files_; }
    // Text of status panel i (0..5).
    QString PanelText(int i) const;

    // The action or menu item of this object name (nullptr when there is none).
    QAction* Action(const char* name) const;
    // Enables a menu item or action and runs fn when it is triggered. Each window
    // module wires its own items through this, so the menus are built in one place.
    void Wire(const char* name, std::function<void()> fn);
    // Runs a command of the user now, or after the engine's active wait when
    // one runs (then in the order they came).
    void Command(std::function<void()> fn);
    // Runs fn for every posted request this window does not handle itself.
    void OnPosted(std::function<void(int message, intptr_t param)> fn) { posted_.push_back(std::move(fn)); }
    // The option-driven shortcuts (again after the options or an editor changed them).
    void SetShortcuts();
    // Captions of the send actions after a definition was stored or loaded.
    void RecaptionSendActions();

signals:
    // The close was agreed to; the windows of other modules close now.
    void Closing();
    // The program texts are those of the other language now, and the main
    // window is captioned anew: every open window of another module follows.
    void LanguageChanged();
    // Going online or offline, or a channel opened or closed: the lines may be others now.
    void LinesChanged();

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void BuildMenus();
    void BuildBars();
    QAction* Item(QMenu* m, const char* name, int text, void (MainWindow::*fn)() = nullptr);

    // The loop pieces.
    void OnTick();
    void OnMessage(int message, intptr_t param);
    void WaitRound();
    void RunQueuedCommands();
    void ArmClock();
    void SyncNotifiers();
    void TakeFrom(int ch);
    void AfterWork();

    // The view.
    void OnlinePaint();
    void RunViewCommands();
    void ViewCommand(int code, int pos);
    void OnScrollAction(int action);
    void OnWheel(int dir);
    void AfterPaint();
    void ShowStatsTable(bool v);
    void ShowViewMenu(const QPoint& at);
    QColor Colour(int index) const;
    void ApplyViewColours();

    // Status display.
    void UpdatePanels();
    void UpdateStats();
    void UpdateLeds();
    void UpdateChecks();
    void RestorePlacement();
    void RecordPlacement();

    // Commands.
    void CmdExit();
    void CmdOnline();
    void CmdOffline();
    void CmdSendStop();
    void CmdTimeColumn();
    void CmdLinkColumn();
    void CmdOnlineDisplay();
    void CmdToggleDisplay();
    void CmdOutputFilterOnOff();
    void SelectFormat(int format);
    void SelectLanguage(int lang);
    void StartSendItem(int item);

    AppCore& core_;
    AppState& st_;
    PortSet ports_;
    std::unique_ptr<ProgramTick> pt_;
    QTimer tickTimer_;
    QTimer clockTimer_;        // the next one-shot timer of the clock
    int waitDepth_ = 0;        // inside an active wait
    bool tickDeferred_ = false;
    // A question asked inside a tick waits in an event loop of its own, where the
    // main timer does not fire again: this one stands in for it meanwhile.
    QTimer standInTimer_;
    int tickDepth_ = 0;
    int modalInTick_ = 0;
    std::deque<std::function<void()>> commands_;   // arrived during an active wait
    bool started_ = false;
    bool noQuestion_ = false;
    std::array<QSocketNotifier*, 2> notifier_{};
    std::array<int, 2> notifierFd_{-1, -1};
    AutomationPoll polled_;   // automation files refused and told once
    std::string portTableFault_;   // the port table's fault told last ("" while it reads)

    // View.
    TelegramView tv_;
    ViewArea* view_ = nullptr;
    LogScrollBar* scbrLog_ = nullptr;
    QTableWidget* stats_ = nullptr;
    QTimer viewTimer_;             // the pause before a posted view request runs
    std::deque<int> viewCmds_;

    FileCommands* files_ = nullptr;

    // Bars.
    QToolBar* tbrBtn_ = nullptr;
    QToolBar* tbrLed_ = nullptr;
    QToolButton* tbtnTel_ = nullptr;
    std::array<QLabel*, 4> led_{};     // R1, T1, R2, T2
    std::array<int, 4> ledImg_{-1, -1, -1, -1};
    std::array<QLabel*, 6> panel_{};

    // Actions the program switches.
    QAction* aGoOnl_ = nullptr;
    QAction* aGoOffl_ = nullptr;
    QAction* miOnline_ = nullptr;
    QAction* miOffline_ = nullptr;
    QAction* aZeit_ = nullptr;
    QAction* aLink_ = nullptr;
    std::array<QAction*, 5> aFormat_{};   // formats 3..7
    QAction* aAusgLog_ = nullptr;
    QAction* aAusgOnl_ = nullptr;
    QAction* aAFiltAE_ = nullptr;
    QAction* miSeStop_ = nullptr;
    QAction* miGer_ = nullptr;
    QAction* miUsa_ = nullptr;
    std::array<QAction*, 12> aSeTe_{}, aSeLi_{}, aPaTe_{}, aPaLi_{};
    std::vector<std::function<void(int, intptr_t)>> posted_;
};

}  // namespace mv::gui
