// The one state object of the program. main() owns it and passes it by
// reference; tests build their own. Subsystems add their state as members.
#pragma once

#include "foundation/allgvar.h"
#include "foundation/host.h"
#include "foundation/platformdirs.h"
#include "foundation/records.h"
#include "foundation/services.h"
#include "foundation/settings.h"
#include "foundation/textformat.h"
#include "foundation/timebase.h"
#include "foundation/cmdresp_records.h"
#include "foundation/sendrecords.h"

namespace mv {

class LogStore;   // log/logstore.h
class ObjImage;   // objects/objimage.h

struct AppState {
    AppState(IHost& h, TimeBase& t) : host(h), tb(t) {
        ch[0] = &com[0];
        ch[1] = &com[1];
        av.pft = &set.ft;
        av.pfu = &set.fu;
    }
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    IHost& host;
    TimeBase& tb;
    T_AllgVar av;
    T_AllgPar ap{};
    T_ComVar com[2]{};
    T_ComVar* ch[2];     // index 0 EmSe1, 1 EmSe2
    SendDefs sdef;       // the twelve send telegrams and send lists
    T_RmTab rm = NewRmTab();   // command-response table
    T_Settings set{};    // settings record (the settings file's image)
    PlatformDirs dirs;   // configuration file, per-user folders, lock folder
    bool paramDefaults = false;   // the parameters are defaults without a file
    // Per channel: its triggers start no command (send/commandguard.h). Set
    // whenever a channel opens on a real line; lifted when the user confirmed.
    bool cmdHold[2] = {false, false};

    // Subsystems reached through seams; null while absent.
    ILogSink* log = nullptr;
    IStationEngine* engine = nullptr;
    ISendTriggers* triggers = nullptr;
    IChannelView* chview = nullptr;
    ISendItems* items = nullptr;
    ICommandResponses* cmdresp = nullptr;
    IDisturbanceTransfer* transfer = nullptr;
    ISetupSteps* setup = nullptr;
    LogStore* logstore = nullptr;   // the log with its cursor, ring and counters
    ObjImage* objimage = nullptr;

    // Convenience for program texts.
    const std::string& Text(int n) const { return av.Text(n); }
    // Shows program text n, formatted with args, followed by `tail` (often a file name).
    void Show(MsgKind kind, int n, std::initializer_list<FmtArg> args = {}, const std::string& tail = {}) {
        // Names and file contents in it come from outside: shown escaped.
        host.Message(kind, Printable(av.Fmt(n, args) + tail));
    }
};

}  // namespace mv
