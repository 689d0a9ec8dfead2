// Disturbance-data transfer (fault records, ASDU types 23..31). As primary the
// channel fetches a fault from a device and records it, ASDU by ASDU, into a
// disturbance-data file; as secondary it offers the files of the data
// directory as a list and replays one of them to a primary, following its orders.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/state.h"
#include "foundation/textnumbers.h"

namespace mv {

inline constexpr uint32_t kDsdMark = 0x00731030;
inline constexpr int kDsdHeader = 128;
inline constexpr int kMaxFaults = 8;

// Types of order (TOO) of IEC 60870-5-103.
namespace too {
inline constexpr uint8_t kSelect = 1, kRequest = 2, kAbort = 3;
inline constexpr uint8_t kChannel = 8, kAbortChannel = 9, kTags = 16, kAbortTags = 17;
inline constexpr uint8_t kList = 24;
inline constexpr uint8_t kEndData = 32, kEndDataByCs = 33, kEndDataByDevice = 34;
inline constexpr uint8_t kEndChannel = 35, kEndChannelByCs = 36, kEndChannelByDevice = 37;
inline constexpr uint8_t kEndTags = 38, kEndTagsByCs = 39, kEndTagsByDevice = 40;
inline constexpr uint8_t kAckData = 64, kNackData = 65, kAckChannel = 66, kNackChannel = 67;
inline constexpr uint8_t kAckTags = 68, kNackTags = 69;
}  // namespace too

// What the transfer sends next (ft.typ) besides ASDU types 24, 25 and 31.
inline constexpr uint8_t kNextRecord = 254;

// "103" + the fault number in five digits + ".dsd"; no received byte other
// than the fault number takes part in the name.
std::string FaultFileName(uint16_t fan);
// The fault number of a file name "103nnnnn.dsd"; false for any other name.
bool FaultNumberFromName(std::string_view name, uint16_t& fan);

// One record of a disturbance-data file: an ASDU from its type on.
struct FaultRecord {
    int32_t ofs = 0;               // position of its length byte in the file
    std::vector<uint8_t> asdu;
};

// Reads a file image: a valid header (at least 128 bytes, the mark) and the
// records from the first record up to the stored end. False with a reason
// when the header is not valid or a record runs past the end.
bool ReadFaultImage(const uint8_t* p, size_t n, T_KopfStoerdaten& head,
                    std::vector<FaultRecord>& recs, std::string& err);
[[nodiscard]] bool ReadFaultFile(const std::string& path, T_KopfStoerdaten& head,
                   std::vector<FaultRecord>& recs, std::string& err);
// A file image from a header and ASDUs: the record offsets, chofs of the
// channels (ASDU 27) and the end are set as a recording sets them.
std::vector<uint8_t> FaultImage(T_KopfStoerdaten head, const std::vector<std::vector<uint8_t>>& asdus);

class DisturbanceTransfer : public IDisturbanceTransfer {
public:
    explicit DisturbanceTransfer(AppState& st) : st_(st) {}
    DisturbanceTransfer(const DisturbanceTransfer&) = delete;
    DisturbanceTransfer& operator=(const DisturbanceTransfer&) = delete;
    ~DisturbanceTransfer() override;

    void TakeAsduPrimary(int ch) override;
    void TakeAsduSecondary(int ch) override;
    bool NextTransferTelegram(int ch) override;
    void TransferTick(int ch) override;
    void AbandonTransfer(int ch) override;
    void BuildFaultList(int ch) override;
    bool TransferPending(int ch, int la) override;
    bool TelegramPrepared(int ch, int la) override;
    int TransferAddress(int ch) override;
    bool AskingOverwrite() const override { return asking_; }
    bool AskOverwrite(int ch, int fan) override;

    std::string FaultPath(uint16_t fan) const { return st_.av.DataDir + FaultFileName(fan); }

    // Offers the record of fault fan (a file of the data directory) to the
    // control system on a secondary channel: the list of recorded disturbances
    // is built again with this fault first and waits for the next class 1 poll;
    // the control system orders the replay itself.
    enum class Offer { Offered, NotSecondary, Busy, NoRecord };
    Offer OfferFault(int ch, uint16_t fan);
    // A fault whose file a transfer of either channel has open (recording or
    // replaying), or -1.
    int FaultInTransfer(int ch) const;

    // Told when a recording (primary) ends: the fault and whether it completed.
    std::function<void(uint16_t fan, bool complete)> onRecorded;

private:
    T_ComVar& C(int ch) { return *st_.ch[ch]; }
    void LogEvent(int ch, uint8_t code);
    void PrepareHeader(int ch, uint16_t fan);
    bool OpenForReplay(int ch, uint16_t fan);
    void StartRecording(int ch);
    void TakeHeader(int ch);
    void TakeList(int ch);
    void Order(int ch, uint8_t too);
    void Acknowledge(int ch, uint8_t endToo);
    void Append(int ch);
    void NextPart(int ch);
    void RepeatPart(int ch);
    void ListTelegram(int ch);
    void BuildTransferTelegram(int ch);
    bool ReadRecord(int ch, uint8_t* out, int& n);
    void CloseFile(int ch);

    AppState& st_;
    bool asking_ = false;
    // Fault per channel whose existing file the user agreed to overwrite.
    int approved_[2] = {-1, -1};
};

}  // namespace mv
