#include "ui/shell/appcore.h"

#include "foundation/paths.h"
#include "app/statefiles.h"
#include "foundation/textnumbers.h"

namespace mv::gui {

AppCore::AppCore(const std::string& progDir) {
    st.av.ProgDir = progDir;
    host.setTexts(&st.av);
    st.dirs = PlatformDirs::FromEnvironment();
    obj.texts.info = &info;
}

StartOutcome AppCore::Start() {
    StartOutcome r = StartUp(st, lock_, &hold_);
    if (r == StartOutcome::Run) tb.SynchroniseOnEdge();
    return r;
}

void AppCore::ApplyArguments(const std::vector<std::string>& args) {
    CommandLine cl = ParseCommandLine(st, args);
    AfterArguments(st, cl);
    OpenWithTheDemosLook(st);
}

void AppCore::Finish() {
    log.CloseLog(FileName(st, txt::files::kLog));
    WriteSettings(st);
    WriteRegistryDataDir(st, st.av.DataDir);
}

}  // namespace mv::gui
