#include "ui/dialogmenus.h"

#include "ui/appcore.h"
#include "ui/mainwindow.h"
#include "ui/tfmalg.h"
#include "ui/tfmcom.h"
#include "ui/tfmflt.h"
#include "ui/tfmopt.h"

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
