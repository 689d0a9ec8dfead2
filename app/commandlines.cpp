/*
 * Keeps the user's per-line answers on whether triggered commands stay active, as a list of (keep,
 * fingerprint, line) entries loaded from and saved to a small text file. Load splits each file
 * line into answer word, fingerprint and the rest, and passes it through Remember, so a repeated
 * pair ends with the last answer. Save writes the header, then one line per entry. GuardChannel
 * looks up the answer for the channel's current command fingerprint and holds the commands unless
 * that answer is keep.
 */
#include "app/commandlines.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "foundation/textfile.h"
#include "link/virtualport.h"
#include "send/commandguard.h"

namespace mv {

namespace {
constexpr const char* kHeader = "# Triggered commands kept (keep) or turned off (off) per line: answer, commands, line";
}

std::string CommandLines::FileName(const std::string& dataDir, int pnr) {
    return dataDir + "commandlines" + std::to_string(pnr) + ".txt";
}

bool CommandLines::Load(const std::string& file, std::string& error) {
    entries_.clear();
    // A file that does not exist counts as empty: the entries stay cleared and Load succeeds. Any
    // other failure of access falls through to the read, which reports it.
    if (::access(file.c_str(), F_OK) != 0 && errno == ENOENT) return true;
    std::vector<std::string> lines;
    // A small file of ours: the limits of the names file.
    if (const FileCheck c = ReadLines(file, limits::kNamesFile, lines); !c) {
        error = file + (c.err ? ": " + std::string(std::strerror(c.err)) : std::string(" cannot be read"));
        return false;
    }
    for (const std::string& l : lines) {
        const size_t a = l.find(' ');
        // The line is everything after the second space, so it may contain spaces itself. For
        // example, "keep abc /dev/ttyS0" gives the answer "keep", the fingerprint "abc" and the
        // line "/dev/ttyS0".
        const size_t b = a == std::string::npos ? a : l.find(' ', a + 1);
        if (b == std::string::npos || b + 1 >= l.size()) continue;
        const std::string answer = l.substr(0, a);
        // The header's first word is "#", so it is dropped here, as is any line whose first word
        // is neither keep nor off.
        if (answer != "keep" && answer != "off") continue;
        Remember(l.substr(b + 1), l.substr(a + 1, b - a - 1), answer == "keep");
    }
    return true;
}

bool CommandLines::Save(const std::string& file, std::string& error) const {
    std::vector<std::string> lines{kHeader};
    for (const Entry& e : entries_) lines.push_back(std::string(e.keep ? "keep " : "off ") + e.fingerprint + " " + e.line);
    return WriteLines(file, lines, error);
}

int CommandLines::Answer(const std::string& line, const std::string& fingerprint) const {
    for (const Entry& e : entries_)
        if (e.line == line && e.fingerprint == fingerprint) return e.keep ? 1 : 0;
    return -1;
}

void CommandLines::Remember(const std::string& line, const std::string& fingerprint, bool keep) {
    for (Entry& e : entries_)
        if (e.line == line && e.fingerprint == fingerprint) {
            e.keep = keep;
            return;
        }
    // A pair not seen before is appended, so the entries stay in the order in which they were
    // first answered.
    entries_.push_back({keep, fingerprint, line});
}

LineGuard GuardChannel(AppState& st, int ch, const std::string& line, const CommandLines& answers) {
    const T_ComVar& c = *st.ch[ch];
    if (IsVirtualPort(c.bp.cnr) || TriggeredCommands(st, ch).empty()) {
        HoldCommands(st, ch, false);
        return LineGuard::Free;
    }
    const int a = answers.Answer(line, CommandFingerprint(st, ch));
    // The commands are held both for an explicit off (0) and for no answer yet (-1); only keep
    // releases them.
    HoldCommands(st, ch, a != 1);
    return a == 1 ? LineGuard::Kept : a == 0 ? LineGuard::Off : LineGuard::Ask;
}

}  // namespace mv
