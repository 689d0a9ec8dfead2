#include "ui/kit/helpwindow.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QSplitter>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <string>

#include "foundation/allgvar.h"
#include "foundation/helptopics.h"
#include "foundation/textnumbers.h"
#include "ui/kit/winplace.h"

namespace mv::gui {

namespace {

constexpr const char* kStateProperty = "mvHelpState";
constexpr const char* kContextProperty = "mvHelpContext";
constexpr const char* kHelpKeyName = "mvHelpKey";

QString Q(const std::string& s) { return QString::fromStdString(s); }

const T_AllgVar* StateOf(const QWidget* w) {
    for (; w; w = w->parentWidget()) {
        const QVariant v = w->property(kStateProperty);
        if (v.isValid()) return static_cast<const T_AllgVar*>(v.value<void*>());
    }
    return nullptr;
}

QString ReadFile(const QString& path, bool& ok) {
    QFile f(path);
    ok = f.open(QIODevice::ReadOnly);
    return ok ? QString::fromUtf8(f.readAll()) : QString();
}

QString PageTitle(const T_AllgVar& av, const HelpTopic& t) {
    bool ok = false;
    const QString html = ReadFile(Q(HelpDir(av) + t.page), ok);
    const std::string title = ok ? HtmlTitle(html.toStdString()) : std::string();
    return Q(title.empty() ? FallbackTitle(av, t) : title);
}

}  // namespace

void SetHelpState(QWidget* window, const T_AllgVar* av) {
    window->setProperty(kStateProperty, QVariant::fromValue(static_cast<void*>(const_cast<T_AllgVar*>(av))));
    InstallHelpKey();
}

void SetHelpContext(QWidget* window, int context) { window->setProperty(kContextProperty, context); }

int HelpContextOf(const QWidget* w) {
    for (; w; w = w->parentWidget()) {
        const int c = w->property(kContextProperty).toInt();
        if (c > 0) return c;
    }
    return 0;
}

namespace {
// One filter on the application instead of a key handler in every window:
// F1 reaches it before any control of any window can take it.
class HelpKey : public QObject {
public:
    explicit HelpKey(QObject* parent) : QObject(parent) { setObjectName(QLatin1String(kHelpKeyName)); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::KeyPress || !o->isWidgetType()) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() != Qt::Key_F1 || k->modifiers() != Qt::NoModifier) return false;
        auto* w = static_cast<QWidget*>(o);
        const int c = HelpContextOf(w);
        if (c <= 0) return false;
        ShowHelp(w, c);
        return true;
    }
};
}  // namespace

void InstallHelpKey() {
    if (!qApp || qApp->findChild<QObject*>(QLatin1String(kHelpKeyName), Qt::FindDirectChildrenOnly)) return;
    qApp->installEventFilter(new HelpKey(qApp));
}

void ShowHelp(QWidget* from, int context) {
    const T_AllgVar* av = StateOf(from);
    if (!av)
        for (QWidget* w : QApplication::topLevelWidgets())
            if ((av = StateOf(w))) break;
    if (!av) return;
    // Parented to the asking window so that a modal dialog does not block it.
    QWidget* owner = from ? from->window() : nullptr;
    HelpWindow* h = nullptr;
    if (owner)
        h = owner->findChild<HelpWindow*>(QStringLiteral("fmHelp"), Qt::FindDirectChildrenOnly);
    if (!h) {
        h = new HelpWindow(*av, owner);
        FitOnScreen(*h);
    }
    h->Open(context);
    h->show();
    h->raise();
    h->activateWindow();
}

HelpWindow::HelpWindow(const T_AllgVar& av, QWidget* owner) : QWidget(owner, Qt::Window), av_(av) {
    setObjectName("fmHelp");
    SetHelpContext(this, help::kContents);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* box = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    auto button = [&](const char* name, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        bar->addWidget(b);
        return b;
    };
    home_ = button("btnHelpHome", QStyle::SP_DirHomeIcon);
    back_ = button("btnHelpBack", QStyle::SP_ArrowBack);
    forward_ = button("btnHelpForward", QStyle::SP_ArrowForward);
    bar->addStretch(1);
    box->addLayout(bar);

    auto* split = new QSplitter(this);
    index_ = new QListWidget(split);
    index_->setObjectName("lstHelpIndex");
    page_ = new QTextBrowser(split);
    page_->setObjectName("tbHelp");
    page_->setOpenExternalLinks(true);
    split->addWidget(index_);
    split->addWidget(page_);
    split->setStretchFactor(1, 1);
    split->setSizes({270, 690});
    box->addWidget(split, 1);
    resize(960, 660);

    connect(home_, &QToolButton::clicked, this, [this] { Open(help::kContents); });
    connect(back_, &QToolButton::clicked, page_, &QTextBrowser::backward);
    connect(forward_, &QToolButton::clicked, page_, &QTextBrowser::forward);
    connect(page_, &QTextBrowser::backwardAvailable, back_, &QToolButton::setEnabled);
    connect(page_, &QTextBrowser::forwardAvailable, forward_, &QToolButton::setEnabled);
    // The index follows the page shown, wherever the reader went by links.
    connect(page_, &QTextBrowser::sourceChanged, this, [this](const QUrl& u) { SelectPage(u.fileName()); });
    connect(index_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* it) { Open(it->data(Qt::UserRole).toInt()); });
    connect(index_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* it) { Open(it->data(Qt::UserRole).toInt()); });
    back_->setEnabled(false);
    forward_->setEnabled(false);
}

void HelpWindow::Recaption() {
    setWindowTitle(Q(av_.Text(txt::helpwin::kCaption)));
    home_->setText(Q(av_.Text(txt::helpwin::kHome)));
    back_->setText(Q(av_.Text(txt::helpwin::kBack)));
    forward_->setText(Q(av_.Text(txt::helpwin::kForward)));
    index_->setAccessibleName(Q(av_.Text(txt::helpwin::kHome)));
    page_->setAccessibleName(Q(av_.Text(txt::helpwin::kCaption)));
}

void HelpWindow::FillIndex() {
    index_->clear();
    for (const HelpTopic& t : HelpTopics()) {
        if (!t.indexed) continue;
        auto* it = new QListWidgetItem(PageTitle(av_, t), index_);
        it->setData(Qt::UserRole, t.context);
    }
}

void HelpWindow::Open(int context) {
    context_ = context;
    if (shownFor_ != av_.helpFile) {
        Recaption();
        FillIndex();
        shownFor_ = av_.helpFile;
    }
    const HelpTopic& t = FindHelpTopic(context);
    const QString dir = Q(HelpDir(av_));
    const QString path = dir + QString::fromLatin1(t.page);
    page_->setSearchPaths({dir});
    if (QFile::exists(path)) {
        QUrl url = QUrl::fromLocalFile(path);
        if (*t.anchor) url.setFragment(QString::fromLatin1(t.anchor));
        page_->setSource(url);
        // setSource does not move to the anchor when the page is already shown.
        if (*t.anchor) page_->scrollToAnchor(QString::fromLatin1(t.anchor));
    } else {
        const QString title = Q(FallbackTitle(av_, t)).toHtmlEscaped();
        const QString missing = Q(av_.Fmt(txt::helpwin::kMissing, {path.toStdString()})).toHtmlEscaped();
        page_->setHtml(QStringLiteral("<h1>%1</h1><p>%2</p>").arg(title, missing));
    }
    SelectPage(QString::fromLatin1(t.page));
}

void HelpWindow::SelectPage(const QString& file) {
    for (int i = 0; i < index_->count(); ++i) {
        const HelpTopic& t = FindHelpTopic(index_->item(i)->data(Qt::UserRole).toInt());
        if (file == QString::fromLatin1(t.page)) {
            const QSignalBlocker block(index_);
            index_->setCurrentRow(i);
            return;
        }
    }
    index_->clearSelection();
}

}  // namespace mv::gui
