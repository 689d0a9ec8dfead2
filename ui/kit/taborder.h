// Tab order as a user reads: row by row, left to right.
#pragma once

#include <QList>
#include <QWidget>

class QDialogButtonBox;

namespace mv::gui {

// Tab runs through the widgets in the order given.
void TabInOrder(const QList<QWidget*>& order);
// The widgets below `parent` that Tab stops at, in the order they were made
// (which is the order they are laid out in a form built top down).
QList<QWidget*> TabStopsBelow(QWidget* parent);
// The buttons of a button box in the order they stand.
QList<QWidget*> ButtonsAsShown(QDialogButtonBox* box);

}  // namespace mv::gui
