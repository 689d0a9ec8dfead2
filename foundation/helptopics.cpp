/*
 * Maps each help context number to a page, an anchor and a program-text title, and derives a
 * topic's folder and caption. FindHelpTopic picks an entry from the table that HelpTopics hands
 * out. HtmlTitle reads a page's caption, and FallbackTitle builds one from program texts when the
 * page cannot be read.
 */
#include "foundation/helptopics.h"

#include <algorithm>
#include <cctype>

#include "foundation/allgvar.h"

namespace mv {

namespace {

// An entry with indexed false is an anchor inside a page listed elsewhere. A title of 0 names no
// program text, so kFiles is shown as "Help 280".
constexpr HelpTopic kTopics[] = {
    {help::kContents, "index.html", "", 689, true},
    {help::kMainWindow, "mainwindow.html", "", 1355, true},
    {help::kMonitoring, "ex-monitor.html", "", 1356, true},
    {help::kPolling, "ex-poll.html", "", 1357, true},
    {help::kSimulating, "ex-simulate.html", "", 1358, true},
    {help::kDisturbance, "ex-disturbance.html", "", 1359, true},
    {help::kChannel, "channel.html", "", 1362, true},
    {help::kGeneral, "general.html", "", 556, true},
    {help::kOptions, "options.html", "", 1231, true},
    {help::kInfo, "mainwindow.html", "info", 1323, false},
    {help::kSendTelegram, "sendtelegram.html", "", 1188, true},
    {help::kSendList, "sendlist.html", "", 1187, true},
    {help::kTypePicker, "typepicker.html", "", 1363, true},
    {help::kCommandResponses, "cmdresp.html", "", 1250, true},
    {help::kOutputFilter, "filter.html", "output", 692, true},
    {help::kLogFilter, "filter.html", "log", 693, false},
    {help::kOutput, "output.html", "", 1312, true},
    {help::kTelegramSize, "colours.html", "size", 1400, true},
    {help::kTypeColours, "colours.html", "types", 1458, false},
    {help::kCauseColours, "colours.html", "causes", 1457, false},
    {help::kObjectImage, "objectimage.html", "", 1364, true},
    {help::kLinkTest, "linktest.html", "", 1295, true},
    {help::kRecords, "records.html", "", 1550, true},
    {help::kTestPlans, "testplans.html", "", 1655, true},   // title: the test-plan window's caption
    {help::kWireshark, "wireshark.html", "", 1360, true},
    {help::kLiveCapture, "wireshark.html", "live", 1538, false},
    {help::kNetworkPorts, "network.html", "", 1361, true},
    {help::kSerialPorts, "serialports.html", "", 1365, true},
    {help::kFiles, "files.html", "", 0, true},
    {help::kGlossary, "glossary.html", "", 0, true},
};

// Removes every '&', then blanks at both ends: " &Options " gives "Options".
std::string Trim(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '&'), s.end());
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

}  // namespace

std::span<const HelpTopic> HelpTopics() { return kTopics; }

// Returns the first entry with the context; a number absent from the table, such as 9999, yields
// the contents entry at index 0.
const HelpTopic& FindHelpTopic(int context) {
    for (const HelpTopic& t : kTopics)
        if (t.context == context) return t;
    return kTopics[0];
}

// Keeps helpFile up to and including its last '/': "/x/help/index.html" gives "/x/help/". A name
// without '/' falls back to ProgDir.
std::string HelpDir(const T_AllgVar& av) {
    const size_t slash = av.helpFile.rfind('/');
    return slash == std::string::npos ? av.ProgDir : av.helpFile.substr(0, slash + 1);
}

std::string HtmlTitle(const std::string& html) {
    auto lower = [](std::string s) {
        for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // Tags are matched in a lowercased copy. tolower keeps the length, so positions found in l
    // also index html, and the title keeps its own case.
    const std::string l = lower(html);
    size_t a = l.find("<title>");
    if (a == std::string::npos) return {};
    a += 7;
    const size_t b = l.find("</title>", a);
    if (b == std::string::npos) return {};
    std::string out;
    bool blank = false;
    // Runs of whitespace become one space. Blanks at either end vanish because blank is only set
    // once out holds text: "  A  B " gives "A B".
    for (char c : html.substr(a, b - a)) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

std::string FallbackTitle(const T_AllgVar& av, const HelpTopic& t) {
    std::string s = t.title > 0 ? Trim(av.Text(t.title)) : std::string();
    return s.empty() ? "Help " + std::to_string(t.context) : s;
}

}  // namespace mv
