// A new operator's first minute, in English and in Chinese, under a real X server: from the empty
// main window to four live cameras (two of our devices, two ONVIF cameras, all found by the LAN
// search of devsim on loopback), with the mouse, typing only the cameras' password; one picture of
// the screen per step (build/tests/first-cameras-<language>-<step>.png, the pictures of
// docs/first-cameras.md). Run by the ctest entry FirstCameras.UnderAnXServer (xvfb-run); skipped
// on any other platform.
#include "Vistrel/devices/CDevListDlg.h"
#include "Vistrel/shell/CMainFrame.h"
#include "Vistrel/video/CVideoManageDlg.h"
#include "common/language.h"
#include "platform/ini_profile.h"
#include "platform/text_convert.h"
#include "server.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/known_devices_file.h"
#include "tests/support/program_folder.h"
#include "tests/support/qt_wait.h"
#include "tests/support/window_input.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace vistrel;

class FirstCameras : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb") {
            GTEST_SKIP() << "pictures of the whole screen need an X server (FirstCameras.UnderAnXServer)";
        }
    }
    void shot(const char* step) {
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            QString(VS_BIN_DIR) + "/../tests/first-cameras-" + (GetParam() == 2 ? "zh-" : "en-") + step +
            ".png");
    }
};

TEST_P(FirstCameras, FromAnEmptyWindowToFourLiveCamerasInAMinute) {
    devsim::Server server{vs::test::devsimOptionsWithOnvif(4)};
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    const devsim::ServerOptions& options = server.options();
    const std::string config = "discovery=127.0.0.1:" + std::to_string(options.discoveryPort) +
                               ";onvif_discovery=127.0.0.1:" + std::to_string(options.onvif.wsDiscoveryPort) +
                               ";search_ms=800" + vs::test::knownDevicesConfig();
    setenv("HALDENLINK_CONFIG", config.c_str(), 1);
    vs::test::ProgramFolder folder; // a first start: no device list, no settings
    std::filesystem::copy(std::string(VS_BIN_DIR) + "/logo.bmp", folder.file("logo.bmp"));
    platform::IniDocument index = platform::IniDocument::load(folder.file("i18n/language.lg"));
    ASSERT_TRUE(index.set("Current", "LangID", std::to_string(GetParam())));
    ASSERT_TRUE(index.save(folder.file("i18n/language.lg")));
    vs::CLanguage language(folder.path());
    language.setSection("Vistrel");
    const auto text = [&](const char* key) { return QString::fromStdString(language.lookup(key)); };
    vs::SystemLibraries libs;
    {
        CMainFrame frame(libs, folder.folders());
        frame.showAtItsPlace();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        vs::test::pumpFor(300ms);
        QElapsedTimer minute;
        minute.start();
        shot("1-empty");

        // 1. The note over the empty grid: search the network.
        CVideoManageDlg* grid = frame.view()->grid();
        vs::test::click(grid->emptyHintButton(1));
        CDevListDlg* list = frame.deviceList();
        QTableWidget* found = list->found();
        ASSERT_TRUE(vs::test::pumpUntil([&] { return found->rowCount() >= 8; }, 15s))
            << "four cameras, each as our device and as an ONVIF camera";
        shot("2-found");

        // 2. Cameras 1 and 2 as our devices, 3 and 4 as ONVIF cameras, chosen with Ctrl+click.
        const auto rowOf = [&](const char* name, const QString& protocol) {
            for (int r = 0; r < found->rowCount(); ++r) {
                if (found->item(r, CDevListDlg::kFoundName)->text() == name &&
                    found->item(r, CDevListDlg::kFoundProtocol)->text() == protocol) {
                    return r;
                }
            }
            return -1;
        };
        const int rows[] = {
            rowOf("Camera 1", text("IDS_FOUND_OURS")), rowOf("Camera 2", text("IDS_FOUND_OURS")),
            rowOf("Camera 3", text("IDS_FOUND_ONVIF")), rowOf("Camera 4", text("IDS_FOUND_ONVIF"))};
        for (int i = 0; i < 4; ++i) {
            ASSERT_GE(rows[i], 0) << i;
            found->scrollToItem(found->item(rows[i], 0)); // (as the operator scrolls to it)
            const QPoint at = found->visualItemRect(found->item(rows[i], 0)).center();
            vs::test::click(found->viewport(), at, Qt::LeftButton,
                            i == 0 ? Qt::NoModifier : Qt::ControlModifier);
        }
        // 3. Add selected: one user and password for all four (the password typed, OK clicked).
        vs::test::ModalAnswer credentials([&](QWidget* ask) {
            auto* password = ask->findChild<QLineEdit*>("password");
            QTest::keyClicks(password, "admin");
            vs::test::settle(std::chrono::milliseconds(300));
            shot("3-password");
            for (auto* b : ask->findChildren<QPushButton*>()) {
                if (b->text() == text("IDS_OK")) {
                    vs::test::click(b);
                }
            }
        });
        vs::test::click(list->button(17036));
        ASSERT_TRUE(credentials.answered());
        ASSERT_EQ(frame.view()->tree()->model().items().size(), 4u);
        vs::test::pumpFor(200ms);
        shot("4-added");

        // 4. The tree's root: open all.
        CDeviceTree* tree = frame.view()->tree();
        vs::test::MenuChooser open({text("IDS_TREE_OPEN_ALL")});
        vs::test::click(tree->viewport(), tree->visualItemRect(tree->root()).center(), Qt::RightButton);
        ASSERT_TRUE(vs::test::pumpUntil([&] { return open.done() || open.failed(); }, 5s));
        ASSERT_TRUE(open.done());
        vs::test::key(list, Qt::Key_Escape); // (the device list's close box, which Xvfb draws none of)
        ASSERT_TRUE(vs::test::pumpUntil(
            [&] {
                for (int slot = 0; slot < 4; ++slot) {
                    if (grid->windowInSlot(slot)->pictureArea()->presentedPictures() < 5) {
                        return false;
                    }
                }
                return true;
            },
            40s))
            << "four live pictures";
        const qint64 took = minute.elapsed();
        vs::test::pumpFor(500ms);
        shot("5-live");
        EXPECT_LT(took, 60000) << "from the empty window to four live cameras";
        std::printf("first cameras (%s): four live pictures %lld ms after the first click\n",
                    GetParam() == 2 ? "zh" : "en", static_cast<long long>(took));
        for (const auto& item : tree->model().items()) {
            EXPECT_EQ(item->state, vs::LinkState::Online) << platform::fieldText(item->record.name);
        }
    }
    unsetenv("HALDENLINK_CONFIG");
}

INSTANTIATE_TEST_SUITE_P(Languages, FirstCameras, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 2 ? "Chinese" : "English");
                         });

} // namespace
