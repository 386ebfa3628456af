// The live client end to end against devsim on loopback: four devices opened at start, pictures
// in their windows, an alarm in the alarm log, a snapshot, a recording, PTZ moving a camera.
#include "Vistrel/devices/CDevListDlg.h"
#include "Vistrel/devices/CLeftPanDlg.h"
#include "Vistrel/shell/CMainFrame.h"
#include "Vistrel/shell/COutputDialog.h"
#include "Vistrel/video/CRightDialog.h"
#include "Vistrel/video/CVideoManageDlg.h"
#include "common/device_list_file.h"
#include "control_client.h"
#include "platform/local_time.h"
#include "platform/text_convert.h"
#include "server.h"
#include "tessaly.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/known_devices_file.h"
#include "tests/support/program_folder.h"
#include "tests/support/qt_wait.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tone_wav.h"
#include "tests/support/window_input.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <regex>

namespace {

using namespace std::chrono_literals;
using namespace vistrel;
namespace fs = std::filesystem;

// Collects every file whose extension, dot included, matches exactly, at any depth below the
// folder. With the error_code overload, a folder not yet created leaves the iterator at its end,
// so the result is an empty list instead of an exception. The polls below rely on that while a
// snapshot or recording folder does not exist yet.
std::vector<fs::path> filesBelow(const std::string& folder, const std::string& extension) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
        if (e.path().extension() == extension) {
            found.push_back(e.path());
        }
    }
    return found;
}

// Saves a picture of the step: the whole screen under an X server, the main window otherwise.
void screenshot(QWidget& window, const char* name) {
    // The picture lands in the tests folder beside the build's bin folder, with the caller's name
    // as its file name.
    const QString file = QString(VS_BIN_DIR) + "/../tests/" + name;
    // Under xcb the root window, id 0, is grabbed, so dialogs and menus lying over the main window
    // are in the picture too. On other platforms only the given widget renders itself.
    if (QGuiApplication::platformName() == "xcb") {
        QGuiApplication::primaryScreen()->grabWindow(0).save(file);
    } else {
        window.grab().save(file);
    }
}

// In the parameter dialog of the third camera: renames it, sets its clock and changes the bit
// rate of its mobile stream, each read back from the device.
void configure(QDialog& dialog, devsim::Server& server, QWidget& frame) {
    auto* name = dialog.findChild<QLineEdit*>("name");
    auto* status = dialog.findChild<QLabel*>("status");
    auto* apply = dialog.findChild<QPushButton*>("apply");
    auto* tabs = dialog.findChild<QTabWidget*>();
    // The status label reading "Done." is taken as the sign that an Apply has reached the device.
    // Each use waits up to 5 s.
    const auto done = [&] { return vs::test::pumpUntil([&] { return status->text() == "Done."; }, 5s); };
    // The form is edited only after the device's current name has filled it, so the edit is not
    // made on a page still loading.
    ASSERT_TRUE(vs::test::pumpUntil([&] { return name->text() == "Camera 3"; }, 5s));
    name->setText("Gate");
    apply->click();
    // Checked at the simulated device itself, index 2 being the third camera, and not in the
    // dialog.
    ASSERT_TRUE(vs::test::pumpUntil([&] { return server.device(2).name() == "Gate"; }, 5s));

    tabs->setCurrentIndex(1);
    auto* time = dialog.findChild<QDateTimeEdit*>("time");
    // A fixed time unlike the test machine's clock, so a read-back of the computer's own time
    // could not pass the check below.
    const QDateTime set(QDate(2030, 6, 1), QTime(12, 0));
    // The time page is taken as ready when its status is blank and its time field holds a valid
    // value.
    ASSERT_TRUE(
        vs::test::pumpUntil([&] { return status->text().isEmpty() && time->dateTime().isValid(); }, 5s));
    time->setDateTime(set);
    apply->click();
    EXPECT_TRUE(done());
    tabs->setCurrentIndex(0);
    tabs->setCurrentIndex(1); // shown again: read again from the device
    // Less than 60 s of difference is allowed because the device's clock keeps running between
    // setting and reading back. For example, set at 12:00:00 and read as 12:00:04 gives secsTo of
    // -4, whose absolute value passes.
    EXPECT_TRUE(vs::test::pumpUntil([&] { return std::abs(time->dateTime().secsTo(set)) < 60; }, 5s))
        << "the device's clock read back";
    screenshot(frame, "walkthrough-3-parameters.png");
    // The computer's time is then applied through its own button, again waiting for "Done.".
    dialog.findChild<QPushButton*>("computerTime")->click();
    EXPECT_TRUE(done());

    tabs->setCurrentIndex(3);
    auto* table = dialog.findChild<QTableWidget*>("encoding");
    // Page 3's table is ready once it has four rows and row 2, column 3 holds its editor widget.
    ASSERT_TRUE(vs::test::pumpUntil(
        [&] { return table->rowCount() == 4 && table->cellWidget(2, 3) != nullptr; }, 5s));
    // Puts 300 in that cell. Apply then sends it, and the test waits for "Done.".
    static_cast<QSpinBox*>(table->cellWidget(2, 3))->setValue(300);
    apply->click();
    ASSERT_TRUE(done());
    // Leaving page 3 and coming back makes the page read its values from the device again, as the
    // time page did.
    tabs->setCurrentIndex(0);
    tabs->setCurrentIndex(3);
    ASSERT_TRUE(vs::test::pumpUntil(
        [&] {
            // Fetched afresh on each poll, since the reload may put a new widget into the cell.
            // The blank status marks the read as finished.
            auto* rate = static_cast<QSpinBox*>(table->cellWidget(2, 3));
            return rate != nullptr && rate->value() == 300 && status->text().isEmpty();
        },
        5s))
        << "the new bit rate read back";
    // Only the dialog is saved here, unlike screenshot(), which may take the whole screen.
    dialog.grab().save(QString(VS_BIN_DIR) + "/../tests/parameters.png");
}

// devsim with four cameras, the library configured to find them on loopback, and a program
// folder with the client's data files.
class Live : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server.start(error)) << error;
        const std::string config = "discovery=127.0.0.1:" + std::to_string(options.discoveryPort) +
                                   ";relay=127.0.0.1:" + std::to_string(options.relayPort) +
                                   ";search_ms=600" + vs::test::knownDevicesConfig();
        // The third argument, 1, overwrites any value already set in this process.
        setenv("HALDENLINK_CONFIG", config.c_str(), 1);
    }
    // Removed after each test, so a test that builds its own configuration, like LiveOnvif, does
    // not inherit this one.
    void TearDown() override { unsetenv("HALDENLINK_CONFIG"); }

    // Declared before options because members are built in declaration order. That way the
    // reference below binds to a server that already exists; the reverse order would bind it to an
    // unbuilt object.
    devsim::Server server{vs::test::devsimOptions(4)};
    const devsim::ServerOptions& options = server.options();
    // Each test gets a program folder of its own, as each test gets a new fixture object.
    vs::test::ProgramFolder folder;
};

// The four cameras in the device list on their mobile streams (cheap for a test machine), opened
// at start in a grid of four.
void writeFourCameras(const vs::test::ProgramFolder& folder, const devsim::ServerOptions& options) {
    std::vector<vs::DeviceRecord> records;
    for (std::size_t i = 0; i < 4; ++i) {
        // Starting from a zeroed record, ids run 1 to 4, and each port is the one devsim gave that
        // camera. User and password are both admin.
        vs::DeviceRecord r = vs::zeroRecord();
        r.id = static_cast<std::uint32_t>(i + 1);
        platform::copyUtf8ToField(r.name, options.devices[i].name);
        platform::copyUtf8ToField(r.host, "127.0.0.1");
        r.port = options.devices[i].port;
        platform::copyUtf8ToField(r.user, "admin");
        platform::copyUtf8ToField(r.password, "admin");
        r.videoType = 2;
        records.push_back(r);
    }
    ASSERT_TRUE(vs::saveDeviceListFile(folder.file("list.dat"), records));
    vs::test::writeBytes(folder.file("sys.ini"), "[PATH]\nAUTO_START_VIDEO=1\nINIT_SPLIT_SCRN=4\n");
}

// Returns true only when each listed slot has presented at least the given number of pictures. An
// empty list gives true.
bool windowsPresent(CVideoManageDlg* grid, std::initializer_list<int> windows, int pictures) {
    for (int slot : windows) {
        if (grid->windowInSlot(slot)->pictureArea()->presentedPictures() < pictures) {
            return false;
        }
    }
    return true;
}

// The main window on the four cameras, once every window shows pictures; null when they do not.
std::unique_ptr<CMainFrame> showFourCameras(vs::SystemLibraries& libs, const vs::test::ProgramFolder& folder,
                                            const devsim::ServerOptions& options) {
    // The files are written before the frame is made, so they are in place from its start.
    writeFourCameras(folder, options);
    auto frame = std::make_unique<CMainFrame>(libs, folder.folders());
    frame->resize(1200, 900);
    frame->show();
    CVideoManageDlg* grid = frame->view()->grid();
    // Each of the four windows must present 5 pictures within 30 s. On a timeout the unique_ptr
    // destroys the frame, and null goes back for the caller's ASSERT.
    if (!vs::test::pumpUntil([&] { return windowsPresent(grid, {0, 1, 2, 3}, 5); }, 30s)) {
        return nullptr;
    }
    return frame;
}

// Reads zero-filled stats, with structSize set to the struct's size, from the player of the given
// window's session. The handle comes from the engine's session for that window.
x_player_stats playerStats(CMainFrame& frame, int window) {
    x_player_stats s{};
    s.structSize = sizeof s;
    x_player_getStats(frame.view()->engine().session(window).playerHandle, &s);
    return s;
}

TEST_F(Live, FourCamerasStreamAndEveryActionReachesItsFile) {
    vs::SystemLibraries libs;
    {
        const auto live = showFourCameras(libs, folder, options);
        ASSERT_TRUE(live) << "four live pictures";
        CMainFrame& frame = *live;
        CVideoManageDlg* grid = frame.view()->grid();
        // Slot i's session is expected to sit on window i and to be active.
        for (int slot = 0; slot < 4; ++slot) {
            EXPECT_EQ(frame.view()->engine().session(slot).windowIndex, slot);
            EXPECT_TRUE(frame.view()->engine().session(slot).active);
        }
        COutputDialog* events = frame.view()->output();
        // Eight lines are awaited: one connecting line and one connected line per camera.
        ASSERT_TRUE(vs::test::pumpUntil([&] { return events->shownRows() >= 8; }, 10s));
        int connecting = 0;
        int connected = 0;
        // The two endings differ, so no line counts for both. Exactly four of each are expected.
        for (int i = 0; i < events->shownRows(); ++i) {
            connecting += events->shownLine(i).endsWith("---> connecting !") ? 1 : 0;
            connected += events->shownLine(i).endsWith("---> connect!") ? 1 : 0;
        }
        EXPECT_EQ(connecting, 4);
        EXPECT_EQ(connected, 4);

        // An alarm raised by devsim ctl reaches the alarm log.
        std::string message;
        // The control command goes to device 0's port. A result of 0 is success; anything else
        // leaves its reason in message.
        ASSERT_EQ(devsim::sendControl(options.devices[0].port, "event 32", message), 0) << message;
        const std::string alarmLog = folder.file("log/alarm.log");
        // The camera's name is awaited first. Then regex_match over the whole file demands exactly
        // one line: a timestamp, the name with host and port, the alarm text, and CRLF.
        ASSERT_TRUE(vs::test::pumpUntil(
            [&] { return vs::test::readBytes(alarmLog).find("Camera 1(127.0.0.1 : ") != std::string::npos; },
            10s));
        EXPECT_TRUE(std::regex_match(
            vs::test::readBytes(alarmLog),
            std::regex(
                R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Camera 1\(127\.0\.0\.1 : \d+\)---> Motion detected\r\n)")));

        // A snapshot of window 0, by a click on its snapshot button.
        QWidget* snapshot = grid->windowInSlot(0)->findChild<QWidget*>("15001");
        ASSERT_NE(snapshot, nullptr);
        vs::test::click(snapshot);
        // Polled for up to 5 s because the click returns before the file exists.
        ASSERT_TRUE(vs::test::pumpUntil(
            [&] { return filesBelow(folder.file("Picture/Camera 1"), ".bmp").size() == 1; }, 5s))
            << "written away from the window's thread";
        const auto shots = filesBelow(folder.file("Picture/Camera 1"), ".bmp");
        ASSERT_EQ(shots.size(), 1u);
        // The file name is eight digits, six digits and one to three digits, joined by
        // underscores.
        EXPECT_TRUE(
            std::regex_match(shots[0].filename().string(), std::regex(R"(\d{8}_\d{6}_\d{1,3}\.bmp)")));
        // The file must exceed 352 × 288 × 3 = 304,128 bytes, the pixels of one 352×288 picture at
        // three bytes each.
        EXPECT_GT(fs::file_size(shots[0]), 352u * 288 * 3);

        // A recording of window 1, in the layout the playback program searches.
        grid->windowInSlot(1)->pressRecord();
        // The first press starts recording and the second, after 2.5 s, stops it. The file is
        // listed straight after the second press, with no wait.
        vs::test::pumpFor(2500ms);
        grid->windowInSlot(1)->pressRecord();
        const auto recordings = filesBelow(folder.file("Record/RecordFiles"), ".avi");
        ASSERT_EQ(recordings.size(), 1u);
        // The local date is formatted as a four-digit year, a two-digit month and a two-digit day.
        // The recording sits under that date folder, then under the camera's name.
        const std::string date = [] {
            const auto t = platform::localTimeNow();
            char d[16];
            std::snprintf(d, sizeof d, "%04d%02d%02d", t.year, t.month, t.day);
            return std::string(d);
        }();
        EXPECT_EQ(recordings[0].parent_path().filename(), "Camera 2");
        EXPECT_EQ(recordings[0].parent_path().parent_path().filename(), date);
        EXPECT_TRUE(
            std::regex_match(recordings[0].filename().string(), std::regex(date + R"(_\d{6}_\d{6}\.avi)")));
        // The recording must be over 10,000 bytes for about 2.5 s of stream.
        EXPECT_GT(fs::file_size(recordings[0]), 10000u);

        // PTZ on the selected window moves the camera.
        grid->selectWindow(0);
        // Pan is read before the press. The arrow is held for 500 ms and must turn the camera by
        // more than 40.
        const double pan = server.device(0).pictureState(2, 0).view.pan;
        auto* right = frame.view()->leftPanel()->controls()->ptzPage()->button(11123);
        vs::test::press(right, vs::test::centreOf(right));
        vs::test::pumpFor(500ms);
        vs::test::release(right, vs::test::centreOf(right));
        vs::test::pumpFor(100ms);
        EXPECT_GT(server.device(0).pictureState(2, 0).view.pan, pan + 40);

        frame.grab().save(QString(VS_BIN_DIR) + "/../tests/live-window.png");
    }
}

// A camera added as an ONVIF one (its record's host an onvif:// URL) plays in its window through
// RTSP, its motion alarm reaches the alarm log, the PTZ arrows move it, and talk reaches its
// back-channel.
TEST(LiveOnvif, AnOnvifCameraPlaysAlarmsAndMoves) {
    devsim::Server server{vs::test::devsimOptionsWithOnvif(1)};
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    const devsim::ServerOptions& options = server.options();
    // (our protocol's discovery and relay on loopback, unused by this camera)
    const std::string config = "discovery=127.0.0.1:" + std::to_string(options.discoveryPort) +
                               ";relay=127.0.0.1:" + std::to_string(options.relayPort) +
                               ";onvif_discovery=127.0.0.1:" + std::to_string(options.onvif.wsDiscoveryPort) +
                               vs::test::knownDevicesConfig();
    // Set before the frame exists, as in the fixture's tests.
    setenv("HALDENLINK_CONFIG", config.c_str(), 1);
    vs::test::ProgramFolder folder;
    vs::test::writeBytes(folder.file("microphone.wav"), vs::test::toneWav(8000, 10));
    // The talk source is the tone file just written into the program folder.
    setenv("OMBRELL_TALK_SOURCE", folder.file("microphone.wav").c_str(), 1);
    vs::DeviceRecord r = vs::zeroRecord();
    r.id = 1;
    platform::copyUtf8ToField(r.name, "Yard");
    platform::copyUtf8ToField(r.host, "onvif://127.0.0.1:" + std::to_string(options.devices[0].onvifPort));
    platform::copyUtf8ToField(r.user, "admin");
    platform::copyUtf8ToField(r.password, "admin");
    r.videoType = 1;
    ASSERT_TRUE(vs::saveDeviceListFile(folder.file("list.dat"), std::vector<vs::DeviceRecord>{r}));
    vs::test::writeBytes(folder.file("sys.ini"), "[PATH]\nAUTO_START_VIDEO=1\nINIT_SPLIT_SCRN=4\n");
    vs::SystemLibraries libs;
    {
        CMainFrame frame(libs, folder.folders());
        frame.resize(1200, 900);
        frame.show();
        CVideoManageDlg* grid = frame.view()->grid();
        // Window 0 must present ten pictures within 30 s.
        ASSERT_TRUE(vs::test::pumpUntil([&] { return windowsPresent(grid, {0}, 10); }, 30s))
            << "pictures through RTSP";

        const std::string alarmLog = folder.file("log/alarm.log");
        // Each poll raises another event and pumps 300 ms, so more than one alarm line may be
        // written. That is why this searches the file rather than matching all of it.
        ASSERT_TRUE(vs::test::pumpUntil(
            [&] {
                server.device(0).raiseEvent(32); // (until the camera's subscription is made)
                vs::test::pumpFor(300ms);
                return vs::test::readBytes(alarmLog).find("Motion detected") != std::string::npos;
            },
            15s))
            << "the motion alarm in the alarm log";
        // The log names the camera by its record's name and its onvif host.
        EXPECT_NE(vs::test::readBytes(alarmLog).find("Yard(onvif://127.0.0.1:"), std::string::npos);

        // Its user confirmed, a double click in the tree opens its parameters with the pages the
        // camera offers: what it only reads is shown without Apply.
        CDeviceTree* tree = frame.view()->tree();
        DeviceTreeItem* yard = tree->model().items().front().get();
        // The double click is made only once the tree item's user is confirmed, polled for up to
        // 10 s.
        ASSERT_TRUE(vs::test::pumpUntil([&] { return yard->userConfirmed; }, 10s));
        QStringList tabs;
        bool userShown = false, passwordHidden = false, nameReadOnly = false;
        vs::test::ModalAnswer parameters([&](QWidget* modal) {
            auto* pages = modal->findChild<QTabWidget*>();
            // Waits for the page count to drop below 6. Its result is not checked here; the tab
            // list compared after the double click tells instead.
            vs::test::pumpUntil([&] { return pages->count() < 6; }, 5s);
            for (int i = 0; i < pages->count(); ++i) {
                tabs << pages->tabText(i);
            }
            auto* name = modal->findChild<QLineEdit*>("name");
            nameReadOnly = name != nullptr && name->isReadOnly();
            // Page 2, the third tab, is where the user field is read.
            pages->setCurrentIndex(2);
            auto* user = modal->findChild<QLineEdit*>("user");
            userShown = vs::test::pumpUntil([&] { return user->text() == "admin"; }, 5s);
            passwordHidden = modal->findChild<QLineEdit*>("newPassword")->isHidden();
            modal->grab().save(QString(VS_BIN_DIR) + "/../tests/parameters-onvif.png");
            // Rejected, so the dialog's modal loop ends and the double click below can return.
            static_cast<QDialog*>(modal)->reject();
        });
        vs::test::doubleClick(tree->viewport(), tree->visualItemRect(tree->rowOf(yard)).center());
        EXPECT_EQ(tabs, (QStringList{"Device", "Time", "User"}));
        EXPECT_TRUE(nameReadOnly) << "the camera's name is not changed here";
        EXPECT_TRUE(userShown) << "the user the camera took";
        EXPECT_TRUE(passwordHidden);

        grid->selectWindow(0);
        // Pan is read before the press. The arrow is then held until pan has grown by more than
        // 40, within 5 s.
        const double pan = server.device(0).pictureState(1, 0).view.pan;
        auto* right = frame.view()->leftPanel()->controls()->ptzPage()->button(11123);
        vs::test::press(right, vs::test::centreOf(right));
        ASSERT_TRUE(
            vs::test::pumpUntil([&] { return server.device(0).pictureState(1, 0).view.pan > pan + 40; }, 5s))
            << "the camera turns while the arrow is held";
        vs::test::release(right, vs::test::centreOf(right));
        // Stopping is shown by two readings 200 ms apart being equal. last starts at -1, so the
        // first poll only stores a reading: -1 then 57 fails, and 57 then 57 passes.
        double last = -1;
        EXPECT_TRUE(vs::test::pumpUntil(
            [&] {
                const double now = server.device(0).pictureState(1, 0).view.pan;
                vs::test::pumpFor(200ms);
                return std::exchange(last, now) == now;
            },
            5s))
            << "and stops when it is let go";

        CVideoViewDlg* window = grid->windowInSlot(0);
        // One click turns talk on and a second click turns it off, both through the same button.
        vs::test::click(window->findChild<QWidget*>("15003")); // talk
        ASSERT_TRUE(window->talkOn());
        // The device must receive at least 8000 samples within 15 s.
        EXPECT_TRUE(vs::test::pumpUntil([&] { return server.device(0).talk().samples() >= 8000; }, 15s))
            << "a second of the microphone at the camera";
        screenshot(frame, "live-onvif.png");
        vs::test::click(window->findChild<QWidget*>("15003"));
        EXPECT_FALSE(window->talkOn());
    }
    // Removed only after the frame's scope has closed.
    unsetenv("OMBRELL_TALK_SOURCE");
    unsetenv("HALDENLINK_CONFIG");
}

// Double-clicked, a window shows its camera's main stream while the others rest; the grid comes
// back with their pictures at once, and the window on its own stream again. The information line
// says what each window gets.
TEST_F(Live, AWindowShownAloneIsSharpWhileTheOthersRest) {
    vs::SystemLibraries libs;
    const auto live = showFourCameras(libs, folder, options);
    ASSERT_TRUE(live);
    CMainFrame& frame = *live;
    CVideoManageDlg* grid = frame.view()->grid();
    CVideoViewDlg* window = grid->windowInSlot(0);
    QTest::keyClick(window, Qt::Key_I);
    ASSERT_TRUE(window->infoOn());
    // The line starts with the picture size and codec of the stream received, 352×288 here.
    ASSERT_TRUE(vs::test::pumpUntil(
        [&] { return window->pictureArea()->infoText().startsWith(QString::fromUtf8("352\u00d7288 H.264")); },
        5s))
        << window->pictureArea()->infoText().toStdString();

    // A double click at (40, 60) inside the window makes the grid show that window alone.
    vs::test::doubleClick(window, QPoint(40, 60));
    ASSERT_TRUE(grid->model().singleWindow());
    // The player's width reaching 1280 marks the switch to the main stream.
    ASSERT_TRUE(vs::test::pumpUntil([&] { return playerStats(frame, 0).width == 1280; }, 10s))
        << "the main stream";
    // Two decode threads are expected while the window is shown alone, and one again after the
    // grid returns.
    EXPECT_EQ(playerStats(frame, 0).decodeThreads, 2);
    for (int slot = 1; slot < 4; ++slot) {
        EXPECT_EQ(playerStats(frame, slot).visible, 0);
    }
    // Over 1.5 s a hidden window's decoded count must not move, while its received count stays
    // above it.
    const std::uint64_t decodedHidden = playerStats(frame, 1).decoded;
    vs::test::pumpFor(1500ms);
    EXPECT_EQ(playerStats(frame, 1).decoded, decodedHidden) << "nothing decoded for a hidden window";
    EXPECT_GT(playerStats(frame, 1).received, playerStats(frame, 1).decoded) << "its stream goes on";
    ASSERT_TRUE(vs::test::pumpUntil(
        [&] {
            return window->pictureArea()->infoText().startsWith(QString::fromUtf8("1280\u00d7720 H.264"));
        },
        5s));
    screenshot(frame, "stream-info.png");

    // Pictures presented so far by windows 1 and 2, kept to compare after the grid returns.
    const int shown[] = {grid->windowInSlot(1)->pictureArea()->presentedPictures(),
                         grid->windowInSlot(2)->pictureArea()->presentedPictures()};
    // A second double click brings the grid of four back.
    vs::test::doubleClick(window, QPoint(40, 60));
    ASSERT_FALSE(grid->model().singleWindow());
    // Within a key-frame interval (2 s), the held frames decoded at once.
    EXPECT_TRUE(vs::test::pumpUntil(
        [&] {
            return grid->windowInSlot(1)->pictureArea()->presentedPictures() > shown[0] &&
                   grid->windowInSlot(2)->pictureArea()->presentedPictures() > shown[1];
        },
        2s));
    // Window 0 must return to width 352.
    EXPECT_TRUE(vs::test::pumpUntil([&] { return playerStats(frame, 0).width == 352; }, 10s))
        << "the window's own stream again";
    EXPECT_EQ(playerStats(frame, 0).decodeThreads, 1);
    // None of the four players may report a decode error through both switches.
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(playerStats(frame, slot).decodeErrors, 0u) << slot;
    }
}

// What a new operator does: search the LAN, add a found camera, watch it, open its parameters
// from the tree, rename it, set its clock and change its bit rate on the device (read back), and
// remove it again.
TEST_F(Live, AFoundCameraIsAddedWatchedConfiguredAndRemoved) {
    vs::SystemLibraries libs;
    {
        CMainFrame frame(libs, folder.folders());
        frame.resize(1200, 900);
        frame.show();
        CDevListDlg* list = frame.deviceList();
        list->show();
        list->button(17005)->click();
        list->button(17035)->click();
        // Four rows, one per devsim camera, are expected within 10 s of the two button clicks.
        ASSERT_TRUE(vs::test::pumpUntil([&] { return list->found()->rowCount() == 4; }, 10s))
            << "every camera";
        list->grab().save(QString(VS_BIN_DIR) + "/../tests/device-list.png");
        screenshot(frame, "walkthrough-1-search.png");
        int row = -1;
        // Keeps the last row whose first column reads "Camera 3", and stays -1 when none does.
        for (int r = 0; r < 4; ++r) {
            row = list->found()->item(r, 0)->text() == "Camera 3" ? r : row;
        }
        ASSERT_GE(row, 0);
        // The editor stands in for the operator in the add dialog. It changes the form, accepts,
        // and returns whether the dialog ended accepted.
        list->setEditor([&](CDeviceAddModifyDlg& e) {
            DeviceForm f = e.form();
            f.p2p = false; // reached by its address
            f.password = "admin";
            f.videoType = 2;
            e.setForm(f);
            e.accept();
            return e.result() == QDialog::Accepted;
        });
        // addFound returns with the list file written: the file is read straight after and must
        // hold just the one record.
        list->addFound(row);
        const auto saved = vs::readDeviceListFile(frame.listFilePath());
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(platform::fieldText(saved[0].name), "Camera 3");
        // The saved port must equal the one devsim gave the third camera.
        EXPECT_EQ(saved[0].port, options.devices[2].port);
        CDeviceTree* tree = frame.view()->tree();
        ASSERT_EQ(tree->model().items().size(), 1u);
        DeviceTreeItem* camera = tree->model().items().front().get();

        CVideoManageDlg* grid = frame.view()->grid();
        // Dragging the tree row onto window 0 at (20, 30) opens the camera there.
        vs::test::drag(tree->viewport(), tree->visualItemRect(tree->rowOf(camera)).center(),
                       grid->windowInSlot(0), QPoint(20, 30));
        ASSERT_TRUE(vs::test::pumpUntil(
            [&] {
                return camera->userConfirmed && grid->windowInSlot(0)->pictureArea()->presentedPictures() > 3;
            },
            20s))
            << "on screen, and its user confirmed (the parameters may be opened)";

        screenshot(frame, "walkthrough-2-watching.png");

        // A double click on the connected camera in the tree runs its parameter dialog modally.
        bool configured = false;
        // Queued with zero delay, so it runs once events are processed again, inside the modal
        // loop the double click starts. It then waits up to 5 s for that dialog.
        QTimer::singleShot(0, [&] {
            QWidget* modal = nullptr;
            vs::test::pumpUntil([&] { return (modal = QApplication::activeModalWidget()) != nullptr; }, 5s);
            auto* dialog = qobject_cast<QDialog*>(modal);
            if (dialog != nullptr) {
                configure(*dialog, server, frame);
                configured = true;
                // done(0) ends the modal loop, so the double click returns and configured is
                // checked after it.
                dialog->done(0);
            }
        });
        const QRect line = tree->visualItemRect(tree->rowOf(camera));
        vs::test::doubleClick(tree->viewport(), line.center());
        // configured stays false when no modal dialog appeared within 5 s.
        EXPECT_TRUE(configured) << "the parameter dialog opened from the tree";

        // Every question is answered yes, so removal goes ahead without a box.
        list->setQuestion([](const QString&, const QString&) { return true; });
        list->devices()->selectAll();
        // After removal, the list file and the tree must be empty and window 0's session inactive.
        list->remove();
        EXPECT_TRUE(vs::readDeviceListFile(frame.listFilePath()).empty());
        EXPECT_TRUE(tree->model().items().empty());
        EXPECT_FALSE(frame.view()->engine().session(0).active) << "closed where it was shown";
        vs::test::pumpFor(100ms);
        screenshot(frame, "walkthrough-4-removed.png");
    }
}

} // namespace
