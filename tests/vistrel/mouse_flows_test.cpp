// The live client's mouse flows as an operator makes them: every press, move, release, double
// click and right click enters at the main window and is routed by Qt as the window system's
// events are (viewports, grabs, popup menus), with the device libraries replaced by the
// recording double.
#include "Vistrel/devices/CDevListDlg.h"
#include "Vistrel/devices/CLeftPanDlg.h"
#include "Vistrel/ptz/CPtzCtrlDlg.h"
#include "Vistrel/shell/CAlarmLogDlg.h"
#include "Vistrel/shell/COutputDialog.h"
#include "Vistrel/shell/CTopDialog.h"
#include "Vistrel/shell/CWinXPButtonST.h"
#include "Vistrel/shell/commands.h"
#include "Vistrel/video/CRightDialog.h"
#include "Vistrel/video/CVideoManageDlg.h"
#include "common/device_list_file.h"
#include "tests/support/frame_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_input.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace vistrel;
using vs::test::device;
using vs::test::Frame;
using vs::test::MenuChooser;

class MouseFlows : public Frame {
protected:
    CDeviceTree* tree() { return view().tree(); }
    CVideoManageDlg* grid() { return view().grid(); }
    DeviceTreeItem* entry(std::size_t i) { return tree()->model().items()[i].get(); }
    QPoint rowPoint(DeviceTreeItem* item) { return tree()->visualItemRect(tree()->rowOf(item)).center(); }
    QPoint rootPoint() { return tree()->visualItemRect(tree()->root()).center(); }
    bool shows(int slot, const char* name) {
        const ChannelSession& s = view().engine().session(slot);
        return s.active && platform::fieldText(s.device.name) == name;
    }
    // Right-clicks at a point and chooses the menu entries on the way (a submenu's after its
    // entry); the texts of the first menu are kept in *seen when asked.
    bool rightClickChoose(QWidget* widget, QPoint at, std::vector<QString> path,
                          std::vector<QString>* seen = nullptr) {
        MenuChooser chooser(std::move(path), seen);
        vs::test::click(widget, at, Qt::RightButton);
        vs::test::pumpUntil([&] { return chooser.done() || chooser.failed(); }, 5s);
        vs::test::settle(std::chrono::milliseconds(30));
        return chooser.done();
    }
    void addDevices(int count) {
        static const char* const names[] = {"Gate", "Yard", "Hall", "Dock", "Roof", "Lane"};
        for (int i = 0; i < count; ++i) {
            tree()->addEntry(device(static_cast<std::uint32_t>(i + 1), names[i]));
        }
    }
};

TEST_F(MouseFlows, DraggingADeviceOntoAWindowOpensItAndLeavesEveryClickWorking) {
    addDevices(2);
    DeviceTreeItem* gate = entry(0);
    DeviceTreeItem* yard = entry(1);
    CVideoViewDlg* target = grid()->windowInSlot(3);
    vs::test::drag(tree()->viewport(), rowPoint(gate), target, QPoint(20, 30));
    EXPECT_TRUE(shows(3, "Gate"));
    EXPECT_TRUE(gate->shown());
    EXPECT_EQ(target->findChild<QLabel*>("15025")->text(), "Gate");
    EXPECT_EQ(grid()->model().selected(), 3);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr) << "the mouse is free after the drop";
    EXPECT_FALSE(tree()->dragging());

    // Clicks reach the rest of the program: a window is selected, the tree selects a row.
    vs::test::click(grid()->windowInSlot(0), QPoint(30, 40));
    EXPECT_EQ(grid()->model().selected(), 0);
    vs::test::click(tree()->viewport(), rowPoint(yard));
    EXPECT_EQ(tree()->currentItem(), tree()->rowOf(yard));

    // The window's top left corner is its own; a drop outside every window opens nothing.
    libs.clear();
    vs::test::drag(tree()->viewport(), rowPoint(yard), grid(), QPoint(grid()->width() + 40, 10));
    EXPECT_TRUE(libs.names().empty());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    vs::test::drag(tree()->viewport(), rowPoint(yard), grid()->windowInSlot(1), QPoint(0, 0));
    EXPECT_TRUE(shows(1, "Yard"));
    // A device on screen is not dragged again.
    libs.clear();
    vs::test::drag(tree()->viewport(), rowPoint(gate), grid()->windowInSlot(2), QPoint(20, 30));
    EXPECT_TRUE(libs.names().empty());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

    // The window's close button by a click: the entry is idle again, and the event list says so.
    auto* close = target->findChild<QWidget*>("15000");
    ASSERT_NE(close, nullptr);
    vs::test::click(close);
    EXPECT_FALSE(view().engine().session(3).active);
    EXPECT_FALSE(gate->shown());
    EXPECT_TRUE(view().output()->shownLine(0).endsWith("Gate(127.0.0.1 : 9000)---> disconnect!"))
        << view().output()->shownLine(0).toStdString();
}

TEST_F(MouseFlows, DraggingATitleStripSwapsTwoWindows) {
    addDevices(1);
    view().engine().open(entry(0), 2, entry(0)->record);
    view().splitCommand(32783); // 9 windows
    ChannelSession* gate = &view().engine().session(2);
    CVideoViewDlg* moved = grid()->windowInSlot(2);
    vs::test::drag(moved, QPoint(12, 8), grid()->windowInSlot(5), QPoint(10, 10));
    EXPECT_EQ(grid()->windowInSlot(5), moved);
    EXPECT_EQ(moved->slot(), 5);
    EXPECT_EQ(&view().engine().session(5), gate);
    EXPECT_EQ(gate->windowIndex, 5);
    const Rect cell = gridCells(grid()->width(), grid()->height(), 9)[5];
    EXPECT_EQ(moved->geometry(), QRect(cell.x, cell.y, cell.width, cell.height))
        << "it sits in slot 5's place";
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST_F(MouseFlows, DoubleClicksEnlargeAWindowAndOpenTheParameters) {
    addDevices(1);
    CVideoViewDlg* window = grid()->windowInSlot(1);
    vs::test::doubleClick(window, QPoint(40, 50));
    EXPECT_TRUE(grid()->model().singleWindow());
    EXPECT_EQ(window->geometry().size(), QSize(grid()->width() - 1, grid()->height() - 1));
    vs::test::doubleClick(window, QPoint(40, 50));
    EXPECT_FALSE(grid()->model().singleWindow());

    // A device that is not connected offers no parameters; once its user is confirmed it does.
    DeviceTreeItem* gate = entry(0);
    view().engine().open(gate, 0, gate->record);
    tree()->model().opened(gate, view().engine().session(0).netHandle);
    {
        vs::test::ModalAnswer none([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
        vs::test::doubleClick(tree()->viewport(), rowPoint(gate));
        EXPECT_FALSE(none.answered()) << "the user is not confirmed yet";
    }
    tree()->userReported(gate, "admin");
    {
        vs::test::ModalAnswer parameters([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
        vs::test::doubleClick(tree()->viewport(), rowPoint(gate));
        EXPECT_EQ(parameters.name(), "CParmaConfigDlg");
    }
    vs::test::ModalAnswer fromTheMenu([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
    ASSERT_TRUE(rightClickChoose(tree()->viewport(), rowPoint(gate), {"Parameters…"}));
    EXPECT_EQ(fromTheMenu.name(), "CParmaConfigDlg") << "and from the device's menu";
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST_F(MouseFlows, TheTreesMenusAndEnterOpenAndCloseDevices) {
    addDevices(5);
    vs::test::click(grid()->windowInSlot(2), QPoint(30, 40)); // the selected window, free
    std::vector<QString> seen;
    ASSERT_TRUE(rightClickChoose(tree()->viewport(), rowPoint(entry(0)), {"Open"}, &seen));
    EXPECT_EQ(seen, (std::vector<QString>{"Open", "Close", "Parameters…", "Modify…"}));
    EXPECT_TRUE(shows(2, "Gate")) << "in the selected window";
    ASSERT_TRUE(rightClickChoose(tree()->viewport(), rowPoint(entry(1)), {"Open"}));
    EXPECT_TRUE(shows(0, "Yard")) << "the selected window is busy: the first free one";
    ASSERT_TRUE(rightClickChoose(tree()->viewport(), rowPoint(entry(0)), {"Close"}));
    EXPECT_FALSE(view().engine().session(2).active);

    // Enter opens the selected device; on a device shown already it brings its window.
    EXPECT_EQ(grid()->model().selected(), 0) << "the window a device opened in is selected";
    vs::test::click(tree()->viewport(), rowPoint(entry(2)));
    vs::test::key(tree()->viewport(), Qt::Key_Return);
    EXPECT_TRUE(shows(1, "Hall")) << "the first free window";
    vs::test::click(grid()->windowInSlot(3), QPoint(30, 40));
    vs::test::click(tree()->viewport(), rowPoint(entry(1)));
    vs::test::key(tree()->viewport(), Qt::Key_Enter);
    EXPECT_EQ(grid()->model().selected(), 0) << "Yard's window";

    // Modify goes to the device list's editor with the device's record.
    std::uint32_t edited = 0;
    frame->deviceList()->setEditor([&](CDeviceAddModifyDlg& editor) {
        edited = editor.record().id;
        return false;
    });
    const std::vector<vs::DeviceRecord> listed = {entry(0)->record, entry(3)->record};
    ASSERT_TRUE(vs::saveDeviceListFile(frame->listFilePath(), listed));
    frame->deviceList()->openList(frame->listFilePath());
    ASSERT_TRUE(rightClickChoose(tree()->viewport(), rowPoint(entry(3)), {"Modify…"}));
    EXPECT_EQ(edited, entry(3)->record.id);

    // The root opens every device not shown, the grid growing to take them, and closes them all.
    ASSERT_TRUE(rightClickChoose(tree()->viewport(), rootPoint(), {"Open all"}, &seen));
    EXPECT_EQ(seen, (std::vector<QString>{"Open all", "Close all"}));
    EXPECT_EQ(grid()->model().split(), 9);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(entry(i)->shown()) << i;
    }
    ASSERT_TRUE(rightClickChoose(tree()->viewport(), rootPoint(), {"Close all"}));
    for (int slot = 0; slot < kWindowCount; ++slot) {
        EXPECT_FALSE(view().engine().session(slot).active) << slot;
    }
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

// A window's menu starts the playback program on its device, with today's span.
TEST_F(MouseFlows, AWindowsMenuPlaysItsDevicesRecordings) {
    std::vector<std::vector<std::string>> started;
    frame->setProgramStarter(
        [&](const std::string&, const std::string&, const std::vector<std::string>& args) {
            started.push_back(args);
            return true;
        });
    addDevices(2);
    view().engine().open(entry(1), 2, entry(1)->record);
    ASSERT_TRUE(rightClickChoose(grid()->windowInSlot(2), QPoint(40, 60), {"Playback"}));
    const std::string today = QDate::currentDate().startOfDay().toString(Qt::ISODate).toStdString();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (std::vector<std::string>{"--device", "Yard", "--from", today}));
}

// The View menu turns the stream information on for every window that shows a device (one
// already on included), and off again.
TEST_F(MouseFlows, TheViewMenuShowsTheStreamInformationOnEveryWindow) {
    addDevices(2);
    view().engine().open(entry(0), 0, entry(0)->record);
    view().engine().open(entry(1), 2, entry(1)->record);
    ASSERT_TRUE(rightClickChoose(grid()->windowInSlot(2), QPoint(40, 60), {"Stream information"}));
    const auto chooseFromViewMenu = [&] {
        MenuChooser chooser({"Stream information on every window"});
        vs::test::click(view().topBar()->menuButton(3));
        return vs::test::pumpUntil([&] { return chooser.done() || chooser.failed(); }, 5s) && chooser.done();
    };
    ASSERT_TRUE(chooseFromViewMenu());
    EXPECT_TRUE(grid()->windowInSlot(0)->infoOn());
    EXPECT_TRUE(grid()->windowInSlot(2)->infoOn()) << "a window that showed it keeps it";
    EXPECT_FALSE(grid()->windowInSlot(1)->infoOn()) << "an empty window has no stream";
    ASSERT_TRUE(chooseFromViewMenu());
    for (const int slot : {0, 1, 2}) {
        EXPECT_FALSE(grid()->windowInSlot(slot)->infoOn()) << slot;
    }
    // Shown alone, the window in sight decides: its line on means every line off.
    CVideoViewDlg* alone = grid()->windowInSlot(2);
    vs::test::doubleClick(alone, QPoint(40, 50));
    ASSERT_TRUE(grid()->model().singleWindow());
    vs::test::key(alone, Qt::Key_I);
    ASSERT_TRUE(alone->infoOn());
    ASSERT_TRUE(chooseFromViewMenu());
    EXPECT_FALSE(alone->infoOn());
    EXPECT_FALSE(grid()->windowInSlot(0)->infoOn());
}

TEST_F(MouseFlows, AnEmptyWindowsMenuBringsADeviceThere) {
    addDevices(2);
    view().engine().open(entry(1), 0, entry(1)->record);
    tree()->model().opened(entry(1), view().engine().session(0).netHandle);
    CVideoViewDlg* window = grid()->windowInSlot(3);
    EXPECT_FALSE(window->pictureArea()->grab().isNull());
    ASSERT_TRUE(rightClickChoose(window, QPoint(40, 60), {"Open a device here", "Gate"}));
    EXPECT_TRUE(shows(3, "Gate"));
    // A device shown elsewhere is offered greyed: it stays where it is.
    EXPECT_FALSE(rightClickChoose(grid()->windowInSlot(2), QPoint(40, 60), {"Open a device here", "Yard"}));
    EXPECT_TRUE(shows(0, "Yard"));
}

// An alarm row's menu plays the device's recordings from 30 s before the alarm; other rows
// offer nothing.
TEST_F(MouseFlows, AnAlarmRowPlaysBackFromBeforeTheAlarm) {
    std::vector<std::vector<std::string>> started;
    frame->setProgramStarter(
        [&](const std::string&, const std::string&, const std::vector<std::string>& args) {
            started.push_back(args);
            return true;
        });
    addDevices(2);
    EventList& events = view().engine().events();
    const auto row = [&](const char* time, const char* text, bool alarm) {
        EventRow r;
        r.time = time;
        r.device = "Yard(10.0.0.6 : 81)";
        r.text = text;
        r.deviceId = entry(1)->record.id;
        r.alarm = alarm;
        return r;
    };
    events.add(row("2026-12-15 08:00:10", "Motion detected", true));
    events.add(row("2026-12-15 08:00:20", "connect!", false));
    vs::test::settle();
    QTableView* table = view().output()->table();
    const auto rowPoint = [&](int row) { return table->visualRect(table->model()->index(row, 1)).center(); };
    ASSERT_EQ(table->model()->rowCount(), 2);
    const int alarmRow = table->model()->index(0, 2).data().toString() == "Motion detected" ? 0 : 1;
    ASSERT_TRUE(rightClickChoose(table->viewport(), rowPoint(alarmRow), {"Play back from 30 s before"}));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (std::vector<std::string>{"--device", "Yard", "--from", "2026-12-15T07:59:40"}));
    EXPECT_FALSE(rightClickChoose(table->viewport(), rowPoint(1 - alarmRow), {"Play back from 30 s before"}));
    EXPECT_EQ(started.size(), 1u) << "a line that is no alarm offers no playback";
}

TEST_F(MouseFlows, PtzButtonsHeldDownMoveUntilLetGo) {
    addDevices(1);
    view().engine().open(entry(0), 0, entry(0)->record);
    CPtzCtrlDlg* ptz = view().leftPanel()->controls()->ptzPage();
    const auto ptzCodes = [&] {
        std::vector<int> codes;
        for (const auto& c : libs.calls()) {
            if (c.name == "netPtz") {
                codes.push_back(c.value);
            }
        }
        return codes;
    };
    QWidget* up = ptz->button(11121);
    libs.clear();
    vs::test::press(up, vs::test::centreOf(up));
    vs::test::settle(200ms);
    EXPECT_EQ(ptzCodes(), (std::vector<int>{0})) << "moving while held";
    vs::test::release(up, vs::test::centreOf(up));
    EXPECT_EQ(ptzCodes(), (std::vector<int>{0, 1})) << "stopped when let go";
}

TEST_F(MouseFlows, AnAlarmIsAcknowledgedFromItsBadgeOrTheEventList) {
    addDevices(2);
    DeviceTreeItem* gate = entry(0);
    view().engine().open(gate, 1, gate->record);
    tree()->model().opened(gate, view().engine().session(1).netHandle);
    vs::PictureArea* picture = grid()->windowInSlot(1)->pictureArea();
    ChannelEngine::onEvent(100, &view().engine().session(1));
    ChannelEngine::onEvent(32, &view().engine().session(1));
    ASSERT_TRUE(vs::test::pumpUntil([&] { return !picture->alarmText().isEmpty(); }, 2s));
    EXPECT_TRUE(gate->alarm) << "the tree marks the device";
    EXPECT_EQ(gate->image(), kImageAlarm);
    vs::test::click(picture, picture->alarmBadge().center());
    EXPECT_TRUE(picture->alarmText().isEmpty()) << "a click on the badge acknowledges it";
    EXPECT_FALSE(gate->alarm);

    // From the event list: the filter keeps the alarms, a double click brings the device's window,
    // the button acknowledges.
    // From the window's own menu.
    ChannelEngine::onEvent(33, &view().engine().session(1));
    ASSERT_TRUE(vs::test::pumpUntil([&] { return !picture->alarmText().isEmpty(); }, 2s));
    ASSERT_TRUE(rightClickChoose(grid()->windowInSlot(1), QPoint(80, 60), {"Acknowledge alarm"}));
    EXPECT_TRUE(picture->alarmText().isEmpty());
    EXPECT_FALSE(gate->alarm);

    ChannelEngine::onEvent(36, &view().engine().session(1));
    ASSERT_TRUE(vs::test::pumpUntil([&] { return !picture->alarmText().isEmpty(); }, 2s));
    COutputDialog* events = view().output();
    // "Alarms only" chosen in the filter's list, as the operator opens it and picks the entry.
    vs::test::click(events->filter());
    ASSERT_TRUE(vs::test::pumpUntil([] { return QApplication::activePopupWidget() != nullptr; }, 2s));
    QTest::keyClick(QApplication::activePopupWidget()->windowHandle(), Qt::Key_Down);
    QTest::keyClick(QApplication::activePopupWidget()->windowHandle(), Qt::Key_Return);
    vs::test::settle();
    ASSERT_EQ(events->filter()->currentIndex(), 1);
    ASSERT_EQ(events->shownRows(), 3);
    vs::test::click(grid()->windowInSlot(0), QPoint(30, 40));
    QTableView* table = events->table();
    const QRect firstRow = table->visualRect(table->model()->index(0, 1));
    vs::test::doubleClick(table->viewport(), firstRow.center());
    EXPECT_EQ(grid()->model().selected(), 1) << "the alarm's device window";
    vs::test::click(events->acknowledgeButton());
    EXPECT_TRUE(picture->alarmText().isEmpty());
    EXPECT_EQ(view().engine().events().unacknowledged(), 0u);
    events->setAlarmsOnly(false);
    EXPECT_GT(events->shownRows(), 3);

    // The window's menu closes it; a double click on a row of a device not shown opens it.
    ASSERT_TRUE(rightClickChoose(grid()->windowInSlot(1), QPoint(80, 60), {"Close"}));
    EXPECT_FALSE(view().engine().session(1).active);
    events->setAlarmsOnly(true);
    vs::test::doubleClick(table->viewport(), table->visualRect(table->model()->index(0, 1)).center());
    EXPECT_TRUE(gate->shown());
}

TEST_F(MouseFlows, TheEmptyGridSaysHowToAddADevice) {
    QWidget* hint = grid()->emptyHint();
    ASSERT_TRUE(hint->isVisible()) << "no device yet";
    grid()->grab().save(QString(VS_BIN_DIR) + "/../tests/empty-grid.png");
    libs.clear();
    vs::test::click(grid()->emptyHintButton(1));
    EXPECT_TRUE(frame->deviceList()->isVisible());
    EXPECT_TRUE(frame->deviceList()->searchPanelShown());
    const auto names = libs.names();
    EXPECT_NE(std::find(names.begin(), names.end(), "search"), names.end()) << "the search runs";
    frame->deviceList()->hide();
    vs::test::click(grid()->emptyHintButton(0));
    EXPECT_TRUE(frame->deviceList()->isVisible());
    const vs::DeviceRecord gate = device(1, "Gate");
    platform::sendMessage(frame.get(), kDeviceAdded, reinterpret_cast<std::uintptr_t>(&gate));
    EXPECT_FALSE(hint->isVisible()) << "a device in the list: the note goes";
}

// The LAN search as the operator uses it: found devices say their protocol and whether the list
// has them; several are chosen with the mouse and added at once with one user and password,
// reached at their addresses.
TEST_F(MouseFlows, FoundDevicesAreMarkedAndSeveralAreAddedAtOnce) {
    CDevListDlg* list = frame->deviceList();
    list->openList(frame->listFilePath());
    vs::test::click(grid()->emptyHintButton(1)); // "Search the network for cameras"
    ASSERT_NE(libs.searchCb, nullptr);
    const auto answer = [&](const char* ip, int port, const char* did, const char* name) {
        SearchResult r{};
        std::snprintf(r.ip, sizeof r.ip, "%s", ip);
        r.port = static_cast<std::uint16_t>(port);
        std::snprintf(r.did, sizeof r.did, "%s", did);
        std::snprintf(r.name, sizeof r.name, "%s", name);
        libs.searchCb(&r, libs.searchUser);
    };
    answer("127.0.0.1", 9000, "VSIM0001", "Camera 1");
    answer("127.0.0.1", 9001, "VSIM0002", "Camera 2");
    answer("onvif://127.0.0.1:8080", 8080, "", "Camera 3");
    answer("onvif://127.0.0.1:8081", 8081, "", "Camera 4");
    QTableWidget* found = list->found();
    ASSERT_TRUE(vs::test::pumpUntil([&] { return found->rowCount() == 4; }, 2s));
    EXPECT_EQ(found->item(0, CDevListDlg::kFoundProtocol)->text(), "ours");
    EXPECT_EQ(found->item(2, CDevListDlg::kFoundProtocol)->text(), "ONVIF");
    EXPECT_GE(found->columnWidth(CDevListDlg::kFoundAddress),
              found->fontMetrics().horizontalAdvance("onvif://127.0.0.1:8081"))
        << "a camera's address is read whole";

    // Camera 2 and 3 chosen by click and Ctrl+click; one user and password for both.
    const auto rowPointOf = [&](int row) { return found->visualItemRect(found->item(row, 0)).center(); };
    vs::test::click(found->viewport(), rowPointOf(1));
    vs::test::click(found->viewport(), rowPointOf(2), Qt::LeftButton, Qt::ControlModifier);
    list->setCredentials([](std::string& user, std::string& password) {
        EXPECT_EQ(user, "admin") << "offered";
        password = "admin";
        return true;
    });
    vs::test::click(list->button(17036));
    const auto saved = vs::readDeviceListFile(frame->listFilePath());
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(platform::fieldText(saved[0].name), "Camera 2");
    EXPECT_EQ(saved[0].p2p, 0) << "reached at its address, not as P2P";
    EXPECT_EQ(platform::fieldText(saved[0].host), "127.0.0.1");
    EXPECT_EQ(saved[0].port, 9001);
    EXPECT_EQ(platform::fieldText(saved[0].password), "admin");
    EXPECT_EQ(platform::fieldText(saved[1].host), "onvif://127.0.0.1:8080");
    EXPECT_EQ(tree()->model().items().size(), 2u);
    EXPECT_FALSE(grid()->emptyHint()->isVisible());
    EXPECT_EQ(found->item(1, CDevListDlg::kFoundInList)->text(), "already in the list");
    EXPECT_EQ(found->item(2, CDevListDlg::kFoundInList)->text(), "already in the list");
    EXPECT_TRUE(found->item(0, CDevListDlg::kFoundInList)->text().isEmpty());
    list->grab().save(QString(VS_BIN_DIR) + "/../tests/device-list-found.png");

    // Chosen again, they are not added twice.
    list->setCredentials([](std::string&, std::string&) {
        ADD_FAILURE() << "nothing to ask for";
        return false;
    });
    vs::test::click(found->viewport(), rowPointOf(1));
    vs::test::ModalAnswer told([](QWidget* box) { static_cast<QDialog*>(box)->accept(); });
    vs::test::click(list->button(17036));
    EXPECT_TRUE(told.answered()) << "told there is nothing to add";
    EXPECT_EQ(vs::readDeviceListFile(frame->listFilePath()).size(), 2u);
}

// Entering full screen gives the keyboard to the pictures (not to the hidden main window), and
// Esc anywhere in them leaves it. (After a menu, under a real X server: X11Flows.)
TEST_F(MouseFlows, FullScreenTakesTheKeyboardAndEscLeavesIt) {
    addDevices(1);
    view().engine().open(entry(0), 0, entry(0)->record);
    vs::test::click(grid()->windowInSlot(0), QPoint(60, 60));
    vs::test::key(grid()->windowInSlot(0), Qt::Key_Escape);
    ASSERT_TRUE(grid()->isWindow()) << "Esc in a video window enters full screen";
    ASSERT_TRUE(
        vs::test::pumpUntil([&] { return QGuiApplication::focusWindow() == grid()->windowHandle(); }, 2s))
        << "the full-screen pictures have the keyboard";
    grid()->setFocus(); // the keyboard on the grid itself, not on a video window
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);
    vs::test::settle();
    EXPECT_FALSE(grid()->isWindow()) << "Esc leaves full screen wherever the keyboard is in it";
    EXPECT_TRUE(frame->isVisible());
    vs::test::click(tree()->viewport(), QPoint(5, 5));
    vs::test::key(tree()->viewport(), Qt::Key_Escape);
    EXPECT_FALSE(grid()->isWindow()) << "in the main window, Esc outside the video windows does nothing";
}

// The alarm log from the View menu: a day's lines, and every day's.
TEST_F(MouseFlows, TheAlarmLogOpensFromTheViewMenuAndSearchesByDayAndDevice) {
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    vs::test::writeBytes(view().engine().alarmLogPath(),
                         "2020-01-01 10:00:00 Gate(10.0.0.5 : 81)---> Motion detected\r\n" +
                             today.toStdString() + " 09:00:00 Yard(10.0.0.6 : 81)---> video loss !\r\n" +
                             today.toStdString() +
                             " 09:30:00 Gate(10.0.0.5 : 81)---> device is offline!\r\n");
    CWinXPButtonST* viewMenu = view().topBar()->menuButton(3);
    MenuChooser chooser({"Alarm log…"});
    vs::test::click(viewMenu);
    ASSERT_TRUE(vs::test::pumpUntil([&] { return chooser.done() || chooser.failed(); }, 5s));
    ASSERT_TRUE(chooser.done());
    CAlarmLogDlg* log = frame->alarmLog();
    ASSERT_NE(log, nullptr);
    ASSERT_TRUE(vs::test::pumpUntil([&] { return !log->searching(); }, 5s));
    ASSERT_EQ(log->table()->rowCount(), 2) << "today's lines";
    EXPECT_EQ(log->table()->item(0, 2)->text(), "device is offline!") << "newest first";
    vs::test::click(log->dayChosen());
    vs::test::click(log->searchButton());
    ASSERT_TRUE(vs::test::pumpUntil([&] { return !log->searching(); }, 5s));
    EXPECT_EQ(log->table()->rowCount(), 3) << "every day";
    log->device()->setCurrentText("gate");
    vs::test::click(log->searchButton());
    ASSERT_TRUE(vs::test::pumpUntil([&] { return !log->searching(); }, 5s));
    EXPECT_EQ(log->table()->rowCount(), 2);
    EXPECT_EQ(log->status()->text(), "2 lines");
    log->grab().save(QString(VS_BIN_DIR) + "/../tests/alarm-log.png");
}

} // namespace
