#include "ui/kit/palette.h"

#include <QComboBox>

#include "foundation/colours.h"
#include "foundation/textformat.h"

namespace mv::gui {

QColor PaletteColour(int index, const QPalette& desktop) {
    if (index < 0 || index >= kPaletteSize) index = 0;
    const uint32_t c = kPalette[size_t(index)];
    if (IsSystemColour(c)) {
        switch (SystemColourRole(c & 0xFF)) {
        case SystemColourRole::Window: return desktop.color(QPalette::Base);
        case SystemColourRole::WindowText: return desktop.color(QPalette::Text);
        case SystemColourRole::Menu: return desktop.color(QPalette::Window);
        case SystemColourRole::ActiveCaption: return desktop.color(QPalette::Highlight);
        case SystemColourRole::InactiveCaption: return desktop.color(QPalette::Mid);
        }
    }
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

void FillColourList(QComboBox* list, const T_AllgVar& av, int first, bool numbered, bool (*white)(int),
                    const QPalette& desktop) {
    list->clear();
    for (int i = first; i < kPaletteSize; ++i) {
        const std::string name = av.Text(PaletteNameText(i));
        list->addItem(QString::fromStdString(numbered ? Format("%*d ", {3, i}) + name : " " + name));
        const int row = list->count() - 1;
        list->setItemData(row, PaletteColour(i, desktop), Qt::BackgroundRole);
        list->setItemData(row, QColor(white(i) ? Qt::white : Qt::black), Qt::ForegroundRole);
    }
}

}  // namespace mv::gui
