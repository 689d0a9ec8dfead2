/*
 * Runs one main tick in a fixed order: the minute check, the object hook, automation on every 16th
 * tick, tick measurement on every 256th, polling and the engine step for both channels, the log
 * store, then the view refresh. After that come the one-time deferred start and, once the counter
 * has advanced, the check for log write failures. Going online or offline runs through SetOnline,
 * which stores the flag and calls ApplyOnline; that follows the log name, opens or closes the
 * ports and reports through statusChanged.
 */
#include "link/programtick.h"

#include <algorithm>

#include "foundation/paths.h"
#include "foundation/textnumbers.h"
#include "link/channelparams.h"
#include "log/logstore.h"

namespace mv {

namespace {
// Milliseconds since midnight, e.g. 01:00:00.250 gives (3600 * 1000) + 250 = 3600250.
uint32_t MsOfDay(const WallTime& w) {
    return uint32_t(((w.hour * 60 + w.minute) * 60 + w.second) * 1000 + w.ms);
}
void ReadLocalTime(AppState& st) {
    WallTime w = st.tb.clock().Wall();
    st.av.syszt = SysTime{uint16_t(w.year), uint16_t(w.month), uint16_t(w.dow), uint16_t(w.day),
                          uint16_t(w.hour), uint16_t(w.minute), uint16_t(w.second), uint16_t(w.ms)};
}
}  // namespace

void ProgramTick::Tick() {
    T_AllgVar& av = st_.av;
    MinuteCheck();
    if (objectTick) objectTick();
    if (av.Tick % 16 == 0 && automation) automation();
    if (av.Tick % 256 == 0) MeasureTick();
    for (int ch = 0; ch < 2; ++ch) {
        PollChannel(st_, ch);
        engine_.ChannelTick(ch);
    }
    if (st_.logstore) st_.logstore->Tick();
    if (viewRefresh) viewRefresh();
    // ScheduleDeferredStart stored Tick + 6 here, so this branch runs once, six ticks after the
    // window was created.
    if (av.Tick == av.OpenUhr) {
        --av.OpenUhr;   // never matches again
        ApplyOnline();
        if (deferredStart) deferredStart();
    }
    ++av.Tick;
    // Checked every 32 ticks, at phase 5 after the counter advances: a write failure flagged in
    // logerr takes the program offline, shows the error with the log name and clears the flag.
    if (av.Tick % 32 == 5 && Online() && av.logerr) {
        SetOnline(false);
        if (statusChanged) statusChanged();
        st_.Show(MsgKind::Error, txt::log::kWriteFailed, {}, av.dtlog);
        av.logerr = false;
    }
}

bool ProgramTick::HandleMessage(int message, intptr_t param) {
    if (message != msg::kEngineStep) return false;
    // Only 0 and 1 name a channel; any other parameter of this message is still consumed (true)
    // but runs no step.
    if (param == 0 || param == 1) engine_.EngineStep(int(param));
    return true;
}

void ProgramTick::MinuteCheck() {
    T_AllgVar& av = st_.av;
    const bool daily = st_.set.opt[opt::kDailyLog] != 0;
    // Only online, on even ticks, and only when start-by-time or daily logs need the clock.
    if (!Online() || av.Tick % 2 != 0 || !(av.anstzeit || daily)) return;
    ReadLocalTime(st_);
    // av.min holds the last minute handled, so the work below runs once per new minute.
    if (av.syszt.minute == av.min) return;
    av.min = av.syszt.minute;
    if (av.anstzeit && st_.items) st_.items->StartByTime();
    // At 00:00 the daily file name changes; FollowLogName(false) switches files only because the
    // name differs.
    if (daily && av.syszt.hour == 0 && av.syszt.minute == 0) {
        FollowLogName(false);
        if (statusChanged) statusChanged();
    }
}

void ProgramTick::MeasureTick() {
    T_AllgVar& av = st_.av;
    if (Online()) st_.tb.Synchronise();
    ReadLocalTime(st_);
    const WallTime w = st_.tb.clock().Wall();
    const uint32_t d = MsOfDay(w);
    // Skipped on the first tick and when the ms-of-day did not grow (midnight wrap); e.g. 256
    // ticks over 13824 ms give (13824 + 128) / 256 = 54 ms, rounded and clamped to 45..70.
    if (av.Tick != 0 && int64_t(d) > int64_t(av.mstag))
        av.msjetick = std::clamp<uint32_t>((d - uint32_t(av.mstag) + 128) / 256, kMinTickMs, kMaxTickMs);
    av.mstag = int32_t(d);
}

void ProgramTick::FollowLogName(bool reopenSame) {
    LogStore* log = st_.logstore;
    const std::string name = FileName(st_, txt::files::kLog);
    const bool daily = st_.set.opt[opt::kDailyLog] != 0;
    // The old file is closed before the new one opens; with reopenSame (from ApplyOnline) an
    // unchanged daily file is finalised and opened again.
    if (name != st_.av.dtlog) {
        if (log) log->CloseLog(st_.av.dtlog);
        st_.av.dtlog = name;
        if (log) log->OpenLog(name, daily);
    } else if (reopenSame && daily && log) {
        log->FinaliseLog();
        log->OpenLog(name, true);
    }
}

void ProgramTick::ApplyOnline() {
    if (Online()) {
        FollowLogName(true);
        OpenPorts();
    } else {
        ClosePorts();
    }
    if (statusChanged) statusChanged();
}

void ProgramTick::OpenPorts() {
    // With no port number on either channel the online flag is cleared and an error shown.
    if (st_.com[0].bp.cnr == 0 && st_.com[1].bp.cnr == 0) {
        st_.set.online = 0;
        st_.Show(MsgKind::Error, txt::tick::kNoPortConfigured);
        return;
    }
    bool any = false;
    for (int ch = 0; ch < 2; ++ch)
        if (st_.com[ch].bp.cnr != 0) any |= OpenChannel(st_, ch, ports_);
    // No channel runs: the program is not online, whatever the ports are called.
    if (!any) st_.set.online = 0;
}

void ProgramTick::ClosePorts() {
    for (int ch = 0; ch < 2; ++ch) CloseChannel(st_, ch);
}

void ProgramTick::SetOnline(bool on) {
    // Synchronising happens only on going online; on going offline the ports close first, then a
    // fault list is built for each channel.
    if (on) st_.tb.SynchroniseOnEdge();
    st_.set.online = on ? 1 : 0;
    ApplyOnline();
    if (!on && st_.transfer)
        for (int ch = 0; ch < 2; ++ch) st_.transfer->BuildFaultList(ch);
    if (statusChanged) statusChanged();
}

}  // namespace mv
