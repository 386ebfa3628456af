// The timeline window end to end against devsim, by mouse and keys: two of our cameras and two
// of devsim's ONVIF faces chosen in the lanes' pickers, a click on today's timeline plays all four
// in step (read from the players' statistics), Space pauses and plays, a drag of the cursor
// moves them all, and a Shift+drag and Export write every device's part as a playable AVI.
#include "Quorvel/CQuorvelDlg.h"
#include "Quorvel/CTimelineDlg.h"
#include "Quorvel/timeline/TimelineView.h"
#include "common/device_list_file.h"
#include "common/qt/PictureArea.h"
#include "platform/text_convert.h"
#include "server.h"
#include "tests/support/avi_probe.h"
#include "tests/support/devsim_device_list.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/program_folder.h"
#include "tests/support/qt_wait.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_input.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace quorvel;
using vs::test::pumpFor;
using vs::test::pumpUntil;

// Opens the picker's list with a click and clicks the entry.
void chooseInPicker(QComboBox* picker, int item) {
    vs::test::click(picker);
    ASSERT_TRUE(pumpUntil([&] { return picker->view()->isVisible(); }, 2s));
    vs::test::settle(
        std::chrono::milliseconds(QApplication::doubleClickInterval() + 100)); // a hand's pause: a
    // release that comes sooner after the list opened is taken as the end of the opening click
    QAbstractItemView* list = picker->view();
    const QRect r = list->visualRect(list->model()->index(item, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    vs::test::settle(50ms);
    ASSERT_EQ(picker->currentIndex(), item);
}

void wheel(QWidget* widget, QPoint at, int steps) {
    for (int i = 0; i < steps; ++i) {
        QWheelEvent e(at, widget->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &e);
        vs::test::settle();
    }
}

std::int64_t pictureTime(vs::LibraryApi& libs, std::uint32_t player) {
    x_player_stats s{};
    s.structSize = sizeof s;
    return player != 0 && libs.playStats(player, s) == 0 ? s.pictureTimeMs : 0;
}

class QuorvelTimeline : public testing::TestWithParam<bool> {};

TEST_P(QuorvelTimeline, FourCamerasPlayInStepFollowTheCursorAndExportTogether) {
    const bool chinese = GetParam();
    auto options = vs::test::devsimOptionsWithOnvif(4);
    options.clipSeconds = 20;
    // Devices whose recordings were all made now (the shared data folder's were made whenever each
    // device first started), over the shared clips.
    vs::test::TempFolder data;
    std::filesystem::create_directory_symlink(vs::test::devsimDataFolder() + "/clips",
                                              data.path() + "/clips");
    options.dataFolder = data.path();
    devsim::Server server(options);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    vs::test::pointLibraryAt(server.options());
    const std::vector<vs::DeviceRecord> records = vs::test::loopbackDevices(server.options(), 2);
    vs::test::ProgramFolder folder;
    ASSERT_TRUE(vs::saveDeviceListFile(folder.file("list.dat"), records));
    if (chinese) {
        const platform::AppFolders f = folder.folders();
        std::filesystem::create_directories(std::filesystem::path(f.languageChoice).parent_path());
        std::ofstream(f.languageChoice) << "[Current]\nLangID=2\n[Language]\nCount=2\nFile1=en_US.lng\n"
                                           "File2=zh_CN.lng\n";
    }
    vs::SystemLibraries libs;
    {
        CQuorvelDlg d(libs, folder.folders());
        d.resize(960, 700);
        d.show();
        vs::test::click(d.findChild<QPushButton*>("1035"));
        CTimelineDlg* t = d.timeline();
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(t->isVisible());
        for (int lane = 0; lane < CTimelineDlg::kLanes; ++lane) {
            chooseInPicker(t->devicePicker(lane), lane + 1);
        }
        // Each lane gets today's recordings once its device answers.
        ASSERT_TRUE(pumpUntil(
            [&] {
                for (int lane = 0; lane < CTimelineDlg::kLanes; ++lane) {
                    if (t->searching(lane) || t->lane(lane).spans().empty()) {
                        return false;
                    }
                }
                return true;
            },
            40s));
        // The newest recording every device holds (made when devsim first started).
        std::int64_t start = 0, end = INT64_MAX;
        for (int lane = 0; lane < CTimelineDlg::kLanes; ++lane) {
            const LaneSpan& newest = t->lane(lane).spans().back();
            start = std::max(start, newest.startMs);
            end = std::min(end, newest.endMs);
            EXPECT_EQ(newest.byTime, lane >= 2) << "lanes 3 and 4 are the recorders' spans";
        }
        ASSERT_GT(end - start, 15000) << "the four recordings overlap";

        // Zoomed to five minutes around it by the wheel, then a click plays all four.
        TimelineView* view = t->view();
        const int laneY = TimelineView::kRulerHeight + TimelineView::kLaneHeight / 2;
        wheel(view, QPoint(view->xOf(start), laneY), 7);
        EXPECT_EQ(t->axis().length(), TimeAxis::kZooms.back());
        vs::test::click(view, QPoint(view->xOf(start + 2000), laneY));
        ASSERT_TRUE(pumpUntil(
            [&] {
                for (int lane = 0; lane < CTimelineDlg::kLanes; ++lane) {
                    if (t->picture(lane)->presentedPictures() == 0) {
                        return false;
                    }
                }
                return true;
            },
            15s))
            << "four pictures";
        // In step while they play: the pictures' recording times at most 200 ms apart.
        std::int64_t worst = 0;
        int samples = 0, whole = 0;
        while (t->clock().now() < end - 6000 && samples < 200) {
            pumpFor(100ms);
            const CTimelineDlg::Spread spread = t->pictureSpread();
            worst = std::max(worst, spread.ms);
            whole += spread.lanes == CTimelineDlg::kLanes ? 1 : 0;
            ++samples;
        }
        EXPECT_GT(samples, 20);
        EXPECT_EQ(whole, samples) << "every sample over all four lanes";
        EXPECT_LE(worst, 200) << "over " << samples << " samples";
        std::cout << "timeline: largest spread " << worst << " ms over " << samples << " samples\n";

        // Space pauses: the pictures stand; Space again plays on.
        vs::test::key(view, Qt::Key_Space);
        EXPECT_TRUE(t->clock().paused());
        pumpFor(300ms);
        const int shown = t->picture(0)->presentedPictures();
        pumpFor(600ms);
        EXPECT_LE(t->picture(0)->presentedPictures() - shown, 1);
        vs::test::key(view, Qt::Key_Space);
        EXPECT_FALSE(t->clock().paused());

        // A drag of the cursor back to the recordings' start: all four follow.
        const std::int64_t back = start + 1000;
        vs::test::press(view, QPoint(view->xOf(t->clock().now()), laneY));
        vs::test::settle(60ms);
        vs::test::move(view, QPoint(view->xOf(start + 6000), laneY));
        vs::test::move(view, QPoint(view->xOf(back), laneY));
        vs::test::release(view, QPoint(view->xOf(back), laneY));
        const std::int64_t landed = t->clock().now();
        EXPECT_LT(landed, start + 4000);
        EXPECT_TRUE(pumpUntil(
            [&] {
                for (int lane = 0; lane < CTimelineDlg::kLanes; ++lane) {
                    const std::int64_t p = pictureTime(libs, t->lane(lane).player());
                    if (p < landed - 2500 || p > landed + 3000) {
                        return false;
                    }
                }
                return true;
            },
            10s))
            << "every lane's picture near the new moment: " << [&] {
                   std::string lanes;
                   for (int lane = 0; lane < CTimelineDlg::kLanes; ++lane) {
                       lanes += std::to_string(pictureTime(libs, t->lane(lane).player()) - landed) + " ms (" +
                                (t->lane(lane).reading() ? "reading " : "idle ") +
                                std::to_string(t->lane(lane).pictureMs() - landed) + ", " +
                                std::to_string(t->lane(lane).readings()) + ") ";
                   }
                   return lanes + "(clock " + std::to_string(t->clock().now() - landed) + ")";
               }();

        // Shift+drag chooses four seconds; Export downloads every device's part.
        vs::test::press(view, QPoint(view->xOf(start + 4000), laneY), Qt::LeftButton, Qt::ShiftModifier);
        vs::test::move(view, QPoint(view->xOf(start + 8000), laneY));
        vs::test::release(view, QPoint(view->xOf(start + 8000), laneY), Qt::LeftButton, Qt::ShiftModifier);
        EXPECT_GT(view->chosenTo() - view->chosenFrom(), 3000);
        // (beside the other tests' pictures in the build; the ones in docs/ are copied from there)
        t->grab().save(QString::fromStdString(std::string(VS_BIN_DIR) + "/../tests/quorvel-timeline" +
                                              (chinese ? "-zh.png" : ".png")));
        vs::test::click(t->exportButton());
        const QString exported = chinese ? "已导出 4 个文件到各设备的下载文件夹"
                                         : "Exported 4 files into the devices' download folders";
        ASSERT_TRUE(pumpUntil([&] { return t->exportButton()->isEnabled(); }, 90s))
            << t->statusText().toStdString();
        EXPECT_EQ(t->statusText(), exported);
        EXPECT_EQ(t->exportBar()->value(), 1000);
        int files = 0;
        for (const DownloadJob& job : d.downloads().jobs()) {
            const auto info = vs::test::probeAvi(job.file);
            EXPECT_EQ(info.video, AV_CODEC_ID_H264) << job.file;
            const double expected =
                job.device >= 2 ? 4.0 : options.clipSeconds; // a recorder's part, or ours whole
            EXPECT_NEAR(info.indexSeconds, expected, 1.2) << job.file;
            ++files;
        }
        EXPECT_EQ(files, 4);
        d.close();
    }
    unsetenv("HALDENLINK_CONFIG");
}

INSTANTIATE_TEST_SUITE_P(Languages, QuorvelTimeline, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Chinese" : "English";
                         });

} // namespace
