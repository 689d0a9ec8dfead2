// TfmTestPlan: runs a test plan on the program's channels: the steps tick
// green or red as they run, a run can be stopped, the report saved as HTML or
// PDF, and a double-click shows a step's deciding telegram in the log display.
// The plan runner (plans/) does the work; this window shows it.
#pragma once

#include <QTimer>

#include <memory>

#include "foundation/records.h"
#include "plans/plan.h"
#include "plans/report.h"
#include "plans/runner.h"
#include "ui/kit/dialog.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace mv::gui {

class MainWindow;
class AppCore;

class TfmTestPlan : public Dialog {
    Q_OBJECT
public:
    TfmTestPlan(AppCore& core, MainWindow& w);
    ~TfmTestPlan() override;

    QLineEdit* planField() const { return edPlan_; }
    QTableWidget* steps() const { return tbSteps_; }
    const plan::PlanRunner* runner() const { return runner_.get(); }
    bool Running() const { return runner_ && !runner_->Finished(); }

    // Reads the plan named in the field and starts it; false (with the
    // complaints shown) when it cannot run.
    bool RunPlan();
    void StopPlan();
    // Writes the report: PDF for a name ending in .pdf (through the print
    // path), HTML otherwise; false when it could not be written.
    bool WriteReport(const QString& file);
    // The telegram that decided the step in row `row` (the last kept), shown in
    // the log display; false when there is none or the log no longer holds it.
    bool ShowDeciding(int row);
    void Recaption();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void Poll();
    void Fill();
    void Finished();
    void RestoreChannels();
    void ChoosePlan();
    void SaveReport();
    plan::ReportContext Context() const;

    AppCore& core_;
    MainWindow& w_;
    QLabel* lblPlan_;
    QLineEdit* edPlan_;
    QPushButton* btnOpen_;
    QTableWidget* tbSteps_;
    QLabel* lblSummary_;
    QLabel* lblHint_;
    QPushButton* btnRun_;
    QPushButton* btnStop_;
    QPushButton* btnSave_;
    QPushButton* btnClose_;
    QTimer poll_;

    plan::Plan plan_;
    std::unique_ptr<plan::PlanRunner> runner_;
    bool started_ = false;
    std::string line_;
    // The channel parameters before the plan's line was applied, put back after the run.
    T_BetriebsPar saved_[2]{};
    bool haveSaved_ = false;
};

// Opens the test-plan window, or brings the open one to the front.
TfmTestPlan* TestPlanWindow(MainWindow& w, AppCore& core);

}  // namespace mv::gui
