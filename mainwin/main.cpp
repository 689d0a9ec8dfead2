// Morvaten, the window program.
#include <QApplication>
#include <QTimer>

#include "foundation/channel.h"
#include "foundation/clock.h"
#include "foundation/state.h"
#include "mainwin/mainwindow.h"
#include "mainwin/qthost.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Morvaten"));

    mv::gui::QtHost host;
    mv::SystemClock clock;
    mv::TimeBase tb(clock, &host);
    mv::AppState st(host, tb);
    st.av.ProgDir = QCoreApplication::applicationDirPath().toStdString() + "/";
    st.av.numfmt = mv::SystemNumberFormat();

    // Without the German texts nothing can be shown; end before any window exists.
    if (!mv::LoadTexts(st.av, mv::Lang::German, host)) return 99;

    mv::AllgParDefaults(st.ap);
    mv::ChannelDefaults(st.com[0], st.com[1], st.av.TxtList);
    tb.SynchroniseOnEdge();

    mv::gui::MainWindow w(st);
    host.setWindow(&w);
    w.show();
    return app.exec();
}
