#include "ui/shell/dialogmenus.h"

#include <QApplication>

#include "ui/capture/capturewindow.h"
#include "ui/shell/appcore.h"
#include "ui/shell/mainwindow.h"
#include "ui/settings/generaldialog.h"
#include "ui/settings/channeldialog.h"
#include "ui/settings/filterdialog.h"
#include "ui/settings/linktestwindow.h"
#include "ui/settings/optionsdialog.h"
#include "ui/shell/infowindow.h"
#include "ui/testplans/testplanwindow.h"
#include "foundation/helptopics.h"
#include "ui/kit/helpwindow.h"

namespace mv::gui {

void WireDialogs(MainWindow& w, AppCore& core) {
    MainWindow* m = &w;
    AppCore* c = &core;
    m->Wire("aAFilter", [m, c] { OutputFilterDialog(*m, *c); });
    m->Wire("miLFilter", [m, c] { LogFilterDialog(*m, *c); });
    m->Wire("miEmSe1", [m, c] { ChannelDialog(*m, *c, 0); });
    m->Wire("miEmSe2", [m, c] { ChannelDialog(*m, *c, 1); });
    m->Wire("miAllg", [m, c] { GeneralParamsDialog(*m, *c); });
    m->Wire("miOpt", [m, c] { OptionsDialog(*m, *c); });
    m->Wire("miLinkT1", [m, c] { LinkTestWindow(*m, *c, 0); });
    m->Wire("miLinkT2", [m, c] { LinkTestWindow(*m, *c, 1); });
    m->Wire("miVersion", [m, c] { InfoWindow(*m, *c); });
    m->Wire("miCapture", [m, c] { CaptureWindow(*m, *c); });
    m->Wire("miTestPlan", [m, c] { TestPlanWindow(*m, *c); });
}

void WireHelp(MainWindow& w, const T_AllgVar& av) {
    SetHelpState(&w, &av);
    SetHelpContext(&w, help::kMainWindow);
    w.Wire("miHelp2", [&w] { ShowHelp(&w, help::kContents); });
    // Help windows belong to the window that asked, the main window or any other.
    QObject::connect(&w, &MainWindow::LanguageChanged, &w, [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* h = qobject_cast<HelpWindow*>(top)) h->FollowLanguage();
    });
}

}  // namespace mv::gui
