// Commands that a trigger would send on its own: a general command (type 20),
// a generic write or generic command (types 10, 21) from a channel that is not
// a simulated relay, started by a received type, a link event or the clock.
// On a real line (anything but the built-in virtual pair) such a trigger must
// not operate a device the user did not confirm it for: while a channel's
// hold is set (AppState::cmdHold), its triggers leave these definitions alone.
// What the operator starts goes as always.
#pragma once

#include <string>
#include <vector>

#include "foundation/state.h"
#include "foundation/textnumbers.h"

namespace mv {

struct TriggeredCommand {
    int item;       // 1..12 send telegrams, 13..24 send lists
    int type;       // 20, 10 or 21 (a list: its first such active row)
    int fun, inf;
};

// Whether definition `item` is a command its own trigger would send.
bool IsTriggeredCommand(const AppState& st, int item);
// The triggered commands of channel ch (none for a secondary: it answers, it
// does not command).
std::vector<TriggeredCommand> TriggeredCommands(const AppState& st, int ch);
// What identifies that set, to remember the user's answer by: another command,
// trigger or station makes a new set.
std::string CommandFingerprint(const AppState& st, int ch);
// One line of program text per command.
std::string DescribeCommands(const AppState& st, int ch);

// The window's question for channel ch on `line`, and the console's note.
std::string KeepQuestion(const AppState& st, int ch, const std::string& line);
std::string HeldNote(const AppState& st, int ch, const std::string& line);

// Sets the hold of channel ch; a hold that begins also stops a triggered
// command of the channel that is under way.
void HoldCommands(AppState& st, int ch, bool hold);

}  // namespace mv
