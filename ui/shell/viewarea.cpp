#include "ui/shell/viewarea.h"

#include <QContextMenuEvent>
#include <algorithm>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QWheelEvent>

namespace mv::gui {

LogScrollBar::LogScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
    setObjectName("scbrLog");
    setRange(0, 1000);
    setPageStep(0);
    setSingleStep(1);
    setValue(1000);
    setFocusPolicy(Qt::StrongFocus);
}

Qt::KeyboardModifiers LogScrollBar::Modifiers() const {
    return inKey_ ? keyMods_ : QGuiApplication::keyboardModifiers();
}

void LogScrollBar::keyPressEvent(QKeyEvent* e) {
    keyMods_ = e->modifiers();
    inKey_ = true;
    QScrollBar::keyPressEvent(e);
    inKey_ = false;
}

ViewArea::ViewArea(QWidget* parent) : QWidget(parent) {
    setObjectName("view");
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    setMinimumSize(200, 120);
    setAccessibleName(QStringLiteral("Telegrams"));
    image_ = QImage(1, 1, QImage::Format_RGB32);
}

void ViewArea::SetTelegramFont(const QFont& f) {
    font_ = f;
    heading_ = f;
    heading_.setBold(true);
    heading_.setPointSizeF(f.pointSizeF() + 1);
    const QFontMetrics m(font_), h(heading_);
    textHeight_ = m.boundingRect(QStringLiteral("ABCQgj01234567890")).height();
    textHeight_ = std::max(textHeight_, m.height());
    headingHeight_ = std::max(h.height(), textHeight_);
    ascent_ = m.ascent();
    // The widest of the characters a line holds, should the font not be quite fixed-pitch.
    charWidth_ = std::max({m.horizontalAdvance(QLatin1Char('0')), m.horizontalAdvance(QLatin1Char('W')),
                           m.horizontalAdvance(QChar(0xC4)), 1});
    headingAscent_ = h.ascent();
    setFont(font_);
}

void ViewArea::SetText(const QString& t) {
    if (t == text_) return;
    text_ = t;
    setAccessibleDescription(t);
}

void ViewArea::Fill(int top, int bottom, int colour) {
    if (bottom <= top) return;
    QPainter p(&image_);
    p.fillRect(QRect(0, top, image_.width(), bottom - top), Colour(colour));
}

void ViewArea::Text(int x, int y, const std::string& s, T_FarbIndex pair, bool heading) {
    QPainter p(&image_);
    const QString t = QString::fromStdString(s);
    p.setFont(heading ? heading_ : font_);
    const QFontMetrics m(p.font());
    const int h = heading ? headingHeight_ : textHeight_;
    // The background behind the text only, as the pair's brush.
    p.fillRect(QRect(x, y, m.horizontalAdvance(t), h), Colour(pair.hg));
    p.setPen(Colour(pair.fg));
    p.drawText(x, y + (heading ? headingAscent_ : ascent_), t);
}

void ViewArea::MoveUp(int top, int bottom, int dest) {
    if (bottom <= top) return;
    const QImage strip = image_.copy(0, top, image_.width(), bottom - top);
    QPainter p(&image_);
    p.drawImage(0, dest, strip);
}

void ViewArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, image_);
    if (onPainted) onPainted();
}

void ViewArea::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    QImage next(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    next.fill(Colour(0));
    QPainter(&next).drawImage(0, 0, image_);
    image_ = next;
    if (onResize) onResize();
}

void ViewArea::wheelEvent(QWheelEvent* e) {
    // One turn per notch (120); touchpads deliver smaller steps.
    wheelAcc_ += e->angleDelta().y();
    while (wheelAcc_ >= 120 || wheelAcc_ <= -120) {
        const int dir = wheelAcc_ > 0 ? -1 : 1;
        wheelAcc_ += dir * 120;
        if (onWheel) onWheel(dir);
    }
    e->accept();
}

void ViewArea::contextMenuEvent(QContextMenuEvent* e) {
    if (onContextMenu) onContextMenu(e->globalPos());
    e->accept();
}

}  // namespace mv::gui
