// The playback program as an operator meets it, driven by clicks on its widgets against devsim on
// loopback: a device that cannot be reached or refuses the password is said in words, a playback
// whose connection drops says so and goes on from where it was, downloads wait their turn, and a
// cancelled one is listed as unfinished. The screenshots of these moments go to docs/, in English
// and in Chinese (build/tests/quorvel-*.png).
#include "Quorvel/CDownloadListDlg.h"
#include "Quorvel/CQuorvelDlg.h"
#include "Quorvel/download/download_target.h"
#include "Quorvel/running_instance.h"
#include "common/device_list_file.h"
#include "common/qt/PictureArea.h"
#include "platform/text_convert.h"
#include "server.h"
#include "tests/support/devsim_device_list.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/known_devices_file.h"
#include "tests/support/library_double.h"
#include "tests/support/media_frames.h"
#include "tests/support/program_folder.h"
#include "tests/support/qt_wait.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_input.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDateEdit>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using quorvel::CQuorvelDlg;
using quorvel::DownloadJob;
using vs::test::pumpFor;
using vs::test::pumpUntil;
namespace fs = std::filesystem;

// A loopback port that nothing listens on.
std::uint16_t closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}

// devsim's camera three times in list.dat: as it is, with a wrong password, and at a port where
// nothing answers; the window in the language asked for.
struct Operator {
    devsim::Server server{vs::test::devsimOptions(1)};
    vs::test::ProgramFolder folder;
    vs::SystemLibraries libs;
    std::unique_ptr<CQuorvelDlg> dialog;

    explicit Operator(bool chinese) {
        std::string error;
        if (!server.start(error)) {
            ADD_FAILURE() << error;
            return;
        }
        const auto& options = server.options();
        vs::test::pointLibraryAt(options);
        std::vector<vs::DeviceRecord> records;
        const struct {
            const char* name;
            const char* password;
            std::uint16_t port;
        } devices[] = {{"Gate", "admin", options.devices[0].port},
                       {"Wrong password", "nope", options.devices[0].port},
                       {"Switched off", "admin", closedPort()}};
        for (const auto& d : devices) {
            records.push_back(vs::test::loopbackDevice(static_cast<std::uint32_t>(records.size() + 1), d.name,
                                                       d.port, d.password));
        }
        EXPECT_TRUE(vs::saveDeviceListFile(folder.file("list.dat"), records));
        if (chinese) {
            const platform::AppFolders f = folder.folders();
            fs::create_directories(fs::path(f.languageChoice).parent_path());
            std::ofstream(f.languageChoice) << "[Current]\nLangID=2\n[Language]\nCount=2\nFile1=en_US.lng\n"
                                               "File2=zh_CN.lng\n";
        }
        dialog = std::make_unique<CQuorvelDlg>(libs, folder.folders());
        dialog->show();
    }
    ~Operator() {
        dialog.reset();
        unsetenv("HALDENLINK_CONFIG");
    }
    QPushButton* button(const char* id) { return dialog->findChild<QPushButton*>(id); }
    // Chooses a device as the operator does: the selector's list opened by a click, the arrow
    // keys to the device, Enter.
    void choose(int device) {
        auto* selector = dialog->findChild<QComboBox*>("1015");
        const int from = selector->currentIndex();
        vs::test::click(selector);
        ASSERT_TRUE(pumpUntil([&] { return selector->view()->isVisible(); }, 2s));
        for (int i = from; i != device; i += device > from ? 1 : -1) {
            vs::test::key(selector->view(), device > from ? Qt::Key_Down : Qt::Key_Up);
        }
        vs::test::key(selector->view(), Qt::Key_Return);
        ASSERT_EQ(selector->currentIndex(), device);
    }
    // Sets a date picker as the operator does with the keyboard: a click on its year, then the
    // arrow keys on each section, Tab to the next.
    static void typeDate(QDateEdit* edit, QDate target) {
        vs::test::click(edit, QPoint(8, edit->height() / 2));
        const QDate now = edit->date();
        const int steps[] = {target.year() - now.year(), target.month() - now.month(),
                             target.day() - now.day()};
        for (int section = 0; section < 3; ++section) {
            for (int i = 0; i < std::abs(steps[section]); ++i) {
                vs::test::key(edit, steps[section] > 0 ? Qt::Key_Up : Qt::Key_Down);
            }
            if (section < 2) {
                vs::test::key(edit, Qt::Key_Tab);
            }
        }
        ASSERT_EQ(edit->date(), target);
    }
    // Clicks Search until the device answers with rows (it connects in the background).
    bool searchUntilFound() {
        return pumpUntil(
            [&] {
                if (dialog->results()->rowCount() == 0) {
                    vs::test::click(button("1004"));
                    pumpFor(300ms);
                }
                return dialog->results()->rowCount() > 0 && !dialog->statusText().startsWith("Search") &&
                       !dialog->statusText().startsWith("正在搜索");
            },
            15s);
    }
    QPoint rowPoint(int row) {
        QTableWidget* rows = dialog->results();
        return rows->visualItemRect(rows->item(row, 3)).center();
    }
    void save(const std::string& name) { dialog->grab().save(QString::fromStdString(docs(name))); }
    // (beside the other tests' pictures in the build; the ones in docs/ are copied from there)
    static std::string docs(const std::string& name) { return std::string(VS_BIN_DIR) + "/../tests/" + name; }
};

class QuorvelOperator : public testing::TestWithParam<bool> {};

TEST_P(QuorvelOperator, SaysWhyADeviceGivesNothingAndAPlaybackGoesOnAfterADrop) {
    const bool chinese = GetParam();
    Operator o(chinese);
    ASSERT_NE(o.dialog, nullptr);
    CQuorvelDlg& d = *o.dialog;
    const std::string suffix = chinese ? "-zh.png" : ".png";

    // Switched off: the search says the device cannot be reached, not that it has no recordings.
    o.choose(2);
    vs::test::click(o.button("1004"));
    ASSERT_TRUE(pumpUntil(
        [&] { return d.statusText().contains(chinese ? "无法连接设备" : "cannot be reached"); }, 10s))
        << d.statusText().toStdString();
    EXPECT_EQ(d.results()->rowCount(), 0);
    o.save("quorvel-offline" + suffix);

    // A wrong password: said as such.
    o.choose(1);
    vs::test::click(o.button("1004"));
    ASSERT_TRUE(pumpUntil([&] { return d.statusText().contains(chinese ? "拒绝" : "refused"); }, 10s))
        << d.statusText().toStdString();
    if (chinese) {
        return; // (the rest says no more words of its own)
    }

    // A span without recordings: "no recordings", apart from "offline".
    o.choose(0);
    ASSERT_TRUE(o.searchUntilFound()) << d.statusText().toStdString();
    EXPECT_TRUE(d.statusText().contains(" recordings on the device")) << d.statusText().toStdString();
    EXPECT_TRUE(d.endFollowsNow());
    Operator::typeDate(d.startDate(), QDate(2001, 1, 1));
    Operator::typeDate(d.endDate(), QDate(2001, 1, 2));
    EXPECT_FALSE(d.endFollowsNow()) << "set by the operator";
    vs::test::click(o.button("1004"));
    ASSERT_TRUE(pumpUntil(
        [&] { return d.statusText().startsWith("The device has no recordings in 2001-01-01"); }, 10s))
        << d.statusText().toStdString();
    vs::test::click(o.button("1034")); // now
    EXPECT_TRUE(d.endFollowsNow());
    EXPECT_EQ(d.endDate()->date(), QDate::currentDate());
    Operator::typeDate(d.startDate(), QDate::currentDate());
    vs::test::click(o.button("1004"));
    ASSERT_TRUE(o.searchUntilFound());

    // A playback started by a double click; the connection drops: the area says so, and the
    // pictures come again from where they were once the device is back.
    QTableWidget* rows = d.results();
    const int last = rows->rowCount() - 1;
    vs::test::doubleClick(rows->viewport(), o.rowPoint(last));
    ASSERT_TRUE(pumpUntil([&] { return d.videoArea()->presentedPictures() > 5; }, 10s))
        << d.titleLine().toStdString() << " / " << d.statusText().toStdString();
    EXPECT_TRUE(d.timeText().endsWith("%")) << d.timeText().toStdString();
    EXPECT_NE(d.timeText().left(8), "--:--:--") << "the recording's own time of the picture";
    vs::test::click(d.findChild<QAbstractButton*>("1019")); // pause
    pumpFor(300ms);
    const int held = d.slider()->value();
    pumpFor(500ms);
    EXPECT_EQ(d.slider()->value(), held);
    vs::test::click(d.findChild<QAbstractButton*>("1017")); // play
    const int position = d.slider()->value();
    o.server.device(0).control("fault drop");
    ASSERT_TRUE(pumpUntil([&] { return d.videoArea()->showsStatusText(); }, 10s)) << "the drop is shown";
    const auto pictures = d.videoArea()->presentedPictures();
    ASSERT_TRUE(pumpUntil(
        [&] {
            return !d.videoArea()->showsStatusText() && d.videoArea()->presentedPictures() > pictures + 5;
        },
        20s))
        << "the playback went on once the device was back";
    EXPECT_GE(d.slider()->value(), position / 2) << "from where it was, not from the start";
}

// Downloads against the recording double, so that a download is cut exactly where the test says:
// the second waits its turn, the running one is cancelled from the list after the question, and
// "Downloaded files" lists its file as unfinished; downloaded again, it takes the final name.
TEST_P(QuorvelOperator, DownloadsWaitTheirTurnAndACancelledOneIsListedUnfinished) {
    const bool chinese = GetParam();
    const std::string suffix = chinese ? "-zh.png" : ".png";
    vs::test::ProgramFolder folder;
    vs::DeviceRecord r = vs::zeroRecord();
    platform::copyUtf8ToField(r.name, "Gate");
    platform::copyUtf8ToField(r.host, "127.0.0.1");
    r.port = 9000;
    r.videoType = 2;
    ASSERT_TRUE(vs::saveDeviceListFile(folder.file("list.dat"), std::vector<vs::DeviceRecord>{r}));
    if (chinese) {
        const platform::AppFolders f = folder.folders();
        fs::create_directories(fs::path(f.languageChoice).parent_path());
        std::ofstream(f.languageChoice) << "[Current]\nLangID=2\n[Language]\nCount=2\nFile1=en_US.lng\n"
                                           "File2=zh_CN.lng\n";
    }
    vs::test::LibraryDouble libs;
    CQuorvelDlg d(libs, folder.folders());
    d.resize(1240, 740);
    d.show();
    libs.sendEventToAll(100); // both instances connected
    pumpFor(50ms);
    const vs::test::MediaClip clip =
        vs::test::makeClip(2, 50, static_cast<std::uint32_t>(std::time(nullptr)), true);
    long long total = 0;
    for (std::size_t i = 0; i < clip.video.size(); ++i) {
        total += static_cast<long long>(clip.video[i].size() + clip.audio[i].size());
    }
    vs::test::click(d.findChild<QPushButton*>("1004"));
    for (const char* name : {"20261214100000.h264", "20261214110000.h264"}) {
        libs.recordCb(name, "2026-12-14 10:00:00", static_cast<int>(total), libs.recordUser);
    }
    libs.recordEnd(0, libs.recordUser);
    QTableWidget* rows = d.results();
    ASSERT_TRUE(pumpUntil([&] { return rows->rowCount() == 2; }, 2s));
    const auto rowPoint = [&](int row) { return rows->visualItemRect(rows->item(row, 3)).center(); };

    // Two downloads of one device: the second waits.
    for (int row : {0, 1}) {
        vs::test::click(rows->viewport(), rowPoint(row));
        vs::test::click(d.findChild<QPushButton*>("1027"));
    }
    ASSERT_EQ(d.downloads().jobs().size(), 2u);
    EXPECT_EQ(d.downloads().jobs()[0].state, DownloadJob::State::Running);
    EXPECT_EQ(d.downloads().jobs()[1].state, DownloadJob::State::Queued);
    // Half of the first comes.
    for (std::size_t i = 0; i < clip.video.size() / 2; ++i) {
        for (const auto* f : {&clip.video[i], &clip.audio[i]}) {
            libs.frameCb(f->data(), static_cast<int>(f->size()), libs.frameUser);
        }
    }
    pumpFor(100ms);
    vs::test::click(d.findChild<QPushButton*>("1032"));
    quorvel::CDownloadListDlg* list = d.downloadList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->table()->rowCount(), 2);
    EXPECT_EQ(list->table()->item(1, 2)->text(), chinese ? "排队中" : "Queued");
    EXPECT_TRUE(list->table()->item(0, 2)->text().endsWith("%"));
    list->grab().save(QString::fromStdString(Operator::docs("quorvel-download-queue" + suffix)));

    // The running one cancelled from the list, after the question: the next one starts, and the
    // cut file keeps its unfinished name.
    vs::test::click(list->table()->viewport(),
                    list->table()->visualItemRect(list->table()->item(0, 0)).center());
    const auto pressOk = [](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            box->button(QMessageBox::Ok)->click();
        }
    };
    vs::test::ModalAnswer yes(pressOk);
    vs::test::click(list->cancelButton());
    ASSERT_TRUE(
        pumpUntil([&] { return d.downloads().jobs()[0].state == DownloadJob::State::Cancelled; }, 5s));
    EXPECT_EQ(d.downloads().jobs()[1].state, DownloadJob::State::Running);
    const std::string cut = d.downloads().jobs()[0].file;
    EXPECT_TRUE(quorvel::isUnfinishedName(cut)) << cut;
    EXPECT_TRUE(list->table()->item(0, 2)->text().contains(QString::fromStdString(cut)))
        << list->table()->item(0, 2)->text().toStdString();
    vs::test::click(list->table()->viewport(),
                    list->table()->visualItemRect(list->table()->item(1, 0)).center());
    vs::test::ModalAnswer again(pressOk);
    vs::test::click(list->cancelButton());
    ASSERT_TRUE(pumpUntil([&] { return !d.downloads().anyRunning(); }, 5s));

    // "Downloaded files": the cut one says it is unfinished.
    list->hide();
    vs::test::click(d.findChild<QPushButton*>("1030"));
    const auto found =
        rows->findItems(QString::fromStdString(fs::path(cut).filename().string()), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(rows->item(found.front()->row(), 2)->text().contains(chinese ? "未完成" : "unfinished"));
    rows->selectRow(found.front()->row());
    d.grab().save(QString::fromStdString(Operator::docs("quorvel-unfinished" + suffix)));

    // Downloaded again over the unfinished file: whole, it takes the final name.
    vs::test::click(d.findChild<QPushButton*>("1004"));
    libs.recordCb("20261214100000.h264", "2026-12-14 10:00:00", static_cast<int>(total), libs.recordUser);
    ASSERT_TRUE(pumpUntil([&] { return rows->rowCount() == 1; }, 2s));
    vs::test::click(rows->viewport(), rowPoint(0));
    vs::test::click(d.findChild<QPushButton*>("1027"));
    for (std::size_t i = 0; i < clip.video.size(); ++i) {
        for (const auto* f : {&clip.video[i], &clip.audio[i]}) {
            libs.frameCb(f->data(), static_cast<int>(f->size()), libs.frameUser);
        }
    }
    ASSERT_TRUE(pumpUntil([&] { return !d.downloads().anyRunning(); }, 5s));
    EXPECT_EQ(d.downloads().jobs().back().state, DownloadJob::State::Finished);
    EXPECT_FALSE(fs::exists(cut));
    EXPECT_TRUE(fs::exists(quorvel::finishedName(cut)));
}

// One program per data folder: a second start hands its request to the first and the first
// takes it; a second one cannot become first; a peer that sends too much or nothing whole is
// refused without reaching the window.
TEST(RunningInstance, ASecondStartHandsItsRequestToTheFirst) {
    vs::test::TempFolder folder;
    quorvel::RunningInstance first(folder.file("state"));
    ASSERT_TRUE(first.becomeFirst());
    std::vector<quorvel::StartRequest> taken;
    ASSERT_TRUE(first.listen([&](const quorvel::StartRequest& r) { taken.push_back(r); }));
    quorvel::RunningInstance second(folder.file("state"));
    EXPECT_FALSE(second.becomeFirst());
    quorvel::StartRequest request;
    request.device = "Gate — 大门";
    request.from = QDateTime(QDate(2026, 12, 14), QTime(8, 30));
    std::atomic<bool> handed{false};
    std::thread start([&] { handed = second.handOver(request); });
    ASSERT_TRUE(pumpUntil([&] { return !taken.empty(); }, 5s));
    start.join();
    EXPECT_TRUE(handed);
    EXPECT_EQ(taken[0].device, request.device);
    EXPECT_EQ(taken[0].from, request.from);

    for (const QByteArray& bad :
         {QByteArray(8000, 'x'), QByteArray("!!notbase64 2026\n"), QByteArray("half")}) {
        QLocalSocket peer;
        peer.connectToServer(first.socketPath());
        ASSERT_TRUE(peer.waitForConnected(1000));
        peer.write(bad);
        peer.flush();
        pumpFor(300ms);
    }
    pumpFor(2500ms); // (the one that never ends its line is dropped after 2 s)
    EXPECT_EQ(taken.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Languages, QuorvelOperator, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Chinese" : "English";
                         });

} // namespace
