// TfmCom: the parameters of one channel on two pages (protocol, serial port).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/kit/dialog.h"

class QComboBox;
class QLabel;
class QListWidget;
class QTabWidget;

namespace mv {
class PortSet;
}

namespace mv::gui {

class TfmCom : public Dialog {
    Q_OBJECT
public:
    // ch: 0 EmSe1, 1 EmSe2. The ports offered are those of the port table and
    // the virtual pair, followed by "Add a port…".
    TfmCom(AppState& st, QWidget* mainWindow, int ch, PortSet& ports);

    // Looks for devices that came or went (and reads the port table again);
    // run every second while the dialog is open. Unset: nothing is looked for.
    std::function<void()> rescan;
    // Adds a device path or network address to the port table under the next
    // free number and chooses it; false (and the user told) when it cannot.
    bool AddPort(const std::string& path);

protected:
    bool Accept() override;
    QPoint Placement(const QRect& mainFrame, int mainBarsBottom, const QSize& own) const override;

private:
    void FunctionChanged();
    void ProposeTimeOut();
    // What keeps the chosen device from working, under the port list.
    void ShowPortDiagnosis();
    // Grows the window until the current page holds all of its lines.
    void GrowForThePage();
    // The port list anew, port `select` chosen (when it is listed).
    void FillPorts(int select);
    void PortChosen(int index);
    void AskForPort();
    void FollowDevices();
    // Port number of the chosen entry; 0 for none (and for "Add a port…").
    int ChosenPort() const;
    bool FreeMode() const;

    int ch_;
    PortSet& ports_;
    std::vector<int> portNumbers_;   // per entry: 0 none, a port number, kAddEntry
    int chosenPort_ = 0;             // the port chosen before "Add a port…"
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
