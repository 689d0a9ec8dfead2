// The list of the loaded information texts: type, function type, information
// number, colours and text, one row per text, placed at the main window's corner.
#pragma once

#include <QDialog>

namespace mv {
struct InfoTexts;
struct T_AllgVar;
}

namespace mv::gui {

class InfoTextList : public QDialog {
    Q_OBJECT
public:
    InfoTextList(const InfoTexts& info, const T_AllgVar& av, QWidget* parent);
};

}  // namespace mv::gui
