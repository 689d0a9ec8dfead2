#include "ui/kit/entryfield.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace mv::gui {

EntryField::EntryField(QWidget* parent) : QLineEdit(parent) {
    // A mark goes as soon as the entry is right again; it comes back only when
    // the field is left or OK is pressed, not at every key.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (marked_ && IsValid()) Mark(false);
    });
}

void EntryField::SetInteger(int digits, qint64 lower, qint64 upper) {
    ranged_ = true;
    lower_ = lower;
    upper_ = upper;
    const QString sign = lower < 0 ? QStringLiteral("-?") : QString();
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^ *%1[0-9]{0,%2} *$").arg(sign).arg(digits)), this));
    setMaxLength(digits + (lower < 0 ? 1 : 0) + 2);
}

void EntryField::SetTextMask(int maxLen) {
    setValidator(nullptr);
    setMaxLength(maxLen);
}

void EntryField::SetMask(const QString& chars, int maxLen) {
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[%1]*$").arg(chars)), this));
    setMaxLength(maxLen);
}

bool EntryField::IsValid() const {
    if (ranged_) {
        bool ok = false;
        const qint64 v = text().trimmed().toLongLong(&ok);
        if (!ok || v < lower_ || v > upper_) return false;
    }
    return !check_ || check_(text());
}

qint64 EntryField::Number() const { return text().trimmed().toLongLong(); }

void EntryField::SetNumber(qint64 v) { setText(QString::number(v)); }

void EntryField::Mark(bool invalid) {
    marked_ = invalid;
    setProperty("invalid", invalid);
    QPalette p = palette();
    if (invalid) {
        p.setColor(QPalette::Base, QColor(255, 200, 200));
        p.setColor(QPalette::Text, Qt::black);
    } else {
        p = QPalette();
    }
    setPalette(p);
}

void EntryField::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F12 && e->modifiers() == Qt::NoModifier && pick_) {
        pick_();
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void EntryField::contextMenuEvent(QContextMenuEvent* e) {
    if (pick_) {
        pick_();
        e->accept();
        return;
    }
    QLineEdit::contextMenuEvent(e);
}

void EntryField::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    if (!IsValid()) Mark(true);
}

}  // namespace mv::gui
