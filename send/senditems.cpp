/*
 * Each send-item and trigger call is forwarded to the matching free function in mv, together with
 * the shared AppState, so this class holds nothing of its own beyond that reference. The two
 * imports also hand on onRecaption. LinkResetReceived is the one method that decides something
 * itself: it starts event kind 3 only when a link-test flag allows it.
 */
#include "send/senditems.h"

#include "send/sendcore.h"

namespace mv {

bool SendItems::IsDue(int ch, int item) { return ItemDue(st_, ch, item); }
void SendItems::CollectDueItems(int ch) { mv::CollectDueItems(st_, ch); }
bool SendItems::WillHaveMore(int ch, int item) { return ItemWillHaveMore(st_, ch, item); }
int SendItems::SendItem(int ch, int item) { return mv::SendItem(st_, ch, item); }
int SendItems::FindTelegram(int ch, int type, int la) { return mv::FindTelegram(st_, ch, type, la); }
void SendItems::ResetItems(int la) { mv::ResetItems(st_, la); }
void SendItems::StartByType(int ch, const T_Telegramm& t) { mv::StartByType(st_, ch, t); }
void SendItems::StartByEvent(int ch, int kind, int la) { mv::StartByEvent(st_, ch, kind, la); }
void SendItems::StartByTime() { mv::StartByTime(st_); }
void SendItems::ImportTelegramFile(const std::string& path, int n) {
    mv::ImportTelegramFile(st_, path, n, onRecaption);
}
void SendItems::ImportCommandFile(const std::string& path) { mv::ImportCommandFile(st_, path, onRecaption); }
// The flag is read from the channel's send state, so ch must name an existing channel. When the
// flag is clear, la is passed on unchanged as the event's address.
void SendItems::LinkResetReceived(int ch, int la) {
    // Link-test fault 7 keeps user data from being triggered at all.
    if (!st_.ch[ch]->se.lt[fault::kNoUserData]) mv::StartByEvent(st_, ch, 3, la);
}

}  // namespace mv
