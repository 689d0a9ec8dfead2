/*
 * Declares the main window, which keeps a reference to the application state and holds its central
 * text view.
 */
#pragma once

#include <QMainWindow>

#include "foundation/state.h"

class QPlainTextEdit;

namespace mv::gui {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(AppState& st, QWidget* parent = nullptr);

private:
    AppState& st_;
    QPlainTextEdit* view_ = nullptr;
};

}  // namespace mv::gui
