/*
 * Builds and runs a modal list window from which the user takes one entry. The constructor asks
 * PickItems for the caption, the lines and the row to preselect. It shows them in a monospaced
 * list and closes with pick::kOk on a double click, Enter or Return, and with pick::kCancel on
 * Escape. PickFromList sizes and places the window, runs it, and reads Value only after kOk, so a
 * cancelled pick leaves the caller's value untouched.
 */
#include "ui/send/typepicker.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "interpret/infotexts.h"
#include "interpret/values.h"
#include "foundation/helptopics.h"
#include "ui/kit/dialog.h"
#include "ui/kit/helpwindow.h"
#include "ui/kit/winplace.h"

namespace mv::gui {

namespace {
// Least width of the picker in pixels. PickFromList also subtracts it from the requested right
// edge to find the left edge.
constexpr int kWidth = 350;
}

TfmTyp::TfmTyp(const T_AllgVar& av, InfoTexts* info, int mode, uint32_t key, int hidden, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("TfmTyp"));
    SetHelpContext(this, help::kTypePicker);
    const PickList pl = PickItems(av, info, mode, key, hidden);
    setWindowTitle(QString::fromStdString(pl.caption).trimmed());
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    lbTyp_ = new QListWidget(this);
    lbTyp_->setObjectName(QStringLiteral("lbTyp"));
    lbTyp_->setAccessibleName(windowTitle());
    lbTyp_->setUniformItemSizes(true);
    // The items keep their column layout ("  16=Trip").
    QFont f = lbTyp_->font();
    f.setStyleHint(QFont::TypeWriter);
    f.setFamily(QStringLiteral("monospace"));
    lbTyp_->setFont(f);
    for (const std::string& s : pl.items) lbTyp_->addItem(QString::fromStdString(s));
    // A preselection outside the list, such as -1, leaves no current row and nothing selected, so
    // Value then returns 0.
    if (pl.selected >= 0 && pl.selected < lbTyp_->count()) {
        lbTyp_->setCurrentRow(pl.selected);
        lbTyp_->scrollToItem(lbTyp_->currentItem(), QAbstractItemView::PositionAtCenter);
    } else {
        lbTyp_->setCurrentRow(-1);
        lbTyp_->clearSelection();
    }
    box->addWidget(lbTyp_);
    connect(lbTyp_, &QListWidget::itemDoubleClicked, this, [this] { done(pick::kOk); });
}

// Sums the widest item, both list frames, a vertical scroll bar, the dialog margins and 8 pixels
// of slack.
int TfmTyp::ContentWidth() const {
    const QMargins m = contentsMargins();
    return lbTyp_->sizeHintForColumn(0) + 2 * lbTyp_->frameWidth() + lbTyp_->verticalScrollBar()->sizeHint().width() +
           m.left() + m.right() + 8;
}

int TfmTyp::Value() const {
    const QListWidgetItem* it = lbTyp_->currentItem();
    // Enter with no selected row still closes with kOk, and the caller then gets 0.
    if (!it || !it->isSelected()) return 0;
    return PickValue(it->text().toStdString());
}

void TfmTyp::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: done(pick::kOk); return;
    case Qt::Key_Escape: done(pick::kCancel); return;
    default: QDialog::keyPressEvent(e);
    }
}

int PickFromList(const T_AllgVar& av, InfoTexts* info, QWidget* from, int left, int top, int mode, uint32_t key,
                 int& value, int hidden) {
    QWidget* main = from ? from->window() : nullptr;
    TfmTyp w(av, info, mode, key, hidden, from);
    // Example: left 900 gives x 550; left 200 would give -150 and is clamped to 0, and FitOnScreen
    // then keeps the window on screen.
    const int x = left - kWidth > 0 ? left - kWidth : 0;
    // When the window of `from` has a parent, as a dialog over the main window does, the height
    // comes from that parent's window. 480 is used only when there is no widget at all.
    QWidget* mainWindow = main && main->parentWidget() ? main->parentWidget()->window() : main;
    const int h = mainWindow ? mainWindow->height() : 480;
    // At least the window's width, wider where the longest item needs it.
    w.resize(std::max(kWidth, w.ContentWidth()), h);
    w.move(x, top);
    FitOnScreen(w);
    const int r = w.exec();
    if (r != pick::kOk) return pick::kCancel;
    value = w.Value();
    return pick::kOk;
}

}  // namespace mv::gui
