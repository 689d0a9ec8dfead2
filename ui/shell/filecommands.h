// The main window's file commands: delete, open and save the log, load and save
// the parameter file, load, clear and show the information texts, and the
// recent-files list at the end of the file menu.
#pragma once

#include <QObject>
#include <QStringList>

#include <string>

class QAction;

namespace mv::gui {

class AppCore;
class MainWindow;

class FileCommands : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRecent = 8;

    FileCommands(MainWindow& w, AppCore& core);

    void LoadLog(const std::string& name);
    void SaveLogAs(const std::string& name);
    bool LoadParameterFile(const std::string& name);
    void OpenInfoTextFile(const std::string& name);

    // The recent files, newest first.
    void AddRecent(const std::string& name);
    QStringList Recent() const;
    // Menu entries to and from T_AllgVar (before closing and around a language change).
    void StoreRecent();
    void FillRecent();
    void OpenRecent(const QString& name);

private:
    // A file dialog set up from its base text; "" when cancelled.
    std::string Dialog(bool save, int base, const std::string& current);
    // Offline first; false when the user does not consent.
    bool GoOffline();
    void ShowRecent();

    void CmdLogDelete();
    void CmdLogOpen();
    void CmdLogSave();
    void CmdParamLoad();
    void CmdParamSave();
    void CmdInfoLoad();
    void CmdInfoClear();
    void CmdInfoShow();

    MainWindow& w_;
    AppCore& core_;
    QStringList recent_;
    QList<QAction*> recentItems_;
};

}  // namespace mv::gui
