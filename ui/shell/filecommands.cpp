#include "ui/shell/filecommands.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QTimer>

#include <sys/stat.h>

#include "app/statefiles.h"
#include "foundation/paths.h"
#include "foundation/textnumbers.h"
#include "interpret/infotexts.h"
#include "log/logstore.h"
#include "objects/objimage.h"
#include "ui/shell/appcore.h"
#include "ui/kit/dialog.h"
#include "ui/views/objectimage.h"
#include "ui/send/typepicker.h"
#include "ui/shell/mainwindow.h"

namespace mv::gui {

namespace {

// Program texts of the file commands.
namespace ftx = txt::filecmd;

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string BaseName(const std::string& path) {
    const size_t p = path.rfind('/');
    return p == std::string::npos ? path : path.substr(p + 1);
}

bool Exists(const std::string& path) {
    struct stat sb {};
    return !path.empty() && ::stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
}

}  // namespace

FileCommands::FileCommands(MainWindow& w, AppCore& core) : QObject(&w), w_(w), core_(core) {
    if (QAction* a = w_.Action("miLogDel")) a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    w_.Wire("miLogDel", [this] { CmdLogDelete(); });
    w_.Wire("miLogOp", [this] { CmdLogOpen(); });
    w_.Wire("miLogSav", [this] { CmdLogSave(); });
    w_.Wire("miSeTeLoad", [this] { CmdParamLoad(); });
    w_.Wire("miSeTeSav", [this] { CmdParamSave(); });
    w_.Wire("miInfTxtLoad", [this] { CmdInfoLoad(); });
    w_.Wire("miInfTxtClr", [this] { CmdInfoClear(); });
    w_.Wire("miInfDel", [this] { CmdInfoShow(); });
    if (core_.st.objimage) core_.st.objimage->texts.info = &core_.info;
    // The demo relay's names follow the language like the program's own texts.
    connect(&w_, &MainWindow::LanguageChanged, this, [this] {
        const std::string demo = DemoTextsAfterLanguageChange(core_.st);
        if (!demo.empty()) OpenInfoTextFile(demo);
    });
}

std::string FileCommands::Dialog(bool save, int base, const std::string& current) {
    const T_AllgVar& av = core_.st.av;
    QFileDialog d(&w_, Q(av.Text(base)));
    d.setObjectName(save ? "sdlgFile" : "odlgFile");
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    d.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    d.setDefaultSuffix(Q(av.Text(save ? base + 1 : base + 2)));
    const QStringList filters = NameFilters(av, save ? base + 2 : base + 3);
    if (!filters.isEmpty()) d.setNameFilters(filters);
    if (!current.empty()) {
        const QFileInfo fi(Q(current));
        d.setDirectory(fi.absolutePath());
        d.selectFile(fi.fileName());
    } else {
        d.setDirectory(Q(av.DataDir));
    }
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
    return d.selectedFiles().front().toStdString();
}

bool FileCommands::GoOffline() {
    AppState& st = core_.st;
    if (!st.set.online) return true;
    if (st.host.Ask(st.av.Text(txt::general::kGoOffline), false) != Answer::Yes) return false;
    w_.SetOnline(false);
    return true;
}

// ---------------------------------------------------------------- log

void FileCommands::CmdLogDelete() {
    AppState& st = core_.st;
    if (st.host.Ask(st.av.Fmt(ftx::kDeleteLog, {BaseName(st.av.dtlog)}), false) != Answer::Yes) return;
    core_.log.ResetLog();
    core_.log.ClearCounters();
    w_.RefreshStatus();
}

void FileCommands::CmdLogOpen() {
    const std::string name = Dialog(false, ftx::kLogOpen, core_.st.av.dtlog);
    if (name.empty()) return;
    AddRecent(name);
    LoadLog(name);
}

void FileCommands::LoadLog(const std::string& name) {
    AppState& st = core_.st;
    if (!GoOffline()) return;
    LogStore& log = core_.log;
    log.CloseLog(FileName(st, txt::files::kLog));
    log.ring.Clear();
    core_.obj.ClearFromOutside();
    log.OpenLog(name, false);
    w_.RefreshStatus();
    w_.ShowLogDisplayNow();
    // The image is built anew from the loaded log, as it is offline now; from
    // a large ring that takes a while, so it follows the page on the screen.
    QTimer::singleShot(0, &w_, [&w = w_] { ShowObjectImage(w); });
}

void FileCommands::CmdLogSave() {
    AppState& st = core_.st;
    const std::string name = Dialog(true, ftx::kLogSave, st.av.dtlog);
    if (!name.empty()) SaveLogAs(name);
}

void FileCommands::SaveLogAs(const std::string& name) {
    AppState& st = core_.st;
    if (!GoOffline()) return;
    LogStore& log = core_.log;
    log.CloseLog(FileName(st, txt::files::kLog));
    AddRecent(name);
    if (!log.SaveLogAs(name)) st.Show(MsgKind::Error, txt::state::kParamWrite, {}, name);
    log.OpenLog(st.av.dtlog, false);
    w_.RefreshStatus();
    w_.ShowLogDisplay();
}

// ---------------------------------------------------------------- parameters

void FileCommands::CmdParamLoad() {
    const std::string name = Dialog(false, ftx::kParamOpen, core_.st.av.dtSeTeLi);
    if (!name.empty() && LoadParameterFile(name)) AddRecent(name);
}

bool FileCommands::LoadParameterFile(const std::string& name) {
    AppState& st = core_.st;
    T_AllgVar& av = st.av;
    if (!GoOffline()) return false;
    if (av.setelisav && name != av.dtSeTeLi) {
        const Answer a = st.host.Ask(av.Fmt(txt::general::kSaveParams, {av.dtSeTeLi}), true);
        if (a == Answer::Cancel) return false;
        if (a == Answer::Yes && !SaveParameters(st, av.dtSeTeLi)) return false;
    }
    const bool ok = LoadParameters(st, name);
    w_.Recaption();
    return ok;
}

void FileCommands::CmdParamSave() {
    AppState& st = core_.st;
    const std::string name = Dialog(true, ftx::kParamSave, st.av.dtSeTeLi);
    if (name.empty() || !SaveParameters(st, name)) return;
    st.av.dtSeTeLi = name;
    AddRecent(name);
    w_.RefreshStatus();
}

// ---------------------------------------------------------------- information texts

void FileCommands::CmdInfoLoad() {
    const std::string name = Dialog(false, ftx::kInfoOpen, core_.st.av.dtInf);
    if (name.empty()) return;
    AddRecent(name);
    OpenInfoTextFile(name);
}

void FileCommands::OpenInfoTextFile(const std::string& name) {
    AppState& st = core_.st;
    if (!LoadInfoTexts(core_.info, name, st.av, st.host)) st.av.dtInf.clear();
    w_.RefreshStatus();
    w_.PostViewCommand(0);
}

void FileCommands::CmdInfoClear() {
    ClearInfoTexts(core_.info);
    core_.st.av.dtInf.clear();
    w_.RefreshStatus();
    w_.PostViewCommand(0);
}

void FileCommands::CmdInfoShow() {
    // Only a list to look through: a choice in it changes nothing.
    int value = 0;
    const QRect g = w_.frameGeometry();
    PickFromList(core_.st.av, &core_.info, &w_, g.left(), g.top(), pick::kAllTexts, 0, value, 0);
}

// ---------------------------------------------------------------- recent files

void FileCommands::AddRecent(const std::string& name) {
    const QString n = Q(name);
    recent_.removeAll(n);
    recent_.prepend(n);
    while (recent_.size() > kMaxRecent) recent_.removeLast();
    ShowRecent();
}

QStringList FileCommands::Recent() const { return recent_; }

void FileCommands::StoreRecent() {
    T_AllgVar& av = core_.st.av;
    const int n = int(std::min<qsizetype>(recent_.size(), kMaxRecent));
    av.anzmru = n;
    // Oldest first, so that refilling puts the newest on top.
    for (int i = 0; i < kMaxRecent; ++i) av.mru[size_t(i)] = i < n ? recent_[n - 1 - i].toStdString() : std::string();
}

void FileCommands::FillRecent() {
    const T_AllgVar& av = core_.st.av;
    recent_.clear();
    const int n = std::clamp(av.anzmru, 0, kMaxRecent);
    for (int i = 0; i < n; ++i) {
        const std::string& name = av.mru[size_t(i)];
        if (!Exists(name)) continue;   // files that are gone are left out
        recent_.removeAll(Q(name));
        recent_.prepend(Q(name));
    }
    ShowRecent();
}

void FileCommands::ShowRecent() {
    QMenu* file = w_.findChild<QMenu*>(QStringLiteral("miFile"));
    if (!file) return;
    for (QAction* a : recentItems_) {
        file->removeAction(a);
        a->setObjectName(QString());
        a->deleteLater();
    }
    recentItems_.clear();
    if (recent_.isEmpty()) return;
    recentItems_ << file->addSeparator();
    for (int i = 0; i < recent_.size(); ++i) {
        const QString name = recent_[i];
        // A file name with "&" in it makes no mnemonic.
        const QString shown = QString(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* a = file->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
        a->setObjectName(QStringLiteral("mru%1").arg(i));
        a->setData(name);
        connect(a, &QAction::triggered, this, [this, name] { w_.Command([this, name] { OpenRecent(name); }); });
        recentItems_ << a;
    }
}

void FileCommands::OpenRecent(const QString& qname) {
    AppState& st = core_.st;
    QCoreApplication::processEvents();
    const std::string name = qname.toStdString();
    if (!Exists(name)) {
        st.Show(MsgKind::Warning, txt::start::kFileMissing, {name});
        recent_.removeAll(qname);
        ShowRecent();
        return;
    }
    AddRecent(name);
    const QString ext = QFileInfo(qname).suffix().prepend(QLatin1Char('.'));
    auto is = [&](int text) { return ext.compare(Q(st.av.Text(text)), Qt::CaseInsensitive) == 0; };
    if (is(txt::files::kLogExt))
        LoadLog(name);
    else if (is(txt::files::kParamsExt))
        LoadParameterFile(name);
    else if (is(txt::files::kInfExt))
        OpenInfoTextFile(name);
}

}  // namespace mv::gui
