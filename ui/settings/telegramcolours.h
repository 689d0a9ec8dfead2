// TfmFarb: font size of the telegram view, gap between telegrams, quality
// mask and the eight colour pairs, on a copy of the settings block.
#pragma once

#include <array>

#include "foundation/colours.h"
#include "ui/kit/dialog.h"

class QComboBox;
class QLabel;
class QListWidget;

namespace mv::gui {

class EntryField;
class MainWindow;

class TelegramColoursDialog : public Dialog {
    Q_OBJECT
public:
    TelegramColoursDialog(AppState& st, const T_TelFarben& tf, QWidget* mainWindow);
    const T_TelFarben& colours() const { return tf_; }

protected:
    bool Accept() override;

private:
    void Sample(int pair);

    T_TelFarben tf_;
    QComboBox* cbSize_ = nullptr;
    EntryField* sfLeerZl_ = nullptr;
    QListWidget* chlbQuaF_ = nullptr;
    std::array<QComboBox*, 8> fg_{}, hg_{};
    std::array<QLabel*, 8> sample_{};
};

// EditTelegramColours: on OK the block goes into the settings; the view takes
// the font size and colours and is repainted in either case.
void EditTelegramColours(MainWindow& w, AppState& st);
// Enables miTelSize.
void WireTelegramColours(MainWindow& w, AppState& st);

}  // namespace mv::gui
