// The entry field of every dialog: a picture mask (the characters it takes and
// how many), a range or a check of its own, marking of an invalid entry, and a
// pick list opened by F12 or the right mouse button where the field has one.
#pragma once

#include <QLineEdit>
#include <QString>

#include <functional>

namespace mv::gui {

class EntryField : public QLineEdit {
    Q_OBJECT
public:
    explicit EntryField(QWidget* parent = nullptr);

    // Whole numbers of at most `digits` digits (a leading "-" when lower < 0),
    // valid from lower to upper.
    void SetInteger(int digits, qint64 lower, qint64 upper);
    // Free text of at most maxLen characters.
    void SetTextMask(int maxLen);
    // Characters of the class `chars` (a regular-expression set such as
    // "0-9A-Fa-f $,;"), at most maxLen of them.
    void SetMask(const QString& chars, int maxLen);
    // A validation of its own, run in addition to the range.
    void SetCheck(std::function<bool(const QString&)> check) { check_ = std::move(check); }
    // F12 and the right mouse button run `pick`; without one the field has no list.
    void SetPicker(std::function<void()> pick) { pick_ = std::move(pick); }
    bool HasPicker() const { return bool(pick_); }

    bool IsValid() const;
    qint64 Number() const;
    void SetNumber(qint64 v);
    qint64 lower() const { return lower_; }
    qint64 upper() const { return upper_; }
    bool ranged() const { return ranged_; }

    // Shows (or clears) the mark of an invalid entry.
    void Mark(bool invalid);
    bool marked() const { return marked_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    bool ranged_ = false;
    qint64 lower_ = 0, upper_ = 0;
    bool marked_ = false;
    std::function<bool(const QString&)> check_;
    std::function<void()> pick_;
};

}  // namespace mv::gui
