#include "ui/kit/taborder.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLayout>

namespace mv::gui {

void TabInOrder(const QList<QWidget*>& order) {
    for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

QList<QWidget*> TabStopsBelow(QWidget* parent) {
    QList<QWidget*> out;
    for (QWidget* x : parent->findChildren<QWidget*>())
        if ((x->focusPolicy() & Qt::TabFocus) && !x->focusProxy()) out << x;
    return out;
}

QList<QWidget*> ButtonsAsShown(QDialogButtonBox* box) {
    QList<QWidget*> out;
    if (QLayout* l = box->layout())
        for (int i = 0; i < l->count(); ++i)
            if (QWidget* w = l->itemAt(i)->widget(); w && box->buttons().contains(qobject_cast<QAbstractButton*>(w)))
                out << w;
    return out;
}

}  // namespace mv::gui
