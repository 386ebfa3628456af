// The live client for a long while against 64 cameras of which a few misbehave (dropping,
// stalling, sending junk, flooding events and replies, trickling a message that never ends,
// raising alarms without end, stamping frames with a clock that jumps while being recorded, and a
// standard camera that redirects its stream elsewhere, asks for the password in the clear or
// describes a thousand tracks, in turn):
// resident memory after the warm-up, the healthy cameras still presenting, the recordings' size,
// and the time the client takes to close. Run by './dev soak' (SOAK_SECONDS, 600 by default); it
// fails (exit status 1) when memory grows, a healthy camera stops, or the close is slow.
#include "Vistrel/engine/grid_layout.h"
#include "Vistrel/shell/CMainFrame.h"
#include "Vistrel/shell/COutputDialog.h"
#include "Vistrel/video/CVideoManageDlg.h"
#include "Vistrel/video/CVideoViewDlg.h"
#include "common/device_list_file.h"
#include "common/qt/art.h"
#include "control_client.h"
#include "platform/text_convert.h"
#include "tests/bench/process_cpu.h"
#include "tests/support/avi_probe.h"
#include "tests/support/devsim_process.h"
#include "tests/support/devsim_records.h"
#include "tests/support/scripted_rtsp.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;
constexpr int kCameras = 64;

void pumpFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// The misbehaving cameras: what each does, and how often (0: once, at the start).
struct Fault {
    int camera;
    const char* command;
    int everySeconds;
};
constexpr Fault kFaults[] = {
    {0, "fault drop", 30},  {1, "fault stall", 0},   {2, "fault garbage", 20},
    {3, "fault flood", 10}, {4, "fault trickle", 0}, {5, "fault replies", 15},
    {6, "event 32", 1},     {6, "event 34", 2},      {7, "fault timejump", 0},
};
constexpr int kHostileRtsp = 8; // a standard camera of the soak's own
constexpr int kFirstHealthy = 9;
constexpr int kRecordedHealthy = 9; // recorded beside the camera whose clock jumps

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    const char* secondsText = std::getenv("SOAK_SECONDS");
    const int seconds = secondsText != nullptr ? std::max(60, std::atoi(secondsText)) : 600;
    QApplication app(argc, argv);

    vs::test::DevsimProcess devsim(VS_BIN_DIR, std::string(VS_BIN_DIR) + "/../tests/devsim-data", kCameras,
                                   true);
    if (!devsim.running()) {
        std::fprintf(stderr, "soak: cannot start devsim\n");
        return 1;
    }
    setenv("HALDENLINK_CONFIG", devsim.config().c_str(), 1);
    vs::test::TempFolder folder;
    for (const char* sub : {"i18n", "art", "resource"}) {
        fs::copy(std::string(VS_BIN_DIR) + "/" + sub, folder.file(sub), fs::copy_options::recursive);
    }
    vs::setArtFolder(QString::fromStdString(folder.path()));
    // The hostile standard camera: each connection in turn is redirected to a server that must
    // hear nothing, asked for basic authentication, or given a thousand tracks and no picture.
    vs::test::ScriptedRtsp elsewhere(
        [](const std::string&, const std::string&) { return vs::test::ScriptedRtsp::reply("{cseq}", ""); });
    std::string thousand;
    for (int i = 0; i < 1000; ++i) {
        thousand +=
            "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:t" + std::to_string(i) + "\r\n";
    }
    std::atomic<int> connections{0};
    vs::test::ScriptedRtsp hostile([&](const std::string& method,
                                       const std::string&) -> std::optional<std::string> {
        using R = vs::test::ScriptedRtsp;
        const int turn = (method == "OPTIONS" ? connections++ : connections.load() - 1) % 3;
        if (turn == 1) {
            return R::reply("{cseq}", "WWW-Authenticate: Basic realm=\"cam\"\r\n", "", "401 Unauthorized");
        }
        if (method == "DESCRIBE" && turn == 0) {
            return R::reply("{cseq}", "Location: " + elsewhere.url() + "\r\n", "", "302 Moved");
        }
        return R::cameraAnswer(method, vs::test::sdpWith(thousand));
    });
    auto records = vs::test::devsimRecords(devsim, kCameras, 2); // CIF
    std::snprintf(records[kHostileRtsp].host, sizeof records[kHostileRtsp].host, "%s", hostile.url().c_str());
    records[kHostileRtsp].videoType = 1; // (a plain RTSP stream is its main and sub stream)
    vs::saveDeviceListFile(folder.file("list.dat"), records);
    vs::test::writeBytes(folder.file("sys.ini"), "[PATH]\nAUTO_START_VIDEO=1\nINIT_SPLIT_SCRN=64\n");

    vs::SystemLibraries libs;
    auto frame = std::make_unique<vistrel::CMainFrame>(libs, folder.folders());
    frame->view()->splitCommand(vistrel::commandOfSplit(64));
    frame->resize(1400, 1000);
    frame->show();
    vistrel::CVideoManageDlg* grid = frame->view()->grid();
    const auto presented = [&](int window) {
        return grid->windowInSlot(window)->pictureArea()->presentedPictures();
    };

    std::printf("soak: %d cameras (CIF, devsim --load), cameras 1-%d misbehave, %d s\n", kCameras,
                kFirstHealthy, seconds);
    std::printf("| time | resident MiB | healthy cameras presenting | event lines | recordings MiB |\n"
                "|---|---|---|---|---|\n");
    const auto recordedBytes = [&] {
        std::uintmax_t bytes = 0;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(folder.file("Record"), ec)) {
            bytes += e.is_regular_file(ec) ? e.file_size(ec) : 0;
        }
        return bytes;
    };
    std::map<int, int> last;
    long warmResident = 0;
    long maxResident = 0;
    int lastPresenting = 0;
    const auto sample = [&](int at) {
        int presenting = 0;
        for (int w = kFirstHealthy; w < kCameras; ++w) {
            const int now = presented(w);
            presenting += now > last[w] ? 1 : 0;
            last[w] = now;
        }
        const long resident = vs::test::residentKiB(getpid());
        if (at >= 60) {
            warmResident = warmResident == 0 ? resident : warmResident;
            maxResident = std::max(maxResident, resident);
        }
        lastPresenting = presenting;
        std::printf("| %4d s | %.1f | %d of %d | %d | %.1f |\n", at, resident / 1024.0, presenting,
                    kCameras - kFirstHealthy, frame->view()->output()->shownRows(),
                    recordedBytes() / 1048576.0);
        std::fflush(stdout);
    };
    for (int t = 1; t <= seconds; ++t) {
        pumpFor(1000);
        if (t == 20) {
            grid->windowInSlot(7)->pressRecord();
            grid->windowInSlot(kRecordedHealthy)->pressRecord();
        }
        if (t >= 20) { // the faults begin once every camera is on screen
            for (const auto& f : kFaults) {
                if ((f.everySeconds == 0 && t == 20) || (f.everySeconds > 0 && t % f.everySeconds == 0)) {
                    std::string message;
                    devsim::sendControl(devsim.port(f.camera), f.command, message);
                }
            }
        }
        if (t % 30 == 0) {
            sample(t);
        }
    }
    QElapsedTimer closing;
    closing.start();
    frame.reset();
    const double closeSeconds = closing.elapsed() / 1000.0;
    const double growth = warmResident > 0 ? 100.0 * (maxResident - warmResident) / warmResident : 0.0;
    std::printf("\nresident after warm-up (60 s) %.1f MiB, highest later %.1f MiB (%+.1f %%)\n",
                warmResident / 1024.0, maxResident / 1024.0, growth);
    std::printf("healthy cameras presenting in the last 30 s: %d of %d\n", lastPresenting,
                kCameras - kFirstHealthy);
    std::printf("closing the client with %d cameras (%d misbehaving): %.2f s\n", kCameras, kFirstHealthy,
                closeSeconds);
    int finished = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder.file("Record"), ec)) {
        if (e.path().filename().string().size() == 26) { // YYYYMMDD_hhmmss_hhmmss.avi
            ++finished;
            const auto info = vs::test::probeAvi(e.path().string());
            std::printf("  %s/%s: %d frames, %.1f s\n", e.path().parent_path().filename().c_str(),
                        e.path().filename().c_str(), info.videoPackets, info.indexSeconds);
        }
    }
    std::printf("recordings: %.1f MiB in all, %d closed under their final names\n",
                recordedBytes() / 1048576.0, finished);
    const bool leaked = !elsewhere.requests().empty();
    std::printf("hostile standard camera: %d connections, the server it named asked %zu times\n",
                connections.load(), elsewhere.requests().size());
    const bool passed = growth < 10.0 && lastPresenting == kCameras - kFirstHealthy && closeSeconds < 5.0 &&
                        finished >= 2 && recordedBytes() < 512ull * 1024 * 1024 && !leaked;
    std::printf("soak: %s\n", passed ? "passed" : "FAILED");
    return passed ? 0 : 1;
}
