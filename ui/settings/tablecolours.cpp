#include "ui/settings/tablecolours.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>

#include <cstring>

#include "foundation/textnumbers.h"
#include "ui/shell/mainwindow.h"
#include "ui/kit/palette.h"
#include "view/colourchoice.h"

namespace mv::gui {

namespace {
inline constexpr int kHelpTypes = 5800, kHelpCauses = 5850;
}  // namespace

TableColoursDialog::TableColoursDialog(AppState& st, const T_TypUrsFarben& table, bool byType, QWidget* mainWindow)
    : Dialog(st, mainWindow, "TfmFrbSel", txt::colours::kTableCaption + (byType ? 1 : 0), byType ? kHelpTypes : kHelpCauses),
      t_(table), byType_(byType) {
    auto* grid = new QGridLayout(body());
    lbTyp_ = new QListWidget(body());
    lbTyp_->setObjectName("lbTyp");
    lbTyp_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    for (int v = 0; v < 256; ++v) {
        lbTyp_->addItem(QString::fromStdString(TableLine(av(), v, byType_)));
        DrawLine(v);
    }
    lbTyp_->setMinimumWidth(lbTyp_->sizeHintForColumn(0) + 40);
    lbTyp_->setMinimumHeight(lbTyp_->sizeHintForRow(0) * 16);
    SetHint(lbTyp_, txt::dialog::kButtonHint);
    grid->addWidget(Label(txt::colours::kTableLabel + (byType_ ? 1 : 0), lbTyp_, "lblTyp"), 0, 0);
    grid->addWidget(lbTyp_, 1, 0, 5, 1);

    const QPalette desktop = main_ ? main_->palette() : palette();
    cbFg_ = new QComboBox(body());
    cbFg_->setObjectName("cbFg");
    cbHg_ = new QComboBox(body());
    cbHg_->setObjectName("cbHg");
    for (QComboBox* c : {cbFg_, cbHg_}) {
        FillColourList(c, av(), 0, true, WhiteOnTableList, desktop);
        SetHint(c, txt::dialog::kButtonHint);
        connect(c, &QComboBox::currentIndexChanged, this, [this] { PairChanged(); });
    }
    grid->addWidget(Label(txt::tablecolours::kFg, cbFg_, "lblFg"), 1, 1);
    grid->addWidget(cbFg_, 2, 1);
    grid->addWidget(Label(txt::tablecolours::kHg, cbHg_, "lblHg"), 3, 1);
    grid->addWidget(cbHg_, 4, 1);
    grid->setRowStretch(5, 1);

    connect(lbTyp_, &QListWidget::currentRowChanged, this, [this](int v) { Select(v); });
    const int start = std::clamp<int32_t>(t_.itu, 0, 255);
    lbTyp_->setCurrentRow(start);
    Select(start);
    RestoreFocus(t_.ilo);
}

void TableColoursDialog::DrawLine(int v) {
    const QPalette desktop = main_ ? main_->palette() : palette();
    const T_FarbIndex p = TableLinePair(t_.frb[size_t(v)]);
    QListWidgetItem* it = lbTyp_->item(v);
    it->setForeground(PaletteColour(p.fg, desktop));
    it->setBackground(PaletteColour(p.hg, desktop));
}

void TableColoursDialog::Select(int v) {
    if (v < 0 || v > 255) return;
    t_.itu = v;
    const T_FarbIndex p = t_.frb[size_t(v)];
    showing_ = true;
    cbFg_->setCurrentIndex(p.fg < kPaletteSize ? p.fg : 0);
    cbHg_->setCurrentIndex(p.hg < kPaletteSize ? p.hg : 0);
    showing_ = false;
}

void TableColoursDialog::PairChanged() {
    if (showing_) return;
    const int v = std::clamp<int32_t>(t_.itu, 0, 255);
    // Both lists give the pair; index 0 is "no colour".
    t_.frb[size_t(v)] = T_FarbIndex{uint8_t(cbFg_->currentIndex()), uint8_t(cbHg_->currentIndex())};
    DrawLine(v);
}

bool TableColoursDialog::Accept() {
    t_.ilo = FocusIndex();
    return true;
}

void EditTableColours(MainWindow& w, AppState& st, bool byType) {
    T_TypUrsFarben& table = byType ? *st.av.pft : *st.av.pfu;
    TableColoursDialog d(st, table, byType, &w);
    if (d.exec() == QDialog::Accepted && std::memcmp(&d.table(), &table, sizeof table) != 0) {
        table = d.table();
        st.av.setelisav = true;
    }
    w.ApplyViewSettings();
}

void WireTableColours(MainWindow& w, AppState& st) {
    w.Wire("miFrbTyp", [&w, &st] { EditTableColours(w, st, true); });
    w.Wire("miFrbUrs", [&w, &st] { EditTableColours(w, st, false); });
}

}  // namespace mv::gui
