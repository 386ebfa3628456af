// The playback program end to end against devsim on loopback: the search finds today's
// recordings, one plays with pictures presented, pause holds and Play goes on, a seek repositions
// the device, the slider reaches the end of the recording, and stop and close are clean.
#include "Quorvel/CQuorvelDlg.h"
#include "common/device_list_file.h"
#include "common/qt/PictureArea.h"
#include "platform/text_convert.h"
#include "server.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/library_double.h"
#include "tests/support/program_folder.h"
#include "tests/support/qt_wait.h"

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>
#include <chrono>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using quorvel::CQuorvelDlg;
using vs::test::pumpFor;
using vs::test::pumpUntil;

TEST(Quorvel, FindsTodaysRecordingsAndPlaysPausesSeeksStopsAndCloses) {
    devsim::Server server{vs::test::devsimOptions(1)};
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    const auto& options = server.options();
    const std::string config = "discovery=127.0.0.1:" + std::to_string(options.discoveryPort) +
                               ";relay=127.0.0.1:" + std::to_string(options.relayPort);
    setenv("HALDENLINK_CONFIG", config.c_str(), 1);
    vs::test::ProgramFolder folder;
    vs::DeviceRecord r = vs::zeroRecord();
    r.id = 1;
    platform::copyUtf8ToField(r.name, options.devices[0].name);
    platform::copyUtf8ToField(r.host, "127.0.0.1");
    r.port = options.devices[0].port;
    platform::copyUtf8ToField(r.user, "admin");
    platform::copyUtf8ToField(r.password, "admin");
    r.videoType = 2;
    ASSERT_TRUE(vs::saveDeviceListFile(folder.file("list.dat"), std::vector<vs::DeviceRecord>{r}));

    vs::SystemLibraries libs;
    auto dialog = std::make_unique<CQuorvelDlg>(libs, folder.path());
    CQuorvelDlg& d = *dialog;
    d.resize(960, 700);
    d.show();
    EXPECT_EQ(d.titleLine(), "Quorvel playback");
    EXPECT_EQ(d.deviceName(), QString::fromStdString(options.devices[0].name));
    EXPECT_EQ(d.startTime()->time(), QTime(0, 0, 0)) << "today from 00:00:00";
    EXPECT_EQ(d.startDate()->date(), QDate::currentDate());

    // The device connects in the background: search until it answers.
    QTableWidget* rows = d.results();
    ASSERT_TRUE(pumpUntil(
        [&] {
            if (rows->rowCount() == 0) {
                d.searchDevice();
                pumpFor(300ms);
            }
            return rows->rowCount() > 0;
        },
        15s));
    pumpFor(300ms);
    const int last = rows->rowCount() - 1;
    EXPECT_EQ(rows->item(0, 0)->text(), "1");
    EXPECT_EQ(rows->item(last, 0)->text(), QString::number(last + 1));
    EXPECT_TRUE(rows->item(last, 1)->text().startsWith(QDate::currentDate().toString("yyyy-MM-dd")));
    EXPECT_TRUE(rows->item(last, 2)->text().isEmpty());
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
    unsetenv("HALDENLINK_CONFIG");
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
        CQuorvelDlg d(libs, folder.path());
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

} // namespace
