// The playback program end to end against devsim on loopback: the search finds today's
// recordings, one plays with pictures presented, pause holds and Play goes on, a seek repositions
// the device, the slider reaches the end of the recording, and stop and close are clean.
#include "Quorvel/CQuorvelDlg.h"
#include "common/device_list_file.h"
#include "common/qt/PictureArea.h"
#include "platform/text_convert.h"
#include "server.h"
#include "tests/support/avi_probe.h"
#include "tests/support/devsim_device_list.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/known_devices_file.h"
#include "tests/support/library_double.h"
#include "tests/support/media_frames.h"
#include "tests/support/program_folder.h"
#include "tests/support/qt_wait.h"
#include "tests/support/window_input.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using quorvel::CQuorvelDlg;
namespace fs = std::filesystem;
using vs::test::pumpFor;
using vs::test::pumpUntil;

// devsim with one camera, a list.dat that holds it, and the playback window on it.
struct QuorvelWithDevsim {
    devsim::Server server{vs::test::devsimOptions(1)};
    vs::test::ProgramFolder folder;
    vs::SystemLibraries libs;
    std::unique_ptr<CQuorvelDlg> dialog;

    QuorvelWithDevsim() {
        std::string error;
        if (!server.start(error)) {
            ADD_FAILURE() << error;
            return;
        }
        const auto& options = server.options();
        vs::test::pointLibraryAt(options);
        const vs::DeviceRecord r =
            vs::test::loopbackDevice(1, options.devices[0].name, options.devices[0].port);
        EXPECT_TRUE(vs::saveDeviceListFile(folder.file("list.dat"), std::vector<vs::DeviceRecord>{r}));
        dialog = std::make_unique<CQuorvelDlg>(libs, folder.folders());
        dialog->resize(960, 700);
        dialog->show();
    }
    ~QuorvelWithDevsim() {
        dialog.reset();
        unsetenv("HALDENLINK_CONFIG");
    }
    bool started() const { return dialog != nullptr; }
    // The device connects in the background: search until it answers and its list is whole.
    bool searchUntilFound() {
        QTableWidget* rows = dialog->results();
        const bool found = pumpUntil(
            [&] {
                if (rows->rowCount() == 0) {
                    dialog->searchDevice();
                    pumpFor(300ms);
                }
                return rows->rowCount() > 0;
            },
            15s);
        pumpFor(300ms);
        return found;
    }
};

TEST(Quorvel, FindsTodaysRecordingsAndPlaysPausesSeeksStopsAndCloses) {
    QuorvelWithDevsim q;
    ASSERT_TRUE(q.started());
    const auto& options = q.server.options();
    auto& dialog = q.dialog;
    CQuorvelDlg& d = *dialog;
    EXPECT_EQ(d.titleLine(), "Quorvel playback");
    EXPECT_EQ(d.deviceName(), QString::fromStdString(options.devices[0].name));
    EXPECT_EQ(d.startTime()->time(), QTime(0, 0, 0)) << "today from 00:00:00";
    EXPECT_EQ(d.startDate()->date(), QDate::currentDate());

    // The device connects in the background: search until it answers.
    QTableWidget* rows = d.results();
    ASSERT_TRUE(q.searchUntilFound());
    const int last = rows->rowCount() - 1;
    EXPECT_EQ(rows->item(0, 0)->text(), "1");
    EXPECT_EQ(rows->item(last, 0)->text(), QString::number(last + 1));
    EXPECT_TRUE(rows->item(last, 1)->text().startsWith(QDate::currentDate().toString("yyyy-MM-dd")));
    EXPECT_EQ(rows->item(last, 2)->text(), rows->item(last, 1)->text().mid(11)) << "its start time";
    EXPECT_TRUE(d.statusText().contains(QString::number(rows->rowCount()) + " recordings"))
        << d.statusText().toStdString();
    const int length = rows->item(last, 4)->text().toInt();
    ASSERT_GT(length, 0);

    d.playRow(last);
    EXPECT_TRUE(d.titleLine().endsWith("[" + rows->item(last, 3)->text() + "]"));
    QSlider* slider = d.slider();
    EXPECT_EQ(slider->maximum(), length);
    EXPECT_EQ(slider->pageStep(), length / 100);
    ASSERT_TRUE(
        pumpUntil([&] { return d.videoArea()->presentedPictures() > 5 && slider->value() > 0; }, 10s));
    d.grab().save(QString(VS_BIN_DIR) + "/../tests/quorvel-playing.png");

    // Paused, the slider holds; Play goes on from there.
    d.pause();
    pumpFor(300ms);
    const int held = slider->value();
    pumpFor(500ms);
    EXPECT_EQ(slider->value(), held);
    EXPECT_FALSE(slider->isEnabled());
    d.play();
    ASSERT_TRUE(pumpUntil([&] { return slider->value() > held; }, 5s));

    // Back to the start: the device reads from there, and the slider runs to the end.
    slider->setValue(0);
    d.sliderReleased();
    EXPECT_LT(slider->value(), held);
    const int pictures = d.videoArea()->presentedPictures();
    EXPECT_TRUE(pumpUntil([&] { return slider->value() == length; }, 15s))
        << slider->value() << " of " << length;
    EXPECT_GT(d.videoArea()->presentedPictures(), pictures + 20) << "the whole recording shown again";

    d.stop();
    EXPECT_EQ(slider->value(), 0);
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_EQ(d.playback().player(), 0u);

    // Closing while a recording plays ends cleanly and at once.
    d.playRow(last);
    ASSERT_TRUE(pumpUntil([&] { return slider->value() > 0; }, 10s));
    const auto began = std::chrono::steady_clock::now();
    d.close();
    dialog.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
}

// A recording downloads while the title counts it to 100.0 %, the downloads listing finds it and
// it plays with its time text running, Pause holds it, Stop and Play start it again, and at its
// end the title says the program's name again; then a recording that the live client's player
// wrote is found by the local search and plays too.
TEST(Quorvel, DownloadsARecordingPlaysItAndPlaysARecordingOfTheLiveClient) {
    QuorvelWithDevsim q;
    ASSERT_TRUE(q.started());
    CQuorvelDlg& d = *q.dialog;
    const std::string device = q.server.options().devices[0].name;
    QTableWidget* rows = d.results();
    ASSERT_TRUE(q.searchUntilFound());
    const int last = rows->rowCount() - 1;
    const QString name = rows->item(last, 3)->text();
    rows->selectRow(last);
    d.playRow(last); // a playback runs beside the download
    vs::test::click(d.downloadButtonWidget());
    EXPECT_TRUE(d.downloads().anyRunning());
    EXPECT_TRUE(d.downloadButtonWidget()->text().endsWith("..."));
    ASSERT_TRUE(pumpUntil([&] { return !d.downloads().anyRunning(); }, 20s)) << d.titleLine().toStdString();
    const std::string file =
        q.folder.file("Downloads/" + device + "/" + name.left(name.indexOf('.')).toStdString() + ".avi");
    EXPECT_EQ(d.downloads().jobs().back().state, quorvel::DownloadJob::State::Finished);
    EXPECT_TRUE(d.titleLine().endsWith(name + " Finished: " + QString::fromStdString(file) + "]"))
        << d.titleLine().toStdString();
    EXPECT_FALSE(d.downloadButtonWidget()->text().endsWith("..."));
    d.grab().save(QString(VS_BIN_DIR) + "/../tests/quorvel-downloaded.png");
    EXPECT_EQ(d.downloads().jobs().back().file, file);
    const auto info = vs::test::probeAvi(file);
    EXPECT_EQ(info.video, AV_CODEC_ID_H264);
    EXPECT_NEAR(info.indexSeconds, vs::test::devsimOptions(1).clipSeconds, 1.0);
    // The same again is refused, and the title says where the file is.
    vs::test::click(d.downloadButtonWidget());
    EXPECT_FALSE(d.downloads().anyRunning());
    EXPECT_TRUE(d.titleLine().contains("already been downloaded")) << d.titleLine().toStdString();

    d.listDownloads();
    EXPECT_TRUE(d.localMode());
    ASSERT_EQ(rows->rowCount(), 1);
    EXPECT_EQ(rows->item(0, 3)->text().toStdString(), fs::path(file).filename().string());
    d.playRow(0);
    EXPECT_EQ(d.playback().player(), 0u) << "the remote playback gave way";
    ASSERT_TRUE(pumpUntil(
        [&] { return d.videoArea()->presentedPictures() > 5 && d.timeText() != "00:00:00/00:00:00"; }, 10s))
        << d.timeText().toStdString();
    EXPECT_TRUE(d.timeText().endsWith("/00:00:04")) << d.timeText().toStdString();
    d.grab().save(QString(VS_BIN_DIR) + "/../tests/quorvel-local.png");
    d.pause();
    pumpFor(300ms);
    const int held = d.slider()->value();
    pumpFor(600ms);
    EXPECT_EQ(d.slider()->value(), held) << "paused";
    d.stop();
    EXPECT_EQ(d.slider()->value(), 0);
    d.play();
    ASSERT_TRUE(pumpUntil([&] { return d.slider()->value() > 0; }, 5s));
    EXPECT_TRUE(pumpUntil([&] { return d.titleLine() == "Quorvel playback"; }, 10s))
        << "the last file ended: " << d.titleLine().toStdString();

    // A recording of the live client, written by its player into the record folder of sys.ini.
    const std::string recordFolder = q.folder.file("Rec");
    std::ofstream(q.folder.file("sys.ini")) << "[PATH]\nRecord=" << recordFolder << "\n";
    const std::uint32_t player = q.libs.playCreate(0);
    RecordParams params{};
    std::snprintf(params.folder, sizeof params.folder, "%s", recordFolder.c_str());
    std::snprintf(params.deviceName, sizeof params.deviceName, "%s", device.c_str());
    ASSERT_EQ(q.libs.playStartRecord(player, params), 0);
    const vs::test::MediaClip clip =
        vs::test::makeClip(2, 75, static_cast<std::uint32_t>(std::time(nullptr)), true);
    for (std::size_t i = 0; i < clip.video.size(); ++i) {
        q.libs.playInputFrame(player, clip.video[i].data(), static_cast<int>(clip.video[i].size()));
        q.libs.playInputFrame(player, clip.audio[i].data(), static_cast<int>(clip.audio[i].size()));
    }
    q.libs.playStopRecord(player);
    q.libs.playDestroy(player);
    d.endDate()->setDate(QDate::currentDate().addDays(1)); // (a test that runs across midnight)
    d.endTime()->setTime(QTime(23, 59, 59));
    d.searchLocal();
    ASSERT_EQ(rows->rowCount(), 1);
    EXPECT_TRUE(rows->item(0, 2)->text().contains('-'));
    d.playRow(0);
    ASSERT_TRUE(pumpUntil([&] { return d.timeText().endsWith("/00:00:03") && d.slider()->value() > 0; }, 10s))
        << d.timeText().toStdString();

    // A file that does not play says so in the video area.
    std::ofstream(fs::path(q.folder.file("Downloads/" + device)) / "20261212_000000.avi")
        << "not a recording";
    d.listDownloads();
    ASSERT_EQ(rows->rowCount(), 2);
    d.playRow(rows->findItems("20261212_000000.avi", Qt::MatchExactly).front()->row());
    EXPECT_TRUE(pumpUntil([&] { return d.videoArea()->showsStatusText(); }, 10s));
}

// The window against the recording double: Enter and Escape never close it or press a button, a
// device's file name shows as it is, and closing stops the playback, destroys every instance and
// ends the libraries in that order, once.
TEST(QuorvelWindow, IgnoresEnterAndEscapeShowsNamesAsTheyAreAndClosesInOrder) {
    vs::test::ProgramFolder folder;
    std::vector<vs::DeviceRecord> records(2, vs::zeroRecord());
    for (auto& r : records) {
        platform::copyUtf8ToField(r.host, "127.0.0.1");
        r.port = 9000;
    }
    platform::copyUtf8ToField(records[0].name, "Gate");
    platform::copyUtf8ToField(records[1].name, "Yard");
    ASSERT_TRUE(vs::saveDeviceListFile(folder.file("list.dat"), records));
    vs::test::LibraryDouble libs;
    {
        CQuorvelDlg d(libs, folder.folders());
        d.show();
        auto* search = d.findChild<QPushButton*>("1004");
        for (QWidget* focused : {static_cast<QWidget*>(search), static_cast<QWidget*>(d.startDate())}) {
            focused->setFocus();
            QTest::keyClick(focused, Qt::Key_Return);
            QTest::keyClick(focused, Qt::Key_Escape);
        }
        EXPECT_TRUE(d.isVisible());
        const auto names = libs.names();
        EXPECT_EQ(std::count(names.begin(), names.end(), "recordSearch"), 0) << "Enter pressed nothing";

        libs.sendEventToAll(100); // the instances are connected
        pumpFor(50ms);
        d.searchDevice();
        libs.recordCb("<img src=/dev/zero>.h264", "2026-12-12 10:00:00", 1000, libs.recordUser);
        pumpFor(50ms);
        ASSERT_EQ(d.results()->rowCount(), 1);
        d.playRow(0);
        EXPECT_EQ(d.findChild<QLabel*>("1029")->textFormat(), Qt::PlainText);
        EXPECT_TRUE(d.titleLine().endsWith("[<img src=/dev/zero>.h264]"));

        libs.clear();
        d.close();
        std::vector<std::string> expected{"recordStop", "playCloseSound", "playStop", "playDestroy"};
        expected.insert(expected.end(), 4, "netDestroy");
        expected.insert(expected.end(), {"netDeInit", "playUninit"});
        EXPECT_EQ(libs.names(), expected);
        libs.clear();
    }
    EXPECT_TRUE(libs.names().empty()) << "nothing more when the window goes";
}

// A camera of the standard transport is listed, says in the title line that its recordings cannot
// be searched, and gets no instance; the device after it is searched as before.
TEST(QuorvelWindow, ACameraWhoseRecordingsCannotBeSearchedSaysSo) {
    vs::test::ProgramFolder folder;
    std::vector<vs::DeviceRecord> records(3, vs::zeroRecord());
    platform::copyUtf8ToField(records[0].host, "rtsp://10.0.0.5:554/stream1");
    platform::copyUtf8ToField(records[0].name, "Yard stream");
    platform::copyUtf8ToField(records[1].host, "127.0.0.1");
    platform::copyUtf8ToField(records[1].name, "Gate");
    records[1].port = 9000;
    platform::copyUtf8ToField(records[2].host, "onvif://10.0.0.6:8080");
    platform::copyUtf8ToField(records[2].name, "Dock camera");
    ASSERT_TRUE(vs::saveDeviceListFile(folder.file("list.dat"), records));
    vs::test::LibraryDouble libs;
    CQuorvelDlg d(libs, folder.folders());
    d.show();
    const auto count = [&](const char* name) {
        const auto names = libs.names();
        return std::count(names.begin(), names.end(), name);
    };
    EXPECT_EQ(count("netCreate"), 4) << "two instances each for our device and the ONVIF one";
    EXPECT_EQ(d.deviceName(), "Yard stream");
    EXPECT_EQ(d.titleLine(), "Quorvel playback - this device keeps no recordings that can be searched");
    d.searchDevice();
    EXPECT_EQ(count("recordSearch"), 0);
    EXPECT_EQ(d.results()->rowCount(), 0);
    d.findChild<QComboBox*>("1015")->setCurrentIndex(1);
    EXPECT_EQ(d.titleLine(), "Quorvel playback");
    d.searchDevice();
    EXPECT_EQ(count("recordSearch"), 1);

    // An ONVIF camera that is connected but refuses the search has no recorder: said in words.
    d.findChild<QComboBox*>("1015")->setCurrentIndex(2);
    EXPECT_EQ(d.titleLine(), "Quorvel playback");
    libs.sendEventToAll(100);
    vs::test::settle();
    libs.offline = true;
    vs::test::click(d.findChild<QPushButton*>("1004"));
    EXPECT_EQ(count("recordSearch"), 2);
    EXPECT_EQ(d.statusText(), "this device keeps no recordings that can be searched");
}

} // namespace
