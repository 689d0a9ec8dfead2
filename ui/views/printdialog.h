// TfmDruk: the shown telegrams of the log to a text file, a printer (the
// installed printers and always a PDF file) or a new log file.
#pragma once

#include <QFont>
#include <QString>

#include <string>

#include "ui/kit/dialog.h"
#include "view/output.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QRadioButton;
class QToolButton;

namespace mv {
class LogStore;
struct InfoTexts;
}

namespace mv::gui {

class AppCore;
class EntryField;
class MainWindow;

class PrintDialog : public Dialog {
    Q_OBJECT
public:
    // info: the loaded information texts (names and colours in the output);
    // font: the main window's telegram font (printed at 10 points).
    PrintDialog(AppState& st, LogStore& log, InfoTexts* info, const QFont& font, QWidget* mainWindow);

    // Index of the PDF entry in the printer list (always the last one).
    int PdfIndex() const;
    // The file the next output goes to, as OK would take it.
    std::string WorkingName() const;
    OutputResult result() const { return result_; }
    bool running() const { return running_; }

    void reject() override;

protected:
    bool Accept() override;

private:
    OutTarget Target() const;
    bool PdfChosen() const;
    // The extension the name gets for the current choice.
    std::string Extension() const;
    void TargetChosen();
    void Browse();
    bool Run(const std::string& name);
    OutputResult Print(const std::string& pdf, FormatEnv& env, const OutputOptions& opt);

    LogStore& log_;
    InfoTexts* info_;
    QFont font_;
    std::string work_;        // the working name (directory and file)
    QRadioButton* target_[4] = {};
    QLabel* lblDruk_ = nullptr;
    QComboBox* pcbDruk_ = nullptr;
    QLabel* lblName_ = nullptr;
    EntryField* edFile_ = nullptr;
    QToolButton* btnFile_ = nullptr;
    QLabel* lblDir_ = nullptr;
    QProgressBar* progress_ = nullptr;
    bool running_ = false;
    bool cancel_ = false;
    OutputResult result_ = OutputResult::Done;
};

// ShowPrintDialog: the dialog over the main window, modal.
void ShowPrintDialog(MainWindow& w, AppCore& core);
// Enables miLogDrucken.
void WirePrint(MainWindow& w, AppCore& core);

}  // namespace mv::gui
