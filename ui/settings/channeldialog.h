// TfmCom: the parameters of one channel on two pages (protocol, serial port).
#pragma once

#include <vector>

#include "ui/kit/dialog.h"

class QComboBox;
class QLabel;
class QListWidget;
class QTabWidget;

namespace mv {
class PortProvider;
}

namespace mv::gui {

class TfmCom : public Dialog {
    Q_OBJECT
public:
    // ch: 0 EmSe1, 1 EmSe2. The ports offered are av.ComNr as last built.
    TfmCom(AppState& st, QWidget* mainWindow, int ch, PortProvider& ports);

protected:
    bool Accept() override;
    QPoint Placement(const QRect& mainFrame, int mainBarsBottom, const QSize& own) const override;

private:
    void FunctionChanged();
    void ProposeTimeOut();
    // What keeps the chosen device from working, under the port list.
    void ShowPortDiagnosis();
    bool FreeMode() const;

    int ch_;
    PortProvider& ports_;
    std::vector<int> portNumbers_;
    QTabWidget* pages_ = nullptr;
    QComboBox *cbFktn_, *cbLRes_, *cbAbfr_, *cbVwE5_, *cbSpikes_, *cbCom_, *cbBaud_, *cbPari_, *cbData_, *cbStop_,
        *cbFRts_;
    EntryField *sfLinkAdr_, *edZyZtV_, *sfZykCl1_, *edTeLg_, *edTimeOut_, *edWiedH_, *edZyZtLink_, *edSVerz_,
        *edTVor_, *edTNach_;
    QLabel *lblTeLg_, *lblTimeOut_;
    QLabel* lblPortDiag_ = nullptr;
    QListWidget* chlbAend_ = nullptr;
};

// ChannelDialog of the main window: ports scanned again when offline, the
// dialog, and on OK the old port closed, a wait, the channel reset and
// reopened when online. Returns whether the user confirmed.
class MainWindow;
class AppCore;
bool ChannelDialog(MainWindow& w, AppCore& core, int ch);

}  // namespace mv::gui
