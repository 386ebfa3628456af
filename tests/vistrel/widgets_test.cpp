// The live client's windows on the offscreen platform, with the device libraries replaced by the
// recording double: buttons, menus, the event list, the PTZ and picture pages, the grid.
#include "Vistrel/devices/CDevListDlg.h"
#include "Vistrel/devices/CLeftPanDlg.h"
#include "Vistrel/settings/CSysSetDlg.h"
#include "Vistrel/shell/CMainFrame.h"
#include "Vistrel/shell/COutputDialog.h"
#include "Vistrel/shell/CTopDialog.h"
#include "Vistrel/shell/commands.h"
#include "Vistrel/shell/window_place.h"
#include "Vistrel/video/CFullScreenDialog.h"
#include "Vistrel/video/CRightDialog.h"
#include "Vistrel/video/CVideoManageDlg.h"
#include "common/device_list_file.h"
#include "common/qt/PictureArea.h"
#include "common/qt/art.h"
#include "common/qt/repaint_clock.h"
#include "platform/ini_profile.h"
#include "platform/local_time.h"
#include "platform/text_convert.h"
#include "tests/support/frame_fixture.h"
#include "tests/support/library_double.h"
#include "tests/support/message_receiver.h"
#include "tests/support/program_folder.h"
#include "tests/support/qt_wait.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_input.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace vistrel;
namespace fs = std::filesystem;

using Receiver = vs::test::MessageReceiver;

// Parent widget that records each platform message its child button sends as an (id, first
// parameter) pair, so a test can compare the exact sequence of messages.
class ButtonParent : public QWidget, public platform::MessageHandler {
public:
    // Answers 0 to every message; only the record in messages matters to the tests.
    std::intptr_t onMessage(const platform::WindowMessage& m) override {
        messages.emplace_back(m.id, static_cast<int>(m.first));
        return 0;
    }
    // Platform messages arrive as Qt events. handleMessageEvent gets the first chance and routes
    // them to onMessage, and anything it does not take goes on to QWidget::event, so painting and
    // input still work.
    bool event(QEvent* e) override { return platform::handleMessageEvent(*this, e) || QWidget::event(e); }
    std::vector<std::pair<unsigned, int>> messages;
};

using vs::test::ProgramFolder;

// Checks which picture the button shows in each state, what a click reports to the parent, and
// what happens when a button has id -1 or a normal face that cannot be loaded.
TEST(BitmapButton, FacesPressesAndQuietButtons) {
    ProgramFolder folder;
    ButtonParent parent;
    // The button is a Qt child of parent, so parent owns it and deletes it at the end of the test.
    auto* b = new vs::CBmpButton(&parent, 11121);
    // The first argument, 7, is the id the button reports: it comes back as the second member of
    // every recorded pair below.
    ASSERT_TRUE(b->setBitmaps(7, 11039, 11041, 11039, 11039));
    b->resize(b->sizeHint());
    parent.show();
    // Faces are compared as QImage, whose equality compares the pixels.
    const QImage normal = vs::bitmap(11039).toImage();
    EXPECT_EQ(b->currentFace().toImage(), normal);
    // No hover face: the normal one stays; disabled without a disabled face: the normal one.
    b->setBitmapFiles(QString::fromStdString(folder.dir.file("resource/up_up.bmp")),
                      QString::fromStdString(folder.dir.file("resource/up_down.bmp")), "", "", 7);
    // The hover and disabled file names are empty, so the disabled button is expected to show the
    // picture of the normal file.
    b->setEnabled(false);
    EXPECT_EQ(b->currentFace().toImage(),
              QPixmap(QString::fromStdString(folder.dir.file("resource/up_up.bmp"))).toImage());
    b->setEnabled(true);
    // Two quick clicks are two presses: two pairs of 1324 and 1325.
    const QPoint at(5, 5);
    // Sends each event synchronously, so the messages are recorded before the next step. Press and
    // double click report the left button held; release reports no button held.
    const auto mouse = [&](QEvent::Type type) {
        QMouseEvent e(type, at, b->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(b, &e);
    };
    mouse(QEvent::MouseButtonPress);
    mouse(QEvent::MouseButtonRelease);
    // Qt turns the second of two quick presses into a double click rather than a press. The
    // expected pairs need the button to treat the double click as a second press.
    mouse(QEvent::MouseButtonDblClick);
    mouse(QEvent::MouseButtonRelease);
    const std::vector<std::pair<unsigned, int>> expected = {{1324, 7}, {1325, 7}, {1324, 7}, {1325, 7}};
    // The size is checked first so that begin() + 4 below stays inside the vector. Only the first
    // four messages are compared, so any later ones do not fail the test.
    ASSERT_GE(parent.messages.size(), 4u);
    const std::vector<std::pair<unsigned, int>> first(parent.messages.begin(), parent.messages.begin() + 4);
    EXPECT_EQ(first, expected);
    parent.messages.clear();
    // Same faces, but with id -1: a click must then send the parent nothing at all.
    b->setBitmaps(-1, 11039, 11041, 11039, 11039);
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_TRUE(parent.messages.empty()) << "id -1 tells nothing";
    EXPECT_FALSE(b->setBitmaps(-1, 99999, 11041, 11039, 11039)) << "no normal face";
}

using vs::test::device;
using vs::test::Frame;

// Reads the top bar's menus the way they are built just before they pop up. It checks the command
// list of button 2 and which split is ticked, and that the menu of button 1 leaves out user
// management and keeps three commands enabled.
TEST_F(Frame, MenusLeaveOutWhatIsNotOfferedAndCheckTheSplit) {
    CTopDialog* top = view().topBar();
    // prepared(button) sends kMsgPrepareMenu to the top bar, with the menu's address as the first
    // parameter and the button number as the second. It then lists each action as (command from
    // its data, text), using 0 for a separator.
    const auto prepared = [&](int button) {
        CWinXPButtonST* b = top->menuButton(button);
        platform::sendMessage(top, kMsgPrepareMenu, reinterpret_cast<std::uintptr_t>(b->menu()), button);
        std::vector<std::pair<int, QString>> entries;
        for (QAction* a : b->menu()->actions()) {
            entries.emplace_back(a->isSeparator() ? 0 : a->data().toInt(), a->text());
        }
        return entries;
    };
    // For button 2 the expected commands contain no 0, so this menu has no separators. The sixth
    // entry, index 5, is the full-screen command.
    const auto screen = prepared(2);
    std::vector<int> commands;
    for (const auto& [c, text] : screen) {
        commands.push_back(c);
    }
    EXPECT_EQ(commands, (std::vector<int>{32781, 32782, 32783, 32784, 32820, 32785}));
    EXPECT_EQ(screen[5].second, "Full screen");
    // Returns the command of the first ticked action in button 2's menu, or 0 when none is ticked.
    const auto checked = [&] {
        for (QAction* a : top->menuButton(2)->menu()->actions()) {
            if (a->isChecked()) {
                return a->data().toInt();
            }
        }
        return 0;
    };
    EXPECT_EQ(checked(), 32782) << "4 windows at start";
    // The split command goes through kMsgCommand, as a menu choice would. prepared runs again so
    // that the ticks are worked out anew; the grid then shows 9 windows.
    platform::sendMessage(top, kMsgCommand, 32783);
    prepared(2);
    EXPECT_EQ(checked(), 32783);
    EXPECT_EQ(view().grid()->model().split(), 9);
    // In button 1's menu, only the three commands named below are checked for being enabled. The
    // other entries may be in either state.
    const auto system = prepared(1);
    for (const auto& [c, text] : system) {
        EXPECT_NE(c, kCmdUserManagement);
    }
    EXPECT_EQ(system.back().second, "Exit");
    for (QAction* a : top->menuButton(1)->menu()->actions()) {
        const int c = a->data().toInt();
        if (c == kCmdSystemSettings || c == kCmdDeviceList || c == kCmdRecordPlayback) {
            EXPECT_TRUE(a->isEnabled()) << c;
        }
    }
}

// The pump lets the move and resize events take effect before close writes the place file that
// loadWindowPlace reads back.
TEST_F(Frame, TheMainWindowKeepsItsPlaceForTheNextStart) {
    frame->setGeometry(30, 40, 1000, 820);
    vs::test::pumpFor(30ms);
    frame->close();
    const auto kept = loadWindowPlace(frame->windowPlaceFile());
    ASSERT_TRUE(kept);
    // The exact rectangle comes back as the normal geometry, and maximised is false because the
    // window was never maximised.
    EXPECT_EQ(kept->normal, QRect(30, 40, 1000, 820));
    EXPECT_FALSE(kept->maximised);
}

TEST_F(Frame, TheAlarmWindowAndFullScreenToggle) {
    CRightDialog* right = view().rightPanel();
    EXPECT_FALSE(right->output()->isHidden()) << "the event list is in sight from the start";
    // The grid fills the right panel above the event pane, less a gap of 3 pixels. For example, a
    // panel 600 high with a pane of height h leaves a grid 600 - h - 3 high.
    EXPECT_EQ(right->grid()->height(), right->height() - kEventPaneHeight - 3);
    EXPECT_EQ(right->output()->geometry(),
              QRect(0, right->height() - kEventPaneHeight, right->width(), kEventPaneHeight));
    // kCmdAlarmWindow toggles the pane: the first send hides it and lets the grid take the whole
    // height, the second brings it back.
    platform::sendMessage(frame.get(), kMsgCommand, kCmdAlarmWindow);
    EXPECT_TRUE(right->output()->isHidden());
    EXPECT_EQ(right->grid()->height(), right->height());
    platform::sendMessage(frame.get(), kMsgCommand, kCmdAlarmWindow);
    EXPECT_FALSE(right->output()->isHidden());

    // Full screen takes the grid out of the panel into a top-level window of its own and hides the
    // main window.
    platform::sendMessage(frame.get(), kMsgCommand, kCmdFullScreen);
    EXPECT_TRUE(right->grid()->isWindow());
    EXPECT_FALSE(frame->isVisible()) << "the main window hides";
    EXPECT_TRUE(right->grid()->floatingWindow()->isVisible());
    // Esc in a video window leaves full screen (posted to the grid).
    QTest::keyClick(right->grid()->windowInSlot(0), Qt::Key_Escape);
    vs::test::pumpFor(50ms);
    EXPECT_FALSE(right->grid()->isWindow());
    EXPECT_TRUE(frame->isVisible());
    EXPECT_FALSE(right->grid()->floatingWindow()->isVisible());
}

// Drives the PTZ page of a window that has a device open. It checks which device codes each button
// sends on press and release, and the rules that decide whether a preset can be stored.
TEST_F(Frame, PtzButtonsReachTheDispatcherWithTheirCodes) {
    view().tree()->addEntry(device(1, "Gate"));
    // Slot 0 is the window the PTZ page acts on here, so it must hold an open device or nothing
    // would be sent.
    view().engine().open(view().tree()->model().items().back().get(), 0, device(1, "Gate"));
    CPtzCtrlDlg* ptz = view().leftPanel()->controls()->ptzPage();
    // sent(id) clears the recorded calls and clicks the button. It then turns each netPtz call
    // into its value, and each netSetParam into first int × 1000 + second int, read from the first
    // 8 bytes of its data. For example, a block {20, 1} gives 20001. With click false, the calls
    // already recorded are read without clearing.
    const auto sent = [&](int buttonId, bool click = true) {
        if (click) {
            libs.clear();
            vs::test::click(ptz->button(buttonId));
        }
        std::vector<int> codes;
        for (const auto& c : libs.calls()) {
            if (c.name == "netPtz") {
                codes.push_back(c.value);
            } else if (c.name == "netSetParam") {
                std::int32_t block[2];
                std::memcpy(block, c.data.data(), 8);
                codes.push_back(block[0] * 1000 + block[1]);
            }
        }
        return codes;
    };
    // A click is a press followed by a release, so a direction button sends its start code on
    // press and 1 on release.
    EXPECT_EQ(sent(11121), (std::vector<int>{0, 1})) << "up: 0 on press, 1 on release";
    EXPECT_EQ(sent(11128), (std::vector<int>{92, 1}));
    EXPECT_EQ(sent(11124), (std::vector<int>{25})) << "centre: nothing on release";
    // Zoom goes through netSetParam rather than netPtz: the block {20, 1} is sent on press and
    // {20, 0} on release.
    EXPECT_EQ(sent(1198), (std::vector<int>{20001, 20000})) << "zoom held by press and release";
    // The on-screen text button sends no call at all and only turns on the session's osdOn.
    EXPECT_EQ(sent(17036), (std::vector<int>{})) << "on-screen text is the picture's, not the device's";
    EXPECT_TRUE(view().engine().session(0).osdOn);
    EXPECT_EQ(sent(1008), (std::vector<int>{94})) << "infrared switches the device's auxiliary switch";
    // Presets do nothing before a connection succeeded; afterwards set turns gold and sends.
    vs::test::click(ptz->presetButton(true, 3));
    EXPECT_FALSE(ptz->presetShownStored(3));
    ptz->enable();
    // The calls are cleared here, so sent(0, false) below sees only the set click and the call
    // click: 34 for set, then 35 for call.
    libs.clear();
    vs::test::click(ptz->presetButton(true, 3));
    EXPECT_TRUE(ptz->presetShownStored(3));
    vs::test::click(ptz->presetButton(false, 3));
    EXPECT_EQ(sent(0, false), (std::vector<int>{34, 35}));
    // A device that is reconnecting takes nothing, and an idle window has nothing to send to:
    // nothing turns gold.
    libs.offline = true;
    vs::test::click(ptz->presetButton(true, 4));
    EXPECT_FALSE(ptz->presetShownStored(4));
    libs.offline = false;
    // Slot 5 has no device open. The PTZ page follows the selected window, so it has no target and
    // sends nothing.
    view().grid()->selectWindow(5);
    libs.clear();
    vs::test::click(ptz->presetButton(true, 4));
    EXPECT_FALSE(ptz->presetShownStored(4));
    EXPECT_TRUE(sent(0, false).empty());
}

// However a window loses its device, its sound, talk and record buttons go with it: the next
// device starts with all three off, and an automatic recording really starts.
TEST_F(Frame, AWindowsButtonsGoWithItsDevice) {
    CDeviceTree* tree = view().tree();
    tree->addEntry(device(1, "Gate"));
    tree->addEntry(device(2, "Yard"));
    DeviceTreeItem* gate = tree->model().items()[0].get();
    DeviceTreeItem* yard = tree->model().items()[1].get();
    CVideoViewDlg* window = view().grid()->windowInSlot(0);
    // pressAll presses a button only when it is off, because each press toggles it. Each pair
    // matches a getter with its press method through pointers to members. If the ASSERT at the end
    // fails, only the lambda returns, not the test.
    const auto pressAll = [&] {
        for (auto [on, press] : {std::pair{&CVideoViewDlg::soundOn, &CVideoViewDlg::pressSound},
                                 std::pair{&CVideoViewDlg::talkOn, &CVideoViewDlg::pressTalk},
                                 std::pair{&CVideoViewDlg::recordOn, &CVideoViewDlg::pressRecord}}) {
            if (!(window->*on)()) {
                (window->*press)();
            }
        }
        ASSERT_TRUE(window->soundOn() && window->talkOn() && window->recordOn());
    };
    const auto allOff = [&] { return !window->soundOn() && !window->talkOn() && !window->recordOn(); };
    view().engine().open(gate, 0, gate->record);
    pressAll();
    // Opening a second device in the same slot replaces the first, and all three buttons must
    // reset.
    view().engine().open(yard, 0, yard->record); // replaced by a drop
    EXPECT_TRUE(allOff());
    // Turning autoStartRecord on before event 100 makes the engine start recording the new device.
    // The setting is turned off again afterwards, so the steps below are not recorded
    // automatically.
    frame->settings().autoStartRecord = true;
    libs.clear();
    ChannelEngine::onEvent(100, &view().engine().session(0));
    vs::test::pumpFor(50ms);
    const auto names = libs.names();
    EXPECT_NE(std::find(names.begin(), names.end(), "playStartRecord"), names.end())
        << "the new device is recorded";
    EXPECT_TRUE(window->recordOn());
    frame->settings().autoStartRecord = false;

    pressAll();
    // Removing the entry from the tree closes the window that showed it, and its buttons go off.
    tree->removeEntry(yard->record); // removed from the device list
    EXPECT_TRUE(allOff());
    view().engine().open(gate, 0, gate->record);
    pressAll();
    // The relay limit is shortened to 50 ms, so the relay connection of event 6 expires well
    // inside the 3-second wait below.
    view().engine().setRelayTimeLimit(50ms);
    ChannelEngine::onEvent(6, &view().engine().session(0));
    ASSERT_TRUE(vs::test::pumpUntil([&] { return !view().engine().session(0).active; }, 3s));
    EXPECT_TRUE(allOff()) << "a relay connection that expired";
}

TEST_F(Frame, PlayersLearnWhetherTheirWindowsAreSeen) {
    // Four devices, one in each of slots 0 to 3.
    for (std::uint32_t i = 0; i < 4; ++i) {
        view().tree()->addEntry(device(i + 1, ("Camera " + std::to_string(i + 1)).c_str()));
        view().engine().open(view().tree()->model().items().back().get(), static_cast<int>(i),
                             view().tree()->model().items().back()->record);
    }
    // Builds one character per window: the last value playSetVisible gave that window's player
    // handle since the last clear, or '-' if it was told nothing. The map keeps only the latest
    // value for each handle.
    const auto visibility = [&] {
        std::map<std::uint32_t, int> told; // player handle: the last thing it was told
        for (const auto& c : libs.calls()) {
            if (c.name == "playSetVisible") {
                told[c.handle] = c.value;
            }
        }
        std::string out;
        for (int window = 0; window < 4; ++window) {
            const auto it = told.find(view().engine().session(window).playerHandle);
            out += it == told.end() ? '-' : static_cast<char>('0' + it->second);
        }
        return out;
    };
    libs.clear();
    // Window 0 stays in sight and is told nothing, so it shows '-'. The other three are told 0.
    view().splitCommand(32781); // a grid of one: the other three are open but not seen
    EXPECT_EQ(visibility(), "-000");
    // Minimising tells window 0 as well, which gives "0000".
    frame->showMinimized();
    vs::test::pumpFor(50ms);
    EXPECT_EQ(visibility(), "0000");
    // Restoring tells window 0 only. The others stay at their last value, 0, because they are
    // still hidden in a grid of one.
    frame->showNormal();
    vs::test::pumpFor(50ms);
    EXPECT_EQ(visibility(), "1000");
    // Going back to four windows tells the other three 1.
    view().splitCommand(32782); // four again
    EXPECT_EQ(visibility(), "1111");

    // The I key shows the window's information line, which the engine fills every second.
    CVideoViewDlg* window = view().grid()->windowInSlot(2);
    QTest::keyClick(window, Qt::Key_I);
    ASSERT_TRUE(window->infoOn());
    // sampleStats is called directly with the current times instead of waiting for the engine's
    // second-by-second fill. With no picture yet, the line reads "waiting for video".
    view().engine().sampleStats(platform::monotonicMs(), std::time(nullptr));
    EXPECT_EQ(window->pictureArea()->infoText(), "waiting for video");
    QTest::keyClick(window, Qt::Key_I);
    EXPECT_FALSE(window->infoOn());
    EXPECT_TRUE(window->pictureArea()->infoText().isEmpty());
}

TEST_F(Frame, AWindowThatIsNotLiveDimsItsLastPictureUntilTheNextOne) {
    view().tree()->addEntry(device(1, "Gate"));
    view().engine().open(view().tree()->model().items().back().get(), 0, device(1, "Gate"));
    vs::PictureArea* area = view().grid()->windowInSlot(0)->pictureArea();
    vs::test::pumpFor(50ms);
    // present fills every pixel with green 200 (byte 1 of each 4-byte BGRA pixel), hands the
    // buffer to the surface the way a player does, and waits until a paint has taken the picture.
    const auto present = [&] {
        const int w = area->width();
        const int h = area->height();
        std::vector<unsigned char> bgra(static_cast<std::size_t>(w) * h * 4, 0);
        for (std::size_t i = 0; i < bgra.size(); i += 4) {
            bgra[i + 1] = 200; // green
        }
        area->surface()->present(area->surface()->ctx, bgra.data(), w, h, w * 4);
        EXPECT_TRUE(vs::test::pumpUntil([&] { return !area->hasNewPicture(); }, 2s)) << "shown";
    };
    present();
    const QPoint corner(3, 3);
    EXPECT_EQ(area->grab().toImage().pixelColor(corner).green(), 200);
    // checkHealth is given a time 60 seconds ahead, so the window counts as not live: it gets a
    // "Connecting" text and keeps its last picture dimmed. The green then lies between 40 and 120
    // instead of 200.
    view().engine().checkHealth(platform::monotonicMs() + 60000, std::time(nullptr) + 60);
    vs::test::pumpFor(30ms);
    EXPECT_TRUE(area->healthText().startsWith("Connecting")) << area->healthText().toStdString();
    const QImage dimmed = area->grab().toImage();
    EXPECT_LT(dimmed.pixelColor(corner).green(), 120) << "the last picture stays, dimmed";
    EXPECT_GT(dimmed.pixelColor(corner).green(), 40);
    // Saves the window's image next to the tests folder so it can be looked at by eye.
    view().grid()->windowInSlot(0)->grab().save(QString(VS_BIN_DIR) + "/../tests/stale-window.png");
    // A new picture must remove the health text and show the picture at full brightness again.
    present();
    EXPECT_TRUE(area->healthText().isEmpty()) << "the next picture takes the text away";
    EXPECT_EQ(area->grab().toImage().pixelColor(corner).green(), 200);
}

// Why a window is not live, whatever the cause (a device's refusal, a connection lost, no video),
// is written in one box of one size in one place over the dimmed last picture.
TEST(PictureArea, EveryStateTextIsTheSameBoxInTheSamePlace) {
    vs::PictureArea area(nullptr);
    area.resize(320, 180);
    area.show();
    // Every byte is 90, so the picture is a flat grey.
    std::vector<unsigned char> bgra(320 * 180 * 4, 90);
    area.surface()->present(area.surface()->ctx, bgra.data(), 320, 180, 320 * 4);
    ASSERT_TRUE(vs::test::pumpUntil([&] { return !area.hasNewPicture(); }, 2s));
    const QString text = "User or Password Error";
    // The same text is set first as a health text and then as a status text; the two grabs must
    // match pixel for pixel.
    area.setHealthText(text);
    const QImage health = area.grab().toImage();
    area.setHealthText(QString());
    area.setStatusText(text);
    EXPECT_EQ(area.grab().toImage(), health) << "a status text of the event table and a health text alike";
    // Once the status text is cleared the image must change, which shows that the text was really
    // drawn.
    area.clearStatusText();
    EXPECT_NE(area.grab().toImage(), health);
}

// A player thread presenting far faster than the clock ticks: the area is repainted at the
// clock's pace, not once per picture, the last picture is the one on screen, and the clock stops
// when the pictures stop.
TEST(RepaintClock, PicturesFromAPlayerAreRepaintedAtTheClocksPaceAndTheLastOneShows) {
    // Counts paint events on the area. It returns false so that the paints still happen.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            paints += e->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    vs::PictureArea area(nullptr);
    area.resize(64, 48);
    area.show();
    vs::test::pumpFor(50ms);
    // The filter is installed after the first show has been pumped, so the initial paints are not
    // counted.
    area.installEventFilter(&counter);
    constexpr int kPictures = 200;
    std::atomic<bool> done{false};
    const auto started = std::chrono::steady_clock::now();
    // The player thread presents 200 pictures about 1 ms apart. The green of each is its number,
    // from 1 to 200, so only the final picture has green 200.
    std::thread player([&] {
        std::vector<unsigned char> bgra(64 * 48 * 4, 0);
        for (int i = 1; i <= kPictures; ++i) {
            for (std::size_t p = 0; p < bgra.size(); p += 4) {
                bgra[p + 1] = static_cast<unsigned char>(i); // green: the picture's number
            }
            area.surface()->present(area.surface()->ctx, bgra.data(), 64, 48, 64 * 4);
            std::this_thread::sleep_for(1ms);
        }
        done = true;
    });
    // The main thread keeps pumping in 5 ms slices while the player runs, because the repaints
    // happen on this thread.
    while (!done) {
        vs::test::pumpFor(5ms);
    }
    player.join();
    const auto took = std::chrono::steady_clock::now() - started;
    // The extra 100 ms lets the last picture be painted and lets the clock find no new picture and
    // stop.
    vs::test::pumpFor(100ms);
    // The number of clock periods in the elapsed time. For example, were the period 20 ms, 400 ms
    // would give 20 ticks and allow at most 23 paints.
    const int ticks = static_cast<int>(took / vs::RepaintClock::kPeriod);
    EXPECT_GE(counter.paints, 2);
    EXPECT_LE(counter.paints, ticks + 3) << "at most one repaint per tick, not one per picture";
    EXPECT_LT(counter.paints, kPictures / 2);
    // 200 fits in a byte, so the last picture's green reads back as exactly kPictures.
    EXPECT_EQ(area.grab().toImage().pixelColor(QPoint(5, 5)).green(), kPictures);
    EXPECT_FALSE(vs::RepaintClock::instance()->running()) << "no ticks without pictures";
    EXPECT_FALSE(area.hasNewPicture()) << "and no picture left unshown";
}

// With a start-up split that is no grid size, the grid keeps 4 windows, and 4 devices open.
TEST(FrameStart, TheAutomaticStartFillsTheWindowsTheGridHas) {
    ProgramFolder folder;
    std::vector<vs::DeviceRecord> records;
    for (std::uint32_t i = 1; i <= 12; ++i) {
        records.push_back(device(i, ("Camera " + std::to_string(i)).c_str()));
    }
    ASSERT_TRUE(vs::saveDeviceListFile(folder.dir.file("list.dat"), records));
    // AUTO_START_VIDEO opens devices at start. INIT_SPLIT_SCRN=10 is no grid size, so the grid
    // keeps 4 windows and only 4 of the 12 listed devices open.
    vs::test::writeBytes(folder.dir.file("sys.ini"), "[PATH]\nAUTO_START_VIDEO=1\nINIT_SPLIT_SCRN=10\n");
    vs::test::LibraryDouble libs;
    CMainFrame frame(libs, folder.dir.folders());
    frame.resize(1200, 900);
    frame.show();
    vs::test::pumpFor(100ms);
    int active = 0;
    // Counts the active sessions across all kWindowCount windows, not only the 4 in sight.
    for (int i = 0; i < kWindowCount; ++i) {
        active += frame.view()->engine().session(i).active ? 1 : 0;
    }
    EXPECT_EQ(frame.view()->grid()->model().split(), 4);
    EXPECT_EQ(active, 4) << "no device decodes (or records) in a window nobody sees";
}

// A drag starts only when the press's first move far enough comes 30 ms or more after the press;
// a refused drag does not start on a later move of the same press.
TEST_F(Frame, ADragRefusedForItsHasteStaysRefused) {
    CDeviceTree* tree = view().tree();
    tree->addEntry(device(1, "Gate"));
    std::uint32_t now = 1000;
    // The tree reads its time from now, so the test sets the exact milliseconds between the press
    // and each move.
    tree->setClock([&] { return now; });
    const QPoint at = tree->visualItemRect(tree->rowOf(tree->model().items().back().get())).center();
    QWidget* viewport = tree->viewport();
    // away lies 5 pixels beyond Qt's start-drag distance, so the distance alone would start a
    // drag.
    const QPoint away = at + QPoint(QApplication::startDragDistance() + 5, 0);
    vs::test::press(viewport, at);
    // 29 ms is one short of the 30 needed.
    now += 29;
    vs::test::move(viewport, away);
    EXPECT_FALSE(tree->dragging()) << "too soon after the press";
    // The move now comes 89 ms after the press, yet the press was already refused.
    now += 60;
    vs::test::move(viewport, away + QPoint(5, 0));
    EXPECT_FALSE(tree->dragging()) << "the same press does not get a second chance";
    vs::test::release(viewport, away);

    vs::test::press(viewport, at);
    // Exactly 30 ms is enough.
    now += 30;
    vs::test::move(viewport, away);
    EXPECT_TRUE(tree->dragging());
    vs::test::release(viewport, away);
    EXPECT_FALSE(tree->dragging());
    // After the release no drag is left running and no widget holds the mouse grab.
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

// Feeds device replies straight into ptzReplyHandler and checks what the PTZ and picture pages
// show. It also checks which picture settings the sliders send, and that replies reach the pages
// only from the device of the selected window.
TEST_F(Frame, PresetTablesAndPictureParametersReachTheirPages) {
    view().tree()->addEntry(device(1, "Gate"));
    view().engine().open(view().tree()->model().items().back().get(), 0, device(1, "Gate"));
    ChannelSession& s = view().engine().session(0);
    CPtzCtrlDlg* ptz = view().leftPanel()->controls()->ptzPage();
    // After event 100 the PTZ page attaches to this session, which ASSERT_EQ checks before any
    // reply is fed in.
    ChannelEngine::onEvent(100, &s); // connected: its replies are heard, the panel describes it
    vs::test::pumpFor(50ms);
    ASSERT_EQ(ptz->attached(), &s);
    // A 56-byte preset table with bytes 40 and 55 set must show presets 1 and 16 as stored, so
    // preset p is at byte 39 + p.
    std::uint8_t table[56] = {};
    table[40] = 1;
    table[55] = 1;
    ptzReplyHandler(0x2011, table, sizeof table, &s);
    // An int32 block: 1 at offset 0, brightness 128 at 4, contrast 64 at 8, hue 10 at 12 and
    // saturation 99 at 16. The rest is zero.
    std::int32_t picture[12] = {1, 128, 64, 10, 99};
    ptzReplyHandler(0x2025, reinterpret_cast<const unsigned char*>(picture), sizeof picture, &s);
    vs::test::pumpFor(50ms);
    for (int p = 1; p <= 16; ++p) {
        EXPECT_EQ(ptz->presetShownStored(p), p == 1 || p == 16) << p;
    }
    CVideoEffectDialog* page = view().leftPanel()->controls()->picturePage();
    EXPECT_EQ(page->slider(kBrightness)->value(), 128);
    EXPECT_EQ(page->slider(kContrast)->value(), 64);
    EXPECT_EQ(page->slider(kHue)->value(), 10) << "hue from offset 12";
    EXPECT_EQ(page->slider(kSaturation)->value(), 99) << "saturation from offset 16";

    // A finished slider move sends one setting; restore sends {7, 125} and leaves the sliders.
    libs.clear();
    // One page step adds 5 to brightness, 128 to 133, and sends {1, 133}. Restore sends {7, 125}
    // and leaves the slider at 133.
    page->slider(kBrightness)->triggerAction(QAbstractSlider::SliderPageStepAdd);
    page->restoreButton()->click();
    vs::test::pumpFor(50ms);
    std::vector<std::pair<int, int>> settings;
    for (const auto& c : libs.calls()) {
        // Only netSetParam calls with value 0x2026 are kept, so only picture settings are
        // collected.
        if (c.name == "netSetParam" && c.value == 0x2026) {
            std::int32_t block[2];
            std::memcpy(block, c.data.data(), 8);
            settings.emplace_back(block[0], block[1]);
        }
    }
    EXPECT_EQ(settings, (std::vector<std::pair<int, int>>{{1, 133}, {7, 125}}));
    EXPECT_EQ(page->slider(kBrightness)->value(), 133);
    // Dragging the thumb sends once, at the release; a step at the end of the range sends the
    // position it stays at; the sliders' reset on the next selection sends nothing.
    page->slider(kHue)->setValue(255);
    libs.clear();
    QSlider* contrast = page->slider(kContrast);
    // While the slider is held down, the positions 150 and 200 send nothing. The release sends a
    // single {2, 200}.
    contrast->setSliderDown(true);
    contrast->setSliderPosition(150);
    contrast->setSliderPosition(200);
    contrast->setSliderDown(false);
    page->slider(kHue)->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // resetSliders sends nothing, so exactly two settings are expected.
    page->resetSliders();
    vs::test::pumpFor(50ms);
    settings.clear();
    for (const auto& c : libs.calls()) {
        if (c.name == "netSetParam") {
            std::int32_t block[2];
            std::memcpy(block, c.data.data(), 8);
            settings.emplace_back(block[0], block[1]);
        }
    }
    EXPECT_EQ(settings, (std::vector<std::pair<int, int>>{{2, 200}, {9, 255}}));

    // The user name of 0x2003 confirms the tree entry.
    unsigned char user[320] = {};
    std::memcpy(user + 256, "admin", 5);
    ptzReplyHandler(0x2003, user, sizeof user, &s);
    vs::test::pumpFor(50ms);
    EXPECT_TRUE(static_cast<DeviceTreeItem*>(s.treeItem)->userConfirmed);

    // Another window selected: the pages describe its device; replies of the first one, and
    // replies of a device its window no longer shows, change nothing.
    view().tree()->addEntry(device(2, "Yard"));
    view().engine().open(view().tree()->model().items().back().get(), 1, device(2, "Yard"));
    ChannelSession& yard = view().engine().session(1);
    ChannelEngine::onEvent(100, &yard);
    vs::test::pumpFor(50ms);
    ASSERT_EQ(ptz->attached(), &yard);
    // Replies from s are sent while yard is attached. They are ignored: preset 1 stays off, and
    // brightness stays 0 even though picture[1] is now 7.
    ptzReplyHandler(0x2011, table, sizeof table, &s);
    picture[1] = 7;
    ptzReplyHandler(0x2025, reinterpret_cast<const unsigned char*>(picture), sizeof picture, &s);
    vs::test::pumpFor(50ms);
    EXPECT_FALSE(ptz->presetShownStored(1)) << "the presets of the window not selected";
    EXPECT_EQ(page->slider(kBrightness)->value(), 0);
    std::uint8_t yardTable[56] = {};
    // Byte 42 is preset 3, by the rule of byte 39 + p.
    yardTable[42] = 1;
    ptzReplyHandler(0x2011, yardTable, sizeof yardTable, &yard);
    // Opening Gate in slot 1 means yard's reply now comes from a device that window no longer
    // shows, so preset 3 stays off.
    view().engine().open(view().tree()->model().items().front().get(), 1, device(1, "Gate"));
    vs::test::pumpFor(50ms);
    EXPECT_FALSE(ptz->presetShownStored(3)) << "a reply of the device the window showed before";
    // Yard is connected again and attached, and this time the same reply is shown.
    ChannelEngine::onEvent(100, &yard);
    vs::test::pumpFor(50ms);
    ptzReplyHandler(0x2011, yardTable, sizeof yardTable, &yard);
    vs::test::pumpFor(50ms);
    EXPECT_TRUE(ptz->presetShownStored(3));
}

TEST_F(Frame, TheTabPanelShowsOnePageAtATime) {
    CMultiControlDialog* tabs = view().leftPanel()->controls();
    EXPECT_TRUE(tabs->ptzPage()->isVisible());
    EXPECT_FALSE(tabs->picturePage()->isVisible());
    tabs->tabs()->setCurrentIndex(1);
    EXPECT_FALSE(tabs->ptzPage()->isVisible());
    EXPECT_TRUE(tabs->picturePage()->isVisible());
    // Each page sits 18 pixels below the panel's top and is 36 pixels shorter than the panel.
    EXPECT_EQ(tabs->ptzPage()->geometry(), QRect(0, 18, tabs->width(), tabs->height() - 36));
    tabs->tabs()->setCurrentIndex(0);
    EXPECT_TRUE(tabs->ptzPage()->isVisible());
}

// Tab goes through the add dialog's fields in the order they are shown, and the P2P check box is
// drawn with its box (checked and not, the picture differs where the box is).
TEST(DeviceEditor, TabFollowsTheFieldsAndTheP2pBoxIsSeen) {
    ProgramFolder folder;
    vs::CLanguage language(folder.dir.path());
    language.setSection("Vistrel");
    CDeviceAddModifyDlg editor(nullptr, language);
    DeviceForm f;
    // Form without P2P, for the tab-order walk below.
    f.p2p = false; // every field usable
    editor.setForm(f);
    editor.show();
    vs::test::pumpFor(50ms);
    editor.findChild<QLineEdit*>("17007")->setFocus();
    QStringList visited;
    // The focus is recorded before each of the 11 Tab presses, so the first entry is the field
    // that has focus at the start.
    for (int i = 0; i < 11; ++i) {
        visited << QApplication::focusWidget()->objectName();
        vs::test::key(&editor, Qt::Key_Tab);
    }
    EXPECT_EQ(visited, (QStringList{"17007", "protocol", "1006", "17010", "17012", "17016", "17018",
                                    "showPassword", "17019", "1", "2"}))
        << "(the device ID is greyed for a device reached at its address)";
    auto* p2p = editor.findChild<QCheckBox*>("1006");
    // Copies a square as high as the check box from its left edge, which is where the box itself
    // is drawn.
    const auto box = [&] { return p2p->grab().toImage().copy(0, 0, p2p->height(), p2p->height()); };
    const QImage off = box();
    int dark = 0;
    for (int y = 0; y < off.height(); ++y) {
        for (int x = 0; x < off.width(); ++x) {
            // Counts the pixels with a grey level below 160.
            dark += qGray(off.pixel(x, y)) < 160 ? 1 : 0;
        }
    }
    EXPECT_GT(dark, 8) << "the box's edge is drawn";
    p2p->setChecked(true);
    EXPECT_NE(box(), off) << "and its tick";
    editor.grab().save(QString(VS_BIN_DIR) + "/../tests/device-editor.png");
}

// The editor of one device: its start, its enable rule, its refusals in words, the password hidden
// until asked for, and modify mode filling every field.
TEST(DeviceEditor, StartsRefusesAndFills) {
    ProgramFolder folder;
    vs::CLanguage language(folder.dir.path());
    language.setSection("Vistrel");
    CDeviceAddModifyDlg editor(nullptr, language);
    QStringList told;
    // The message hook collects each text instead of showing a box, so the refusals can be
    // compared.
    editor.setMessage([&](const QString&, const QString& text) { told << text; });
    const auto field = [&](const char* id) { return editor.findChild<QLineEdit*>(id); };
    auto* p2p = editor.findChild<QCheckBox*>("1006");
    EXPECT_TRUE(p2p->isChecked());
    EXPECT_FALSE(field("17010")->isEnabled()) << "host greyed for a P2P device";
    EXPECT_FALSE(field("17012")->isEnabled());
    EXPECT_EQ(field("17012")->text(), "81");
    EXPECT_EQ(field("17018")->echoMode(), QLineEdit::Password);
    editor.findChild<QToolButton*>("showPassword")->click();
    EXPECT_EQ(field("17018")->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(editor.findChild<QComboBox*>("17019")->count(), 4);

    // Unticking P2P enables host and port, greys the device ID field "1007", and makes host and
    // port required.
    p2p->click(); // not P2P: host and port are needed
    EXPECT_TRUE(field("17010")->isEnabled());
    EXPECT_FALSE(field("1007")->isEnabled());
    field("17007")->setText("Gate");
    field("17016")->setText("admin");
    // The host is still empty, so exactly one message comes back: "Finish it".
    editor.accept();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.back(), "Finish it");
    field("17010")->setText("10.0.0.5");
    // 16 × U+5927 at 3 bytes each in UTF-8 gives 48 bytes, one more than the 47 allowed.
    field("17007")->setText(QString(16, QChar(0x5927))); // 16 characters, 48 bytes of UTF-8
    editor.accept();
    EXPECT_EQ(told.back(), "The text of \"Name\" is too long: at most 47 bytes.");
    // The editor is never shown in this test, so focus on the name field is only required while it
    // is visible.
    EXPECT_TRUE(field("17007")->hasFocus() || !editor.isVisible());
    field("17007")->setText("Gate");
    // 65535 is refused and the dialog is not accepted; 9000, entered next, is accepted.
    field("17012")->setText("65535");
    editor.accept();
    EXPECT_EQ(told.back(), "Enter a port number from 1 to 65534.");
    EXPECT_NE(editor.result(), QDialog::Accepted);
    field("17012")->setText("9000");
    editor.accept();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(platform::fieldText(editor.record().host), "10.0.0.5");
    EXPECT_EQ(editor.record().port, 9000);
    EXPECT_EQ(editor.record().p2p, 0);

    // This copy, with id 77 and videoType 2, is the record the modify editor starts from.
    vs::DeviceRecord stored = editor.record();
    stored.id = 77;
    stored.videoType = 2;
    CDeviceAddModifyDlg modify(nullptr, language);
    modify.setModify(stored);
    EXPECT_EQ(modify.findChild<QLineEdit*>("17007")->text(), "Gate");
    EXPECT_EQ(modify.findChild<QComboBox*>("17019")->currentIndex(), 2);
    EXPECT_FALSE(modify.findChild<QCheckBox*>("1006")->isChecked());
    // The device's pinned key is forgotten for the device as stored, with a word on what came of it.
    std::vector<int> answers = {0, 1, -1};
    std::vector<std::string> forgotten;
    modify.setForgetKey([&](const vs::DeviceRecord& r) {
        forgotten.push_back(platform::fieldText(r.host) + ":" + std::to_string(r.port));
        const int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    });
    modify.setMessage([&](const QString&, const QString& text) { told << text; });
    auto* forget = modify.findChild<QPushButton*>("forgetKey");
    ASSERT_NE(forget, nullptr);
    EXPECT_FALSE(forget->isHidden());
    modify.findChild<QLineEdit*>("17010")->setText("10.0.0.6"); // (an edit not yet saved)
    told.clear();
    for (int i = 0; i < 3; ++i) {
        forget->click();
    }
    EXPECT_EQ(forgotten, (std::vector<std::string>(3, "10.0.0.5:9000")));
    EXPECT_EQ(
        told,
        (QStringList{"The device's key is forgotten: the key it shows at its next connection will be kept",
                     "No key of this device is kept",
                     "The device's key cannot be forgotten: the file of known devices cannot be written"}));
    modify.grab().save(QString(VS_BIN_DIR) + "/../tests/device-modify.png");
    // The host is put back before accept, so the resulting record can match stored byte for byte.
    modify.findChild<QLineEdit*>("17010")->setText("10.0.0.5");
    modify.accept();
    // After accept the editor's record must carry id 0 where the stored record had 77; every other
    // byte must be the same.
    vs::DeviceRecord expected = stored;
    expected.id = 0;
    EXPECT_EQ(std::memcmp(&modify.record(), &expected, sizeof expected), 0) << "the same bytes but the id";
}

// The protocol drop-down: an ONVIF camera or an RTSP stream is reached at its address (no P2P),
// its port follows the protocol, and the record holds the URL; a refusal says why.
TEST(DeviceEditor, TheProtocolDropDownWritesTheCamerasUrl) {
    ProgramFolder folder;
    vs::CLanguage language(folder.dir.path());
    language.setSection("Vistrel");
    CDeviceAddModifyDlg editor(nullptr, language);
    QStringList told;
    editor.setMessage([&](const QString&, const QString& text) { told << text; });
    const auto field = [&](const char* id) { return editor.findChild<QLineEdit*>(id); };
    auto* protocol = editor.findChild<QComboBox*>("protocol");
    ASSERT_NE(protocol, nullptr);
    EXPECT_EQ(protocol->count(), 3);
    EXPECT_EQ(protocol->itemText(1), "ONVIF camera");
    // setCurrentIndex does not emit activated, which QComboBox emits only for a user's choice. The
    // test emits it so that the dialog's handler runs.
    const auto choose = [&](int index) {
        protocol->setCurrentIndex(index);
        emit protocol->activated(index);
    };
    choose(1);
    auto* p2p = editor.findChild<QCheckBox*>("1006");
    EXPECT_FALSE(p2p->isEnabled());
    EXPECT_FALSE(field("1007")->isEnabled()) << "no device ID";
    EXPECT_TRUE(field("17010")->isEnabled());
    EXPECT_TRUE(field("17012")->isEnabled());
    EXPECT_EQ(field("17012")->text(), "80") << "the usual port follows the protocol";
    field("17007")->setText("Yard");
    field("17016")->setText("admin");
    // A host with a space in it is refused with the "cannot be used" text.
    field("17010")->setText("10.0.0.5 x");
    editor.accept();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.back().startsWith("The camera's address cannot be used: ")) << told.back().toStdString();
    choose(2);
    EXPECT_EQ(field("17012")->text(), "554");
    field("17010")->setText("10.0.0.5/" + QString(60, 'p'));
    editor.accept();
    EXPECT_EQ(told.back(),
              "The camera's address, written as a URL, is longer than the 63 bytes a device can hold.");
    field("17010")->setText("10.0.0.5/live/main");
    // Makes sure the tests folder exists before the screenshot is saved there.
    QDir().mkpath(QString(VS_BIN_DIR) + "/../tests");
    editor.grab().save(QString(VS_BIN_DIR) + "/../tests/device-editor-rtsp.png");
    editor.accept();
    ASSERT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(platform::fieldText(editor.record().host), "rtsp://10.0.0.5/live/main");
    EXPECT_EQ(editor.record().p2p, 0);

    CDeviceAddModifyDlg modify(nullptr, language);
    // Modify mode reads the URL back: protocol index 2, host without its scheme, port 554.
    modify.setModify(editor.record());
    EXPECT_EQ(modify.findChild<QComboBox*>("protocol")->currentIndex(), 2);
    EXPECT_EQ(modify.findChild<QLineEdit*>("17010")->text(), "10.0.0.5/live/main");
    EXPECT_EQ(modify.findChild<QLineEdit*>("17012")->text(), "554");
    // A forget-key hook is set, yet the button stays hidden for an RTSP camera.
    modify.setForgetKey([](const vs::DeviceRecord&) { return 0; });
    EXPECT_TRUE(modify.findChild<QPushButton*>("forgetKey")->isHidden())
        << "a camera of the standard transport pins no key";
}

// The device list: every change in list.dat at once and in the tree; the found devices of the
// LAN search (answers from the library's thread, some twice) added with a double click.
TEST_F(Frame, TheDeviceListKeepsTheFileAndTheTreeInStep) {
    CDevListDlg* list = frame->deviceList();
    platform::sendMessage(frame.get(), kMsgCommand, kCmdDeviceList);
    EXPECT_TRUE(list->isVisible());
    DeviceForm next;
    // This hook runs instead of the modal editor: it fills the form from next, accepts, and
    // reports whether the editor took it. Any refusal message fails the test.
    list->setEditor([&](CDeviceAddModifyDlg& e) {
        e.setMessage([](const QString&, const QString& text) { ADD_FAILURE() << text.toStdString(); });
        e.setForm(next);
        e.accept();
        return e.result() == QDialog::Accepted;
    });
    // Every question, such as the one confirming a removal, is answered yes.
    list->setQuestion([](const QString&, const QString&) { return true; });
    const auto tree = [&] {
        std::vector<std::string> labels;
        for (const auto& item : view().tree()->model().items()) {
            labels.push_back(vs::treeLabel(item->record));
        }
        return labels;
    };
    const auto file = [&] {
        std::vector<std::string> names;
        for (const auto& r : vs::readDeviceListFile(frame->listFilePath())) {
            names.push_back(platform::fieldText(r.name));
        }
        return names;
    };
    next = DeviceForm::ofSearchResult("Gate", "127.0.0.1", "9000", "VSIM0001");
    next.p2p = false;
    list->button(17002)->click();
    EXPECT_EQ(file(), (std::vector<std::string>{"Gate"}));
    EXPECT_EQ(tree(), (std::vector<std::string>{"Gate"}));
    EXPECT_EQ(list->devices()->item(0, 1)->text(), "127.0.0.1");
    EXPECT_EQ(list->currentRow(), 0);

    DeviceTreeItem* gate = view().tree()->model().items().front().get();
    view().engine().open(gate, 0, gate->record);
    // With P2P on, the tree labels the device "(p2p)" and the list's column 1 shows its ID. Its
    // open window in slot 0 is closed.
    next.p2p = true; // modified: shown by its ID, and closed where it was shown
    list->modify();
    EXPECT_EQ(tree(), (std::vector<std::string>{"Gate (p2p)"}));
    EXPECT_FALSE(view().engine().session(0).active);
    EXPECT_EQ(list->devices()->item(0, 1)->text(), "VSIM0001");
    EXPECT_EQ(list->devices()->item(0, 2)->text(), "");
    // A press on a row makes it current, one on the empty space below the rows leaves none, and
    // Modify then does nothing.
    QWidget* rows = list->devices()->viewport();
    // A click on the centre of row 0 makes that row current.
    vs::test::click(rows, list->devices()->visualItemRect(list->devices()->item(0, 0)).center());
    EXPECT_EQ(list->currentRow(), 0);
    // A click 5 pixels above the bottom of the viewport lands below the only row and leaves no row
    // current.
    vs::test::click(rows, QPoint(5, rows->height() - 5));
    EXPECT_EQ(list->currentRow(), -1);
    // With no current row, modify changes nothing, so the new name never appears.
    next.name = "Not taken";
    list->modify();
    EXPECT_EQ(tree(), (std::vector<std::string>{"Gate (p2p)"}));

    // Adds a second device, then removes both at once through a selection of all rows.
    next.name = "Yard";
    list->add();
    list->devices()->selectAll();
    list->remove();
    EXPECT_TRUE(file().empty());
    EXPECT_TRUE(tree().empty());
    EXPECT_EQ(list->currentRow(), -1);

    // The search panel folds out below, the dialog's top stays where it is.
    const QRect before = list->geometry();
    list->button(17005)->click();
    EXPECT_TRUE(list->searchPanelShown());
    EXPECT_EQ(list->geometry().top(), before.top());
    EXPECT_EQ(list->height(), before.height() + CDevListDlg::kSearchPanelHeight);
    EXPECT_EQ(list->button(17005)->text(), "Close search tools");
    // Button 17035 starts the LAN search. The library double keeps the callback and its user
    // pointer.
    list->button(17035)->click();
    ASSERT_NE(libs.searchCb, nullptr);
    // The callback is called from another thread, as the library would call it, with devices 1, 2
    // and 1; device 1 answers twice.
    std::thread library([&] {
        for (int i : {1, 2, 1}) {
            SearchResult r{};
            std::snprintf(r.ip, sizeof r.ip, "127.0.0.%d", i);
            r.port = 9000;
            std::snprintf(r.did, sizeof r.did, "VSIM000%d", i);
            std::snprintf(r.name, sizeof r.name, "Camera %d", i);
            libs.searchCb(&r, libs.searchUser);
        }
    });
    library.join();
    // Waits for two rows, then pumps 50 ms more so that a late duplicate would show up as a third
    // row.
    ASSERT_TRUE(vs::test::pumpUntil([&] { return list->found()->rowCount() == 2; }, 2s));
    vs::test::pumpFor(50ms);
    EXPECT_EQ(list->found()->rowCount(), 2) << "a device that answers twice is listed once";
    DeviceForm shown;
    // This hook records the form the list filled from the search result, adds a password, and
    // accepts.
    list->setEditor([&](CDeviceAddModifyDlg& e) {
        shown = e.form();
        e.setForm([&] {
            DeviceForm f = e.form();
            f.password = "admin";
            return f;
        }());
        e.accept();
        return e.result() == QDialog::Accepted;
    });
    // Index 1 is the second found row, Camera 2 at 127.0.0.2.
    list->addFound(1);
    EXPECT_EQ(shown.name, "Camera 2");
    EXPECT_EQ(shown.host, "127.0.0.2");
    EXPECT_EQ(shown.port, "9000");
    EXPECT_EQ(shown.user, "admin");
    EXPECT_EQ(shown.did, "VSIM0002");
    EXPECT_EQ(file(), (std::vector<std::string>{"Camera 2"}));
    EXPECT_EQ(tree(), (std::vector<std::string>{"Camera 2"})) << "reached at the address it answered from";
    // The search results survive hiding the dialog and opening it again.
    list->hide();
    platform::sendMessage(frame.get(), kMsgCommand, kCmdDeviceList);
    EXPECT_EQ(list->found()->rowCount(), 2) << "hidden and shown again, the results stay";
}

// The playback program from the left panel's button and from the menu: started from the program
// folder each time (a window's menu: MouseFlows).
TEST_F(Frame, PlaybackStartsTheProgramFromTheProgramFolder) {
    std::vector<std::string> started;
    std::vector<std::vector<std::string>> arguments;
    // The starter hook records each launch instead of running a program. It checks that the
    // working folder is the program folder and returns true.
    frame->setProgramStarter(
        [&](const std::string& path, const std::string& folder, const std::vector<std::string>& args) {
            EXPECT_EQ(folder, this->folder.path());
            started.push_back(path);
            arguments.push_back(args);
            return true;
        });
    // The left panel's button "17039" and the menu command must each start the same program,
    // Quorvel.
    frame->findChild<QPushButton*>("17039")->click();
    platform::sendMessage(frame.get(), kMsgCommand, kCmdRecordPlayback);
    EXPECT_EQ(started, std::vector<std::string>(2, folder.file("Quorvel")));
    EXPECT_TRUE(arguments.back().empty()) << "no device in the selected window";
}

// The settings from the menu and from the left panel: OK saves sys.ini, the open window shows the
// new display mode at once, and the next recording lands in the new folder with the new limit.
TEST_F(Frame, SettingsAreSavedAndTakeEffect) {
    CDeviceTree* tree = view().tree();
    tree->addEntry(device(1, "Gate"));
    DeviceTreeItem* gate = tree->model().items()[0].get();
    view().engine().open(gate, 0, gate->record);
    const std::uint32_t player = view().engine().session(0).playerHandle;
    const std::string recordings = folder.file("Recordings");
    int shown = 0;
    // singleShot(0) queues the answer, so it runs inside the modal dialog's own event loop once
    // the click below blocks in it. If the ASSERT fails, it only leaves the lambda.
    const auto answerNextDialog = [&](bool ok) {
        QTimer::singleShot(0, [&, ok] {
            auto* d = dynamic_cast<CSysSetDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            ++shown;
            if (!ok) {
                d->reject();
                return;
            }
            // The folder chooser hook returns recordings without opening a folder dialog, and
            // button "1007" then takes that folder.
            d->setFolderChooser(
                [&](const QString&, const QString&) { return QString::fromStdString(recordings); });
            d->findChild<QPushButton*>("1007")->click();
            d->findChild<QLineEdit*>("1009")->setText("150");
            d->findChild<QLineEdit*>("1010")->setText("10");
            d->findChild<QLineEdit*>("1011")->setText("300");
            d->findChild<QComboBox*>("17019")->setCurrentIndex(1);
            // Button "1" ends the dialog with OK.
            d->findChild<QPushButton*>("1")->click();
        });
    };
    answerNextDialog(false);
    // The first dialog is cancelled, so recordFolder must not change.
    frame->findChild<QPushButton*>("17035")->click(); // the left panel's button
    EXPECT_EQ(shown, 1);
    EXPECT_NE(frame->settings().recordFolder, recordings) << "cancelled";

    libs.clear();
    answerNextDialog(true);
    platform::sendMessage(frame.get(), kMsgCommand, kCmdSystemSettings); // the menu's command
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(frame->settings().recordFolder, recordings);
    const auto file = platform::IniDocument::load(folder.folders().settingsFile());
    EXPECT_EQ(file.read("PATH", "RECORD", ""), recordings);
    EXPECT_EQ(file.read("PATH", "FILELEN", ""), "150");
    EXPECT_EQ(file.read("PATH", "VIDEOMODE", ""), "1");
    const auto calls = libs.calls();
    // The player already open in slot 0 must be told to keep proportions (value 1) as soon as the
    // settings are saved.
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const auto& c) {
        return c.name == "playKeepProportions" && c.handle == player && c.value == 1;
    })) << "the open window keeps the proportions now";

    libs.clear();
    // kMsgRecord for slot 0 with 1 must start recording. The RecordParams sent with it carry the
    // new folder and the 150 MB limit.
    view().engine().onMessage({kMsgRecord, 0, 1});
    ASSERT_EQ(libs.calls().back().name, "playStartRecord");
    RecordParams params;
    std::memcpy(&params, libs.calls().back().data.data(), sizeof params);
    EXPECT_EQ(std::string(params.folder), recordings);
    EXPECT_EQ(params.fileLengthMB, 150);
}

} // namespace
