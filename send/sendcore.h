// Send telegrams and send lists: defaults, starts and triggers, the state
// machine the station engine polls, and the frames they send.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/state.h"
#include "foundation/sendrecords.h"
#include "foundation/textnumbers.h"

namespace mv {

inline constexpr uint8_t kModeControl[3] = {0x53, 0x44, 0x08};

// Channel index (0, 1) of a sender number (2, 4); -1 when none.
constexpr int ChannelOfSender(int sender) { return sender == 2 ? 0 : sender == 4 ? 1 : -1; }
// Whether the program is online (the settings' online flag).
bool ProgramOnline(const AppState& st);

// ---- defaults
void InitTelegrams(AppState& st);
void InitList(AppState& st, T_SendList& l, int n);
// The name send telegram n (or send list n) has in the shipped set-up, in the
// language of `texts`: the demo's own name or the default one.
std::string ShippedSendName(const TextTable& texts, bool list, int n);
// Definitions that still carry the shipped set-up's name in the language of
// `other` take its name in the loaded language; names the user gave are kept.
// Returns how many were renamed.
int ShippedNamesFollowLanguage(AppState& st, const TextTable& other);
// The same for one head h of send telegram n (or send list n), stored or held
// by an open editor; true when it was renamed.
bool ShippedNameFollowsLanguage(const AppState& st, const TextTable& other, bool list, int n, T_SendHead& h);

// ---- starts and triggers
// The operator's start; true when the definition became due.
bool Start(AppState& st, T_SendHead& h);
bool StartList(AppState& st, int n);
void StartByType(AppState& st, int ch, const T_Telegramm& t);
void StartByEvent(AppState& st, int ch, int kind, int la);
void StartByTime(AppState& st);
void ResetItems(AppState& st, int la);
void ResetList(AppState& st, T_SendList& l, int la);
// Any definition not idle (the stop command is enabled).
bool AnyBusy(const AppState& st);

// ---- what the station engine polls
bool IsDue(AppState& st, int ch, T_SendHead& h);
// Item level: lists also need an active row.
bool ItemDue(AppState& st, int ch, int item);
bool ItemWillHaveMore(AppState& st, int ch, int item);
void CollectDueItems(AppState& st, int ch);
// Builds item k into se.te. 0: send it; -1: withdrawn without a telegram.
int SendItem(AppState& st, int ch, int item);
int SendListStep(AppState& st, int ch, T_SendList& l);
// The frame of one send telegram. With forSending the engine finishes it (frame
// count bit and link-layer adjustments); without, it is only framed for display.
T_Telegramm BuildTelegram(AppState& st, int ch, T_SendTelegram& d, bool forSending = true);
// Time tag of a definition (7 octets, CP56Time2a).
void TimeTag(AppState& st, const T_SendHead& h, uint8_t out[7]);
// The identification of a type 5 telegram as its editor shows it: its 12
// bytes, or "Morvaten" and four blanks while they are all zero.
const uint8_t* ShownIdent(const T_SendTelegram& d);
// Send telegram of this channel with ASDU `type` for la or 255 (1..12), 0 none.
int FindTelegram(const AppState& st, int ch, int type, int la);

// ---- rows
void AdvanceRow(T_SendList& l);
void SelectRow(T_SendList& l);
void CountRows(AppState& st, T_SendList& l);

// ---- the operator's start by name, as the run command takes it
// "T<n>" is send telegram n (item n), "L<n>" send list n (item 12 + n), n 1..12
// (letters in either case); 0 when the text names none.
int ParseStartItem(std::string_view s);
// Start (telegrams) or StartList (lists) of item 1..24; true when it became due.
bool StartItem(AppState& st, int item);
// Whether the link of the station item 1..24 sends to is not established yet
// (its start would ask question 871); false on channels without a station role.
bool StationLinkDown(const AppState& st, int item);

// ---- captions of the send actions (aSeTe n / aSeLi n; editor actions with "...")
std::string SendActionCaption(const AppState& st, const T_SendHead& h, int n, bool editor);

// ---- the log entries this subsystem writes
void LogText(AppState& st, int code, const std::string& text);
void LogEvent(AppState& st, int ch, int code, int value);

}  // namespace mv
