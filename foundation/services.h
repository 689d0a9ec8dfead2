// Seams between the subsystems. The receiver, the engine and the timer call
// other subsystems through these; AppState holds one pointer each, null while
// that subsystem is not present (a test that builds only what it needs).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/records.h"

namespace mv {

// The telegram log (stamps, numbers, filters, stores, feeds the object image).
class ILogSink {
public:
    virtual ~ILogSink() = default;
    virtual void AppendTelegram(T_Telegramm& t) = 0;
    // Telegram and faulty-telegram counters of source ek (1..4).
    virtual void SourceCounters(int ek, int32_t& telegrams, int32_t& faulty) {
        (void)ek;
        telegrams = faulty = 0;
    }
};

// The station engine of both channels.
class IStationEngine {
public:
    virtual ~IStationEngine() = default;
    // A frame of a station channel closed by the receiver (status >= 14, not 22/29/57).
    virtual void ReceiveStep(int ch) = 0;
    virtual void EngineStep(int ch) = 0;
    // The final control field of a frame this channel sends (frame count bit,
    // user-data function of the secondary, link-test faults).
    virtual uint8_t ControlField(int ch, uint8_t c, bool userData) = 0;
    // Control field, checksum, 0x16 and both length bytes of a variable frame
    // built up to t.lg bytes (everything before the checksum).
    virtual void FinishVariable(int ch, T_Telegramm& t) = 0;
    // DTR off and RTS at its idle level before the port opens (RTS changes of
    // functions 2 and 3 logged).
    virtual void LinesIdle(int ch) { (void)ch; }
    // The channel's port closed: its send sequence ends where it stands, also
    // when the close came from inside one of the sequence's own waits.
    virtual void StopSending(int ch) { (void)ch; }
};

// Triggers of the send telegrams and lists.
class ISendTriggers {
public:
    virtual ~ISendTriggers() = default;
    // A link reset was received for a link address (trigger kind 3).
    virtual void LinkResetReceived(int ch, int la) = 0;
};

// Send telegrams (items 1..12) and send lists (items 13..24) as the station
// engine sees them. Slots se.nr1cl1, se.nr2cl1 (class 1) and se.nrcl2 (class 2)
// hold item numbers: 0 empty, 255 taken by an answer of the engine itself.
class ISendItems {
public:
    virtual ~ISendItems() = default;
    // Whether item k of this channel is due now (for the current station se.la
    // in the station functions); moves waiting items on like the cycle check.
    virtual bool IsDue(int ch, int item) = 0;
    // Fills the empty (0) slots with due items of the channel; an item that will
    // be due again after this sending also takes the second class 1 slot.
    virtual void CollectDueItems(int ch) = 0;
    // Whether item k has more to send after its next sending (repetitions left,
    // or a list with more rows in this pass).
    virtual bool WillHaveMore(int ch, int item) = 0;
    // Builds the next telegram of item k into se.te (finished with the engine's
    // FinishVariable) and updates the item's counters. Returns 0 when se.te is to
    // be sent; -1 when the item was withdrawn without a telegram (e.g. the user
    // declined to overwrite a disturbance file); otherwise the failure status the
    // engine logs as an event entry. In every non-zero case the item is no longer due.
    virtual int SendItem(int ch, int item) = 0;
    // Send telegram (1..12) of this channel with ASDU type `type` for link
    // address la or 255; 0 when there is none.
    virtual int FindTelegram(int ch, int type, int la) = 0;
    // Reset of the items bound to link address la (255 = all).
    virtual void ResetItems(int la) = 0;
    // Trigger kind 1: a user-data ASDU was received (type 20 gives the RII,
    // type 7 the scan number to the items that fire).
    virtual void StartByType(int ch, const T_Telegramm& t) = 0;
    // Trigger kind 2 (link established) or 3 (link reset received) for address la.
    virtual void StartByEvent(int ch, int kind, int la) = 0;
    // Clock triggers (kinds 4 and 5), from the main tick when the minute changes.
    virtual void StartByTime() = 0;
    // Automation files found by the main tick: a send telegram file (taken into
    // telegram 12 and started), and a send list or command file.
    virtual void ImportTelegramFile(const std::string& path, int n) = 0;
    virtual void ImportCommandFile(const std::string& path) = 0;
};

// Command-response simulation of a secondary channel (answers to general commands).
class ICommandResponses {
public:
    virtual ~ICommandResponses() = default;
    // The simulation switch.
    virtual bool IsOn() const = 0;
    // A general command (type 20) in em.te received with function code 3 or 4.
    virtual void TakeCommand(int ch) = 0;
    // Pending parts (acknowledgements and responses) of the current station se.la;
    // the first row with a pending part goes to se.rm. 0 while switched off or
    // under link-test fault 7.
    virtual int CountPending(int ch) = 0;
    // Builds the next answer of row `row` into se.te (finished, status 40).
    virtual void SendPending(int ch, int row) = 0;
    // The pick-up file found by the main tick: loaded as a table, then emptied.
    virtual void TakePickupFile(const std::string& path) = 0;
    // A table file named in a list command file: loaded the same way, not emptied.
    virtual void LoadTableFile(const std::string& path) = 0;
};

// Disturbance-data transfer (fault records, ASDU types 23..31).
class IDisturbanceTransfer {
public:
    virtual ~IDisturbanceTransfer() = default;
    // A user-data response of type 23..31 in em.te, received by a primary.
    virtual void TakeAsduPrimary(int ch) = 0;
    // A user-data request of type 23..31 in em.te, received by a secondary.
    virtual void TakeAsduSecondary(int ch) = 0;
    // Prepares se.te with the next telegram of the transfer for the current
    // station; false when there is nothing to send.
    virtual bool NextTransferTelegram(int ch) = 0;
    // Once per engine step: the time-out of a running transfer.
    virtual void TransferTick(int ch) = 0;
    // Ends the running transfer at once.
    virtual void AbandonTransfer(int ch) = 0;
    // Rebuilds the list of recorded disturbances from the files (channel reset).
    virtual void BuildFaultList(int ch) = 0;
    // A running transfer whose next telegram is due for station la.
    virtual bool TransferPending(int ch, int la) = 0;
    // A prepared telegram (asdux) waiting for station la.
    virtual bool TelegramPrepared(int ch, int la) = 0;
    // Link address of the device of the running transfer; -1 when none runs.
    virtual int TransferAddress(int ch) = 0;
    // The question about overwriting a disturbance file is open (no new requests).
    virtual bool AskingOverwrite() const = 0;
    // Before a send telegram orders fault `fan` (type 24, TOO 1, ACC 0) on a
    // primary: asks when that fault's file exists; false = do not send.
    virtual bool AskOverwrite(int ch, int fan) = 0;
};

// The log of the start, opened once the parameter file is read (the log store
// is owned by the program's main()).
class ISetupSteps {
public:
    virtual ~ISetupSteps() = default;
    virtual void OpenLog(const std::string& name) = 0;
};

// What the window shows of a channel.
class IChannelView {
public:
    virtual ~IChannelView() = default;
    virtual void RefreshChannelStatus(int ch) = 0;
};

}  // namespace mv
