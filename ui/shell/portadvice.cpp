#include "ui/shell/portadvice.h"

#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <string>

#include "foundation/state.h"
#include "foundation/textnumbers.h"
#include "link/portdiag.h"
#include "ui/kit/elide.h"
#include "ui/shell/mainwindow.h"

namespace mv::gui {

namespace {
constexpr int kLookEveryMs = 3000;

// The system as the advice sees it; tests point the label's "diagRoot" at a fake one.
DiagEnv EnvOf(MainWindow& w) {
    DiagEnv env = DiagEnv::Current();
    if (auto* label = w.statusBar()->findChild<QLabel*>(QStringLiteral("portAdvice"))) {
        const QString root = label->property("diagRoot").toString();
        if (!root.isEmpty()) {
            env.root = root.toStdString();
            env.plainFilesAreDevices = true;   // a fake /dev holds plain files
        }
    }
    return env;
}

// The devices of the channels that name a device below /dev.
std::vector<std::string> Devices(MainWindow& w, const AppState& st) {
    std::vector<std::string> out;
    for (const T_ComVar& c : st.com) {
        if (c.bp.cnr == 0) continue;
        const std::string device = w.ports().PortName(c.bp.cnr);
        if (device.rfind("/dev/", 0) == 0) out.push_back(device);
    }
    return out;
}

// Sets every latency timer the user may write to 1 ms and says what happened.
void FixLatencies(MainWindow& w, AppState& st) {
    std::string said;
    for (const std::string& device : Devices(w, st))
        for (const PortFinding& f : DiagnosePort(device, EnvOf(w))) {
            if (f.issue != PortIssue::Latency || !f.fixable) continue;
            std::string err;
            said += (said.empty() ? "" : "\n") + (FixLatency(f, err) ? st.av.Fmt(txt::portdiag::kLatencyDone, {device}) : err);
        }
    if (!said.empty()) st.host.Message(MsgKind::Information, said);
    RefreshPortAdvice(w, st);
}
}  // namespace

void RefreshPortAdvice(MainWindow& w, AppState& st) {
    auto* label = w.statusBar()->findChild<QLabel*>(QStringLiteral("portAdvice"));
    if (!label) return;
    auto* fix = w.statusBar()->findChild<QToolButton*>(QStringLiteral("portAdviceFix"));
    bool fixable = false;
    std::string all;
    std::string first;
    for (int ch = 0; ch < 2; ++ch) {
        const T_ComVar& c = st.com[size_t(ch)];
        if (c.bp.cnr == 0) continue;
        const std::string device = w.ports().PortName(c.bp.cnr);
        if (device.rfind("/dev/", 0) != 0) continue;
        // A port we hold ourselves is not held by another; only its speed matters then.
        const std::vector<PortFinding> f = c.se.open ? DiagnoseOwnPort(device, EnvOf(w)) : DiagnosePort(device, EnvOf(w));
        if (f.empty()) continue;
        for (const PortFinding& x : f) fixable |= x.issue == PortIssue::Latency && x.fixable;
        const std::string text = DescribeFindings(st.av, f);
        if (first.empty()) first = text.substr(0, text.find('\n'));
        all += (all.empty() ? "" : "\n") + text;
    }
    label->setText(QString::fromStdString(first));
    label->setToolTip(QString::fromStdString(all));
    label->setVisible(!first.empty());
    if (fix) {
        fix->setText(QString::fromStdString(st.av.Text(txt::portdiag::kFixLatency)));
        fix->setVisible(fixable);
    }
}

void WirePortAdvice(MainWindow& w, AppState& st) {
    auto* label = new ElidedLabel(w.statusBar());
    label->setObjectName(QStringLiteral("portAdvice"));
    label->setContentsMargins(4, 2, 4, 2);
    label->setStyleSheet(QStringLiteral("color: #a00000;"));
    label->setMaximumWidth(420);
    label->setVisible(false);
    w.statusBar()->addPermanentWidget(label);
    // The offer to set a slow adapter's latency timer, where the user may.
    auto* fix = new QToolButton(w.statusBar());
    fix->setObjectName(QStringLiteral("portAdviceFix"));
    fix->setVisible(false);
    QObject::connect(fix, &QToolButton::clicked, &w, [&w, &st] { FixLatencies(w, st); });
    w.statusBar()->addPermanentWidget(fix);
    auto* timer = new QTimer(&w);
    QObject::connect(timer, &QTimer::timeout, &w, [&w, &st] { RefreshPortAdvice(w, st); });
    timer->start(kLookEveryMs);
}

}  // namespace mv::gui
