/*
 * Builds the program's main window and drives its event loop. The constructor creates the menus,
 * tool bars, statistics table, telegram view and status panels, then hooks ProgramTick and the
 * host to the window; Start, called once after construction, restores the window and settings and
 * starts the repeating tick. Work reaches the window four ways: the tick timer, a one-shot timer
 * set to the clock's next due timer, messages posted through the host into OnMessage, and socket
 * notifiers on the ports' descriptors. While the engine waits actively, WaitRound lets port events
 * and timers run but holds user commands and the tick (waitDepth_), and replays them once the
 * outermost wait ends. All state is the shared st_ owned by AppCore, so every command changes it
 * there and then calls RefreshStatus or AfterWork to bring the window in line.
 */
#include "ui/shell/mainwindow.h"

#include "foundation/textnumbers.h"
#include "plans/report.h"
#include "ui/kit/palette.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QKeyEvent>
#include <QScreen>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "foundation/paths.h"
#include "app/startup.h"
#include "app/statefiles.h"
#include "foundation/textformat.h"
#include "link/channelparams.h"
#include "ui/kit/elide.h"
#include "ui/kit/helpwindow.h"
#include "ui/kit/language.h"
#include "ui/shell/lineguard.h"
#include "ui/shell/portadvice.h"
#include "ui/views/printdialog.h"
#include "ui/settings/tablecolours.h"
#include "ui/settings/telegramcolours.h"
#include "link/receiver.h"
#include "log/filter.h"
#include "log/logstore.h"
#include "ui/shell/dialogmenus.h"
#include "ui/shell/appcore.h"
#include "ui/send/sendeditors.h"
#include "records/recordtexts.h"
#include "ui/records/recordswindow.h"
#include "ui/views/objectimage.h"
#include "ui/send/commandresponses.h"
#include "ui/kit/winplace.h"
#include "ui/shell/filecommands.h"
#include "ui/shell/viewarea.h"
#include "send/sendcore.h"
#include "send/sendfiles.h"

namespace mv::gui {

namespace {

// The view keys reach the main window from whichever of its controls has the
// focus: the key is handed to the window before the control can take it.
class ViewKeys : public QObject {
public:
    // Parented to the main window, so the filter goes when the window goes; wanted decides, key by
    // key, which keys are handed on.
    ViewKeys(QWidget* main, std::function<bool(int key)> wanted) : QObject(main), main_(main), wanted_(std::move(wanted)) {}

protected:
    // Installed on the whole application, so it sees every event of every object; o == main_ stops
    // the event that sendEvent hands to the window from being caught and sent again without end.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::KeyPress || o == main_ || !o->isWidgetType()) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        // Only unmodified keys, and only from controls inside this window: an editor or dialog is
        // a window of its own and keeps its keys.
        if (k->modifiers() != Qt::NoModifier || static_cast<QWidget*>(o)->window() != main_ || !wanted_(k->key()))
            return false;
        // Returning true consumes the key, so the control that has the focus, a scroll bar for
        // example, does not act on it as well.
        QCoreApplication::sendEvent(main_, e);
        return true;
    }

private:
    QWidget* main_;
    std::function<bool(int)> wanted_;
};

// Program texts of this window.
namespace wt = txt::mainwin;

// The pause before a posted view request runs, so that input and ticks go first.
constexpr int kViewPauseMs = 12;
// Minimum pixel widths of the six status panels, in the order of the panel names in BuildBars.
constexpr std::array<int, 6> kPanelWidth = {60, 136, 112, 140, 140, 150};
// Panel backgrounds chosen in UpdatePanels: the online colour while a line runs, the marked colour
// when not running or a filter is active, the display colour for the online display.
const QColor kPanelOnline(0, 255, 0), kPanelMarked(240, 202, 166), kPanelDisplay(192, 220, 192);

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Text after the last slash: "/logs/a.log" gives "a.log", a path without a slash is returned
// whole, and one ending in a slash gives an empty text.
std::string BaseName(const std::string& path) {
    size_t p = path.rfind('/');
    return p == std::string::npos ? path : path.substr(p + 1);
}

// An LED image: a dark or lit disc.
QPixmap LedPixmap(bool lit, bool send) {
    // A 14-pixel square with a 12-pixel disc offset by one, so the antialiased edge and its
    // outline fit inside the image.
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Transmit LEDs are red, receive LEDs green; unlit is the same colour darkened by
    // QColor::darker with factor 330, which divides its value by 3.3.
    const QColor on = send ? QColor(230, 40, 30) : QColor(30, 200, 40);
    p.setBrush(lit ? on : on.darker(330));
    p.setPen(QColor(60, 60, 60));
    p.drawEllipse(1, 1, 12, 12);
    return pm;
}

}  // namespace

// The order of steps matters: pt_ exists before the view callbacks can reach it, and the menus and
// bars exist before the wiring functions that follow look for their actions.
MainWindow::MainWindow(AppCore& core, QWidget* parent)
    : QMainWindow(parent), core_(core), st_(core.st), ports_(core.clock), tv_(core.st, core.log) {
    setObjectName("fmMain");
    pt_ = std::make_unique<ProgramTick>(st_, core_.engine, ports_);
    // The keys that keyPressEvent acts on (option 1), in the display that uses them.
    qApp->installEventFilter(new ViewKeys(this, [this](int k) {
        // The same keys keyPressEvent acts on: Escape in either display, Up and Down only in the
        // online display.
        return st_.set.opt[opt::kF9Display] && (k == Qt::Key_Escape || (st_.set.ausgOnl && (k == Qt::Key_Up || k == Qt::Key_Down)));
    }));

    // Telegram font: a size outside 8..16 becomes 10.
    st_.set.tf.fontSize = SaneFontSize(st_.set.tf.fontSize);
    // Courier New where it is installed, else the system's fixed-pitch font:
    // the columns of the telegram lines need equal character widths.
    QFont font(QStringLiteral("Courier New"), st_.set.tf.fontSize);
    // QFontDatabase::families lists the installed families; without Courier New the system's fixed
    // font is used at the same clamped size.
    if (!QFontDatabase::families().contains(QStringLiteral("Courier New"))) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSize(st_.set.tf.fontSize);
    }
    font.setStyleHint(QFont::TypeWriter);

    auto* centre = new QWidget(this);
    auto* box = new QVBoxLayout(centre);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    // Three rows and ten columns: row 0 holds the column heads, rows 1 and 2 the two channels, and
    // column 0 the channel names.
    stats_ = new QTableWidget(3, 10, centre);
    stats_->setObjectName("tbSt");
    stats_->horizontalHeader()->hide();
    stats_->verticalHeader()->hide();
    stats_->setSelectionMode(QAbstractItemView::NoSelection);
    stats_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    stats_->setFocusPolicy(Qt::NoFocus);
    stats_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stats_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stats_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    stats_->setWordWrap(false);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 10; ++c) {
            auto* it = new QTableWidgetItem;
            // Columns 1 to 4 hold the counters and are right-aligned; the head row and the name
            // column are bold.
            it->setTextAlignment(c >= 1 && c <= 4 ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
            if (r == 0 || c == 0) {
                QFont b = it->font();
                b.setBold(true);
                it->setFont(b);
            }
            stats_->setItem(r, c, it);
        }
    view_ = new ViewArea(centre);
    view_->SetTelegramFont(font);
    // The view looks colours up by index through the window's palette.
    view_->colour = [this](int i) { return Colour(i); };
    scbrLog_ = new LogScrollBar(centre);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(view_, 1);
    row->addWidget(scbrLog_);
    box->addWidget(stats_);
    // The view row takes all extra height; the table keeps its fixed height above it.
    box->addLayout(row, 1);
    setCentralWidget(centre);

    tv_.SetCanvas(view_);
    // After a resize the lines are laid out again and the repaint is posted, so it runs after the
    // pause instead of during the resize.
    view_->onResize = [this] {
        tv_.Resize();
        PostViewCommand(nav::kRepaint);
    };
    view_->onWheel = [this](int dir) { OnWheel(dir); };
    view_->onContextMenu = [this](const QPoint& at) { ShowViewMenu(at); };
    // MORVATEN_TELEGRAM_SHOWN_FD=N: the first line of the first telegram of a
    // channel that reaches the screen (a line in a source's colours, not the
    // program's own entries) is written to descriptor N; the benchmarks time the
    // start by it.
    if (const char* v = std::getenv("MORVATEN_TELEGRAM_SHOWN_FD")) {
        // fd is captured by value and mutable: after one write it is closed and set to -1, so
        // later paints return at once and the descriptor is written only once.
        view_->onPainted = [this, fd = std::atoi(v)]() mutable {
            const T_TelFarben& tf = st_.set.tf;
            const auto& lines = tv_.Lines();
            const auto first = std::find_if(lines.begin(), lines.end(), [&tf](const PageLine& l) {
                // A heading, a line in the program's own colour pair, and any line in a pair other
                // than the four source pairs are skipped.
                return !l.heading && l.pair != tf.Pair(kPairProgram) &&
                       (l.pair == tf.Pair(kPairE1) || l.pair == tf.Pair(kPairS1) || l.pair == tf.Pair(kPairE2) ||
                        l.pair == tf.Pair(kPairS2));
            });
            // With no matching line yet the descriptor stays open and a later paint tries again.
            if (fd < 0 || first == lines.end()) return;
            const std::string line = first->text + "\n";
            (void)!::write(fd, line.data(), line.size());
            ::close(fd);
            fd = -1;
        };
    }
    // Scroll-bar actions, not value changes, drive the log display; OnScrollAction turns each into
    // a paint request.
    connect(scbrLog_, &QAbstractSlider::actionTriggered, this, &MainWindow::OnScrollAction);
    viewTimer_.setSingleShot(true);
    viewTimer_.setInterval(kViewPauseMs);
    // One single-shot timer collects every view request posted during the pause, and
    // RunViewCommands runs them together in their order.
    connect(&viewTimer_, &QTimer::timeout, this, &MainWindow::RunViewCommands);

    // Menus and bars come first: Wire finds actions by their object names and does nothing for a
    // name that does not exist yet.
    BuildMenus();
    BuildBars();
    WireHelp(*this, st_.av);
    WirePortAdvice(*this, st_);
    WireLineGuard(*this, core_);
    WirePrint(*this, core_);
    WireTelegramColours(*this, st_);
    WireTableColours(*this, st_);
    WireDialogs(*this, core_);
    tv_.SetInfo(&core_.info);
    // FileCommands takes the window and the core; it is created after the menus it works with.
    files_ = new FileCommands(*this, core_);
    ApplyViewColours();
    resize(1000, 640);

    // The loop pieces: the main tick, the clock's one-shot timers, posted requests.
    tickTimer_.setTimerType(Qt::PreciseTimer);
    // The tick runs every kTickMs on a precise timer, so ticks keep their interval more closely.
    tickTimer_.setInterval(int(kTickMs));
    connect(&tickTimer_, &QTimer::timeout, this, &MainWindow::OnTick);
    clockTimer_.setTimerType(Qt::PreciseTimer);
    // Single-shot: ArmClock restarts it for the clock's next due timer after every piece of work.
    clockTimer_.setSingleShot(true);
    connect(&clockTimer_, &QTimer::timeout, this, [this] {
        core_.clock.RunDueTimers();
        AfterWork();
    });
    // The engine reaches the window only through these host callbacks: messages go to OnMessage,
    // and the engine's active wait calls WaitRound for each round.
    core_.host.setHandler([this](int m, intptr_t p) { OnMessage(m, p); });
    core_.host.setProcess([this] { WaitRound(); });
    // While a modal dialog opened from inside a tick is open, the tick that opened it has not
    // returned; this second timer calls OnTick at the same interval meanwhile.
    standInTimer_.setTimerType(Qt::PreciseTimer);
    standInTimer_.setInterval(int(kTickMs));
    connect(&standInTimer_, &QTimer::timeout, this, &MainWindow::OnTick);
    core_.host.setModalWatch([this](bool open) {
        if (open && tickDepth_ > 0) {
            if (modalInTick_++ == 0) standInTimer_.start();
        } else if (!open && modalInTick_ > 0 && --modalInTick_ == 0) {
            standInTimer_.stop();
        }
    });

    pt_->viewRefresh = [this] { OnlinePaint(); };
    pt_->automation = [this] {
        // Automation files are polled only with the automation option set; a changed file
        // recaptions the send actions.
        if (st_.set.opt[opt::kAutomation]) PollAutomationFiles(st_, [this](int) { RecaptionSendActions(); }, &polled_);
    };
    pt_->statusChanged = [this] {
        // Ports may have opened or closed, so the notifiers are matched to the new descriptors
        // before listeners and panels are updated.
        SyncNotifiers();
        emit LinesChanged();
        RefreshStatus();
    };
    pt_->deferredStart = [this] {
        // Runs once after the start has settled: the saved info text file is opened and the log
        // display goes to its end.
        files_->OpenInfoTextFile(st_.av.dtInf);
        PostViewCommand(nav::kEnd);
    };
    core_.items.onRecaption = [this](int) { RecaptionSendActions(); };
    WireObjectImage(*this, core_);
    WireRecords(*this, core_);
    WireCommandResponses(*this, core_);
    WireSendEditors(*this, st_, &core_.info);
}

// The host and the items outlive the window, so every callback capturing this is cleared first;
// after that nothing can call back into a window being destroyed.
MainWindow::~MainWindow() {
    tickTimer_.stop();
    clockTimer_.stop();
    core_.host.setHandler({});
    core_.host.setProcess({});
    core_.host.setModalWatch({});
    core_.items.onRecaption = {};
    // Each notifier is deleted and its slot set to nullptr.
    for (auto*& n : notifier_) {
        delete n;
        n = nullptr;
    }
    // The ports belong to this window; the channels must not keep them.
    pt_->ClosePorts();
    // The channels' port pointers are cleared after the ports close, so no channel is left holding
    // one.
    for (T_ComVar& c : st_.com) c.pCp = nullptr;
}

// ---------------------------------------------------------------- building

QAction* MainWindow::Item(QMenu* m, const char* name, int text, void (MainWindow::*fn)()) {
    // The caption is empty here; Recaption sets it from the textNr property, and SetShortcuts
    // appends a shown key.
    QAction* a = m->addAction(QString());
    a->setObjectName(QString::fromLatin1(name));
    a->setProperty("textNr", text);
    // The triggered handler goes through Command, so an item chosen during the engine's wait runs
    // after it.
    if (fn)
        connect(a, &QAction::triggered, this, [this, fn] { Command([this, fn] { (this->*fn)(); }); });
    else
        a->setEnabled(false);   // its dialog is not part of this window yet
    return a;
}

QAction* MainWindow::Action(const char* name) const {
    // The first child action of that object name, or nullptr when there is none.
    return findChild<QAction*>(QString::fromLatin1(name));
}

// Enables the named action and routes it through Command; an unknown name is ignored, so wiring
// never needs the action to exist.
void MainWindow::Wire(const char* name, std::function<void()> fn) {
    QAction* a = Action(name);
    if (!a) return;
    a->setEnabled(true);
    connect(a, &QAction::triggered, this, [this, fn = std::move(fn)] { Command(fn); });
}

void MainWindow::Command(std::function<void()> fn) {
    // A command that arrives while the engine waits actively (a shortcut, a
    // timer of another window) runs when the wait is over: going offline, a
    // new log or new parameters must not change a channel in the middle of a
    // send sequence.
    if (waitDepth_ > 0) {
        // Queued commands run later in their arrival order, from RunQueuedCommands.
        commands_.push_back(std::move(fn));
        return;
    }
    fn();
}

void MainWindow::BuildMenus() {
    // Each menu's items take consecutive text numbers from its first number; the menus' own
    // captions are wt::kMenus plus their position.
    struct Menu { const char* name; int items; };
    static const Menu menus[] = {
        {"miFile", wt::kFileItems}, {"miMode", wt::kModeItems}, {"miSend", wt::kSendItems},
        {"miView", wt::kViewItems}, {"miPara", wt::kParaItems}, {"miFilt", wt::kFilterItems},
        {"miHelp", wt::kHelpItems},
    };
    QMenu* m[7];
    // Seven menus, the same count as the table above.
    for (int i = 0; i < 7; ++i) {
        m[i] = menuBar()->addMenu(QString());
        m[i]->setObjectName(QString::fromLatin1(menus[i].name));
        m[i]->menuAction()->setProperty("textNr", wt::kMenus + i);
    }
    // Separator lines take their text number like any item.
    auto sep = [](QMenu* menu, int& n) { menu->addSeparator(); ++n; };
    // A submenu's caption number sits on its menu action, which Recaption finds among the window's
    // actions like any item.
    auto sub = [](QMenu* menu, const char* name, int text) {
        QMenu* s = menu->addMenu(QString());
        s->setObjectName(QString::fromLatin1(name));
        s->menuAction()->setProperty("textNr", text);
        return s;
    };

    int n = wt::kFileItems;
    QMenu* f = m[0];
    Item(f, "miLogDel", n++);
    Item(f, "miLogOp", n++);
    Item(f, "miLogSav", n++);
    Item(f, "miLogDrucken", n++);
    Item(f, "miCapture", txt::capture::kCaption);   // a text of its own: the numbered items stay as they are
    sep(f, n);
    Item(f, "miSeTeLoad", n++);
    Item(f, "miSeTeSav", n++);
    sep(f, n);
    Item(f, "miInfTxtLoad", n++);
    Item(f, "miInfTxtClr", n++);
    Item(f, "miInfDel", n++);
    sep(f, n);
    // Exit is the only file item connected here; the others stay disabled until Wire enables them.
    Item(f, "miExit", n++, &MainWindow::CmdExit);

    n = wt::kModeItems;
    miOnline_ = Item(m[1], "miOnline", n++, &MainWindow::CmdOnline);
    miOffline_ = Item(m[1], "miOffline", n++, &MainWindow::CmdOffline);
    // Checkable so that UpdateChecks can mark the current mode on them.
    miOnline_->setCheckable(true);
    miOffline_->setCheckable(true);
    sep(m[1], n);
    Item(m[1], "miLinkT1", n++);
    Item(m[1], "miLinkT2", n++);
    m[1]->addSeparator();
    // A separator added directly does not use a text number: the test plan item has a text of its
    // own.
    Item(m[1], "miTestPlan", txt::plan::kMenu);

    n = wt::kSendItems;
    QMenu* seTel = sub(m[2], "miSeTel", n++);
    QMenu* seList = sub(m[2], "miSeList", n++);
    miSeStop_ = Item(m[2], "miSeStop", n++, &MainWindow::CmdSendStop);
    // Twelve send telegrams and twelve send lists: telegram i runs item i+1, list i runs item
    // kSendDefs+i+1. These have no textNr; RecaptionSendActions captions them.
    for (int i = 0; i < 12; ++i) {
        aSeTe_[size_t(i)] = seTel->addAction(QString());
        aSeTe_[size_t(i)]->setObjectName(QStringLiteral("aSeTe%1").arg(i + 1));
        connect(aSeTe_[size_t(i)], &QAction::triggered, this, [this, i] { Command([this, i] { StartSendItem(i + 1); }); });
        aSeLi_[size_t(i)] = seList->addAction(QString());
        aSeLi_[size_t(i)]->setObjectName(QStringLiteral("aSeLi%1").arg(i + 1));
        connect(aSeLi_[size_t(i)], &QAction::triggered, this,
                [this, i] { Command([this, i] { StartSendItem(kSendDefs + i + 1); }); });
    }
    // Stop is enabled only if something is sending, decided each time the menu opens.
    connect(m[2], &QMenu::aboutToShow, this, [this] { miSeStop_->setEnabled(AnyBusy(st_)); });

    n = wt::kViewItems;
    QMenu* v = m[3];
    aZeit_ = Item(v, "aZeit", n++, &MainWindow::CmdTimeColumn);
    aLink_ = Item(v, "aLink", n++, &MainWindow::CmdLinkColumn);
    aZeit_->setCheckable(true);
    aLink_->setCheckable(true);
    sep(v, n);
    static const char* const formats[] = {"aFLog", "aFKomp", "aFLogN", "aFByte", "aFCsv"};
    auto* fg = new QActionGroup(this);
    // Five exclusive output formats; Item leaves them disabled as they have no function, so each
    // is enabled here and triggers SelectFormat with kLogical plus its position.
    for (int i = 0; i < 5; ++i) {
        QAction* a = Item(v, formats[i], n++);
        a->setEnabled(true);
        a->setCheckable(true);
        a->setData(ofmt::kLogical + i);
        fg->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] { SelectFormat(ofmt::kLogical + i); });
        aFormat_[size_t(i)] = a;
    }
    sep(v, n);
    aAusgLog_ = Item(v, "aAusgLog", n++, &MainWindow::CmdToggleDisplay);
    aAusgOnl_ = Item(v, "aAusgOnl", n++, &MainWindow::CmdOnlineDisplay);
    aAusgLog_->setCheckable(true);
    aAusgOnl_->setCheckable(true);
    sep(v, n);
    Item(v, "aStObj", n++);
    // The disturbance records beside the object image (a text of their own).
    Item(v, "aDst", txt::rec::kCaption);

    n = wt::kParaItems;
    QMenu* p = m[4];
    QMenu* paTel = sub(p, "miParTel", n++);
    QMenu* paList = sub(p, "miParList", n++);
    // Twelve editor actions per kind, like the send actions; they stay disabled until the editors
    // wire themselves.
    for (int i = 0; i < 12; ++i) {
        // The editors enable these when they wire themselves.
        aPaTe_[size_t(i)] = paTel->addAction(QString());
        aPaTe_[size_t(i)]->setObjectName(QStringLiteral("aPaTe%1").arg(i + 1));
        aPaTe_[size_t(i)]->setEnabled(false);
        aPaLi_[size_t(i)] = paList->addAction(QString());
        aPaLi_[size_t(i)]->setObjectName(QStringLiteral("aPaLi%1").arg(i + 1));
        aPaLi_[size_t(i)]->setEnabled(false);
    }
    Item(p, "miBRm", n++);
    sep(p, n);
    QMenu* spr = sub(p, "miSpr", n++);
    // The language items use fixed text numbers and an exclusive group; SelectLanguage receives 0
    // or 1.
    miGer_ = Item(spr, "miGer", wt::kGerman);
    miUsa_ = Item(spr, "miUsa", wt::kEnglish);
    auto* lg = new QActionGroup(this);
    for (QAction* a : {miGer_, miUsa_}) {
        a->setEnabled(true);
        a->setCheckable(true);
        lg->addAction(a);
    }
    connect(miGer_, &QAction::triggered, this, [this] { SelectLanguage(0); });
    connect(miUsa_, &QAction::triggered, this, [this] { SelectLanguage(1); });
    Item(p, "miTelSize", n++);
    Item(p, "miFrbTyp", n++);
    Item(p, "miFrbUrs", n++);
    sep(p, n);
    Item(p, "miEmSe1", n++);
    Item(p, "miEmSe2", n++);
    sep(p, n);
    Item(p, "miAllg", n++);
    Item(p, "miOpt", n++);

    n = wt::kFilterItems;
    Item(m[5], "aAFilter", n++);
    // The output filter toggle; UpdateChecks enables it only while a filter is defined.
    aAFiltAE_ = Item(m[5], "aAFiltAE", n++, &MainWindow::CmdOutputFilterOnOff);
    Item(m[5], "miLFilter", n++);

    n = wt::kHelpItems;
    Item(m[6], "miHelp2", n++);
    Item(m[6], "miVersion", n++);
}

void MainWindow::BuildBars() {
    tbrBtn_ = addToolBar(QString());
    tbrBtn_->setObjectName("tbrBtn");
    tbrBtn_->setMovable(false);
    // The online toggle on the tool bar; its check mark, lamp and caption come from UpdateChecks.
    aGoOnl_ = new QAction(this);
    aGoOnl_->setObjectName("aGoOnl");
    aGoOnl_->setCheckable(true);
    connect(aGoOnl_, &QAction::triggered, this, [this] { Command([this] { ToggleOnline(); }); });
    // The offline action sits on the window, not on a bar.
    aGoOffl_ = new QAction(this);
    aGoOffl_->setObjectName("aGoOffl");
    connect(aGoOffl_, &QAction::triggered, this, [this] { Command([this] { CmdOffline(); }); });
    addAction(aGoOffl_);
    tbrBtn_->addAction(aGoOnl_);
    // A toggle with its state on it: the lamp lit and "Online" while a line runs.
    if (auto* b = qobject_cast<QToolButton*>(tbrBtn_->widgetForAction(aGoOnl_)))
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // tbtnTel is pressed while the online display is selected: the opposite of
    // aAusgLog's check mark, so it has a button of its own.
    tbtnTel_ = new QToolButton(tbrBtn_);
    tbtnTel_->setObjectName("tbtnTel");
    tbtnTel_->setCheckable(true);
    connect(tbtnTel_, &QToolButton::clicked, this, [this] {
        Command([this] {
            CmdToggleDisplay();
            UpdateChecks();
        });
    });
    tbrBtn_->addWidget(tbtnTel_);
    // The view keys reach the window wherever the mouse last clicked.
    for (QToolButton* b : tbrBtn_->findChildren<QToolButton*>()) b->setFocusPolicy(Qt::NoFocus);

    tbrLed_ = addToolBar(QString());
    tbrLed_->setObjectName("tbrLed");
    tbrLed_->setMovable(false);
    static const char* const names[] = {"tbtnR1", "tbtnT1", "tbtnR2", "tbtnT2"};
    // Receive and transmit lamps for channel 1, a separator, then those of channel 2; UpdateLeds
    // sets their images.
    for (int i = 0; i < 4; ++i) {
        if (i == 2) tbrLed_->addSeparator();
        led_[size_t(i)] = new QLabel(tbrLed_);
        led_[size_t(i)]->setObjectName(QString::fromLatin1(names[i]));
        led_[size_t(i)]->setContentsMargins(3, 0, 3, 0);
        tbrLed_->addWidget(led_[size_t(i)]);
    }
    UpdateLeds();

    static const char* const panels[] = {"Online", "TelAus", "LFilter", "AFilter", "Log", "Text"};
    for (int i = 0; i < 6; ++i) {
        auto* l = new ElidedLabel(statusBar());
        l->setObjectName(QString::fromLatin1(panels[i]));
        l->setMinimumWidth(kPanelWidth[size_t(i)]);
        l->setContentsMargins(4, 2, 4, 2);
        l->setAutoFillBackground(true);
        // The first four panels keep their minimum widths; the log and text panels stretch over
        // the rest of the bar.
        statusBar()->addWidget(l, i >= 4 ? 1 : 0);
        panel_[size_t(i)] = l;
    }
}

// Options 0 to 7 decide which keys exist; with an option off its keys are cleared, so a key never
// lingers from an earlier setting.
void MainWindow::SetShortcuts() {
    const auto& o = st_.set.opt;
    aGoOnl_->setShortcut(o[0] ? QKeySequence(Qt::Key_F8) : QKeySequence());
    // F9 toggles with aAusgLog; on aAusgOnl as well it would be an ambiguous key.
    aAusgLog_->setShortcut(o[1] ? QKeySequence(Qt::Key_F9) : QKeySequence());
    aAFiltAE_->setShortcut(o[2] ? QKeySequence(Qt::Key_F11) : QKeySequence());
    aZeit_->setShortcut(QKeySequence(Qt::Key_1));
    aLink_->setShortcut(QKeySequence(Qt::Key_2));
    // The five formats are keys 3 to 7, after the time and link columns on 1 and 2.
    for (int i = 0; i < 5; ++i) aFormat_[size_t(i)]->setShortcut(QKeySequence(Qt::Key_3 + i));
    for (int i = 0; i < 12; ++i) {
        const int key = Qt::Key_F1 + i;
        // Alt+Fn sends telegram n, Ctrl+Fn sends list n, Shift+Fn edits telegram n and
        // Shift+Ctrl+Fn edits list n, each behind its own option.
        aSeTe_[size_t(i)]->setShortcut(o[5] ? QKeySequence(Qt::ALT | key) : QKeySequence());
        aSeLi_[size_t(i)]->setShortcut(o[7] ? QKeySequence(Qt::CTRL | key) : QKeySequence());
        aPaTe_[size_t(i)]->setShortcut(o[4] ? QKeySequence(Qt::SHIFT | key) : QKeySequence());
        aPaLi_[size_t(i)]->setShortcut(o[6] ? QKeySequence(Qt::SHIFT | Qt::CTRL | key) : QKeySequence());
        // The send and edit keys act from the editors' windows too.
        for (QAction* a : {aSeTe_[size_t(i)], aSeLi_[size_t(i)], aPaTe_[size_t(i)], aPaLi_[size_t(i)]})
            a->setShortcutContext(Qt::ApplicationShortcut);
    }
    // Items whose key belongs to another action show it after a tab.
    const auto showKey = [this](QAction* item, const QKeySequence& k) {
        // The key is kept in the keyShown property so that Recaption appends it again after a
        // language change, for example "Online" then a tab and "F8".
        const QString shown = k.isEmpty() ? QString() : QLatin1Char('\t') + k.toString(QKeySequence::NativeText);
        item->setProperty("keyShown", shown);
        item->setText(Q(st_.av.Text(item->property("textNr").toInt())) + shown);
    };
    // The online and offline items both show F8: the tool-bar action that owns it toggles between
    // them.
    showKey(miOnline_, aGoOnl_->shortcut());
    showKey(miOffline_, aGoOnl_->shortcut());
    showKey(aAusgOnl_, aAusgLog_->shortcut());
    // While a send editor is open F12 opens its pick lists.
    if (QAction* f = Action("aAFilter")) f->setShortcut(o[3] && st_.av.ParaSeTeLi == 0 ? QKeySequence(Qt::Key_F12) : QKeySequence());
}

// ---------------------------------------------------------------- start and close

void MainWindow::ScanPorts() {
    std::string err;
    // Success, or a failure with no message, clears the remembered fault.
    if (ports_.LoadAndScan(st_.av.DataDir, st_.av.pnr, err) || err.empty()) {
        portTableFault_.clear();
        return;
    }
    // The same fault is reported only once, however often the scan repeats.
    if (err == portTableFault_) return;
    // Noted before the box opens: the dialog's rescans go on under it.
    portTableFault_ = err;
    st_.host.Message(MsgKind::Warning, err);
}

// Called once, after construction and after the core has its window; the steps depend on one
// another, from captions and keys to ports, channels and display.
void MainWindow::Start() {
    Recaption();
    files_->FillRecent();
    SetShortcuts();
    RestorePlacement();
    // The port scan: a saved online flag with a port that is gone starts offline.
    ports_.texts = &st_.av;
    ScanPorts();
    BuildPortList(st_, ports_);
    for (const T_ComVar& c : st_.com)
        if (c.bp.cnr > 0 && !ports_.PortAvailable(c.bp.cnr)) st_.set.online = 0;
    for (int ch = 0; ch < 2; ++ch) ResetChannel(st_, ch);
    ShowStatsTable(st_.set.ausgOnl != 0);
    // The log reader is open only while the log display is shown; ShowOnlineDisplay closes it
    // again.
    if (!st_.set.ausgOnl) core_.log.OpenReader();
    pt_->ScheduleDeferredStart();
    started_ = true;
    // The tick starts last, after ports, channels and display are ready.
    tickTimer_.start();
    RefreshStatus();
}

void MainWindow::closeEvent(QCloseEvent* e) {
    T_AllgVar& av = st_.av;
    bool save = false;
    // The question is asked only when something is unsaved and not when the end came from a signal
    // or the session; Cancel keeps the window open.
    if (!noQuestion_ && (av.setelisav || (st_.set.opt[opt::kDailyLog] && av.parasav))) {
        Answer a = st_.host.Ask(av.Fmt(txt::general::kSaveParams, {av.dtSeTeLi}), true);
        if (a == Answer::Cancel) {
            e->ignore();
            return;
        }
        save = a == Answer::Yes;
    }
    // Ports close before anything is saved; SyncNotifiers then drops the notifiers of their
    // descriptors.
    pt_->ClosePorts();
    SyncNotifiers();
    tickTimer_.stop();
    clockTimer_.stop();
    files_->StoreRecent();
    // Parameters are saved only when the question was answered Yes.
    if (save) SaveParameters(st_, av.dtSeTeLi);
    emit Closing();
    RecordPlacement();
    e->accept();
}

void MainWindow::RestorePlacement() {
    PlaceWindow(*this, st_.set.wpMain);
    // Placed from the saved place first, then pulled onto a screen if it lies outside.
    FitOnScreen(*this);
}

void MainWindow::EndWithoutQuestion() {
    // Skips the save question in closeEvent, so a signal or the session's logout ends without
    // waiting for an answer.
    noQuestion_ = true;
    close();
}

void MainWindow::RecordPlacement() { RecordWindowPlace(*this, st_.set.wpMain); }

// ---------------------------------------------------------------- the loop

void MainWindow::OnTick() {
    // The engine's active wait lets requests and bytes run, never the tick itself.
    if (waitDepth_ > 0) {
        // A tick that falls during the wait is noted once and run after it by WaitRound.
        tickDeferred_ = true;
        return;
    }
    // tickDepth_ marks that a tick is running, so the modal watch can tell a dialog opened inside
    // a tick.
    ++tickDepth_;
    pt_->Tick();
    --tickDepth_;
    AfterWork();
    UpdateLeds();
    UpdateStats();
}

void MainWindow::OnMessage(int message, intptr_t param) {
    // ProgramTick gets each message first; only the ones it does not take reach the cases here.
    if (!pt_->HandleMessage(message, param)) {
        switch (message) {
        case msg::kRestore:
            if (isMinimized()) showNormal();
            break;
        case msg::kReloadTexts:
            // The recent file list is stored and read again around the language change, so its
            // entries are shown in the new language.
            files_->StoreRecent();
            LoadSavedLanguage(st_);
            ShippedNamesInLoadedLanguage(st_);
            Recaption();
            files_->FillRecent();
            emit LanguageChanged();
            if (st_.set.ausgOnl)
                ShowOnlineDisplay();
            else
                ShowLogDisplay();
            break;
        case msg::kView:
            // Only the low 16 bits carry the view code; requests posted within the pause run
            // together, in order, when the view timer fires.
            viewCmds_.push_back(int(param & 0xFFFF));
            if (!viewTimer_.isActive()) viewTimer_.start();
            break;
        default:
            // Every other message goes to each registered handler in posted_.
            for (const auto& fn : posted_) fn(message, param);
            break;
        }
    }
    AfterWork();
}

// One round of the engine's active wait: waitDepth_ counts nested rounds, and Command and OnTick
// hold their work while it is above zero.
void MainWindow::WaitRound() {
    ++waitDepth_;
    // Port events, timers and posted requests run; the user's keys and clicks
    // stay queued until the wait is over (Qt keeps them, in order).
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Due timers run inside the wait too, after which the clock timer is set for the next one.
    core_.clock.RunDueTimers();
    --waitDepth_;
    ArmClock();
    // Only the outermost wait releases the deferred tick and the queued commands.
    if (waitDepth_ > 0) return;
    if (tickDeferred_) {
        tickDeferred_ = false;
        // Posted with a zero delay, so the tick runs from the event loop and not from within the
        // engine's call that is still returning.
        QTimer::singleShot(0, this, &MainWindow::OnTick);
    }
    if (!commands_.empty()) QTimer::singleShot(0, this, &MainWindow::RunQueuedCommands);
}

void MainWindow::RunQueuedCommands() {
    // A command run by processEvents inside a later wait finds waitDepth_ above zero and stops;
    // the rest stay queued until that wait ends and posts this again.
    while (waitDepth_ == 0 && !commands_.empty()) {
        std::function<void()> fn = std::move(commands_.front());
        commands_.pop_front();
        fn();
    }
}

void MainWindow::ArmClock() {
    // A negative value means no timer is pending, and the clock timer is stopped.
    const int ms = core_.clock.MsToNextTimer();
    if (ms < 0)
        clockTimer_.stop();
    else
        clockTimer_.start(ms);
}

void MainWindow::AfterWork() {
    // After any piece of work, notifiers are matched to the ports and the clock timer is set
    // again.
    SyncNotifiers();
    ArmClock();
}

void MainWindow::TakeFrom(int ch) {
    // One bounded step at a time: what is left is taken after the events that
    // queued up meanwhile (menus, the timer, a request to end).
    if (!TakeBlock(st_, ch)) return;
    QTimer::singleShot(0, this, [this, ch] {
        const T_ComVar& cv = st_.com[ch];
        // The next step runs only if the port is still open, as a command that ran meanwhile may
        // have closed it.
        if (cv.se.open && cv.pCp) TakeFrom(ch);
        AfterWork();
    });
}

void MainWindow::SyncNotifiers() {
    // Devices deliver their bytes on this thread through their descriptors;
    // the virtual pair does it through its own timers.
    for (int ch = 0; ch < 2; ++ch) {
        const T_ComVar& c = st_.com[ch];
        // The descriptor is -1 when the channel is closed or has no port; a channel with no
        // descriptor gets no notifier.
        const int fd = c.se.open && c.pCp ? c.pCp->Fd() : -1;
        // Unchanged descriptors keep their notifier; a changed one is replaced, and -1 leaves the
        // slot empty.
        if (fd == notifierFd_[size_t(ch)]) continue;
        delete notifier_[size_t(ch)];
        notifier_[size_t(ch)] = nullptr;
        notifierFd_[size_t(ch)] = fd;
        if (fd < 0) continue;
        auto* n = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(n, &QSocketNotifier::activated, this, [this, ch, fd] {
            const T_ComVar& cv = st_.com[ch];
            // fd is captured, so a notifier that fires after the port changed takes nothing from
            // the new one.
            if (cv.se.open && cv.pCp && cv.pCp->Fd() == fd) TakeFrom(ch);
            AfterWork();
        });
        notifier_[size_t(ch)] = n;
    }
}

// ---------------------------------------------------------------- online display

QColor MainWindow::Colour(int index) const { return PaletteColour(index, palette()); }

void MainWindow::ApplyViewColours() {
    // The view background is the background of the heading colour pair.
    const T_FarbIndex head = st_.set.tf.Pair(kPairHeading);
    QPalette p = view_->palette();
    p.setColor(QPalette::Window, Colour(head.hg));
    view_->setPalette(p);
}

void MainWindow::OnlinePaint() {
    // Text and view are refreshed only when the online paint reports a change.
    if (tv_.OnlinePaint()) AfterPaint();
}

void MainWindow::AfterPaint() {
    view_->SetText(Q(tv_.Text()));
    view_->update();
    // With t2 set, the title shows the statistics caption, and only when the statistics changed
    // since the last update.
    if (st_.av.t2 && tv_.statsChanged) {
        tv_.statsChanged = false;
        setWindowTitle(Q(tv_.StatsCaption()));
    }
}

void MainWindow::RunViewCommands() {
    // Requests queued during the pause run in their order; each is one step.
    while (!viewCmds_.empty()) {
        const int code = viewCmds_.front();
        viewCmds_.pop_front();
        ViewCommand(code, -1);
    }
}

void MainWindow::ViewCommand(int code, int pos) {
    // A log paint can take a while, so it shows the wait cursor; a repaint and any paint of the
    // online display do not.
    const bool wait = !st_.set.ausgOnl && code != nav::kRepaint;
    if (wait) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const int r = tv_.LogPaint(code, pos);
    if (wait) QGuiApplication::restoreOverrideCursor();
    if (st_.set.ausgOnl) {
        // The online display repaints whole on the next tick.
        OnlinePaint();
        return;
    }
    // Signals are blocked so that setting the position does not come back as a scroll action and
    // paint a second time.
    const QSignalBlocker quiet(scbrLog_);
    scbrLog_->setValue(r);
    scbrLog_->setSliderPosition(r);
    AfterPaint();
}

void MainWindow::OnScrollAction(int action) {
    const Qt::KeyboardModifiers m = scbrLog_->Modifiers();
    const bool shift = m & Qt::ShiftModifier, ctrl = m & Qt::ControlModifier;
    int code = nav::kRepaint, pos = -1;
    // Steps and pages become navigation codes; a drag keeps the repaint code and carries the
    // slider position instead. Any other action is ignored.
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: code = nav::kLineUp; break;
    case QAbstractSlider::SliderSingleStepAdd: code = nav::kLineDown; break;
    case QAbstractSlider::SliderPageStepSub: code = nav::PageCode(false, shift, ctrl); break;
    case QAbstractSlider::SliderPageStepAdd: code = nav::PageCode(true, shift, ctrl); break;
    case QAbstractSlider::SliderToMinimum: code = nav::kHome; break;
    case QAbstractSlider::SliderToMaximum: code = nav::kEnd; break;
    case QAbstractSlider::SliderMove: pos = scbrLog_->sliderPosition(); break;
    default: return;
    }
    // A position outside 0..1000 is not passed on: for a drag it becomes the bar's value, for the
    // other codes -1. A drag to 1200 thus repaints at the current value.
    if (pos < 0 || pos > 1000) pos = code == nav::kRepaint ? scbrLog_->value() : -1;
    const int r = tv_.LogPaint(code, pos);
    scbrLog_->setSliderPosition(r);
    AfterPaint();
}

void MainWindow::OnWheel(int dir) {
    // In the online display the wheel switches to the log display instead of scrolling.
    if (st_.set.ausgOnl) {
        ShowLogDisplay();
        return;
    }
    // Wheel direction above zero scrolls down one line, otherwise up one line.
    const int r = tv_.LogPaint(dir > 0 ? nav::kLineDown : nav::kLineUp, -1);
    const QSignalBlocker quiet(scbrLog_);
    scbrLog_->setValue(r);
    AfterPaint();
}

void MainWindow::keyPressEvent(QKeyEvent* e) {
    // Switching displays by key only with option 1.
    if (st_.set.opt[opt::kF9Display]) {
        const int k = e->key();
        // In the online display Up, Down and Escape switch to the log display; in the log display
        // Escape switches back.
        if (st_.set.ausgOnl && (k == Qt::Key_Up || k == Qt::Key_Down || k == Qt::Key_Escape)) {
            ShowLogDisplay();
            return;
        }
        if (!st_.set.ausgOnl && k == Qt::Key_Escape) {
            ShowOnlineDisplay();
            return;
        }
    }
    QMainWindow::keyPressEvent(e);
}

void MainWindow::changeEvent(QEvent* e) {
    // The keys of the view actions (1 to 7, F9) act only in this window, not in
    // an editor or dialog that has the focus.
    if (e->type() == QEvent::ActivationChange) {
        // With no window of the program active the keys reach none of them.
        const bool active = isActiveWindow() || !QApplication::activeWindow();
        for (QAction* a : {aZeit_, aLink_, aAusgLog_}) a->setEnabled(active);
        for (QAction* a : aFormat_) a->setEnabled(active);
    }
    QMainWindow::changeEvent(e);
}

void MainWindow::ShowStatsTable(bool v) {
    if (v) UpdateStats();
    stats_->setVisible(v);
    // The table and the log scroll bar take turns: the table belongs to the online display, the
    // scroll bar to the log display.
    scbrLog_->setVisible(!v);
    // The scroll bar gets the focus, so keys reach the log display.
    if (!v) scbrLog_->setFocus();
}

void MainWindow::ShowOnlineDisplay() {
    // The online display needs no log reader, so it is closed while that display shows.
    core_.log.CloseReader();
    st_.set.ausgOnl = 1;
    ShowStatsTable(true);
    RefreshStatus();
    PostViewCommand(nav::kRepaint);
}

void MainWindow::ShowLogDisplay() {
    st_.set.ausgOnl = 0;
    ShowStatsTable(false);
    core_.log.OpenReader();
    RefreshStatus();
    PostViewCommand(nav::kEnd);
}

// Unlike ShowLogDisplay the end is painted at once and the view repainted synchronously, not after
// the posted pause.
void MainWindow::ShowLogDisplayNow() {
    ShowLogDisplay();
    ViewCommand(nav::kEnd, -1);
    view_->repaint();
}

bool MainWindow::ShowTelegramInLog(int32_t nr) {
    st_.set.ausgOnl = 0;
    ShowStatsTable(false);
    core_.log.OpenReader();
    RefreshStatus();
    int scroll = 0;
    // LogPaintAt paints around telegram nr and gives the scroll position; the return value tells
    // whether the telegram was found.
    const bool found = tv_.LogPaintAt(nr, &scroll);
    const QSignalBlocker quiet(scbrLog_);
    scbrLog_->setValue(scroll);
    AfterPaint();
    return found;
}

void MainWindow::ShowViewMenu(const QPoint& at) {
    // pmMain: the items of the view menu, with their check marks, without shortcuts.
    QMenu* v = findChild<QMenu*>(QStringLiteral("miView"));
    if (!v) return;
    QMenu pm(this);
    pm.setObjectName("pmMain");
    for (QAction* a : v->actions()) {
        if (a->isSeparator()) {
            pm.addSeparator();
            continue;
        }
        a->setShortcutVisibleInContextMenu(false);
        pm.addAction(a);
    }
    pm.exec(at);
}

// Posted through the host, so the request returns through OnMessage and collects in the view
// queue.
void MainWindow::PostViewCommand(int code) { st_.host.Post(msg::kView, code); }

void MainWindow::ApplyViewSettings() {
    st_.set.tf.fontSize = SaneFontSize(st_.set.tf.fontSize);
    QFont f = view_->font();
    f.setPointSize(st_.set.tf.fontSize);
    view_->SetTelegramFont(f);
    tv_.Resize();
    ApplyViewColours();
    // Posts view code 0 after the font and colours have changed.
    PostViewCommand(0);
}

// ---------------------------------------------------------------- status

void MainWindow::Recaption() {
    const T_AllgVar& av = st_.av;
    // The language is followed first, so the texts read below are the new ones.
    FollowLanguage(av.lang, Q(av.ProgDir));
    const auto all = findChildren<QAction*>();
    for (QAction* a : all) {
        bool ok = false;
        const int n = a->property("textNr").toInt(&ok);
        // Only actions with a text number above zero are captioned, with the shown key appended;
        // the send actions have none and get theirs from RecaptionSendActions.
        if (ok && n > 0) a->setText(Q(av.Text(n)) + a->property("keyShown").toString());
    }
    RecaptionSendActions();
    // The statistics table: "width,caption" per column, channel captions per row.
    int width = 4;
    std::array<int, 10> widths{};
    for (int c = 0; c < 10; ++c) {
        const std::string& h = av.Text(wt::kColumnHeads + c);
        const size_t comma = h.find(',');
        // "90,Frames" gives width 90 and caption "Frames"; a head without a comma keeps its whole
        // text and gets width 80, as does a width of zero or less.
        int w = comma == std::string::npos ? 0 : std::atoi(h.substr(0, comma).c_str());
        if (w <= 0) w = 80;
        stats_->item(0, c)->setText(Q(comma == std::string::npos ? h : h.substr(comma + 1)));
        widths[size_t(c)] = w;
    }
    stats_->item(1, 0)->setText(Q(av.Text(txt::port::kChannelNames)));
    stats_->item(2, 0)->setText(Q(av.Text(txt::port::kChannelNames + 1)));
    UpdateStats();
    // The widths of the texts are pixels of the original screen; a larger
    // font here widens a column to what it holds.
    for (int c = 0; c < 10; ++c) {
        int w = widths[size_t(c)];
        for (int r = 0; r < 3; ++r) {
            const QTableWidgetItem* it = stats_->item(r, c);
            // Each column is widened to its widest text plus 14 pixels, but never below its given
            // width.
            w = std::max(w, QFontMetrics(it->font()).horizontalAdvance(it->text()) + 14);
        }
        stats_->setColumnWidth(c, w);
        width += w;
    }
    // The height holds exactly three rows plus four pixels; the table never scrolls.
    stats_->setFixedHeight(3 * stats_->rowHeight(0) + 4);
    stats_->setMaximumWidth(width);
    RefreshStatus();
}

void MainWindow::RecaptionSendActions() {
    for (int i = 0; i < 12; ++i) {
        const T_SendHead& t = st_.sdef.Tele(i + 1).h;
        const T_SendHead& l = st_.sdef.List(i + 1).h;
        // Telegram and list captions come from their send definitions, with the editor form for
        // the parameter actions.
        aSeTe_[size_t(i)]->setText(Q(SendActionCaption(st_, t, i + 1, false)));
        aSeLi_[size_t(i)]->setText(Q(SendActionCaption(st_, l, i + 1, false)));
        aPaTe_[size_t(i)]->setText(Q(SendActionCaption(st_, t, i + 1, true)));
        aPaLi_[size_t(i)]->setText(Q(SendActionCaption(st_, l, i + 1, true)));
    }
}

void MainWindow::UpdateChecks() {
    const T_Settings& s = st_.set;
    // Online is read from ProgramTick, the mode actually in effect, not from the saved flag.
    const bool online = pt_->Online();
    aZeit_->setChecked(s.zeit != 0);
    aLink_->setChecked(s.link != 0);
    for (int i = 0; i < 5; ++i) aFormat_[size_t(i)]->setChecked(s.ausgFormat == ofmt::kLogical + i);
    aAusgOnl_->setChecked(s.ausgOnl != 0);
    aAusgLog_->setChecked(s.ausgOnl == 0);
    // The display button is pressed exactly when aAusgLog is unchecked.
    tbtnTel_->setChecked(s.ausgOnl != 0);
    tbtnTel_->setIcon(style()->standardIcon(s.ausgOnl ? QStyle::SP_ArrowDown : QStyle::SP_FileDialogDetailedView));
    tbtnTel_->setToolTip(Q(st_.av.Text(s.ausgOnl ? wt::kDisplayHintOnline : wt::kDisplayHintLog)));
    miOnline_->setChecked(online);
    miOffline_->setChecked(!online);
    aGoOnl_->setChecked(online);
    // The lamp is lit while the lines run, which can differ from the online mode.
    aGoOnl_->setIcon(QIcon(LedPixmap(pt_->Running(), false)));
    aGoOnl_->setText(Q(st_.av.Text(online ? txt::start::kOnline : txt::start::kOffline)));
    // The hint text is kOnlineHint when offline and the next text when online.
    aGoOnl_->setToolTip(Q(st_.av.Text(wt::kOnlineHint + (online ? 1 : 0))));
    // Any language value other than 1 checks the first language item.
    miGer_->setChecked(s.language != 1);
    miUsa_->setChecked(s.language == 1);
    // The filter toggle is enabled only while a filter is defined; its caption offers the opposite
    // of the current state.
    const bool defined = st_.ap.ofil.restricts != 0;
    aAFiltAE_->setEnabled(defined);
    aAFiltAE_->setText(Q(st_.av.Text(st_.ap.ofil.active ? wt::kFilterOff : wt::kFilterOn)));
}

QString MainWindow::PanelText(int i) const {
    const T_AllgVar& av = st_.av;
    switch (i) {
    // Panel 0 shows the saved online flag; its colour in UpdatePanels follows whether the lines
    // run.
    case 0: return Q(av.Text(st_.set.online ? txt::start::kOnline : txt::start::kOffline));
    case 1: return Q(av.Text(wt::kDisplayPanel + (st_.set.ausgOnl ? 1 : 0)));
    case 2: return Q(av.Text(wt::kLogFilterPanel) + av.Text(wt::kOffOn + (st_.ap.lfil.active ? 1 : 0)));
    case 3: return Q(av.Text(wt::kOutFilterPanel) + av.Text(wt::kOffOn + (st_.ap.ofil.active ? 1 : 0)));
    // The log and text panels show only file names; UpdatePanels puts the full paths in their tool
    // tips.
    case 4: return Q(av.Text(wt::kLogPanel) + BaseName(av.dtlog));
    case 5: return Q(av.Text(wt::kInfoPanel) + BaseName(av.dtInf));
    default: return {};
    }
}

void MainWindow::UpdatePanels() {
    const QColor plain = statusBar()->palette().color(QPalette::Window);
    const QColor bg[6] = {
        pt_->Running() ? kPanelOnline : kPanelMarked,
        st_.set.ausgOnl ? kPanelDisplay : plain,
        st_.ap.lfil.active ? kPanelMarked : plain,
        st_.ap.ofil.active ? kPanelMarked : plain,
        plain, plain,
    };
    for (int i = 0; i < 6; ++i) {
        QLabel* l = panel_[size_t(i)];
        l->setText(PanelText(i));
        QPalette p = l->palette();
        p.setColor(QPalette::Window, bg[i]);
        p.setColor(QPalette::WindowText, Qt::black);
        // The text is always black, whatever background the panel has.
        l->setPalette(p);
    }
    panel_[4]->setToolTip(Q(st_.av.dtlog));
    panel_[5]->setToolTip(Q(st_.av.dtInf));
}

void MainWindow::RefreshStatus() {
    UpdateChecks();
    UpdatePanels();
    const T_AllgVar& av = st_.av;
    std::string param = av.dtSeTeLi;
    // A parameter file inside the data directory is shown relative to it: "/data/a.par" with
    // DataDir "/data/" shows "a.par".
    if (param.rfind(av.DataDir, 0) == 0) param = param.substr(av.DataDir.size());
    const QString caption = Q(InstanceSuffix(av) + av.Text(wt::kCaption) + param + "    " + av.DataDir);
    // Only this window's title: an application display name would be added
    // to the title of every dialog.
    setWindowTitle(caption);
}

void MainWindow::UpdateStats() {
    const T_AllgVar& av = st_.av;
    const bool online = pt_->Online();
    auto set = [this](int r, int c, const std::string& s) {
        QTableWidgetItem* it = stats_->item(r, c);
        // Cells are compared trimmed and set only when their text changed, so an unchanged table
        // is not redrawn each tick.
        const QString q = Q(s).trimmed();
        if (it->text() != q) it->setText(q);
    };
    for (int ch = 0; ch < 2; ++ch) {
        const T_ComVar& c = st_.com[ch];
        const int r = ch + 1;
        for (int k = 0; k < 4; ++k)
            set(r, k + 1, Format("%*.0n", {k % 2 ? 9 : 12, (long long)core_.log.counters[size_t(ch * 4 + k)]}, av.numfmt));
        auto link = [&](Role role) {
            switch (SummariseLinks(c, role, online)) {
            case LinkSummary::kDown: return av.Text(wt::kLinkDown);
            case LinkSummary::kUp: return av.Text(wt::kLinked);
            case LinkSummary::kPortFailed: return av.Text(wt::kPortFailed);
            default: return av.Text(wt::kLinkNone);
            }
        };
        set(r, 5, link(Role::kSecondary));
        set(r, 6, link(Role::kPrimary));
        char buf[16];
        // A channel with no port number shows a dash in the port column.
        if (c.bp.cnr > 0)
            std::snprintf(buf, sizeof buf, "%3d", int(c.bp.cnr));
        else
            std::snprintf(buf, sizeof buf, "  -");
        set(r, 7, buf);
        std::snprintf(buf, sizeof buf, "%6d", int(c.bp.baud));
        set(r, 8, buf);
        set(r, 9, av.Text(txt::port::kFunctionNames + std::clamp<int>(c.bp.fkt, 0, 3)));
    }
}

void MainWindow::UpdateLeds() {
    const T_LedVar* leds[4] = {&st_.com[0].LedR, &st_.com[0].LedT, &st_.com[1].LedR, &st_.com[1].LedT};
    for (int i = 0; i < 4; ++i) {
        const int img = leds[i]->img;
        // Only a changed image is drawn again; bit 0 of the image decides lit, and odd lamps are
        // the red transmit lamps.
        if (img == ledImg_[size_t(i)]) continue;
        ledImg_[size_t(i)] = img;
        led_[size_t(i)]->setPixmap(LedPixmap((img & 1) != 0, i % 2 == 1));
    }
}

// ---------------------------------------------------------------- commands

void MainWindow::SetOnline(bool on) {
    pt_->SetOnline(on);
    // Going offline clears tmax; the display follows the mode: online shows the online display,
    // offline the log display.
    if (!on) st_.av.tmax = 0;
    if (on && !st_.set.ausgOnl)
        ShowOnlineDisplay();
    else if (!on && st_.set.ausgOnl)
        ShowLogDisplay();
    AfterWork();
    RefreshStatus();
}

void MainWindow::ToggleOnline() {
    if (!pt_->Online()) {
        // The log counters start from zero each time the line goes online.
        core_.log.ClearCounters();
        SetOnline(true);
    } else {
        SetOnline(false);
    }
}

void MainWindow::CmdExit() { close(); }

void MainWindow::CmdOnline() {
    // Choosing the mode already in effect still refreshes, so the item's check mark is set back on
    // the mode in effect.
    if (!pt_->Online())
        ToggleOnline();
    else
        RefreshStatus();   // keeps the check mark where it belongs
}

void MainWindow::CmdOffline() {
    if (pt_->Online())
        SetOnline(false);
    else
        RefreshStatus();
}

void MainWindow::CmdSendStop() { ResetItems(st_, 255); }

void MainWindow::StartSendItem(int item) {
    StartItem(st_, item);
    // Starting an item may open a port or set a timer, so notifiers and the clock are matched
    // afterwards.
    AfterWork();
}

void MainWindow::CmdTimeColumn() {
    // In the export format the column stays as SelectFormat set it; the refresh only sets the
    // check mark back.
    if (st_.set.ausgFormat != ofmt::kExport) {
        st_.set.zeit = st_.set.zeit ? 0 : 1;
        PostViewCommand(1);
    }
    RefreshStatus();
}

void MainWindow::CmdLinkColumn() {
    if (st_.set.ausgFormat != ofmt::kExport) {
        st_.set.link = st_.set.link ? 0 : 1;
        PostViewCommand(2);
    }
    RefreshStatus();
}

void MainWindow::SelectFormat(int format) {
    st_.set.ausgFormat = format;
    // The export format always has both the time and the link column on.
    if (format == ofmt::kExport) st_.set.zeit = st_.set.link = 1;
    PostViewCommand(format);
    RefreshStatus();
}

void MainWindow::CmdOnlineDisplay() {
    if (!st_.set.ausgOnl)
        ShowOnlineDisplay();
    else
        RefreshStatus();   // keeps the check mark where it belongs
}

void MainWindow::CmdToggleDisplay() {
    // Three counters are cleared before each display switch.
    st_.av.tanz = st_.av.tmax = st_.av.tsum = 0;
    if (st_.set.ausgOnl)
        ShowLogDisplay();
    else
        ShowOnlineDisplay();
}

void MainWindow::CmdOutputFilterOnOff() {
    // Does nothing while no filter is defined, even if reached from a key.
    if (st_.ap.ofil.restricts == 0) return;   // only enabled while a filter is defined
    st_.ap.ofil.active = st_.ap.ofil.active ? 0 : 1;
    PostViewCommand(0);
    RefreshStatus();
}

void MainWindow::SelectLanguage(int lang) {
    st_.set.language = lang;
    // The texts are reloaded from a posted message, so the switch runs after the triggering menu
    // action has returned; OnMessage handles it.
    st_.host.Post(msg::kReloadTexts, 0);
}

}  // namespace mv::gui
