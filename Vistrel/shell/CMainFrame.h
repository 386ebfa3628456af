// CMainFrame: the live client's main window, without caption or menu bar (the top bar stands in
// for them). It owns the settings, loads them and the device list at creation, relays the device
// list's change notices to the tree, handles the application's commands, and asks the tree to open
// the first devices when it is shown.
#pragma once

#include "Vistrel/devices/CDeviceTree.h"
#include "Vistrel/devices/device_list_model.h"
#include "Vistrel/settings/system_settings.h"
#include "Vistrel/video/CVistrelView.h"
#include "platform/qt/window_messages.h"

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

namespace vistrel {

class CAlarmLogDlg;
class CDevListDlg;

class CMainFrame : public QWidget, public platform::MessageHandler, public DeviceTreeHost {
public:
    CMainFrame(vs::LibraryApi& libs, const platform::AppFolders& folders);
    ~CMainFrame() override;

    CVistrelView* view() { return view_; }
    CDevListDlg* deviceList() { return deviceList_; }
    CAlarmLogDlg* alarmLog() { return alarmLog_; }
    vs::SystemSettings& settings() { return settings_; }
    // How the playback program is started (tests keep the path instead).
    using ProgramStarter = std::function<bool(const std::string& path, const std::string& folder,
                                              const std::vector<std::string>& arguments)>;
    void setProgramStarter(ProgramStarter starter) { startProgram_ = std::move(starter); }
    std::string listFilePath() const { return folders_.listFile(); }
    // Where the main window's place is kept between runs.
    std::string windowPlaceFile() const;
    // Shows the main window where it was when the program last ended (a first start: maximised).
    void showAtItsPlace();

    std::intptr_t onMessage(const platform::WindowMessage& message) override;
    bool event(QEvent* event) override;

    // DeviceTreeHost
    std::uint32_t openDevice(DeviceTreeItem* item, int window, const vs::DeviceRecord& record) override;
    void closeDevice(DeviceTreeItem* item) override;
    int slotAt(QPoint global) override;
    bool autoStartVideo() override { return settings_.autoStartVideo; }
    int slotShowing(const DeviceTreeItem* item) override;
    int slotForOpen() override;
    std::vector<int> makeRoom(int count) override;
    void selectSlot(int slot) override;
    void modifyDevice(std::uint32_t id) override;
    void acknowledgeAlarms(std::uint32_t id) override;

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    // The device list shown (and its search of the network run, when asked).
    void showDeviceList(bool search = false);

private:
    void requestAutoOpen();
    // The menu of a window without a device: a device of the tree to bring there, the device list.
    void showIdleWindowMenu(int slot, QPoint global);
    // A double click on a row of the event list: the device's window, or the device opened.
    void showDeviceOf(std::uint32_t id);
    // The playback program on a device's recordings from a moment (no device: as it starts).
    void startPlayback(const std::string& device, const QDateTime& from);

    // Command 32810: the settings dialog; on OK the settings are taken over and saved.
    void editSettings();

    platform::AppFolders folders_;
    vs::SystemSettings settings_;
    CVistrelView* view_ = nullptr;
    CDevListDlg* deviceList_ = nullptr;
    CAlarmLogDlg* alarmLog_ = nullptr; // made when first asked for
    ProgramStarter startProgram_;
};

} // namespace vistrel
