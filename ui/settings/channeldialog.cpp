/*
 * Edits the operating parameters of one channel in a two-page dialog and writes them back on OK.
 * The constructor builds both pages, copies the channel's T_BetriebsPar into the controls and only
 * then connects the signals. Port entries come from PortListEntries together with portNumbers_,
 * which maps each combo index to a port number or kAddEntry. A one-second timer calls
 * FollowDevices, which rescans and refills the list around chosenPort_. Accept parses the link
 * addresses first and writes nothing when they fail. ChannelDialog marks the parameters for saving
 * and applies the channel only when the user confirms.
 */
#include "ui/settings/channeldialog.h"

#include <algorithm>

#include <QComboBox>
#include <QFormLayout>
#include <QTimer>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include "foundation/channel.h"
#include "foundation/codes.h"
#include "foundation/helptopics.h"
#include "foundation/textnumbers.h"
#include "link/channelparams.h"
#include "link/netport.h"
#include "link/portdiag.h"
#include "link/portset.h"
#include "link/serialport.h"
#include "ui/shell/appcore.h"
#include "ui/kit/entryfield.h"
#include "ui/shell/mainwindow.h"

namespace mv::gui {

namespace {
namespace ct = txt::channeldlg;
constexpr uint8_t kAendBits[3] = {0x80, 0x40, 0x20};   // DCD, DSR, CTS
// Marks the last entry in portNumbers_. Being negative, ChosenPort's "nr > 0" test turns it into
// 0.
constexpr int kAddEntry = -1;                          // "Add a port…" in the port list
// Period of the hotplug timer in milliseconds.
constexpr int kHotplugMs = 1000;
namespace pt = txt::channeldlg;
}  // namespace

TfmCom::TfmCom(AppState& st, QWidget* mainWindow, int ch, PortSet& ports)
    : Dialog(st, mainWindow, "TfmCom", ct::kCaption + ch, help::kChannel), ch_(ch), ports_(ports) {
    const T_BetriebsPar& bp = st.ch[ch]->bp;
    auto* box = new QVBoxLayout(body());
    pages_ = new QTabWidget(body());
    pages_->setObjectName(QStringLiteral("pcCom"));
    box->addWidget(pages_);
    auto* p0 = new QWidget;
    auto* p1 = new QWidget;
    p0->setObjectName(QStringLiteral("tsProtokoll"));
    p1->setObjectName(QStringLiteral("tsPort"));
    pages_->addTab(p0, T(ct::kPages));
    pages_->addTab(p1, T(ct::kPages + 1));
    auto* f0 = new QFormLayout(p0);
    auto* f1 = new QFormLayout(p1);
    for (QFormLayout* f : {f0, f1}) f->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    // Page 1: what the channel does on the line.
    cbFktn_ = AddChoice(f0, "cbFktn", ct::kFktn);
    sfLinkAdr_ = AddField(f0, "sfLinkAdr", ct::kLinkAdr);
    sfLinkAdr_->SetTextMask(150);
    const char khex = st.av.khex;
    // The check parses into a throw-away record only to accept or refuse the text. Accept parses
    // the text again with the same khex.
    sfLinkAdr_->SetCheck([khex](const QString& s) {
        T_LinkAdr la{};
        return ParseLinkAddresses(s.toStdString(), khex, la);
    });
    cbLRes_ = AddChoice(f0, "cbLRes", ct::kLRes);
    cbAbfr_ = AddChoice(f0, "cbAbfr", ct::kAbfr);
    // Entry fields take their limits from the one table of channel parameters.
    auto number = [this](QFormLayout* f, const char* name, int text, int width, Param p) {
        const ParamRange& r = RangeOf(p);
        return AddNumber(f, name, text, width, r.lo, r.hi);
    };
    sfZykCl1_ = number(f0, "sfZykCl1", ct::kZykCl1, 5, Param::kZykcl1);
    edZyZtV_ = number(f0, "edZyZtV", ct::kZyZtV, 7, Param::kZztpoll);
    cbVwE5_ = AddChoice(f0, "cbVwE5", ct::kVwE5);
    edTeLg_ = number(f0, "edTeLg", ct::kTeLg, 3, Param::kTlg);
    edTimeOut_ = number(f0, "edTimeOut", ct::kTimeOut, 5, Param::kQzt);
    edWiedH_ = number(f0, "edWiedH", ct::kWiedH, 5, Param::kWh);
    edZyZtLink_ = number(f0, "edZyZtLink", ct::kZyZtLink, 3, Param::kZztl);
    // The labels are kept so FunctionChanged can retitle both fields when the function switches to
    // or from free mode.
    lblTeLg_ = qobject_cast<QLabel*>(f0->labelForField(edTeLg_));
    lblTimeOut_ = qobject_cast<QLabel*>(f0->labelForField(edTimeOut_));

    // Page 2: the port and its line.
    cbCom_ = AddChoice(f1, "cbCom", ct::kCom);
    chosenPort_ = bp.cnr;
    lblPortDiag_ = new QLabel(p1);
    lblPortDiag_->setObjectName(QStringLiteral("lblPortDiag"));
    lblPortDiag_->setWordWrap(true);
    lblPortDiag_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblPortDiag_->setStyleSheet(QStringLiteral("color: #a00000;"));
    lblPortDiag_->hide();
    f1->addRow(lblPortDiag_);
    cbBaud_ = AddChoice(f1, "cbBaud", ct::kBaud);
    cbPari_ = AddChoice(f1, "cbPari", ct::kPari);
    cbData_ = AddChoice(f1, "cbData", ct::kData);
    cbStop_ = AddChoice(f1, "cbStop", ct::kStop);
    cbSpikes_ = AddChoice(f1, "cbSpikes", ct::kSpikes);
    edSVerz_ = number(f1, "edSVerz", ct::kSVerz, 4, Param::kSverz);
    cbFRts_ = AddChoice(f1, "cbFRts", ct::kFRts);
    edTVor_ = number(f1, "edTVor", ct::kTVor, 5, Param::kTv);
    edTNach_ = number(f1, "edTNach", ct::kTNach, 5, Param::kTn);
    chlbAend_ = CheckList(p1, "chlbAend", CommaList(st.av, ct::kAendItems));
    SetHint(chlbAend_, txt::dialog::kButtonHint);
    // Its three lines stay whole when the port's reason takes room above it.
    chlbAend_->setMinimumHeight(chlbAend_->sizeHintForRow(0) * chlbAend_->count() + 2 * chlbAend_->frameWidth());
    // Shown with a reason already there: room for it once the window has its width.
    QTimer::singleShot(0, this, [this] {
        // ShowPortDiagnosis skips GrowForThePage while the dialog is not yet visible. This
        // deferred call makes up for that once the event loop has shown it.
        if (lblPortDiag_->isVisibleTo(this)) GrowForThePage();
    });
    f1->addRow(Label(ct::kAend, chlbAend_, "lblAend"), chlbAend_);

    // The record into the controls.
    auto choose = [](QComboBox* c, int i) { c->setCurrentIndex(i >= 0 && i < c->count() ? i : 0); };
    choose(cbFktn_, bp.fkt);
    choose(cbLRes_, bp.lres);
    choose(cbAbfr_, bp.abf);
    choose(cbVwE5_, bp.vwe5);
    choose(cbSpikes_, bp.spik);
    choose(cbBaud_, bp.BaudI);
    choose(cbPari_, bp.pari);
    // The data-bits combo starts at 5 bits and the stop-bits combo at 1. For example, 8 data bits
    // is index 3 and 2 stop bits is index 1; Accept adds the offsets back.
    choose(cbData_, bp.data - 5);
    choose(cbStop_, bp.stop - 1);
    choose(cbFRts_, bp.rts);
    // Fills portNumbers_ and selects the stored port. ChosenPort and ShowPortDiagnosis rely on
    // both.
    FillPorts(bp.cnr);
    sfLinkAdr_->setText(QString::fromStdString(LinkAddressText(bp.la)).trimmed());
    edZyZtV_->SetNumber(bp.zztpoll);
    sfZykCl1_->SetNumber(bp.zykcl1);
    edTeLg_->SetNumber(bp.tlg);
    edWiedH_->SetNumber(bp.wh);
    edZyZtLink_->SetNumber(bp.zztl);
    edSVerz_->SetNumber(bp.sverz);
    edTVor_->SetNumber(bp.tv);
    edTNach_->SetNumber(bp.tn);
    // Each of the first three items maps to one bit of paend. A list with fewer items leaves the
    // other bits clear.
    for (int i = 0; i < chlbAend_->count() && i < 3; ++i)
        chlbAend_->item(i)->setCheckState(bp.paend & kAendBits[i] ? Qt::Checked : Qt::Unchecked);
    // Runs before the signals are connected, so forcing the line settings fires no slot. Its
    // ProposeTimeOut call is why qzt is written only after it.
    FunctionChanged();
    // The stored time-out stands; the proposal acts only on a later change.
    edTimeOut_->SetNumber(bp.qzt);

    ShowPortDiagnosis();
    // activated fires only on a user choice, so PortChosen never runs for the refills in
    // FillPorts, which also block the combo's signals.
    connect(cbCom_, &QComboBox::activated, this, &TfmCom::PortChosen);
    connect(cbCom_, &QComboBox::currentIndexChanged, this, &TfmCom::ShowPortDiagnosis);
    // Devices plugged in or pulled while the dialog is open show up or are marked.
    auto* hotplug = new QTimer(this);
    hotplug->setObjectName(QStringLiteral("tmHotplug"));
    connect(hotplug, &QTimer::timeout, this, &TfmCom::FollowDevices);
    hotplug->start(kHotplugMs);
    connect(cbFktn_, &QComboBox::currentIndexChanged, this, &TfmCom::FunctionChanged);
    connect(cbBaud_, &QComboBox::currentIndexChanged, this, &TfmCom::ProposeTimeOut);
    connect(edTeLg_, &QLineEdit::textEdited, this, &TfmCom::ProposeTimeOut);

    // Any stored page index other than 1 opens the protocol page.
    pages_->setCurrentIndex(bp.pgi == 1 ? 1 : 0);
    if (!RestoreFocus(bp.ilo)) cbFktn_->setFocus();
}

bool TfmCom::FreeMode() const { return cbFktn_->currentIndex() == fn::kFree; }

void TfmCom::FunctionChanged() {
    // When LineSettingsFree says no, parity, data bits and stop bits are forced to the ft12line
    // values and locked. A telegram length below the ft12line minimum is raised to it.
    const bool free = LineSettingsFree(cbFktn_->currentIndex(), st_.set.opt[opt::kFreeLineSettings] != 0);
    if (!free) {
        cbPari_->setCurrentIndex(ft12line::kParity);
        cbData_->setCurrentIndex(ft12line::kDataBits - 5);
        cbStop_->setCurrentIndex(ft12line::kStopBits - 1);
        if (edTeLg_->Number() < ft12line::kMinTelegram) edTeLg_->SetNumber(ft12line::kMinTelegram);
    }
    for (QComboBox* c : {cbPari_, cbData_, cbStop_}) c->setEnabled(free);
    const bool f = FreeMode();
    // Free mode swaps label, accessible name and hint for both fields. Each hint text number is
    // its label text number plus one.
    const int tl = f ? ct::kTeLgFree : ct::kTeLg, to = f ? ct::kTimeOutFree : ct::kTimeOut;
    lblTeLg_->setText(T(tl));
    lblTimeOut_->setText(T(to));
    edTeLg_->setAccessibleName(PlainCaption(T(tl)));
    edTimeOut_->setAccessibleName(PlainCaption(T(to)));
    SetHint(edTeLg_, tl + 1);
    SetHint(edTimeOut_, to + 1);
    ProposeTimeOut();
}

void TfmCom::ProposeTimeOut() {
    // The baud rate comes from the shown text, not the index. A text that is no number gives 0 and
    // no proposal, as does an invalid telegram length.
    const int baud = cbBaud_->currentText().trimmed().toInt();
    if (baud <= 0 || !edTeLg_->IsValid()) return;
    edTimeOut_->SetNumber(GetTimeOut(baud, int(edTeLg_->Number()), FreeMode()));
}

void TfmCom::FillPorts(int select) {
    std::vector<int> numbers;
    const std::vector<std::string> entries = PortListEntries(st_, ch_, ports_, &numbers);
    // Select is only kept when it is a real port number; 0 or less adds nothing.
    if (select > 0 && std::find(numbers.begin(), numbers.end(), select) == numbers.end()) {
        // A port that is not listed now is kept rather than lost on OK.
        numbers.push_back(select);
    }
    QStringList items;
    // Only the port appended above lacks an entry text. It gets one built from the port-entry
    // text, its number and the unusable marker.
    for (size_t i = 0; i < numbers.size(); ++i)
        items << (i < entries.size() ? QString::fromStdString(entries[i])
                                     : T(txt::port::kPortEntry) + QString::number(numbers[i]) + QLatin1String("  ") +
                                           T(txt::port::kPortUnusable));
    // The "Add a port…" entry always comes last.
    numbers.push_back(kAddEntry);
    items << T(pt::kAddEntryText);
    QStringList now;
    for (int i = 0; i < cbCom_->count(); ++i) now << cbCom_->itemText(i);
    const auto at = std::find(numbers.begin(), numbers.end(), select);
    // Example: numbers {1, 3, 7, -1} with select 3 gives index 1. Select 0, or a number not in the
    // list, gives index 0.
    const int index = select > 0 && at != numbers.end() ? int(at - numbers.begin()) : 0;
    // When items, numbers and selection all match, nothing is rebuilt, so the one-second timer
    // does not redo an unchanged list.
    if (now == items && numbers == portNumbers_ && cbCom_->currentIndex() == index) return;
    // With signals blocked, ShowPortDiagnosis does not run for each step of the rebuild. It is
    // called once at the end instead.
    const QSignalBlocker quiet(cbCom_);
    cbCom_->clear();
    cbCom_->addItems(items);
    portNumbers_ = numbers;
    cbCom_->setCurrentIndex(index);
    ShowPortDiagnosis();
}

int TfmCom::ChosenPort() const {
    const int pi = cbCom_->currentIndex();
    const int nr = pi >= 0 && pi < int(portNumbers_.size()) ? portNumbers_[size_t(pi)] : 0;
    return nr > 0 ? nr : 0;
}

void TfmCom::PortChosen(int index) {
    // Choosing the add entry opens AskForPort instead of taking a port. chosenPort_ keeps the port
    // chosen before.
    if (index >= 0 && index < int(portNumbers_.size()) && portNumbers_[size_t(index)] == kAddEntry) {
        AskForPort();
        return;
    }
    chosenPort_ = ChosenPort();
}

void TfmCom::AskForPort() {
    Dialog ask(st_, this, "TfmPortAdd", pt::kAddCaption, 0);
    auto* form = new QFormLayout(ask.body());
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    EntryField* path = ask.AddField(form, "edDevice", pt::kAddField);
    path->setMinimumWidth(360);
    const bool ok = ask.exec() == QDialog::Accepted && AddPort(path->text().trimmed().toStdString());
    // On cancel or failure, the list is refilled around chosenPort_, which moves the selection off
    // the add entry back to the previous port.
    if (!ok) FillPorts(chosenPort_);
}

bool TfmCom::AddPort(const std::string& path) {
    NetAddress na;
    // Only an absolute path (starting with '/') or a text ParseNetAddress accepts gets through. An
    // empty text is refused with the same warning.
    if (path.empty() || !(path[0] == '/' || ParseNetAddress(path, na))) {
        st_.Show(MsgKind::Warning, pt::kNotAPort, {path});
        return false;
    }
    PortTable& table = ports_.table();
    table.AddDevices({path});   // a device the table has (under any name) keeps its number
    // NumberOf returns 0 when the table had no room for the path.
    const int nr = table.NumberOf(path);
    if (nr == 0) {
        st_.Show(MsgKind::Warning, pt::kTableFull);
        return false;
    }
    // The table file is written only when AddDevices changed the table. A failed save is reported,
    // but the port is still chosen.
    if (table.changed()) {
        std::string err;
        if (!table.Save(PortTable::FileName(st_.av.DataDir, st_.av.pnr), err)) st_.host.Message(MsgKind::Error, err);
    }
    chosenPort_ = nr;
    FillPorts(nr);
    return true;
}

void TfmCom::FollowDevices() {
    // Without rescan set, the list is only rebuilt from the current port table.
    if (rescan) rescan();
    FillPorts(chosenPort_);
}

void TfmCom::ShowPortDiagnosis() {
    const int nr = ChosenPort();
    const std::string device = nr > 0 ? ports_.PortName(nr) : std::string();
    std::string text;
    // Only devices have something to diagnose; network ports and the virtual pair do not.
    if (device.rfind("/dev/", 0) == 0) text = DescribeFindings(st_.av, DiagnosePort(device, DiagEnv::Current()));
    lblPortDiag_->setText(QString::fromStdString(text));
    lblPortDiag_->setAccessibleName(QString::fromStdString(text));
    lblPortDiag_->setVisible(!text.empty());
    // The reason takes lines of its own: the window grows so that nothing below is cut.
    if (isVisible()) GrowForThePage();
}

void TfmCom::GrowForThePage() {
    QWidget* page = lblPortDiag_->parentWidget();
    QLayout* l = page->layout();
    // Invalidating and activating makes the layout count the label's new text before the height is
    // measured.
    l->invalidate();
    l->activate();
    // A wrapped reason needs more height the narrower the page: ask for this width.
    const int need = l->hasHeightForWidth() ? l->totalHeightForWidth(page->width()) : l->totalMinimumSize().height();
    if (need > page->height()) resize(width(), height() + need - page->height());
}

bool TfmCom::Accept() {
    T_BetriebsPar& bp = st_.ch[ch_]->bp;
    T_LinkAdr la{};
    // Parsed before anything else. On failure, bp is left untouched and the dialog stays open.
    if (!ParseLinkAddresses(sfLinkAdr_->text().toStdString(), st_.av.khex, la)) return false;
    bp.la = la;
    bp.fkt = cbFktn_->currentIndex();
    bp.lres = cbLRes_->currentIndex();
    bp.abf = cbAbfr_->currentIndex();
    bp.vwe5 = cbVwE5_->currentIndex();
    bp.spik = uint8_t(cbSpikes_->currentIndex());
    bp.BaudI = cbBaud_->currentIndex();
    // The baud rate is stored both as the combo index and as the number parsed from its text.
    bp.baud = cbBaud_->currentText().trimmed().toInt();
    bp.pari = uint8_t(cbPari_->currentIndex());
    bp.data = uint8_t(cbData_->currentIndex() + 5);
    bp.stop = uint8_t(cbStop_->currentIndex() + 1);
    bp.rts = uint8_t(cbFRts_->currentIndex());
    bp.cnr = ChosenPort();
    bp.zztpoll = int32_t(edZyZtV_->Number());
    bp.zykcl1 = uint16_t(sfZykCl1_->Number());
    bp.tlg = int32_t(edTeLg_->Number());
    bp.qzt = int32_t(edTimeOut_->Number());
    bp.wh = int32_t(edWiedH_->Number());
    bp.zztl = int32_t(edZyZtLink_->Number());
    bp.sverz = int32_t(edSVerz_->Number());
    bp.tv = int32_t(edTVor_->Number());
    bp.tn = int32_t(edTNach_->Number());
    uint8_t paend = 0;
    for (int i = 0; i < chlbAend_->count() && i < 3; ++i)
        if (chlbAend_->item(i)->checkState() == Qt::Checked) paend |= kAendBits[i];
    bp.paend = paend;
    bp.pgi = pages_->currentIndex();
    // The page and the focus are stored so the next opening restores both.
    bp.ilo = FocusIndex();
    return true;
}

QPoint TfmCom::Placement(const QRect& mainFrame, int, const QSize&) const {
    // To the right of the main window, 64 pixels below its top; kept on screen.
    return QPoint(mainFrame.right() + 1, mainFrame.top() + 64);
}

bool ChannelDialog(MainWindow& w, AppCore& core, int ch) {
    AppState& st = core.st;
    // Ports are scanned and the port list rebuilt only when offline or when no port is counted
    // yet.
    if (!w.tick().Online() || st.av.AnzCom == 0) {
        w.ScanPorts();
        BuildPortList(st, w.ports());
    }
    // Captured before the dialog can change bp.cnr, so ApplyChannel gets the port in use before
    // the edit.
    const int oldPort = st.ch[ch]->bp.cnr;
    TfmCom d(st, &w, ch, w.ports());
    // Captures the window by reference; the dialog lives only within this function.
    d.rescan = [&w] { w.ScanPorts(); };
    if (d.exec() != QDialog::Accepted) return false;
    // Set only on OK, so a cancelled dialog marks nothing for saving.
    st.av.parasav = true;
    ApplyChannel(st, ch, oldPort);
    w.tick().ApplyOnline();
    w.RefreshStatus();
    return true;
}

}  // namespace mv::gui
