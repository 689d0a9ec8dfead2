// The send editors, the command-response window and the object image as the
// shipped set-up shows them while it runs, in German and in English: no text
// of a label or button cut short, no two controls over each other, no empty
// table. With MORVATEN_SHOTS=<folder> each window is also saved there as
// 16-<window>-<de|en>.png, to be looked at.
#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>

#include <cstdlib>

#include "app/startup.h"
#include "send/sendedit.h"
#include "ui/send/sendeditors.h"
#include "ui/views/objectimage.h"
#include "ui/send/commandresponses.h"
#include "ui/uitest.h"

namespace mvtest {
namespace {

// Labels and buttons narrower than their text needs.
QStringList CutShort(QWidget* w) {
    QStringList out;
    for (QLabel* l : w->findChildren<QLabel*>()) {
        if (!l->isVisibleTo(w) || l->wordWrap() || l->text().isEmpty() || !l->pixmap().isNull()) continue;
        if (l->width() < l->sizeHint().width() || l->height() < l->minimumSizeHint().height())
            out << QStringLiteral("label \"%1\" %2 < %3").arg(l->text()).arg(l->width()).arg(l->sizeHint().width());
    }
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(w) || b->text().isEmpty()) continue;
        if (b->width() < b->minimumSizeHint().width())
            out << QStringLiteral("button \"%1\" %2 < %3").arg(b->text()).arg(b->width()).arg(b->minimumSizeHint().width());
    }
    return out;
}

// Controls a layout placed over one another.
QStringList Overlapping(QWidget* w) {
    QStringList out;
    QList<QWidget*> parents = w->findChildren<QWidget*>();
    parents.prepend(w);
    for (QWidget* p : parents) {
        if (!p->layout() || !p->isVisibleTo(w)) continue;
        // The widgets of nested layouts are p's children as well.
        QList<QWidget*> kids;
        for (QWidget* k : p->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (k->isVisibleTo(w) && !k->isWindow() && !qobject_cast<QScrollBar*>(k)) kids << k;
        for (int i = 0; i < kids.size(); ++i)
            for (int j = i + 1; j < kids.size(); ++j)
                if (kids[i]->geometry().intersects(kids[j]->geometry()))
                    out << kids[i]->objectName() + "/" + QString::fromLatin1(kids[i]->metaObject()->className()) + " ~ " +
                               kids[j]->objectName() + "/" + QString::fromLatin1(kids[j]->metaObject()->className());
    }
    return out;
}

// Every table of the window has rows, its first row shows something, and all
// its columns are in view.
QStringList EmptyTables(QWidget* w) {
    QStringList out;
    for (QTableView* t : w->findChildren<QTableView*>()) {
        QAbstractItemModel* m = t->model();
        bool shown = false;
        for (int c = 0; m && m->rowCount() > 0 && c < m->columnCount(); ++c)
            shown |= !m->index(0, c).data().toString().isEmpty() || m->index(0, c).data(Qt::CheckStateRole).isValid();
        if (!shown) out << t->objectName();
        // A window as wide as the screen may scroll.
        const QScreen* screen = w->screen();
        if (t->horizontalScrollBar()->isVisible() && screen && w->frameGeometry().width() < screen->availableGeometry().width())
            out << t->objectName() + QStringLiteral(" wider than its window %1 (viewport %2, columns %3)")
                                         .arg(w->width())
                                         .arg(t->viewport()->width())
                                         .arg(t->horizontalHeader()->length());
    }
    return out;
}

void Look(QWidget* w, const std::string& window, const char* lang) {
    SCOPED_TRACE(window + " " + lang);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 2000));
    QCoreApplication::processEvents();
    EXPECT_EQ(CutShort(w).join("; ").toStdString(), "");
    EXPECT_EQ(Overlapping(w).join("; ").toStdString(), "");
    EXPECT_EQ(EmptyTables(w).join("; ").toStdString(), "");
    if (const char* dir = std::getenv("MORVATEN_SHOTS")) {
        const QString file = QString::fromLocal8Bit(dir) + "/16-" + QString::fromStdString(window) + "-" + lang + ".png";
        EXPECT_TRUE(w->grab().save(file)) << file.toStdString();
    }
}

TEST(EditorLayout, EachWindowInEachLanguageWhileTheDemoRuns) {
    const struct {
        const char* code;
        int language;
    } langs[] = {{"de", 0}, {"en", 1}};
    for (const auto& l : langs) {
        Program p({"online"});
        ASSERT_TRUE(p.w);
        mv::AppState& st = p.core.st;
        st.set.language = l.language;
        mv::LoadSavedLanguage(st);
        ASSERT_EQ(st.set.language, l.language) << "texts of " << l.code;
        auto* ed = p.w->findChild<mv::gui::SendEditors*>("sendEditors");
        ASSERT_NE(ed, nullptr);

        // The object image fills as the simulated relay answers the polls.
        p.Action("aStObj")->trigger();
        mv::gui::TfmObj* obj = mv::gui::ObjectImageWindow(*p.w);
        ASSERT_NE(obj, nullptr);
        ASSERT_TRUE(p.RunUntil(20000, [&] { return obj->grid()->model()->rowCount() >= 4; }));
        // The columns fit their texts once there are rows, on a later tick.
        const QFontMetrics fm(obj->grid()->font());
        auto fits = [&] {
            for (int c = 0; c < obj->grid()->model()->columnCount(); ++c)
                if (obj->grid()->columnWidth(c) < fm.horizontalAdvance(obj->grid()->model()->index(0, c).data().toString()))
                    return false;
            return true;
        };
        EXPECT_TRUE(p.RunUntil(3000, fits)) << "the first row's texts are cut";
        Look(obj, "TfmObj", l.code);

        // The shipped general command: an element row, the head and the hex areas.
        int k = 1;
        for (int n = 1; n <= 12; ++n)
            if (st.sdef.Tele(n).h.typ == 20) k = n;
        p.Action(("aPaTe" + std::to_string(k)).c_str())->trigger();
        ASSERT_NE(ed->telegramEditor(), nullptr);
        Look(ed->telegramEditor(), "TfmSeTe", l.code);
        ed->telegramEditor()->close();
        ASSERT_TRUE(p.RunUntil(2000, [&] { return ed->telegramEditor() == nullptr; }));

        p.Action("aPaLi1")->trigger();
        ASSERT_NE(ed->listEditor(), nullptr);
        Look(ed->listEditor(), "TfmSeLi", l.code);
        // A wider window widens the information text only, and is kept.
        QTableView* t = ed->listEditor()->table();
        const int info = t->columnWidth(mv::kColText);
        ed->listEditor()->resize(ed->listEditor()->width() + 100, ed->listEditor()->height());
        EXPECT_TRUE(p.RunUntil(1000, [&] { return t->columnWidth(mv::kColText) == info + 100; }))
            << info << " -> " << t->columnWidth(mv::kColText);
        EXPECT_EQ(st.set.liWidth, ed->listEditor()->width());
        EXPECT_EQ(t->horizontalHeader()->length(), t->viewport()->width());
        ed->listEditor()->close();
        ASSERT_TRUE(p.RunUntil(2000, [&] { return ed->listEditor() == nullptr; }));

        OnModal([&](QWidget* m) {
            Look(m, "TfmRm", l.code);
            QMetaObject::invokeMethod(m, "reject", Qt::QueuedConnection);
        }, p.w.get());
        p.Action("miBRm")->trigger();
        EXPECT_TRUE(p.messages.empty()) << p.messages.front();
    }
}

}  // namespace
}  // namespace mvtest
