#include "ui/shell/dialogmenus.h"

#include "ui/shell/appcore.h"
#include "ui/shell/mainwindow.h"
#include "ui/settings/generaldialog.h"
#include "ui/settings/channeldialog.h"
#include "ui/settings/filterdialog.h"
#include "ui/settings/optionsdialog.h"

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
}

}  // namespace mv::gui
