#include "ui/kit/dialog.h"

#include <algorithm>
#include <memory>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "foundation/dialogtexts.h"
#include "foundation/textnumbers.h"
#include "ui/kit/elide.h"
#include "ui/kit/entryfield.h"
#include "ui/kit/helpwindow.h"

namespace mv::gui {

QString Txt(const T_AllgVar& av, int n) { return QString::fromStdString(av.Text(n)).trimmed(); }

QStringList TextLines(const T_AllgVar& av, int countText, int first, int most) {
    const int n = std::clamp(Txt(av, countText).toInt(), 0, most);
    QStringList out;
    for (int k = 0; k < n; ++k) out << Txt(av, first + k);
    return out;
}

QStringList ChoiceItems(const T_AllgVar& av, int n) {
    QStringList out;
    for (const std::string& s : ChoiceList(av.TxtList, n).items) out << QString::fromStdString(s).trimmed();
    return out;
}

QStringList CommaList(const T_AllgVar& av, int n) {
    QStringList out;
    for (const std::string& s : CommaItems(av.TxtList, n)) out << QString::fromStdString(s);
    return out;
}

QStringList NameFilters(const T_AllgVar& av, int n) {
    // Pairs of a description and its patterns; the toolkit wants the descriptions only.
    const QStringList parts = Txt(av, n).split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i < parts.size(); i += 2)
        if (!parts[i].trimmed().isEmpty()) out << parts[i].trimmed();
    return out;
}

QString FileFilter(const T_AllgVar& av, int n) { return NameFilters(av, n).join(QStringLiteral(";;")); }

QString PlainCaption(const QString& caption) {
    QString s = caption;
    s.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    s.remove(QLatin1Char('&'));
    s.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return s;
}

// ---------------------------------------------------------------- message boxes

namespace {

struct StdCaption {
    QMessageBox::StandardButton button;
    const char* standard;
};
const StdCaption kStdCaptions[] = {
    {QMessageBox::Ok, "OK"},        {QMessageBox::Cancel, "Cancel"}, {QMessageBox::Yes, "&Yes"},
    {QMessageBox::No, "&No"},       {QMessageBox::Abort, "&Abort"},  {QMessageBox::Retry, "&Retry"},
    {QMessageBox::Ignore, "&Ignore"}, {QMessageBox::YesToAll, "&All"}, {QMessageBox::Help, "&Help"},
};

QString StdText(const T_AllgVar& av, const char* standard) {
    return QString::fromStdString(StandardButtonCaption(av.TxtList, standard));
}

QMessageBox* MakeBox(QWidget* mainWindow, const T_AllgVar& av, QMessageBox::Icon icon, const QString& text,
                     QMessageBox::StandardButtons buttons) {
    QWidget* top = mainWindow ? mainWindow->window() : nullptr;
    if (top && !top->isActiveWindow()) {
        if (top->isMinimized()) top->showNormal();
        top->raise();
        top->activateWindow();
    }
    auto* box = new QMessageBox(icon, top ? top->windowTitle() : QApplication::applicationDisplayName(), text, buttons, top);
    box->setObjectName(QStringLiteral("msgBox"));
    TranslateButtons(*box, av);
    if (top) {
        const QRect f = top->frameGeometry();
        box->adjustSize();
        box->move(KeepOnScreen(QPoint(f.left() + f.width() / 5, f.top() + f.height() / 4), box->sizeHint(), top));
    }
    return box;
}

int RunBox(QWidget* mainWindow, const T_AllgVar& av, QMessageBox::Icon icon, const QString& text,
           QMessageBox::StandardButtons buttons) {
    std::unique_ptr<QMessageBox> box(MakeBox(mainWindow, av, icon, text, buttons));
    return box->exec();
}

}  // namespace

void TranslateButtons(QMessageBox& box, const T_AllgVar& av) {
    for (const StdCaption& c : kStdCaptions)
        if (QAbstractButton* b = box.button(c.button)) b->setText(StdText(av, c.standard));
}

void TranslateButtons(QDialogButtonBox& box, const T_AllgVar& av) {
    for (const StdCaption& c : kStdCaptions)
        if (QAbstractButton* b = box.button(QDialogButtonBox::StandardButton(int(c.button))))
            b->setText(StdText(av, c.standard));
}

void ShowMessage(QWidget* mainWindow, const T_AllgVar& av, MsgKind kind, const QString& text) {
    const QMessageBox::Icon icon = kind == MsgKind::Error     ? QMessageBox::Critical
                                   : kind == MsgKind::Warning ? QMessageBox::Warning
                                                              : QMessageBox::Information;
    // Shown and left: a message never holds up the caller, so the main tick and
    // both lines go on while it is open (it still blocks the window's input).
    QMessageBox* box = MakeBox(mainWindow, av, icon, text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

Answer AskQuestion(QWidget* mainWindow, const T_AllgVar& av, const QString& text, bool withCancel) {
    QMessageBox::StandardButtons b = QMessageBox::Yes | QMessageBox::No;
    if (withCancel) b |= QMessageBox::Cancel;
    const int r = RunBox(mainWindow, av, QMessageBox::Question, text, b);
    return r == QMessageBox::Yes ? Answer::Yes : r == QMessageBox::No ? Answer::No : Answer::Cancel;
}

void AskLater(QWidget* mainWindow, const T_AllgVar& av, const QString& text, std::function<void(Answer)> answered) {
    QMessageBox* box = MakeBox(mainWindow, av, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [box, answered = std::move(answered)](int) {
        if (answered) answered(box->clickedButton() == box->button(QMessageBox::Yes) ? Answer::Yes : Answer::No);
    });
    box->open();
}

QPoint KeepOnScreen(QPoint p, const QSize& size, const QWidget* near) {
    QScreen* s = near ? near->screen() : QGuiApplication::primaryScreen();
    if (!s) return p;
    const QRect a = s->availableGeometry();
    p.setX(std::max(a.left(), std::min(p.x(), a.right() - size.width())));
    p.setY(std::max(a.top(), std::min(p.y(), a.bottom() - size.height())));
    return p;
}

// ---------------------------------------------------------------- the dialog

Dialog::Dialog(AppState& st, QWidget* mainWindow, const char* name, int caption, int helpContext, Buttons buttons)
    : QDialog(mainWindow), st_(st), main_(mainWindow), help_(helpContext) {
    setObjectName(QString::fromLatin1(name));
    SetHelpContext(helpContext);
    setWindowTitle(T(caption));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("body"));
    outer->addWidget(body_, 1);
    if (buttons != NoButtons) {
        buttons_ = new QDialogButtonBox(this);
        buttons_->setContentsMargins(9, 6, 9, 9);
        QPushButton* ok = buttons_->addButton(T(txt::dialog::kOk), QDialogButtonBox::AcceptRole);
        ok->setObjectName(QStringLiteral("btnOK"));
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        if (buttons == OkCancelHelp) {
            QPushButton* cancel = buttons_->addButton(T(txt::dialog::kCancel), QDialogButtonBox::RejectRole);
            cancel->setObjectName(QStringLiteral("btnCancel"));
            connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
            QPushButton* help = buttons_->addButton(T(txt::dialog::kHelp), QDialogButtonBox::HelpRole);
            help->setObjectName(QStringLiteral("btnHelp"));
            connect(help, &QPushButton::clicked, this, [this] {
                ShowHelp(this, help_);
            });
        }
        for (QAbstractButton* b : buttons_->buttons()) SetHint(b, txt::dialog::kButtonHint);
        outer->addWidget(buttons_);
    }
    hintBar_ = new QStatusBar(this);
    hintBar_->setObjectName(QStringLiteral("sbHint"));
    hintBar_->setSizeGripEnabled(false);
    outer->addWidget(hintBar_);
    focusFollow_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { OnFocus(now); });
}

Dialog::~Dialog() { disconnect(focusFollow_); }

void Dialog::SetHelpContext(int c) {
    help_ = c;
    gui::SetHelpContext(this, c);
}

QLabel* Dialog::Label(int n, QWidget* buddy, const char* name) {
    auto* l = new QLabel(T(n), body_);
    if (name) l->setObjectName(QString::fromLatin1(name));
    if (buddy) {
        l->setBuddy(buddy);
        buddy->setAccessibleName(PlainCaption(l->text()));
    }
    return l;
}

EntryField* Dialog::AddField(QFormLayout* form, const char* name, int n) {
    auto* f = new EntryField(body_);
    f->setObjectName(QString::fromLatin1(name));
    form->addRow(Label(n, f), f);
    SetHint(f, n + 1);
    return f;
}

EntryField* Dialog::AddNumber(QFormLayout* form, const char* name, int n, int digits, qint64 lower, qint64 upper) {
    EntryField* f = AddField(form, name, n);
    f->SetInteger(digits, lower, upper);
    return f;
}

QListWidget* CheckList(QWidget* parent, const char* name, const QStringList& items) {
    auto* l = new QListWidget(parent);
    l->setObjectName(QString::fromLatin1(name));
    for (const QString& s : items) {
        auto* it = new QListWidgetItem(s, l);
        it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        it->setCheckState(Qt::Unchecked);
    }
    const int rows = std::max(1, l->count());
    l->setMinimumHeight(l->sizeHintForRow(0) * rows + 2 * l->frameWidth() + 4);
    l->setMaximumHeight(l->minimumHeight());
    l->setMinimumWidth(l->sizeHintForColumn(0) + 2 * l->frameWidth() + 24);
    return l;
}

QComboBox* Dialog::AddChoice(QFormLayout* form, const char* name, int n) {
    auto* cb = new QComboBox(body_);
    cb->setObjectName(QString::fromLatin1(name));
    cb->addItems(ChoiceItems(st_.av, n));
    if (cb->count() > 0) cb->setCurrentIndex(0);
    form->addRow(Label(n, cb), cb);
    SetHint(cb, txt::dialog::kButtonHint);
    return cb;
}

QCheckBox* Dialog::Check(const char* name, int n) {
    auto* c = new QCheckBox(T(n), body_);
    c->setObjectName(QString::fromLatin1(name));
    SetHint(c, txt::dialog::kButtonHint);
    return c;
}

void Dialog::SetHint(QWidget* w, int n) { w->setProperty("hintNr", n); }

void Dialog::SetHintText(QWidget* w, const QString& hint) { w->setProperty("hint", hint); }

QString Dialog::HintOf(QWidget* w) const {
    // A field inside a composite control (the edit of a combo box) speaks for it.
    for (QWidget* x = w; x && x != this; x = x->parentWidget()) {
        const QVariant h = x->property("hint");
        if (h.isValid()) return h.toString();
        bool ok = false;
        const int n = x->property("hintNr").toInt(&ok);
        if (ok) return T(n);
    }
    return T(txt::dialog::kButtonHint);
}

void Dialog::OnFocus(QWidget* now) {
    if (!now || !isAncestorOf(now)) return;
    ShowHint(hintBar_, HintOf(now));
    if (qobject_cast<QPushButton*>(now)) return;
    const int i = FocusControls().indexOf(now);
    if (i >= 0) lastFocus_ = i;
}

QList<QWidget*> Dialog::FocusControls() const {
    QList<QWidget*> out;
    QWidget* w = const_cast<Dialog*>(this);
    // The tab chain, without push buttons and without the inner parts of
    // composite controls (their focus proxies stand for them).
    for (QWidget* x = w->nextInFocusChain(); x && x != w; x = x->nextInFocusChain()) {
        if (!isAncestorOf(x) || !(x->focusPolicy() & Qt::TabFocus) || x->focusProxy()) continue;
        if (qobject_cast<QPushButton*>(x) || x == hintBar_) continue;
        if (!out.contains(x)) out << x;
    }
    return out;
}

bool Dialog::RestoreFocus(int index) {
    const QList<QWidget*> c = FocusControls();
    if (index < 0 || index >= c.size()) return false;
    QWidget* w = c[index];
    if (!w->isEnabled() || !w->isVisibleTo(this)) return false;
    w->setFocus(Qt::OtherFocusReason);
    lastFocus_ = index;
    return true;
}

QList<EntryField*> Dialog::InvalidFields() const {
    QList<EntryField*> bad;
    for (QWidget* w : FocusControls())
        if (auto* f = qobject_cast<EntryField*>(w); f && f->isEnabled() && !f->IsValid()) bad << f;
    return bad;
}

bool Dialog::CheckFields() {
    const QList<EntryField*> bad = InvalidFields();
    if (bad.isEmpty()) return true;
    for (EntryField* f : bad) f->Mark(true);
    bad.front()->setFocus(Qt::OtherFocusReason);
    QApplication::beep();
    return false;
}

void Dialog::done(int r) {
    if (r == QDialog::Accepted && (!CheckFields() || !Accept())) return;
    QDialog::done(r);
}

QPoint Dialog::Placement(const QRect& mainFrame, int mainBarsBottom, const QSize& own) const {
    return QPoint(mainFrame.right() - own.width() - 8, mainBarsBottom + 4);
}

void Dialog::showEvent(QShowEvent* e) {
    if (!placed_) {
        placed_ = true;
        adjustSize();
        // adjustSize holds a window to two thirds of the screen; a window that
        // asks for more (the send-list editor's columns) may have the screen.
        if (const QScreen* s = screen()) {
            const QSize frame = frameGeometry().size() - size();
            const QSize want = sizeHint().boundedTo(s->availableGeometry().size() - frame).expandedTo(size());
            if (want != size()) resize(want);
        }
        QWidget* top = main_ ? main_->window() : nullptr;
        if (top) {
            int bars = top->frameGeometry().top() + (top->geometry().top() - top->frameGeometry().top());
            if (auto* mw = qobject_cast<QMainWindow*>(top)) {
                int below = 0;
                if (mw->menuBar()) below = std::max(below, mw->menuBar()->geometry().bottom());
                for (QToolBar* tb : mw->findChildren<QToolBar*>())
                    if (tb->isVisible() && tb->parentWidget() == mw) below = std::max(below, tb->geometry().bottom());
                bars += below;
            }
            move(KeepOnScreen(Placement(top->frameGeometry(), bars, frameGeometry().size()), frameGeometry().size(), top));
        }
    }
    QDialog::showEvent(e);
}

void Dialog::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
        // Enter moves on instead of closing; a focused button still takes it.
        QWidget* f = focusWidget();
        if (auto* b = qobject_cast<QPushButton*>(f)) {
            b->click();
        } else {
            focusNextChild();
        }
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

}  // namespace mv::gui
