#include "ui/settings/telegramcolours.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "foundation/textnumbers.h"
#include "ui/kit/entryfield.h"
#include "ui/shell/mainwindow.h"
#include "ui/kit/palette.h"
#include "view/colourchoice.h"

namespace mv::gui {

namespace {
inline constexpr int kHelpContext = 5550;
const char* const kSampleNames[8] = {"lbE1", "lbS1", "lbE2", "lbS2", "lbUeb", "lbErr", "lbPm", "lbQua"};
}  // namespace

TelegramColoursDialog::TelegramColoursDialog(AppState& st, const T_TelFarben& tf, QWidget* mainWindow)
    : Dialog(st, mainWindow, "TfmFarb", txt::telcolours::kCaption, kHelpContext), tf_(tf) {
    auto* box = new QVBoxLayout(body());
    auto* form = new QFormLayout;
    cbSize_ = new QComboBox(body());
    cbSize_->setObjectName("cbSize");
    for (const QString& s : CommaList(av(), txt::colours::kFontSizes)) cbSize_->addItem(s.trimmed());
    cbSize_->setCurrentIndex(FontSizeIndex(av().Text(txt::colours::kFontSizes), tf_.fontSize));
    SetHint(cbSize_, txt::telcolours::kSize);
    form->addRow(Label(txt::telcolours::kSize, cbSize_, "lblSize"), cbSize_);
    sfLeerZl_ = AddField(form, "sfLeerZl", txt::telcolours::kGap);
    sfLeerZl_->SetInteger(5, 0, 99999);
    sfLeerZl_->SetNumber(std::clamp<int32_t>(tf_.gap, 0, 99999));
    box->addLayout(form);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(T(txt::telcolours::kSample), body()), 0, 0);
    auto* lblFg = new QLabel(T(txt::telcolours::kFg), body());
    lblFg->setObjectName("lblFg");
    grid->addWidget(lblFg, 0, 1);
    auto* lblHg = new QLabel(T(txt::telcolours::kHg), body());
    lblHg->setObjectName("lblHG");
    grid->addWidget(lblHg, 0, 2);
    const QPalette desktop = main_ ? main_->palette() : palette();
    for (int p = 1; p <= 8; ++p) {
        const size_t k = size_t(p - 1);
        sample_[k] = new QLabel(T(txt::colours::kSampleLine + p), body());
        sample_[k]->setObjectName(kSampleNames[k]);
        sample_[k]->setAutoFillBackground(true);
        sample_[k]->setMargin(3);
        grid->addWidget(sample_[k], p, 0);
        for (int side = 0; side < 2; ++side) {
            QComboBox* list = new QComboBox(body());
            list->setObjectName(QStringLiteral("%1%2").arg(side == 0 ? "cbFg" : "cbHg").arg(p));
            FillColourList(list, av(), 1, false, WhiteOnTelegramList, desktop);
            const uint8_t index = side == 0 ? tf_.Pair(p).fg : tf_.Pair(p).hg;
            list->setCurrentIndex(std::clamp(int(index) - 1, 0, kPaletteSize - 2));
            list->setAccessibleName(PlainCaption(T(txt::colours::kSampleLine + p)) + " – " + T(side == 0 ? txt::telcolours::kFg : txt::telcolours::kHg));
            SetHint(list, side == 0 ? txt::telcolours::kFg : txt::telcolours::kHg);
            grid->addWidget(list, p, 1 + side);
            (side == 0 ? fg_ : hg_)[k] = list;
            // A change is stored at once and shows in its sample line.
            connect(list, &QComboBox::currentIndexChanged, this, [this, p, side](int i) {
                T_FarbIndex& pair = tf_.Pair(p);
                (side == 0 ? pair.fg : pair.hg) = uint8_t(i + 1);
                Sample(p);
            });
        }
        Sample(p);
    }
    grid->setColumnStretch(0, 1);
    box->addLayout(grid);
    // Made below the colour rows it stands under, so Tab reaches it after them.
    chlbQuaF_ = new QListWidget(body());
    chlbQuaF_->setObjectName("chlbQuaF");
    chlbQuaF_->setAccessibleName(PlainCaption(T(txt::colours::kSampleLine + kPairQuality)));
    for (size_t i = 0; i < kQualityMaskBits.size(); ++i) {
        auto* it = new QListWidgetItem(T(txt::colours::kQuality + int(i)), chlbQuaF_);
        it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        it->setCheckState((tf_.quaMask & kQualityMaskBits[i]) ? Qt::Checked : Qt::Unchecked);
    }
    chlbQuaF_->setMaximumHeight(chlbQuaF_->sizeHintForRow(0) * 5 + 2 * chlbQuaF_->frameWidth() + 4);
    box->addWidget(chlbQuaF_);
    RestoreFocus(tf_.focus);
}

void TelegramColoursDialog::Sample(int pair) {
    QLabel* l = sample_[size_t(pair - 1)];
    const QPalette desktop = main_ ? main_->palette() : palette();
    QPalette p = l->palette();
    p.setColor(QPalette::Window, PaletteColour(tf_.Pair(pair).hg, desktop));
    p.setColor(QPalette::WindowText, PaletteColour(tf_.Pair(pair).fg, desktop));
    l->setPalette(p);
}

bool TelegramColoursDialog::Accept() {
    tf_.focus = FocusIndex();
    uint8_t mask = 0;
    for (int i = 0; i < chlbQuaF_->count(); ++i)
        if (chlbQuaF_->item(i)->checkState() == Qt::Checked) mask = uint8_t(mask | kQualityMaskBits[size_t(i)]);
    tf_.quaMask = mask;
    bool ok = false;
    const int size = cbSize_->currentText().trimmed().toInt(&ok);
    if (ok) tf_.fontSize = size;
    tf_.gap = int32_t(sfLeerZl_->Number());
    for (int p = 1; p <= 8; ++p) {
        tf_.Pair(p).fg = uint8_t(fg_[size_t(p - 1)]->currentIndex() + 1);
        tf_.Pair(p).hg = uint8_t(hg_[size_t(p - 1)]->currentIndex() + 1);
    }
    return true;
}

void EditTelegramColours(MainWindow& w, AppState& st) {
    TelegramColoursDialog d(st, st.set.tf, &w);
    if (d.exec() == QDialog::Accepted) st.set.tf = d.colours();
    w.ApplyViewSettings();
}

void WireTelegramColours(MainWindow& w, AppState& st) {
    w.Wire("miTelSize", [&w, &st] { EditTelegramColours(w, st); });
}

}  // namespace mv::gui
