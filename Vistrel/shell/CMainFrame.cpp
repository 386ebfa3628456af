#include "Vistrel/shell/CMainFrame.h"

#include "Vistrel/devices/CDevListDlg.h"
#include "Vistrel/devices/CDeviceTree.h"
#include "Vistrel/engine/event_text.h"
#include "Vistrel/settings/CSysSetDlg.h"
#include "Vistrel/shell/BCMenu.h"
#include "Vistrel/shell/CAlarmLogDlg.h"
#include "Vistrel/shell/CCustomAboutDlg.h"
#include "Vistrel/shell/COutputDialog.h"
#include "Vistrel/shell/CTopDialog.h"
#include "Vistrel/shell/commands.h"
#include "Vistrel/shell/window_place.h"
#include "Vistrel/video/CRightDialog.h"
#include "Vistrel/video/CVideoManageDlg.h"
#include "common/device_list_file.h"
#include "common/language.h"
#include "common/qt/message_box.h"
#include "platform/file_system.h"
#include "platform/qt/program_start.h"
#include "platform/text_convert.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QScreen>

namespace vistrel {

CMainFrame::CMainFrame(vs::LibraryApi& libs, const platform::AppFolders& folders)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), folders_(folders) {
    setObjectName("CMainFrame");
    setWindowTitle("Vistrel");
    setWindowIcon(QIcon(QString::fromStdString(folders.data) + "/art/icon.png"));
    setMinimumSize(960, 800);
    // Saves a crash cut short leave their temporary files behind (the list's holds passwords).
    for (const std::string& file : {folders_.listFile(), folders_.settingsFile(), folders_.languageChoice}) {
        platform::removeStaleTemporaries(file);
    }
    // The settings come first: the view reads them from the start.
    vs::loadSystemSettings(folders_, settings_);
    startProgram_ = &platform::startProgram;
    view_ = new CVistrelView(this, libs, settings_, folders_);
    view_->topBar()->setFrame(this);
    view_->grid()->setMainWindow(this);
    CDeviceTree* tree = view_->tree();
    tree->setHost(this);
    // While there is no device, the grid says how to add one.
    tree->setCountChanged([this](std::size_t count) { view_->grid()->showEmptyHint(count == 0); });
    view_->grid()->showEmptyHint(true);
    view_->grid()->setIdleMenu([this](int slot, QPoint global) { showIdleWindowMenu(slot, global); });
    view_->grid()->setEmptyHintActions([this] { showDeviceList(); }, [this] { showDeviceList(true); });
    view_->output()->setActivated([this](std::uint32_t id) { showDeviceOf(id); });
    view_->output()->setPlayback([this](std::uint32_t id, const QDateTime& from) {
        if (DeviceTreeItem* item = view_->tree()->model().find(id)) {
            startPlayback(platform::fieldText(item->record.name), from);
        }
    });
    view_->output()->setAcknowledge(
        [this](std::optional<std::uint32_t> id) { view_->engine().acknowledgeAlarms(id); });
    for (const auto& record : vs::readDeviceListFile(folders_.listFile())) {
        tree->addEntry(record);
    }
    // The device list keeps its own records of the same file; it stays hidden until asked for.
    deviceList_ = new CDevListDlg(this, libs, view_->language());
    deviceList_->openList(folders_.listFile());
    deviceList_->hide();
    // The main window: centred, as large as the screen allows within a comfortable size (the
    // program's start puts it where it was last: showAtItsPlace).
    const QRect screen = QApplication::primaryScreen() != nullptr
                             ? QApplication::primaryScreen()->availableGeometry()
                             : QRect(0, 0, 1280, 1024);
    const QSize size(std::max(960, std::min(screen.width() - 40, 1440)),
                     std::max(800, std::min(screen.height() - 40, 960)));
    setGeometry(QRect(screen.center() - QPoint(size.width() / 2, size.height() / 2), size));
}

std::string CMainFrame::windowPlaceFile() const {
    return platform::joinPath(folders_.settings, "window.ini");
}

void CMainFrame::showAtItsPlace() {
    std::vector<QRect> screens;
    for (const QScreen* s : QApplication::screens()) {
        screens.push_back(s->availableGeometry());
    }
    const WindowPlace place = startPlace(loadWindowPlace(windowPlaceFile()), screens, minimumSize());
    if (place.normal.isValid()) {
        setGeometry(place.normal);
    }
    if (place.maximised) {
        showMaximized();
    } else {
        show();
    }
    view_->topBar()->showMaximised(place.maximised);
}

CMainFrame::~CMainFrame() = default;

std::uint32_t CMainFrame::openDevice(DeviceTreeItem* item, int window, const vs::DeviceRecord& record) {
    return view_->engine().open(item, window, record);
}

void CMainFrame::closeDevice(DeviceTreeItem* item) {
    view_->engine().closeDevice(item);
}

int CMainFrame::slotAt(QPoint global) {
    return view_->grid()->visibleSlotAt(global);
}

int CMainFrame::slotShowing(const DeviceTreeItem* item) {
    for (int slot = 0; slot < kWindowCount; ++slot) {
        const ChannelSession& s = view_->engine().session(slot);
        if (s.active && s.treeItem == item) {
            return slot;
        }
    }
    return -1;
}

int CMainFrame::slotForOpen() {
    const int slot =
        view_->grid()->model().slotForOpen([this](int s) { return view_->engine().session(s).active; });
    if (slot >= 0) {
        return slot;
    }
    // Every window shown has a device: the grid grows (no camera on screen is replaced); a grid
    // of 64 that is full replaces the selected window's.
    const std::vector<int> room = makeRoom(1);
    return room.empty() ? view_->grid()->model().selected() : room.front();
}

std::vector<int> CMainFrame::makeRoom(int count) {
    int split = 0;
    std::vector<int> room = view_->grid()->model().roomFor(
        count, [this](int slot) { return view_->engine().session(slot).active; }, &split);
    if (split != view_->grid()->model().split()) {
        view_->splitCommand(commandOfSplit(split));
    }
    return room;
}

void CMainFrame::selectSlot(int slot) {
    view_->grid()->selectWindow(slot);
}

void CMainFrame::modifyDevice(std::uint32_t id) {
    deviceList_->modifyDevice(id);
}

void CMainFrame::acknowledgeAlarms(std::uint32_t id) {
    view_->engine().acknowledgeAlarms(id);
}

bool CMainFrame::event(QEvent* e) {
    return platform::handleMessageEvent(*this, e) || QWidget::event(e);
}

std::intptr_t CMainFrame::onMessage(const platform::WindowMessage& m) {
    switch (m.id) {
    case kDeviceAdded:
        view_->tree()->addEntry(*reinterpret_cast<const vs::DeviceRecord*>(m.first));
        return 0;
    case kDeviceModified:
        view_->tree()->modifyEntry(*reinterpret_cast<const vs::DeviceRecord*>(m.first));
        return 0;
    case kDeviceRemoved:
        view_->tree()->removeEntry(*reinterpret_cast<const vs::DeviceRecord*>(m.first));
        return 0;
    case kMsgCommand:
        break;
    default:
        return 0;
    }
    switch (static_cast<int>(m.first)) {
    case kCmdFullScreen:
        view_->grid()->toggleFullScreen();
        return 1;
    case kCmdAlarmWindow:
        view_->rightPanel()->toggleOutput();
        return 1;
    case kCmdStreamInfoAll:
        view_->grid()->toggleInfoOnAll();
        return 1;
    case kCmdAlarmLog: {
        if (alarmLog_ == nullptr) {
            alarmLog_ = new CAlarmLogDlg(this, view_->engine().alarmLogPath(), view_->language());
        }
        std::vector<std::string> names;
        for (const auto& item : view_->tree()->model().items()) {
            names.push_back(platform::fieldText(item->record.name));
        }
        alarmLog_->setDevices(names);
        alarmLog_->show();
        alarmLog_->raise();
        alarmLog_->activateWindow();
        alarmLog_->search();
        return 1;
    }
    case kCmdAppAbout: {
        CCustomAboutDlg about(this, view_->language());
        about.exec();
        return 1;
    }
    case kCmdExit:
        close();
        return 1;
    case kCmdDeviceList:
        showDeviceList();
        return 1;
    case kCmdSystemSettings:
        editSettings();
        return 1;
    case kCmdRecordPlayback: {
        // The playback program on the device of the window asked for (a window's menu names its
        // own, else the selected one) with today's span. A playback program that runs already
        // takes the request and comes to the front: the new process ends at once.
        const int slot = m.second > 0 ? static_cast<int>(m.second) - 1 : view_->selectedWindow();
        if (slot >= 0 && slot < kWindowCount && view_->engine().session(slot).active) {
            startPlayback(platform::fieldText(view_->engine().session(slot).device.name),
                          QDate::currentDate().startOfDay());
        } else {
            startPlayback({}, {});
        }
        return 1;
    }
    default:
        // User management is never offered.
        return 1;
    }
}

void CMainFrame::showDeviceList(bool search) {
    deviceList_->show();
    deviceList_->raise();
    deviceList_->activateWindow();
    if (search) {
        deviceList_->showSearch();
    }
}

void CMainFrame::showIdleWindowMenu(int slot, QPoint global) {
    const vs::CLanguage& language = view_->language();
    BCMenu menu(this);
    BCMenu devices(&menu);
    devices.setTitle(QString::fromStdString(language.lookup("IDS_WINDOW_OPEN_HERE")));
    std::vector<std::pair<int, QString>> entries;
    const auto& items = view_->tree()->model().items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        entries.emplace_back(static_cast<int>(i) + 1,
                             QString::fromStdString(vs::treeLabel(items[i]->record)));
    }
    devices.setEntries(entries);
    for (std::size_t i = 0; i < items.size(); ++i) {
        devices.enable(static_cast<int>(i) + 1, !items[i]->shown()); // a device shows in one window
    }
    constexpr int kDeviceListEntry = 100000;
    QAction* sub = menu.addMenu(&devices);
    sub->setEnabled(!items.empty());
    menu.addSeparator();
    menu.addAction(QString::fromStdString(language.lookup("IDS_MENU_32786")))->setData(kDeviceListEntry);
    QAction* chosen = menu.exec(global);
    if (chosen == nullptr) {
        return;
    }
    const int command = chosen->data().toInt();
    if (command == kDeviceListEntry) {
        showDeviceList();
    } else if (command >= 1 && command <= static_cast<int>(items.size())) {
        view_->tree()->openIn(items[static_cast<std::size_t>(command - 1)].get(), slot);
    }
}

void CMainFrame::startPlayback(const std::string& device, const QDateTime& from) {
    const std::string& program = folders_.playbackProgram;
    std::vector<std::string> arguments;
    if (!device.empty()) {
        arguments = {"--device", device, "--from", from.toString(Qt::ISODate).toStdString()};
    }
    if (!startProgram_(program, folders_.programs, arguments)) {
        const vs::CLanguage& language = view_->language();
        vs::showMessage(
            this, QMessageBox::Warning, QString::fromStdString(language.lookup("IDS_119")),
            QString::fromStdString(withValue(language.lookup("IDS_PLAYBACK_NOT_STARTED"), "%s", program)));
    }
}

void CMainFrame::showDeviceOf(std::uint32_t id) {
    if (DeviceTreeItem* item = view_->tree()->model().find(id)) {
        view_->tree()->open(item); // (its window when it has one)
    }
}

void CMainFrame::editSettings() {
    CSysSetDlg dialog(this, folders_, settings_, view_->language().currentLanguage());
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    dialog.form().applyTo(settings_);
    if (!vs::saveSystemSettings(folders_, settings_)) {
        // Not lost yet: the settings hold until the program ends, and the operator knows.
        const vs::CLanguage& language = view_->language();
        vs::showMessage(this, QMessageBox::Warning, QString::fromStdString(language.lookup("IDS_117")),
                        QString::fromStdString(withValue(language.lookup("IDS_SETTINGS_NOT_SAVED"), "%s",
                                                         folders_.settingsFile())));
    }
    // The open windows show their pictures in the new display mode at once; every other value is
    // read where it is used (the next snapshot, recording, stream or start).
    view_->engine().applyDisplayMode();
}

void CMainFrame::resizeEvent(QResizeEvent*) {
    view_->setGeometry(rect());
}

void CMainFrame::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    requestAutoOpen();
}

void CMainFrame::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    requestAutoOpen();
}

void CMainFrame::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        view_->engine().updateViews(); // minimised: nobody sees the pictures
    }
}

void CMainFrame::requestAutoOpen() {
    // As many devices as the grid has windows: the start-up split setting became the grid's split
    // when it was one, and a value that is no grid size left the grid at its own.
    platform::postMessage(view_->tree(), kMsgAutoOpen,
                          static_cast<std::uintptr_t>(view_->grid()->model().split()),
                          reinterpret_cast<std::intptr_t>(this));
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // The place it had (as the operator left it, also when full screen hid it) for the next start.
    saveWindowPlace(windowPlaceFile(), WindowPlace{normalGeometry(), isMaximized()});
    event->accept();
    QApplication::quit();
}

} // namespace vistrel
