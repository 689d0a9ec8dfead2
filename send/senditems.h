// The send telegrams and lists as the station engine, the receiver and the
// main tick reach them (the ISendItems and ISendTriggers seams).
#pragma once

#include "foundation/services.h"
#include "foundation/state.h"
#include "send/sendfiles.h"

namespace mv {

class SendItems : public ISendItems, public ISendTriggers {
public:
    explicit SendItems(AppState& st) : st_(st) {}
    // Told after an import changed definition `item` (1..24), so that the
    // window can re-caption its send actions.
    RecaptionFn onRecaption;

    bool IsDue(int ch, int item) override;
    void CollectDueItems(int ch) override;
    bool WillHaveMore(int ch, int item) override;
    int SendItem(int ch, int item) override;
    int FindTelegram(int ch, int type, int la) override;
    void ResetItems(int la) override;
    void StartByType(int ch, const T_Telegramm& t) override;
    void StartByEvent(int ch, int kind, int la) override;
    void StartByTime() override;
    void ImportTelegramFile(const std::string& path, int n) override;
    void ImportCommandFile(const std::string& path) override;
    // Trigger kind 3: the receiver saw a link reset for la.
    void LinkResetReceived(int ch, int la) override;
    // Points st.items and st.triggers at this object.
    void Attach() {
        st_.items = this;
        st_.triggers = this;
    }

private:
    AppState& st_;
};

}  // namespace mv
