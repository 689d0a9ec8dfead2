#include "ui/portadvice.h"

#include <QLabel>
#include <QStatusBar>
#include <QTimer>

#include <string>

#include "foundation/state.h"
#include "link/portdiag.h"
#include "ui/mainwindow.h"

namespace mv::gui {

namespace {
constexpr int kLookEveryMs = 3000;
}

void RefreshPortAdvice(MainWindow& w, AppState& st) {
    auto* label = w.statusBar()->findChild<QLabel*>(QStringLiteral("portAdvice"));
    if (!label) return;
    std::string all;
    std::string first;
    for (int ch = 0; ch < 2; ++ch) {
        const T_ComVar& c = st.com[size_t(ch)];
        if (c.bp.cnr == 0) continue;
        const std::string device = w.ports().PortName(c.bp.cnr);
        if (device.rfind("/dev/", 0) != 0) continue;
        std::vector<PortFinding> f = DiagnosePort(device, DiagEnv::Current());
        // A port we hold ourselves is not held by another; only its speed matters then.
        if (c.se.open) std::erase_if(f, [](const PortFinding& x) { return x.issue != PortIssue::Latency; });
        if (f.empty()) continue;
        const std::string text = DescribeFindings(st.av, f);
        if (first.empty()) first = text.substr(0, text.find('\n'));
        all += (all.empty() ? "" : "\n") + text;
    }
    label->setText(QString::fromStdString(first));
    label->setToolTip(QString::fromStdString(all));
    label->setVisible(!first.empty());
}

void WirePortAdvice(MainWindow& w, AppState& st) {
    auto* label = new QLabel(w.statusBar());
    label->setObjectName(QStringLiteral("portAdvice"));
    label->setContentsMargins(4, 2, 4, 2);
    label->setStyleSheet(QStringLiteral("color: #a00000;"));
    label->setMaximumWidth(420);
    label->setVisible(false);
    w.statusBar()->addPermanentWidget(label);
    auto* timer = new QTimer(&w);
    QObject::connect(timer, &QTimer::timeout, &w, [&w, &st] { RefreshPortAdvice(w, st); });
    timer->start(kLookEveryMs);
}

}  // namespace mv::gui
