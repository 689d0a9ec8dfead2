#include "ui/kit/elide.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStatusBar>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

namespace mv::gui {

void ShowHint(QStatusBar* bar, const QString& text) {
    // The bar's own margins and its size grip take some of its width.
    const int room = bar->width() - 16;
    const QString shown = room > 0 ? bar->fontMetrics().elidedText(text, Qt::ElideMiddle, room) : text;
    bar->setToolTip(shown == text ? QString() : text);
    bar->showMessage(shown);
}

QSize ElidedLabel::minimumSizeHint() const {
    const QSize s = QLabel::minimumSizeHint();
    const QMargins m = contentsMargins();
    return QSize(std::min(s.width(), fontMetrics().horizontalAdvance(QStringLiteral("MMMM")) + m.left() + m.right()),
                 s.height());
}

QString ElidedLabel::Shown() const {
    const QRect r = contentsRect();
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, r.width());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (autoFillBackground()) p.fillRect(rect(), palette().color(backgroundRole()));
    const QRect r = contentsRect();
    style()->drawItemText(&p, r, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(), Shown(),
                          foregroundRole());
}

bool ElidedLabel::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto* h = static_cast<QHelpEvent*>(e);
        if (Shown() != text())
            QToolTip::showText(h->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(e);
}

}  // namespace mv::gui
