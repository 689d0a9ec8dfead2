// The 20 colours of the telegram palette as the toolkit draws them; the
// entries that follow the desktop's colour scheme are taken from `desktop`.
#pragma once

#include <QColor>
#include <QPalette>

#include "foundation/allgvar.h"

class QComboBox;

namespace mv::gui {

QColor PaletteColour(int index, const QPalette& desktop);

// A colour list: palette entries first..19, each named by its program text
// (after its index right-aligned in three places when `numbered`) and drawn on
// its own colour, in white where `white` says so, else in black.
void FillColourList(QComboBox* list, const T_AllgVar& av, int first, bool numbered, bool (*white)(int),
                    const QPalette& desktop);

}  // namespace mv::gui
