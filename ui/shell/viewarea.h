// The client area of the main window where the telegram view paints: an
// off-screen picture that the view draws on and that is copied to the screen
// in one step, the log display's scroll bar beside it.
#pragma once

#include <QImage>
#include <QScrollBar>
#include <QWidget>

#include <functional>

#include "view/telview.h"

namespace mv::gui {

// The scroll bar of the log display: remembers the modifier keys of the key
// that moved it, so that Ctrl and Shift choose the page step.
class LogScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit LogScrollBar(QWidget* parent);
    Qt::KeyboardModifiers Modifiers() const;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    Qt::KeyboardModifiers keyMods_;
    bool inKey_ = false;
};

class ViewArea : public QWidget, public IViewCanvas {
    Q_OBJECT
public:
    explicit ViewArea(QWidget* parent);

    // Telegram font (the heading is bold and one point larger).
    void SetTelegramFont(const QFont& f);
    // Palette entry i as a colour of this desktop.
    std::function<QColor(int)> colour;
    // Resize of the picture; wheel turns (+1 down, -1 up); the context menu.
    std::function<void()> onResize;
    std::function<void(int)> onWheel;
    std::function<void(const QPoint&)> onContextMenu;
    // After each copy of the picture to the screen.
    std::function<void()> onPainted;

    // The view's text of the picture (tests, screen readers).
    void SetText(const QString& t);
    QString PageText() const { return text_; }
    const QImage& Picture() const { return image_; }

    int Width() const override { return image_.width(); }
    int Height() const override { return image_.height(); }
    int TextHeight() const override { return textHeight_; }
    int HeadingHeight() const override { return headingHeight_; }
    int CharWidth() const override { return charWidth_; }
    void Fill(int top, int bottom, int colour) override;
    void Text(int x, int y, const std::string& s, T_FarbIndex pair, bool heading) override;
    void MoveUp(int top, int bottom, int dest) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    QColor Colour(int i) const { return colour ? colour(i) : QColor(Qt::white); }
    QImage image_;
    QFont font_, heading_;
    int textHeight_ = 16, headingHeight_ = 18, ascent_ = 12, headingAscent_ = 13, charWidth_ = 8;
    QString text_;
    int wheelAcc_ = 0;
};

}  // namespace mv::gui
