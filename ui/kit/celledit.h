// The open cell editor of a table: the widget the delegate made, which may
// hold the focus through a child of its own (a combo box's line edit).
#pragma once

#include <QAbstractItemView>
#include <QApplication>

namespace mv::gui {

// The editor of the cell being edited in v (the one that has the focus), or
// null when none is open.
inline QWidget* OpenCellEditor(const QAbstractItemView* v) {
    QWidget* w = QApplication::focusWidget();
    while (w && w->parentWidget() != v->viewport()) w = w->parentWidget();
    return w;
}

}  // namespace mv::gui
