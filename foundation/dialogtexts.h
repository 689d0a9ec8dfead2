// How windows read their fixed texts: choice lists of three texts, comma lists,
// and the captions of the standard message-box buttons in the loaded language.
#pragma once

#include <string>
#include <vector>

#include "foundation/textnumbers.h"
#include "foundation/texts.h"

namespace mv {

// A list of fixed choices: text n is the label, text n + 1 the number of items,
// texts n + 2 onwards the items. A count that is no number or runs past the
// table gives the items that exist.
struct ChoiceTexts {
    std::string label;
    std::vector<std::string> items;
};
ChoiceTexts ChoiceList(const TextTable& t, int n);

// The comma-separated entries of text n (empty entries kept, blanks trimmed).
std::vector<std::string> CommaItems(const TextTable& t, int n);

// The caption of a standard button ("OK", "&Yes" ...) in the loaded language:
// found in text 1469 at a column of 10 characters, taken from text 1468 at the
// same column. The standard caption itself when it is not listed.
std::string StandardButtonCaption(const TextTable& t, const std::string& standard);

}  // namespace mv
