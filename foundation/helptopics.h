// The help contexts: each dialog and window opens the help at a fixed number;
// the number names a page (and an anchor in it) of the current language's help
// folder, the folder that holds the contents page (T_AllgVar::helpFile).
#pragma once

#include <span>
#include <string>

namespace mv {

struct T_AllgVar;

namespace help {
inline constexpr int kContents = 110;
inline constexpr int kMainWindow = 140;
// Worked examples and background pages, reached from the contents.
inline constexpr int kMonitoring = 210;
inline constexpr int kPolling = 220;
inline constexpr int kSimulating = 230;
inline constexpr int kDisturbance = 240;
inline constexpr int kWireshark = 250;
inline constexpr int kNetworkPorts = 260;
inline constexpr int kSerialPorts = 270;
inline constexpr int kFiles = 280;
inline constexpr int kGlossary = 290;
// Dialogs and windows.
inline constexpr int kSendTelegram = 5100;
inline constexpr int kSendList = 5200;
inline constexpr int kChannel = 5300;
inline constexpr int kCommandResponses = 5400;
inline constexpr int kGeneral = 5500;
inline constexpr int kTelegramSize = 5550;
inline constexpr int kOutput = 5600;
inline constexpr int kOptions = 5700;
inline constexpr int kInfo = 5750;
inline constexpr int kTypeColours = 5800;
inline constexpr int kCauseColours = 5850;
inline constexpr int kTypePicker = 5900;
inline constexpr int kOutputFilter = 6100;
inline constexpr int kLogFilter = 6300;
inline constexpr int kObjectImage = 6600;
inline constexpr int kLinkTest = 6700;
inline constexpr int kLiveCapture = 6800;
inline constexpr int kRecords = 6900;
inline constexpr int kTestPlans = 7000;
}  // namespace help

struct HelpTopic {
    int context;
    const char* page;     // file in the language's help folder
    const char* anchor;   // "" for the top of the page
    int title;            // program text naming the topic when its page is missing, 0 for none
    bool indexed;         // listed in the index (an anchor inside a listed page is not)
};

// In the order of the index.
std::span<const HelpTopic> HelpTopics();
// The topic of a context; the contents for a number no page knows.
const HelpTopic& FindHelpTopic(int context);
// The help folder of the current language, with a trailing '/'.
std::string HelpDir(const T_AllgVar& av);
// Text of the page's <title>, blanks collapsed; empty without one.
std::string HtmlTitle(const std::string& html);
// Title of a topic whose page cannot be read: its program text without '&'
// and outer blanks, or "Help <context>".
std::string FallbackTitle(const T_AllgVar& av, const HelpTopic& t);

}  // namespace mv
