#include "ui/shell/infowindow.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QStatusBar>
#include <QVBoxLayout>

#include "foundation/helptopics.h"
#include "foundation/textnumbers.h"
#include "foundation/version.h"
#include "ui/shell/appcore.h"
#include "ui/shell/mainwindow.h"

namespace mv::gui {

namespace {
}  // namespace

TfmInfo::TfmInfo(AppState& st, QWidget* mainWindow) : Dialog(st, mainWindow, "TfmInfo", txt::info::kCaption, help::kInfo, OkOnly) {
    auto* box = new QVBoxLayout(body());
    lbInfo_ = new QListWidget(body());
    lbInfo_->setObjectName(QStringLiteral("lbInfo"));
    lbInfo_->setAccessibleName(T(txt::info::kCaption));
    lbInfo_->setFocusPolicy(Qt::NoFocus);
    lbInfo_->setSelectionMode(QAbstractItemView::NoSelection);
    lbInfo_->addItems({QString(), T(txt::info::kTitle), QString(), QString(), VersionText(st.av), QString(),
                       T(txt::info::kCopyright)});
    for (int i = 0; i < lbInfo_->count(); ++i) lbInfo_->item(i)->setTextAlignment(Qt::AlignCenter);
    lbInfo_->setMinimumWidth(lbInfo_->sizeHintForColumn(0) + 40);
    lbInfo_->setMinimumHeight(lbInfo_->sizeHintForRow(1) * lbInfo_->count() + 8);
    box->addWidget(lbInfo_);
    // One button and no field: the Enter hint would tell of nothing here.
    hintBar()->hide();
}

QString TfmInfo::VersionText(const T_AllgVar& av) {
    const QString product = QString::fromLatin1(ProgramVersion());
    QStringList parts = product.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    QString v;
    if (parts.isEmpty()) {
        v = QStringLiteral("?.?.?.?");
    } else {
        while (parts.size() < 4) parts << QStringLiteral("0");
        v = parts.mid(0, 4).join(QLatin1Char('.')) + QStringLiteral("   ") + product;
    }
    return QString::fromStdString(av.Text(txt::info::kVersion)).trimmed() + QLatin1Char(' ') + v +
           QString::fromStdString(av.Text(txt::dialog::kLangNote));
}

void TfmInfo::keyPressEvent(QKeyEvent* e) {
    // Any key closes it.
    if (e->key() != Qt::Key_Shift && e->key() != Qt::Key_Control && e->key() != Qt::Key_Alt) {
        accept();
        return;
    }
    Dialog::keyPressEvent(e);
}

void InfoWindow(MainWindow& w, AppCore& core) {
    TfmInfo d(core.st, &w);
    d.exec();
    w.PostViewCommand(0);
}

}  // namespace mv::gui
