#include "ui/settings/optionsdialog.h"

#include <QListWidget>
#include <QVBoxLayout>

#include "foundation/settings.h"
#include "foundation/textnumbers.h"
#include "ui/shell/appcore.h"
#include "ui/shell/mainwindow.h"

namespace mv::gui {

namespace {
constexpr int kHelpOptions = 5700;
}  // namespace

TfmOpt::TfmOpt(AppState& st, QWidget* mainWindow) : Dialog(st, mainWindow, "TfmOpt", txt::options::kCaption, kHelpOptions) {
    auto* box = new QVBoxLayout(body());
    chlbOpt_ = CheckList(body(), "chlbOpt", TextLines(st.av, txt::options::kCount, txt::options::kFirst, kOptions));
    chlbOpt_->setAccessibleName(T(txt::options::kCaption));
    SetHint(chlbOpt_, txt::dialog::kButtonHint);
    box->addWidget(chlbOpt_);
    for (int k = 0; k < chlbOpt_->count(); ++k)
        chlbOpt_->item(k)->setCheckState(st.set.opt[k] ? Qt::Checked : Qt::Unchecked);
    chlbOpt_->setCurrentRow(0);
}

bool TfmOpt::Accept() {
    for (int k = 0; k < chlbOpt_->count(); ++k) st_.set.opt[k] = chlbOpt_->item(k)->checkState() == Qt::Checked;
    return true;
}

void OptionsDialog(MainWindow& w, AppCore& core) {
    TfmOpt d(core.st, &w);
    if (d.exec() == QDialog::Accepted) w.SetShortcuts();
    w.PostViewCommand(0);
}

}  // namespace mv::gui
