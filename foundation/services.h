// Seams between the subsystems. The receiver, the engine and the timer call
// other subsystems through these; AppState holds one pointer each, null while
// that subsystem is not present (a test that builds only what it needs).
#pragma once

#include <cstdint>

#include "foundation/records.h"

namespace mv {

// The telegram log (stamps, numbers, filters, stores, feeds the object image).
class ILogSink {
public:
    virtual ~ILogSink() = default;
    virtual void AppendTelegram(T_Telegramm& t) = 0;
};

// The station engine of both channels.
class IStationEngine {
public:
    virtual ~IStationEngine() = default;
    // A frame of a station channel closed by the receiver (status >= 14, not 22/29/57).
    virtual void ReceiveStep(int ch) = 0;
    virtual void EngineStep(int ch) = 0;
};

// Triggers of the send telegrams and lists.
class ISendTriggers {
public:
    virtual ~ISendTriggers() = default;
    // A link reset was received for a link address (trigger kind 3).
    virtual void LinkResetReceived(int ch, int la) = 0;
};

// What the window shows of a channel.
class IChannelView {
public:
    virtual ~IChannelView() = default;
    virtual void RefreshChannelStatus(int ch) = 0;
};

}  // namespace mv
