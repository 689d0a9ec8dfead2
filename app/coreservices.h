// The core services of a running program, attached to its state object: the
// log store with the object image it feeds, the send telegrams and lists, the
// command responses, the disturbance-data transfer and the station engine. The
// window program, the console program and the tests that run the whole program
// build one each.
#pragma once

#include "foundation/state.h"
#include "link/cmdresp.h"
#include "link/disturb.h"
#include "link/engine.h"
#include "log/logstore.h"
#include "objects/objimage.h"
#include "send/senditems.h"

namespace mv {

struct CoreServices {
    explicit CoreServices(AppState& st)
        : log(st), obj(st), items(st), cmdresp(st), transfer(st), engine(st), setup(log) {
        st.log = &log;
        st.logstore = &log;
        st.objimage = &obj;
        log.SetObjectImage(&obj);
        items.Attach();
        st.cmdresp = &cmdresp;
        st.transfer = &transfer;
        st.engine = &engine;
        st.setup = &setup;
    }
    CoreServices(const CoreServices&) = delete;
    CoreServices& operator=(const CoreServices&) = delete;

    LogStore log;
    ObjImage obj;
    SendItems items;
    CommandResponses cmdresp;
    DisturbanceTransfer transfer;
    StationEngine engine;
    LogSetupSteps setup;
};

}  // namespace mv
