// The link-layer station engine of both channels: primary (polling master),
// secondary (simulated protection devices) and sending user telegrams on monitor
// and free channels. It decides what to send and when, runs the send sequence
// (send delay, RTS lead, transmission, RTS lag), waits for responses with
// time-out and repetitions, keeps the link state per station and injects the
// link-test faults.
//
// Time reaches it only through the main tick counter (av.Tick), the time base's
// active Wait for short delays and one-shot timers of the injected clock for long
// ones; bytes only through the channel's SerialPort. Timer callbacks only store a
// deadline and post msg::kEngineStep; the step itself runs on the program's thread.
#pragma once

#include <cstdint>

#include "foundation/clock.h"
#include "foundation/codes.h"
#include "foundation/state.h"

namespace mv {

// Ticks of the main timer for a duration in seconds: trunc(s * 997 / msjetick) + 1.
uint32_t TicksOf(const T_AllgVar& av, double seconds);

// One countdown step of an activity LED (once per main tick).
void StepLed(T_LedVar& led);

// The state of a channel's links as the statistics table shows it for one
// role: none (offline, no port, the channel has another role), at least one
// station of its list not linked, or all linked; a channel that should run and
// whose port is not open says so in the column of its role.
enum class LinkSummary { kNone, kDown, kUp, kPortFailed };
LinkSummary SummariseLinks(const T_ComVar& c, Role role, bool online);

class StationEngine : public IStationEngine {
public:
    explicit StationEngine(AppState& st) : st_(st) {}
    StationEngine(const StationEngine&) = delete;
    StationEngine& operator=(const StationEngine&) = delete;
    ~StationEngine() override;

    // Once per main tick, channel 1 then channel 2: LEDs, receive gap time-out, step.
    void ChannelTick(int ch);
    void EngineStep(int ch) override;
    void ReceiveStep(int ch) override;
    uint8_t ControlField(int ch, uint8_t c, bool userData) override;
    void FinishVariable(int ch, T_Telegramm& t) override;

    // Starts or continues the send sequence for se.te.
    void StartSend(int ch);
    // Builds a fixed frame of `kind` (or the single character 0xE5) into se.te and
    // starts sending it. `poll` is the control field of a poll (kind 8).
    void BuildFixed(int ch, int kind, uint8_t poll = cf::kPollClass1);

    // DTR off and RTS at its idle level for the channel's RTS function (before a
    // port opens, and when a send list takes RTS function 0).
    void LinesIdle(int ch) override;
    // Ends the send sequence of a channel whose port closed (see IStationEngine).
    void StopSending(int ch) override;

private:
    T_ComVar& C(int ch) { return *st_.ch[ch]; }
    bool Reached(uint32_t deadline) const { return st_.av.Tick >= deadline; }

    // Delay of d ms in the send sequence: true when it has passed (at once or by
    // waiting actively), false when a one-shot timer will bring the step back.
    bool Delay(int ch, int d);
    void Transmit(int ch);
    // Stamps the time tag of the time synchronisation in se.te with this moment.
    void StampTime(int ch);
    // Stops the one-shot timer of the send sequence.
    void CancelSendTimer(int ch);
    void SetRts(int ch, bool on);
    void LogEvent(int ch, uint8_t code, uint16_t value, uint8_t source, uint8_t kind);

    void PrimaryStep(int ch);
    void PrimaryIdle(int ch);
    void NextStation(int ch);
    void LinkLost(int ch, int station);
    void LinkEstablished(int ch, int station);

    void SecondaryStep(int ch);
    void DtrPulse(int ch);
    void TakeAsdu(int ch);
    void CountClass1(int ch);
    bool SendIdentification(int ch);
    void SendStoredAnswer(int ch);

    // First due user item of the channel (slots refilled); 0 when none.
    int DueUserItem(int ch);
    // Builds item k into se.te; false when it produced no telegram (a failure
    // status is logged as an event entry).
    bool BuildUserItem(int ch, int item);
    // The frame in se.te is a request that waits for a response.
    bool AwaitsResponse(int ch) const;

    AppState& st_;
    // Generation of the send-sequence timer per channel: a callback of a timer
    // that was replaced or cancelled must not move the sequence on.
    uint32_t timerGen_[2] = {0, 0};
    // Count of stops per channel: an active wait that comes back to a changed
    // count must not go on with a sequence that ended inside it.
    uint32_t stops_[2] = {0, 0};
    // Simulated stations whose start is not yet reported (bit per station):
    // all of them when the program starts and whenever their line closed.
    uint32_t startUnreported_[2] = {~0u, ~0u};
};

}  // namespace mv
