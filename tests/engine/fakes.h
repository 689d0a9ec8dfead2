// Stand-ins for the send items and the command responses: enough behaviour for
// the engine's choices (due items, classes, more to come, failures) to show.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/services.h"
#include "foundation/state.h"

namespace mvtest {

struct FakeItems : mv::ISendItems {
    struct Item {
        int ch = 0;
        int k = 1;              // item number 1..24
        int la = 255;           // bound link address, 255 any
        bool class2 = false;
        int remaining = 1;      // sendings left
        int failStatus = 0;     // SendItem answers this instead of building
        uint8_t type = 1;
        uint8_t ctl = 0x53;     // control byte of the transmission mode
    };
    mv::AppState* st = nullptr;
    std::vector<Item> items;
    std::vector<std::pair<int, int>> sent;              // channel, item
    std::vector<int> resets;                            // ResetItems addresses
    std::vector<std::tuple<int, int, int>> events;      // channel, kind, la
    std::vector<std::pair<int, uint8_t>> byType;        // channel, type
    int collects = 0;
    int byTime = 0;
    int identification = 0;                             // FindTelegram answer for type 5

    Item* Find(int ch, int k) {
        for (auto& i : items)
            if (i.ch == ch && i.k == k) return &i;
        return nullptr;
    }
    bool IsDue(int ch, int k) override {
        Item* i = Find(ch, k);
        if (!i || i->remaining <= 0) return false;
        const auto& se = st->ch[ch]->se;
        return se.sim == mv::Role::kNone || i->la == 255 || i->la == se.la;
    }
    void CollectDueItems(int ch) override {
        ++collects;
        auto& se = st->ch[ch]->se;
        for (auto& i : items) {
            if (i.ch != ch || !IsDue(ch, i.k)) continue;
            if (i.class2) {
                if (se.sim == mv::Role::kSecondary) {
                    if (!se.nrcl2) se.nrcl2 = uint8_t(i.k);
                } else {
                    se.nr1cl1 = uint8_t(i.k);
                }
                continue;
            }
            if (!se.nr1cl1)
                se.nr1cl1 = uint8_t(i.k);
            else if (!se.nr2cl1)
                se.nr2cl1 = uint8_t(i.k);
            else
                continue;
            if (!se.nr2cl1 && i.remaining > 1) se.nr2cl1 = uint8_t(i.k);
        }
    }
    bool WillHaveMore(int ch, int k) override {
        Item* i = Find(ch, k);
        return i && i->remaining > 1;
    }
    int SendItem(int ch, int k) override {
        Item* i = Find(ch, k);
        if (!i) return -1;
        if (i->failStatus) {
            i->remaining = 0;
            return i->failStatus;
        }
        --i->remaining;
        sent.emplace_back(ch, k);
        auto& c = *st->ch[ch];
        mv::T_Telegramm& t = c.se.te;
        std::memset(&t, 0, sizeof t);
        const uint8_t la = uint8_t(c.se.sim != mv::Role::kNone ? c.se.la : c.bp.la.a[0]);
        // Type 1, COT 1, FUN 160, INF k, DPI 2, time 4, SIN 0.
        const uint8_t b[] = {0x68, 0, 0, 0x68, i->ctl, la, i->type, 0x81, 1, la, 160, uint8_t(k), 2, 0, 0, 0, 0, 0};
        std::memcpy(t.b, b, sizeof b);
        t.lg = sizeof b;
        t.stat = 40;
        st->engine->FinishVariable(ch, t);
        return 0;
    }
    int FindTelegram(int, int type, int) override { return type == 5 ? identification : 0; }
    void ResetItems(int la) override { resets.push_back(la); }
    void StartByType(int ch, const mv::T_Telegramm& t) override { byType.emplace_back(ch, t.typ); }
    void StartByEvent(int ch, int kind, int la) override { events.emplace_back(ch, kind, la); }
    void StartByTime() override { ++byTime; }
    void ImportTelegramFile(const std::string&, int) override {}
    void ImportCommandFile(const std::string&) override {}
};

// Command responses: a number of pending answers per channel, each a type 1
// response with COT 20.
struct FakeCommands : mv::ICommandResponses {
    mv::AppState* st = nullptr;
    bool on = true;
    int pending[2] = {0, 0};
    int taken = 0;
    bool IsOn() const override { return on; }
    void TakeCommand(int) override { ++taken; }
    int CountPending(int ch) override {
        auto& se = st->ch[ch]->se;
        if (!on || se.lt[mv::fault::kNoUserData] || pending[ch] == 0) return 0;
        se.rm = 1;
        return pending[ch];
    }
    void SendPending(int ch, int) override {
        --pending[ch];
        auto& c = *st->ch[ch];
        mv::T_Telegramm& t = c.se.te;
        std::memset(&t, 0, sizeof t);
        const uint8_t la = uint8_t(c.se.la);
        const uint8_t b[] = {0x68, 0, 0, 0x68, 0x08, la, 1, 0x81, 20, la, 128, 16, 2, 0, 0, 0, 0, 0};
        std::memcpy(t.b, b, sizeof b);
        t.lg = sizeof b;
        t.stat = 40;
        st->engine->FinishVariable(ch, t);
    }
    void TakePickupFile(const std::string&) override {}
    void LoadTableFile(const std::string&) override {}
};

}  // namespace mvtest
