/*
 * Builds the main window: a read-only monospaced text view fills the centre, a status bar is
 * created, and the window starts at 900 by 600.
 */
#include "mainwin/mainwindow.h"

#include <QPlainTextEdit>
#include <QStatusBar>

namespace mv::gui {

MainWindow::MainWindow(AppState& st, QWidget* parent) : QMainWindow(parent), st_(st) {
    setObjectName("fmMain");
    setWindowTitle(QStringLiteral("Morvaten"));
    view_ = new QPlainTextEdit(this);
    view_->setReadOnly(true);
    view_->setFont(QFont(QStringLiteral("Monospace"), 10));
    setCentralWidget(view_);
    statusBar();
    resize(900, 600);
}

}  // namespace mv::gui
