#include "ui/shell/lineguard.h"

#include <QObject>

#include <array>
#include <memory>
#include <string>

#include "app/commandlines.h"
#include "send/commandguard.h"
#include "ui/shell/appcore.h"
#include "ui/shell/mainwindow.h"

namespace mv::gui {

namespace {

struct Guard {
    CommandLines answers;
    std::string file;              // what `answers` was read from
    std::array<bool, 2> asking{};  // a question for the channel is open
};

void Check(MainWindow& w, AppCore& core, const std::shared_ptr<Guard>& g) {
    AppState& st = core.st;
    const std::string file = CommandLines::FileName(st.av.DataDir, st.av.pnr);
    if (file != g->file) {
        std::string err;
        (void)g->answers.Load(file, err);   // unreadable: every line is asked about again
        g->file = file;
    }
    for (int ch = 0; ch < 2; ++ch) {
        const T_ComVar& c = st.com[ch];
        if (!c.se.open) continue;
        const int cnr = c.bp.cnr;
        const std::string line = w.ports().PortName(cnr);
        if (GuardChannel(st, ch, line, g->answers) != LineGuard::Ask || g->asking[size_t(ch)]) continue;
        g->asking[size_t(ch)] = true;
        const std::string fp = CommandFingerprint(st, ch);
        core.host.AskLater(KeepQuestion(st, ch, line), [&w, &st, g, ch, cnr, line, fp](Answer a) {
            g->asking[size_t(ch)] = false;
            g->answers.Remember(line, fp, a == Answer::Yes);
            std::string err;
            if (!g->answers.Save(g->file, err)) st.host.Message(MsgKind::Error, err);
            // Only when the channel still runs the same commands on the same line.
            const T_ComVar& now = st.com[ch];
            if (now.se.open && now.bp.cnr == cnr && w.ports().PortName(cnr) == line && CommandFingerprint(st, ch) == fp)
                HoldCommands(st, ch, a != Answer::Yes);
        });
    }
}

}  // namespace

void WireLineGuard(MainWindow& w, AppCore& core) {
    auto g = std::make_shared<Guard>();
    QObject::connect(&w, &MainWindow::LinesChanged, &w, [&w, &core, g] { Check(w, core, g); });
}

}  // namespace mv::gui
