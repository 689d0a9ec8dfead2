#include "ui/infotextlist.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "foundation/allgvar.h"
#include "interpret/infotexts.h"

namespace mv::gui {

namespace {
// Column captions: type, cause column reused for function type, information number.
constexpr int kTypeCaption = 284, kFunctionCaption = 287, kInfoCaption = 282;
}  // namespace

InfoTextList::InfoTextList(const InfoTexts& info, const T_AllgVar& av, QWidget* parent) : QDialog(parent) {
    setObjectName("fmInfTxt");
    setWindowTitle(QString::fromStdString(av.Text(1060)).remove(QLatin1Char('&')));
    auto* box = new QVBoxLayout(this);
    auto* tb = new QTableWidget(info.txt.anz, 5, this);
    tb->setObjectName("tbInf");
    tb->setAccessibleName(windowTitle());
    auto caption = [&](int n) {
        QString s = QString::fromStdString(av.Text(n)).trimmed();
        while (s.endsWith('=') || s.endsWith(':')) s.chop(1);
        return s;
    };
    tb->setHorizontalHeaderLabels({caption(kTypeCaption), caption(kFunctionCaption), caption(kInfoCaption),
                                   QStringLiteral("cl"), QString()});
    tb->verticalHeader()->hide();
    tb->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tb->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int i = 0; i < info.txt.anz; ++i) {
        const T_Element& e = info.txt.a[size_t(i)];
        auto num = [](int v) {
            auto* it = new QTableWidgetItem(QString::number(v));
            it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            return it;
        };
        tb->setItem(i, 0, num(e.id.typ));
        tb->setItem(i, 1, num(e.id.fkt));
        tb->setItem(i, 2, num(e.id.inr));
        const int fg = e.cl & 0xFF, hg = e.cl >> 8;
        tb->setItem(i, 3, new QTableWidgetItem(e.cl ? QStringLiteral("%1-%2").arg(fg).arg(hg) : QString()));
        tb->setItem(i, 4, new QTableWidgetItem(QString::fromStdString(e.s0)));
    }
    tb->resizeColumnsToContents();
    tb->horizontalHeader()->setStretchLastSection(true);
    box->addWidget(tb);
    auto* bb = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(bb, &QDialogButtonBox::rejected, this, &QDialog::reject);
    box->addWidget(bb);
    resize(560, 420);
}

}  // namespace mv::gui
