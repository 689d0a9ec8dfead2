#include "ui/mainwindow.h"
#include "ui/palette.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "foundation/paths.h"
#include "app/startup.h"
#include "app/statefiles.h"
#include "foundation/textformat.h"
#include "link/channelparams.h"
#include "ui/helpwindow.h"
#include "ui/portadvice.h"
#include "ui/printdialog.h"
#include "ui/tablecolours.h"
#include "ui/telegramcolours.h"
#include "link/receiver.h"
#include "log/filter.h"
#include "log/logstore.h"
#include "ui/dialogmenus.h"
#include "ui/appcore.h"
#include "ui/tfmobj.h"
#include "ui/tfmrm.h"
#include "ui/winplace.h"
#include "send/sendcore.h"
#include "send/sendfiles.h"

namespace mv::gui {

namespace {

// Program texts of this window.
namespace wt {
inline constexpr int kMenus = 504;              // 504..510, the top-level menus
inline constexpr int kFileItems = 1050, kModeItems = 523, kSendItems = 528, kViewItems = 532;
inline constexpr int kParaItems = 1440, kFilterItems = 683, kHelpItems = 689;
inline constexpr int kGerman = 927, kEnglish = 928;
inline constexpr int kFilterOn = 686, kFilterOff = 687;   // caption of aAFiltAE
inline constexpr int kCaption = 499;
inline constexpr int kDisplayMode = 421;        // + 1 online display
inline constexpr int kFilterMode = 1212;        // + 1 filter active
inline constexpr int kFormatMode = 406;         // + format 3..7
inline constexpr int kTimeMode = 407;           // + time column
inline constexpr int kLinkMode = 423;           // + link column
inline constexpr int kOffOn = 1139;             // + 1 on
inline constexpr int kDisplayPanel = 1142;      // + 1 online display
inline constexpr int kOutFilterPanel = 1145, kLogFilterPanel = 1146;
inline constexpr int kOnlineHint = 1148;        // + 1 online
inline constexpr int kInfoPanel = 1192, kLogPanel = 1194;
inline constexpr int kRowCaption = 1280;        // 1280, 1281
inline constexpr int kColumnHeads = 1282;       // 1282..1291: "width,caption"
inline constexpr int kLinkNone = 1184, kLinked = 1185, kLinkDown = 1186;
inline constexpr int kFunction = 886;           // + bp.fkt
inline constexpr int kSaveQuestion = 1134;      // format, the parameter file name
}  // namespace wt

constexpr int kViewLines = 5000;
constexpr std::array<int, 6> kPanelWidth = {60, 136, 112, 140, 140, 150};
const QColor kPanelOnline(0, 255, 0), kPanelMarked(240, 202, 166), kPanelDisplay(192, 220, 192);

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string BaseName(const std::string& path) {
    size_t p = path.rfind('/');
    return p == std::string::npos ? path : path.substr(p + 1);
}

// An LED image: a dark or lit disc.
QPixmap LedPixmap(bool lit, bool send) {
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor on = send ? QColor(230, 40, 30) : QColor(30, 200, 40);
    p.setBrush(lit ? on : on.darker(330));
    p.setPen(QColor(60, 60, 60));
    p.drawEllipse(1, 1, 12, 12);
    return pm;
}

}  // namespace

MainWindow::MainWindow(AppCore& core, QWidget* parent)
    : QMainWindow(parent), core_(core), st_(core.st), ports_(core.clock) {
    setObjectName("fmMain");
    pt_ = std::make_unique<ProgramTick>(st_, core_.engine, ports_);

    // Telegram font: a size outside 8..16 becomes 10.
    st_.set.tf.fontSize = SaneFontSize(st_.set.tf.fontSize);
    // Courier New where it is installed, else the system's fixed-pitch font:
    // the columns of the telegram lines need equal character widths.
    QFont font(QStringLiteral("Courier New"), st_.set.tf.fontSize);
    if (!QFontDatabase::families().contains(QStringLiteral("Courier New"))) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSize(st_.set.tf.fontSize);
    }
    font.setStyleHint(QFont::TypeWriter);

    auto* centre = new QWidget(this);
    auto* box = new QVBoxLayout(centre);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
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
            it->setTextAlignment(c >= 1 && c <= 4 ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
            if (r == 0 || c == 0) {
                QFont b = it->font();
                b.setBold(true);
                it->setFont(b);
            }
            stats_->setItem(r, c, it);
        }
    modeLine_ = new QLabel(centre);
    modeLine_->setObjectName("modeLine");
    QFont bold = font;
    bold.setBold(true);
    bold.setPointSize(font.pointSize() + 1);
    modeLine_->setFont(bold);
    modeLine_->setContentsMargins(10, 3, 4, 3);
    modeLine_->setAutoFillBackground(true);
    view_ = new QPlainTextEdit(centre);
    view_->setObjectName("view");
    view_->setReadOnly(true);
    view_->setUndoRedoEnabled(false);
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    view_->setMaximumBlockCount(kViewLines);
    view_->setFont(font);
    view_->document()->setDocumentMargin(8);
    view_->setFrameShape(QFrame::NoFrame);
    box->addWidget(stats_);
    box->addWidget(modeLine_);
    box->addWidget(view_, 1);
    setCentralWidget(centre);

    env_.av = &st_.av;
    env_.tf = &st_.set.tf;
    env_.ch[0] = &st_.com[0];
    env_.ch[1] = &st_.com[1];
    env_.prev = &prev_;

    BuildMenus();
    BuildBars();
    WireHelp(*this, st_.av);
    WirePortAdvice(*this, st_);
    WirePrint(*this, core_);
    WireTelegramColours(*this, st_);
    WireTableColours(*this, st_);
    WireDialogs(*this, core_);
    ApplyViewColours();
    resize(1000, 640);

    // The loop pieces: the main tick, the clock's one-shot timers, posted requests.
    tickTimer_.setTimerType(Qt::PreciseTimer);
    tickTimer_.setInterval(int(kTickMs));
    connect(&tickTimer_, &QTimer::timeout, this, &MainWindow::OnTick);
    clockTimer_.setTimerType(Qt::PreciseTimer);
    clockTimer_.setSingleShot(true);
    connect(&clockTimer_, &QTimer::timeout, this, [this] {
        core_.clock.RunDueTimers();
        AfterWork();
    });
    core_.host.setHandler([this](int m, intptr_t p) { OnMessage(m, p); });
    core_.host.setProcess([this] { WaitRound(); });

    pt_->viewRefresh = [this] { OnlinePaint(); };
    pt_->automation = [this] {
        if (st_.set.opt[10]) PollAutomationFiles(st_, [this](int) { RecaptionSendActions(); });
    };
    pt_->statusChanged = [this] {
        SyncNotifiers();
        RefreshStatus();
    };
    pt_->deferredStart = [this] { PostViewCommand(35); };
    core_.items.onRecaption = [this](int) { RecaptionSendActions(); };
    WireObjectImage(*this, core_);
    WireCommandResponses(*this, core_);
}

MainWindow::~MainWindow() {
    tickTimer_.stop();
    clockTimer_.stop();
    core_.host.setHandler({});
    core_.host.setProcess({});
    core_.items.onRecaption = {};
    for (auto*& n : notifier_) {
        delete n;
        n = nullptr;
    }
    // The ports belong to this window; the channels must not keep them.
    pt_->ClosePorts();
    for (T_ComVar& c : st_.com) c.pCp = nullptr;
}

// ---------------------------------------------------------------- building

QAction* MainWindow::Item(QMenu* m, const char* name, int text, void (MainWindow::*fn)()) {
    QAction* a = m->addAction(QString());
    a->setObjectName(QString::fromLatin1(name));
    a->setProperty("textNr", text);
    if (fn)
        connect(a, &QAction::triggered, this, fn);
    else
        a->setEnabled(false);   // its dialog is not part of this window yet
    return a;
}

QAction* MainWindow::Action(const char* name) const {
    return findChild<QAction*>(QString::fromLatin1(name));
}

void MainWindow::Wire(const char* name, std::function<void()> fn) {
    QAction* a = Action(name);
    if (!a) return;
    a->setEnabled(true);
    connect(a, &QAction::triggered, this, [fn = std::move(fn)] { fn(); });
}

void MainWindow::BuildMenus() {
    struct Menu { const char* name; int items; };
    static const Menu menus[] = {
        {"miFile", wt::kFileItems}, {"miMode", wt::kModeItems}, {"miSend", wt::kSendItems},
        {"miView", wt::kViewItems}, {"miPara", wt::kParaItems}, {"miFilt", wt::kFilterItems},
        {"miHelp", wt::kHelpItems},
    };
    QMenu* m[7];
    for (int i = 0; i < 7; ++i) {
        m[i] = menuBar()->addMenu(QString());
        m[i]->setObjectName(QString::fromLatin1(menus[i].name));
        m[i]->menuAction()->setProperty("textNr", wt::kMenus + i);
    }
    // Separator lines take their text number like any item.
    auto sep = [](QMenu* menu, int& n) { menu->addSeparator(); ++n; };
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
    sep(f, n);
    Item(f, "miSeTeLoad", n++);
    Item(f, "miSeTeSav", n++);
    sep(f, n);
    Item(f, "miInfTxtLoad", n++);
    Item(f, "miInfTxtClr", n++);
    Item(f, "miInfDel", n++);
    sep(f, n);
    Item(f, "miExit", n++, &MainWindow::CmdExit);

    n = wt::kModeItems;
    miOnline_ = Item(m[1], "miOnline", n++, &MainWindow::CmdOnline);
    miOffline_ = Item(m[1], "miOffline", n++, &MainWindow::CmdOffline);
    miOnline_->setCheckable(true);
    miOffline_->setCheckable(true);
    sep(m[1], n);
    Item(m[1], "miLinkT1", n++);
    Item(m[1], "miLinkT2", n++);

    n = wt::kSendItems;
    QMenu* seTel = sub(m[2], "miSeTel", n++);
    QMenu* seList = sub(m[2], "miSeList", n++);
    miSeStop_ = Item(m[2], "miSeStop", n++, &MainWindow::CmdSendStop);
    for (int i = 0; i < 12; ++i) {
        aSeTe_[size_t(i)] = seTel->addAction(QString());
        aSeTe_[size_t(i)]->setObjectName(QStringLiteral("aSeTe%1").arg(i + 1));
        connect(aSeTe_[size_t(i)], &QAction::triggered, this, [this, i] { StartSendItem(i + 1); });
        aSeLi_[size_t(i)] = seList->addAction(QString());
        aSeLi_[size_t(i)]->setObjectName(QStringLiteral("aSeLi%1").arg(i + 1));
        connect(aSeLi_[size_t(i)], &QAction::triggered, this, [this, i] { StartSendItem(kSendDefs + i + 1); });
    }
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
    aAusgLog_ = Item(v, "aAusgLog", n++);
    aAusgOnl_ = Item(v, "aAusgOnl", n++, &MainWindow::CmdOnlineDisplay);
    aAusgLog_->setCheckable(true);
    aAusgOnl_->setCheckable(true);
    sep(v, n);
    Item(v, "aStObj", n++);

    n = wt::kParaItems;
    QMenu* p = m[4];
    QMenu* paTel = sub(p, "miParTel", n++);
    QMenu* paList = sub(p, "miParList", n++);
    for (int i = 0; i < 12; ++i) {
        // The editors are separate windows, not part of this one yet.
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
    aGoOnl_ = new QAction(this);
    aGoOnl_->setObjectName("aGoOnl");
    aGoOnl_->setCheckable(true);
    connect(aGoOnl_, &QAction::triggered, this, [this] { ToggleOnline(); });
    aGoOffl_ = new QAction(this);
    aGoOffl_->setObjectName("aGoOffl");
    connect(aGoOffl_, &QAction::triggered, this, &MainWindow::CmdOffline);
    addAction(aGoOffl_);
    tbrBtn_->addAction(aGoOnl_);

    tbrLed_ = addToolBar(QString());
    tbrLed_->setObjectName("tbrLed");
    tbrLed_->setMovable(false);
    static const char* const names[] = {"tbtnR1", "tbtnT1", "tbtnR2", "tbtnT2"};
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
        auto* l = new QLabel(statusBar());
        l->setObjectName(QString::fromLatin1(panels[i]));
        l->setMinimumWidth(kPanelWidth[size_t(i)]);
        l->setContentsMargins(4, 2, 4, 2);
        l->setAutoFillBackground(true);
        statusBar()->addWidget(l, i >= 4 ? 1 : 0);
        panel_[size_t(i)] = l;
    }
}

void MainWindow::SetShortcuts() {
    const auto& o = st_.set.opt;
    aGoOnl_->setShortcut(o[0] ? QKeySequence(Qt::Key_F8) : QKeySequence());
    aAusgOnl_->setShortcut(o[1] ? QKeySequence(Qt::Key_F9) : QKeySequence());
    aAFiltAE_->setShortcut(o[2] ? QKeySequence(Qt::Key_F11) : QKeySequence());
    aZeit_->setShortcut(QKeySequence(Qt::Key_1));
    aLink_->setShortcut(QKeySequence(Qt::Key_2));
    for (int i = 0; i < 5; ++i) aFormat_[size_t(i)]->setShortcut(QKeySequence(Qt::Key_3 + i));
    for (int i = 0; i < 12; ++i) {
        const int key = Qt::Key_F1 + i;
        aSeTe_[size_t(i)]->setShortcut(o[5] ? QKeySequence(Qt::ALT | key) : QKeySequence());
        aSeLi_[size_t(i)]->setShortcut(o[7] ? QKeySequence(Qt::CTRL | key) : QKeySequence());
        aPaTe_[size_t(i)]->setShortcut(o[4] ? QKeySequence(Qt::SHIFT | key) : QKeySequence());
        aPaLi_[size_t(i)]->setShortcut(o[6] ? QKeySequence(Qt::SHIFT | Qt::CTRL | key) : QKeySequence());
    }
    if (QAction* a = Action("aAFilter")) a->setShortcut(o[3] ? QKeySequence(Qt::Key_F12) : QKeySequence());
}

// ---------------------------------------------------------------- start and close

void MainWindow::Start() {
    Recaption();
    SetShortcuts();
    RestorePlacement();
    // The port scan: a saved online flag with a port that is gone starts offline.
    std::string err;
    ports_.LoadAndScan(st_.av.DataDir, st_.av.pnr, err);
    BuildPortList(st_, ports_);
    for (const T_ComVar& c : st_.com)
        if (c.bp.cnr > 0 && !ports_.PortAvailable(c.bp.cnr)) st_.set.online = 0;
    for (int ch = 0; ch < 2; ++ch) ResetChannel(st_, ch);
    // The log display (paging through the log file) is not part of this window
    // yet, so the view always follows the line.
    st_.set.ausgOnl = 1;
    pt_->ScheduleDeferredStart();
    started_ = true;
    tickTimer_.start();
    RefreshStatus();
}

void MainWindow::closeEvent(QCloseEvent* e) {
    T_AllgVar& av = st_.av;
    bool save = false;
    if (av.setelisav || (st_.set.opt[opt::kDailyLog] && av.parasav)) {
        Answer a = st_.host.Ask(av.Fmt(wt::kSaveQuestion, {av.dtSeTeLi}), true);
        if (a == Answer::Cancel) {
            e->ignore();
            return;
        }
        save = a == Answer::Yes;
    }
    pt_->ClosePorts();
    SyncNotifiers();
    tickTimer_.stop();
    clockTimer_.stop();
    if (save) SaveParameters(st_, av.dtSeTeLi);
    emit Closing();
    RecordPlacement();
    e->accept();
}

void MainWindow::RestorePlacement() { PlaceWindow(*this, st_.set.wpMain); }

void MainWindow::RecordPlacement() { RecordWindowPlace(*this, st_.set.wpMain); }

// ---------------------------------------------------------------- the loop

void MainWindow::OnTick() {
    // The engine's active wait lets requests and bytes run, never the tick itself.
    if (waitDepth_ > 0) {
        tickDeferred_ = true;
        return;
    }
    pt_->Tick();
    AfterWork();
    UpdateLeds();
    UpdateStats();
}

void MainWindow::OnMessage(int message, intptr_t param) {
    if (!pt_->HandleMessage(message, param)) {
        switch (message) {
        case msg::kRestore:
            if (isMinimized()) showNormal();
            break;
        case msg::kReloadTexts:
            LoadSavedLanguage(st_);
            Recaption();
            PostViewCommand(0);
            break;
        case msg::kView:
            // Every view request repaints the online display from its ring.
            if (st_.set.ausgOnl) core_.log.ring.repaintAll = true;
            break;
        default: break;
        }
    }
    AfterWork();
}

void MainWindow::WaitRound() {
    ++waitDepth_;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    core_.clock.RunDueTimers();
    --waitDepth_;
    ArmClock();
    if (waitDepth_ == 0 && tickDeferred_) {
        tickDeferred_ = false;
        QTimer::singleShot(0, this, &MainWindow::OnTick);
    }
}

void MainWindow::ArmClock() {
    const int ms = core_.clock.MsToNextTimer();
    if (ms < 0)
        clockTimer_.stop();
    else
        clockTimer_.start(ms);
}

void MainWindow::AfterWork() {
    SyncNotifiers();
    ArmClock();
}

void MainWindow::SyncNotifiers() {
    // Devices deliver their bytes on this thread through their descriptors;
    // the virtual pair does it through its own timers.
    for (int ch = 0; ch < 2; ++ch) {
        const T_ComVar& c = st_.com[ch];
        const int fd = c.se.open && c.pCp ? c.pCp->Fd() : -1;
        if (fd == notifierFd_[size_t(ch)]) continue;
        delete notifier_[size_t(ch)];
        notifier_[size_t(ch)] = nullptr;
        notifierFd_[size_t(ch)] = fd;
        if (fd < 0) continue;
        auto* n = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(n, &QSocketNotifier::activated, this, [this, ch, fd] {
            const T_ComVar& cv = st_.com[ch];
            if (cv.se.open && cv.pCp && cv.pCp->Fd() == fd) TakeBlock(st_, ch);
            AfterWork();
        });
        notifier_[size_t(ch)] = n;
    }
}

// ---------------------------------------------------------------- online display

QColor MainWindow::Colour(int index) const { return PaletteColour(index, palette()); }

void MainWindow::ApplyViewColours() {
    const T_FarbIndex head = st_.set.tf.Pair(kPairHeading);
    st_.av.cli = head;
    QPalette p = view_->palette();
    p.setColor(QPalette::Base, Colour(head.hg));
    p.setColor(QPalette::Text, Colour(head.fg));
    view_->setPalette(p);
    QPalette m = modeLine_->palette();
    m.setColor(QPalette::Window, Colour(head.hg));
    m.setColor(QPalette::WindowText, Colour(head.fg));
    modeLine_->setPalette(m);
}

bool MainWindow::Shown(const T_Telegramm& t) const {
    return OutputShown(st_.ap.ofil, t, core_.log.ctl().oldestNr, st_.set.link == 0);
}

void MainWindow::OnlinePaint() {
    if (!st_.set.ausgOnl) return;
    OnlineRing& r = core_.log.ring;
    if (r.repaintAll) {
        r.repaintAll = false;
        view_->clear();
        viewEmpty_ = true;
        for (int i = 0; i < OnlineRing::kSlots; ++i) {
            const T_Telegramm& t = r.slot[size_t((r.head + i) % OnlineRing::kSlots)];
            if (Shown(t)) AddTelegram(t);
        }
        r.shown = r.head;
        return;
    }
    // At most one new telegram per tick.
    if (r.shown == r.head) return;
    const T_Telegramm& t = r.slot[size_t(r.shown)];
    if (Shown(t)) AddTelegram(t);
    r.shown = (r.shown + 1) % OnlineRing::kSlots;
}

void MainWindow::AddTelegram(const T_Telegramm& t) {
    env_.mea100 = st_.ap.mea100;
    env_.oldestNr = core_.log.ctl().oldestNr;
    env_.out = OutputSettings{st_.set.ausgFormat, st_.set.zeit != 0, st_.set.link != 0};
    QScrollBar* sb = view_->verticalScrollBar();
    const bool follow = sb->value() >= sb->maximum() - 1;
    QTextCursor c(view_->document());
    c.movePosition(QTextCursor::End);
    c.beginEditBlock();
    PrepareOutput(out_, env_, t);
    for (int guard = 0; guard < 1000; ++guard) {
        const std::string line = NextLine(out_);
        if (line.empty()) break;
        QTextCharFormat f;
        f.setForeground(Colour(out_.tcl.fg));
        if (out_.tcl.hg != st_.set.tf.Pair(kPairHeading).hg) f.setBackground(Colour(out_.tcl.hg));
        // One formatter result may hold several lines.
        const QStringList parts = Q(line).split(QRegularExpression(QStringLiteral("\r?\n")));
        for (const QString& part : parts) {
            if (!viewEmpty_) c.insertBlock();
            viewEmpty_ = false;
            c.insertText(part, f);
        }
    }
    // The gap between two telegrams: an empty line of a smaller size, the
    // blank percentage of the colour and size settings.
    if (!viewEmpty_ && st_.set.tf.gap > 0) {
        QTextCharFormat g;
        g.setFontPointSize(std::max(1.0, view_->font().pointSizeF() * std::min(st_.set.tf.gap, 200) / 100.0));
        c.insertBlock(QTextBlockFormat(), g);
    }
    c.endEditBlock();
    if (follow) sb->setValue(sb->maximum());
}

void MainWindow::UpdateModeLine() {
    const T_AllgVar& av = st_.av;
    const T_Settings& s = st_.set;
    const bool filter = st_.ap.ofil.active || (s.ausgOnl && st_.ap.lfil.active);
    const int fmt = std::clamp(s.ausgFormat, ofmt::kLogical, ofmt::kExport);
    const std::string line = av.Text(wt::kDisplayMode + (s.ausgOnl ? 1 : 0)) + av.Text(wt::kFilterMode + (filter ? 1 : 0)) +
                             av.Text(wt::kFormatMode + fmt) + av.Text(wt::kTimeMode + (s.zeit ? 1 : 0)) +
                             av.Text(wt::kLinkMode + (s.link ? 1 : 0));
    modeLine_->setText(Q(line));
}

void MainWindow::PostViewCommand(int code) { st_.host.Post(msg::kView, code); }

void MainWindow::ApplyViewSettings() {
    st_.set.tf.fontSize = SaneFontSize(st_.set.tf.fontSize);
    QFont f = view_->font();
    f.setPointSize(st_.set.tf.fontSize);
    view_->setFont(f);
    QFont b = modeLine_->font();
    b.setPointSize(st_.set.tf.fontSize + 1);
    modeLine_->setFont(b);
    ApplyViewColours();
    PostViewCommand(0);
}

// ---------------------------------------------------------------- status

void MainWindow::Recaption() {
    const T_AllgVar& av = st_.av;
    const auto all = findChildren<QAction*>();
    for (QAction* a : all) {
        bool ok = false;
        const int n = a->property("textNr").toInt(&ok);
        if (ok && n > 0) a->setText(Q(av.Text(n)));
    }
    RecaptionSendActions();
    // The statistics table: "width,caption" per column, channel captions per row.
    int width = 4;
    std::array<int, 10> widths{};
    for (int c = 0; c < 10; ++c) {
        const std::string& h = av.Text(wt::kColumnHeads + c);
        const size_t comma = h.find(',');
        int w = comma == std::string::npos ? 0 : std::atoi(h.substr(0, comma).c_str());
        if (w <= 0) w = 80;
        stats_->item(0, c)->setText(Q(comma == std::string::npos ? h : h.substr(comma + 1)));
        widths[size_t(c)] = w;
    }
    stats_->item(1, 0)->setText(Q(av.Text(wt::kRowCaption)));
    stats_->item(2, 0)->setText(Q(av.Text(wt::kRowCaption + 1)));
    UpdateStats();
    // The widths of the texts are pixels of the original screen; a larger
    // font here widens a column to what it holds.
    for (int c = 0; c < 10; ++c) {
        int w = widths[size_t(c)];
        for (int r = 0; r < 3; ++r) {
            const QTableWidgetItem* it = stats_->item(r, c);
            w = std::max(w, QFontMetrics(it->font()).horizontalAdvance(it->text()) + 14);
        }
        stats_->setColumnWidth(c, w);
        width += w;
    }
    stats_->setFixedHeight(3 * stats_->rowHeight(0) + 4);
    stats_->setMaximumWidth(width);
    RefreshStatus();
}

void MainWindow::RecaptionSendActions() {
    for (int i = 0; i < 12; ++i) {
        const T_SendHead& t = st_.sdef.Tele(i + 1).h;
        const T_SendHead& l = st_.sdef.List(i + 1).h;
        aSeTe_[size_t(i)]->setText(Q(SendActionCaption(st_, t, i + 1, false)));
        aSeLi_[size_t(i)]->setText(Q(SendActionCaption(st_, l, i + 1, false)));
        aPaTe_[size_t(i)]->setText(Q(SendActionCaption(st_, t, i + 1, true)));
        aPaLi_[size_t(i)]->setText(Q(SendActionCaption(st_, l, i + 1, true)));
    }
}

void MainWindow::UpdateChecks() {
    const T_Settings& s = st_.set;
    const bool online = pt_->Online();
    aZeit_->setChecked(s.zeit != 0);
    aLink_->setChecked(s.link != 0);
    for (int i = 0; i < 5; ++i) aFormat_[size_t(i)]->setChecked(s.ausgFormat == ofmt::kLogical + i);
    aAusgOnl_->setChecked(s.ausgOnl != 0);
    aAusgLog_->setChecked(s.ausgOnl == 0);
    miOnline_->setChecked(online);
    miOffline_->setChecked(!online);
    aGoOnl_->setChecked(online);
    aGoOnl_->setText(Q(st_.av.Text(online ? utxt::kOnline : utxt::kOffline)));
    aGoOnl_->setToolTip(Q(st_.av.Text(wt::kOnlineHint + (online ? 1 : 0))));
    miGer_->setChecked(s.language != 1);
    miUsa_->setChecked(s.language == 1);
    const bool defined = st_.ap.ofil.restricts != 0;
    aAFiltAE_->setEnabled(defined);
    aAFiltAE_->setText(Q(st_.av.Text(st_.ap.ofil.active ? wt::kFilterOff : wt::kFilterOn)));
}

QString MainWindow::PanelText(int i) const {
    const T_AllgVar& av = st_.av;
    switch (i) {
    case 0: return Q(av.Text(st_.set.online ? utxt::kOnline : utxt::kOffline));
    case 1: return Q(av.Text(wt::kDisplayPanel + (st_.set.ausgOnl ? 1 : 0)));
    case 2: return Q(av.Text(wt::kLogFilterPanel) + av.Text(wt::kOffOn + (st_.ap.lfil.active ? 1 : 0)));
    case 3: return Q(av.Text(wt::kOutFilterPanel) + av.Text(wt::kOffOn + (st_.ap.ofil.active ? 1 : 0)));
    case 4: return Q(av.Text(wt::kLogPanel) + BaseName(av.dtlog));
    case 5: return Q(av.Text(wt::kInfoPanel) + BaseName(av.dtInf));
    default: return {};
    }
}

void MainWindow::UpdatePanels() {
    const QColor plain = statusBar()->palette().color(QPalette::Window);
    const QColor bg[6] = {
        st_.set.online ? kPanelOnline : kPanelMarked,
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
        l->setPalette(p);
    }
    panel_[4]->setToolTip(Q(st_.av.dtlog));
    panel_[5]->setToolTip(Q(st_.av.dtInf));
}

void MainWindow::RefreshStatus() {
    UpdateChecks();
    UpdatePanels();
    UpdateModeLine();
    const T_AllgVar& av = st_.av;
    std::string param = av.dtSeTeLi;
    if (param.rfind(av.DataDir, 0) == 0) param = param.substr(av.DataDir.size());
    const QString caption = Q(InstanceSuffix(av) + av.Text(wt::kCaption) + param + "    " + av.DataDir);
    setWindowTitle(caption);
    QGuiApplication::setApplicationDisplayName(caption);
}

void MainWindow::UpdateStats() {
    const T_AllgVar& av = st_.av;
    const bool online = pt_->Online();
    auto set = [this](int r, int c, const std::string& s) {
        QTableWidgetItem* it = stats_->item(r, c);
        const QString q = Q(s).trimmed();
        if (it->text() != q) it->setText(q);
    };
    for (int ch = 0; ch < 2; ++ch) {
        const T_ComVar& c = st_.com[ch];
        const int r = ch + 1;
        for (int k = 0; k < 4; ++k)
            set(r, k + 1, Format("%*.0n", {k % 2 ? 9 : 12, (long long)core_.log.counters[size_t(ch * 4 + k)]}, av.numfmt));
        auto link = [&](int sim) {
            if (!online || c.bp.cnr == 0 || c.se.sim != sim) return av.Text(wt::kLinkNone);
            int low = 0;
            while (low < 32 && !((c.se.uslstat >> low) & 1u)) ++low;
            return av.Text(low < c.bp.la.anz ? wt::kLinkDown : wt::kLinked);
        };
        set(r, 5, link(3));
        set(r, 6, link(2));
        char buf[16];
        if (c.bp.cnr > 0)
            std::snprintf(buf, sizeof buf, "%3d", int(c.bp.cnr));
        else
            std::snprintf(buf, sizeof buf, "  -");
        set(r, 7, buf);
        std::snprintf(buf, sizeof buf, "%6d", int(c.bp.baud));
        set(r, 8, buf);
        set(r, 9, av.Text(wt::kFunction + std::clamp<int>(c.bp.fkt, 0, 3)));
    }
}

void MainWindow::UpdateLeds() {
    const T_LedVar* leds[4] = {&st_.com[0].LedR, &st_.com[0].LedT, &st_.com[1].LedR, &st_.com[1].LedT};
    for (int i = 0; i < 4; ++i) {
        const int img = leds[i]->img;
        if (img == ledImg_[size_t(i)]) continue;
        ledImg_[size_t(i)] = img;
        led_[size_t(i)]->setPixmap(LedPixmap((img & 1) != 0, i % 2 == 1));
    }
}

// ---------------------------------------------------------------- commands

void MainWindow::SetOnline(bool on) {
    pt_->SetOnline(on);
    if (on && !st_.set.ausgOnl) {
        st_.set.ausgOnl = 1;
        PostViewCommand(0);
    }
    AfterWork();
    RefreshStatus();
}

void MainWindow::ToggleOnline() {
    if (!pt_->Online()) {
        core_.log.ClearCounters();
        SetOnline(true);
    } else {
        SetOnline(false);
    }
}

void MainWindow::CmdExit() { close(); }

void MainWindow::CmdOnline() {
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
    AfterWork();
}

void MainWindow::CmdTimeColumn() {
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
    if (format == ofmt::kExport) st_.set.zeit = st_.set.link = 1;
    PostViewCommand(format);
    RefreshStatus();
}

void MainWindow::CmdOnlineDisplay() {
    st_.set.ausgOnl = 1;
    PostViewCommand(0);
    RefreshStatus();
}

void MainWindow::CmdOutputFilterOnOff() {
    if (st_.ap.ofil.restricts == 0) return;   // only enabled while a filter is defined
    st_.ap.ofil.active = st_.ap.ofil.active ? 0 : 1;
    PostViewCommand(0);
    RefreshStatus();
}

void MainWindow::SelectLanguage(int lang) {
    st_.set.language = lang;
    st_.host.Post(msg::kReloadTexts, 0);
}

}  // namespace mv::gui
