// TfmTyp: the type picker: a list window from which the user takes a type, a
// cause, a function type, an information number or a type of order (modes 1
// to 5), or looks through all information texts (mode 6).
#pragma once

#include <QDialog>

#include <cstdint>

#include "foundation/allgvar.h"

class QListWidget;

namespace mv {
struct InfoTexts;
}

namespace mv::gui {

class TfmTyp : public QDialog {
    Q_OBJECT
public:
    TfmTyp(const T_AllgVar& av, InfoTexts* info, int mode, uint32_t key, int hidden, QWidget* parent);
    QListWidget* list() const { return lbTyp_; }
    // The value of the chosen item: the number before its "=", 0 without one.
    int Value() const;
    // The width that shows the longest item whole.
    int ContentWidth() const;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    QListWidget* lbTyp_ = nullptr;
};

// Modes of the picker.
namespace pick {
inline constexpr int kType = 1, kCause = 2, kFunType = 3, kInfoNr = 4, kOrder = 5, kAllTexts = 6;
inline constexpr int kOk = 1, kCancel = 2;
// Types the send editors leave out at the end of the list, and the filter dialog.
inline constexpr int kHiddenSend = 7, kHiddenFilter = 2;
}  // namespace pick

// Shows the picker with its right edge at `left` and its top at `top` (screen
// coordinates), as high as the main window. key: bits 0..7 type, 8..15 cause,
// 16..23 function type, 24..31 information number. Returns pick::kOk with
// `value` set when a choice was taken, pick::kCancel otherwise.
int PickFromList(const T_AllgVar& av, InfoTexts* info, QWidget* from, int left, int top, int mode, uint32_t key,
                 int& value, int hidden);

}  // namespace mv::gui
