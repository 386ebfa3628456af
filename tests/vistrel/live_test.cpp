// The live client end to end against devsim on loopback: four devices opened at start, pictures
// in their windows, an alarm in the alarm log, a snapshot, a recording, PTZ moving a camera.
#include "Vistrel/devices/CLeftPanDlg.h"
#include "Vistrel/engine/CRightDialog.h"
#include "Vistrel/engine/CVideoManageDlg.h"
#include "Vistrel/shell/CMainFrame.h"
#include "common/device_list_file.h"
#include "common/qt/art.h"
#include "control_client.h"
#include "platform/local_time.h"
#include "platform/text_convert.h"
#include "server.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/qt_wait.h"
#include "tests/support/temp_folder.h"

#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

namespace {

using namespace std::chrono_literals;
using namespace vistrel;
namespace fs = std::filesystem;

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

TEST(Live, FourCamerasStreamAndEveryActionReachesItsFile) {
    devsim::Server server(vs::test::devsimOptions(4));
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    const auto& options = server.options();
    const std::string config = "discovery=127.0.0.1:" + std::to_string(options.discoveryPort) +
                               ";relay=127.0.0.1:" + std::to_string(options.relayPort);
    setenv("HALDENLINK_CONFIG", config.c_str(), 1);

    vs::test::TempFolder folder;
    fs::copy(std::string(VS_SOURCE_DIR) + "/i18n", folder.file("i18n"));
    fs::copy(std::string(VS_BIN_DIR) + "/art", folder.file("art"));
    fs::copy(std::string(VS_SOURCE_DIR) + "/resource", folder.file("resource"));
    vs::setArtFolder(QString::fromStdString(folder.path()));
    std::vector<vs::DeviceRecord> records;
    for (std::size_t i = 0; i < 4; ++i) {
        vs::DeviceRecord r = vs::zeroRecord();
        r.id = static_cast<std::uint32_t>(i + 1);
        platform::copyUtf8ToField(r.name, options.devices[i].name);
        platform::copyUtf8ToField(r.host, "127.0.0.1");
        r.port = options.devices[i].port;
        platform::copyUtf8ToField(r.user, "admin");
        platform::copyUtf8ToField(r.password, "admin");
        r.videoType = 2; // the mobile stream: cheap for a test machine
        records.push_back(r);
    }
    ASSERT_TRUE(vs::saveDeviceListFile(folder.file("list.dat"), records));
    vs::test::writeBytes(folder.file("sys.ini"), "[PATH]\nAUTO_START_VIDEO=1\nINIT_SPLIT_SCRN=4\n");

    SystemLibraries libs;
    {
        CMainFrame frame(libs, folder.path());
        frame.resize(1200, 900);
        frame.show();
        CVideoManageDlg* grid = frame.view()->grid();
        ASSERT_TRUE(vs::test::pumpUntil(
            [&] {
                for (int slot = 0; slot < 4; ++slot) {
                    if (grid->windowInSlot(slot)->pictureArea()->presentedPictures() < 5) {
                        return false;
                    }
                }
                return true;
            },
            30s))
            << "four live pictures";
        for (int slot = 0; slot < 4; ++slot) {
            EXPECT_EQ(frame.view()->engine().session(slot).windowIndex, slot);
            EXPECT_TRUE(frame.view()->engine().session(slot).active);
        }
        QListWidget* events = frame.view()->output()->list();
        ASSERT_TRUE(vs::test::pumpUntil([&] { return events->count() >= 8; }, 10s));
        int connecting = 0;
        int connected = 0;
        for (int i = 0; i < events->count(); ++i) {
            connecting += events->item(i)->text().endsWith("---> connecting !") ? 1 : 0;
            connected += events->item(i)->text().endsWith("---> connect!") ? 1 : 0;
        }
        EXPECT_EQ(connecting, 4);
        EXPECT_EQ(connected, 4);

        // An alarm raised by devsim ctl reaches the alarm log.
        std::string message;
        ASSERT_EQ(devsim::sendControl(options.devices[0].port, "event 32", message), 0) << message;
        const std::string alarmLog = folder.file("log/alarm.log");
        ASSERT_TRUE(vs::test::pumpUntil(
            [&] { return vs::test::readBytes(alarmLog).find("Camera 1(127.0.0.1 : ") != std::string::npos; },
            10s));
        EXPECT_TRUE(std::regex_match(
            vs::test::readBytes(alarmLog),
            std::regex(
                R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Camera 1\(127\.0\.0\.1 : \d+\)---> Motion detected\r\n)")));

        // A snapshot of window 0.
        grid->windowInSlot(0)->pressSnapshot();
        const auto shots = filesBelow(folder.file("Picture/Camera 1"), ".bmp");
        ASSERT_EQ(shots.size(), 1u);
        EXPECT_TRUE(
            std::regex_match(shots[0].filename().string(), std::regex(R"(\d{8}_\d{6}_\d{1,3}\.bmp)")));
        EXPECT_GT(fs::file_size(shots[0]), 352u * 288 * 3);

        // A recording of window 1, in the layout the playback program searches.
        grid->windowInSlot(1)->pressRecord();
        vs::test::pumpFor(2500ms);
        grid->windowInSlot(1)->pressRecord();
        const auto recordings = filesBelow(folder.file("Record/RecordFiles"), ".avi");
        ASSERT_EQ(recordings.size(), 1u);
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
        EXPECT_GT(fs::file_size(recordings[0]), 10000u);

        // PTZ on the selected window moves the camera.
        grid->selectWindow(0);
        const double pan = server.device(0).pictureState(2, 0).view.pan;
        auto* right = frame.view()->leftPanel()->controls()->ptzPage()->button(11123);
        QTest::mousePress(right, Qt::LeftButton);
        vs::test::pumpFor(500ms);
        QTest::mouseRelease(right, Qt::LeftButton);
        vs::test::pumpFor(100ms);
        EXPECT_GT(server.device(0).pictureState(2, 0).view.pan, pan + 40);

        frame.grab().save(QString(VS_BIN_DIR) + "/../tests/live-window.png");
    }
    unsetenv("HALDENLINK_CONFIG");
}

} // namespace
