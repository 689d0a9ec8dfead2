// Texts in a bar that may be narrower than they are: elided in the middle,
// the whole text in the tooltip.
#pragma once

#include <QLabel>
#include <QString>

class QStatusBar;

namespace mv::gui {

// Shows a hint in a window's status bar: whole when it fits, otherwise with
// "…" in the middle and the whole hint as the bar's tooltip.
void ShowHint(QStatusBar* bar, const QString& text);

// A label that never asks for more room than a few characters: a text too
// long for it is drawn elided in the middle, and its tooltip (when it has
// none of its own) is the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr) : QLabel(parent) {}
    QSize minimumSizeHint() const override;
    // The text as drawn now.
    QString Shown() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;
};

}  // namespace mv::gui
