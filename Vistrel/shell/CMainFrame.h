// CMainFrame: the live client's main window, without caption or menu bar (the top bar stands in
// for them). It owns the settings, loads them and the device list at creation, relays the device
// list's change notices to the tree, handles the application's commands, and asks the tree to open
// the first devices when it is shown.
#pragma once

#include "Vistrel/devices/device_list_model.h"
#include "Vistrel/engine/CVistrelView.h"
#include "Vistrel/settings/system_settings.h"
#include "platform/qt/window_messages.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

namespace vistrel {

class CDevListDlg;

class CMainFrame : public QWidget, public platform::MessageHandler {
public:
    CMainFrame(vs::LibraryApi& libs, const platform::AppFolders& folders);
    ~CMainFrame() override;

    CVistrelView* view() { return view_; }
    CDevListDlg* deviceList() { return deviceList_; }
    vs::SystemSettings& settings() { return settings_; }
    // How the playback program is started (tests keep the path instead).
    using ProgramStarter = std::function<bool(const std::string& path, const std::string& folder)>;
    void setProgramStarter(ProgramStarter starter) { startProgram_ = std::move(starter); }
    std::string listFilePath() const { return folders_.listFile(); }

    std::intptr_t onMessage(const platform::WindowMessage& message) override;
    bool event(QEvent* event) override;

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void requestAutoOpen();
    // Command 32810: the settings dialog; on OK the settings are taken over and saved.
    void editSettings();

    platform::AppFolders folders_;
    vs::SystemSettings settings_;
    CVistrelView* view_ = nullptr;
    CDevListDlg* deviceList_ = nullptr;
    ProgramStarter startProgram_;
};

} // namespace vistrel
