// Quorvel's timeline and downloads against devsim (in this process, loopback, offscreen): the time
// from a click on the timeline to every chosen device's picture of the new moment, for four
// devices (two of ours, two ONVIF recorders) beside one device of each kind measured in the same
// run; the largest spread of the four pictures' recording times while they play; and the speed of
// a download of a 20 s recording as a multiple of real time, over our protocol and over ONVIF
// replay.
#include "Quorvel/CQuorvelDlg.h"
#include "Quorvel/CTimelineDlg.h"
#include "common/device_list_file.h"
#include "platform/local_time.h"
#include "platform/text_convert.h"
#include "server.h"
#include "tests/support/devsim_device_list.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/program_folder.h"
#include "tests/support/qt_wait.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

using namespace quorvel;
using namespace std::chrono_literals;
using vs::test::pumpFor;
using vs::test::pumpUntil;

constexpr int kClipSeconds = 20;
constexpr int kRounds = 7;

// The recording time of the player's last picture, and how many it presented.
std::pair<std::int64_t, std::uint64_t> lastPicture(vs::LibraryApi& libs, std::uint32_t player) {
    x_player_stats s{};
    s.structSize = sizeof s;
    if (player == 0 || libs.playStats(player, s) != 0) {
        return {0, 0};
    }
    return {s.pictureTimeMs, s.presented};
}

double median(std::vector<double> v) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median ms from a seek to a picture of that moment (within 2.5 s before it to 1 s after) in every
// chosen lane, over kRounds moments spread over [from, to).
double clickToPictures(CTimelineDlg& t, vs::LibraryApi& libs, const std::vector<int>& lanes,
                       std::int64_t from, std::int64_t to) {
    std::vector<double> times;
    for (int r = 0; r < kRounds; ++r) {
        // Moments out of order, so that no picture of the last one is near the next.
        const std::int64_t at = from + (to - from) * ((r * 3) % kRounds) / kRounds;
        std::vector<std::uint64_t> before;
        for (int lane : lanes) {
            before.push_back(lastPicture(libs, t.lane(lane).player()).second);
        }
        const std::int64_t t0 = platform::monotonicMs();
        t.seekTo(at);
        const bool shown = pumpUntil(
            [&] {
                for (std::size_t i = 0; i < lanes.size(); ++i) {
                    const auto [time, presented] = lastPicture(libs, t.lane(lanes[i]).player());
                    if (presented == before[i] || time < at - 2500 || time > at + 1000) {
                        return false;
                    }
                }
                return true;
            },
            15s);
        if (shown) {
            times.push_back(static_cast<double>(platform::monotonicMs() - t0));
        }
        pumpFor(300ms);
    }
    return median(times);
}

// A download of the lane's newest recording: its length over the time it took.
double downloadSpeed(CQuorvelDlg& d, CTimelineDlg& t, int lane, int device) {
    const LaneSpan& span = t.lane(lane).spans().back();
    const PlaybackDevice* p = d.devices().at(device);
    DownloadChoice choice{p->downloadHandle, span.name, span.size, "bench" + std::to_string(device),
                          p->record.videoType};
    const std::int64_t t0 = platform::monotonicMs();
    const int id = d.downloads().add(device, choice, t0).id;
    const bool ended = pumpUntil(
        [&] {
            const DownloadJob* job = d.downloads().find(id);
            return job == nullptr ||
                   (job->state != DownloadJob::State::Queued && job->state != DownloadJob::State::Running);
        },
        120s);
    const DownloadJob* job = d.downloads().find(id);
    if (!ended || job == nullptr || job->state != DownloadJob::State::Finished) {
        return 0;
    }
    return static_cast<double>(span.endMs - span.startMs) / static_cast<double>(platform::monotonicMs() - t0);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vs::test::TempFolder data;
    std::filesystem::create_directories(vs::test::devsimDataFolder() + "/clips");
    std::filesystem::create_directory_symlink(vs::test::devsimDataFolder() + "/clips",
                                              data.path() + "/clips");
    auto options = vs::test::devsimOptionsWithOnvif(4);
    options.clipSeconds = kClipSeconds;
    options.dataFolder = data.path();
    devsim::Server server(options);
    std::string error;
    if (!server.start(error)) {
        std::fprintf(stderr, "devsim: %s\n", error.c_str());
        return 1;
    }
    vs::test::pointLibraryAt(server.options());
    const std::vector<vs::DeviceRecord> records = vs::test::loopbackDevices(server.options(), 2);
    vs::test::ProgramFolder folder;
    vs::saveDeviceListFile(folder.file("list.dat"), records);
    vs::SystemLibraries libs;
    int status = 0;
    {
        CQuorvelDlg d(libs, folder.folders());
        d.show();
        CTimelineDlg& t = *d.openTimeline();
        for (int lane = 0; lane < 4; ++lane) {
            t.chooseDevice(lane, lane);
        }
        const bool found = pumpUntil(
            [&] {
                for (int lane = 0; lane < 4; ++lane) {
                    if (t.searching(lane) || t.lane(lane).spans().empty()) {
                        return false;
                    }
                }
                return true;
            },
            60s);
        if (!found) {
            std::fprintf(stderr, "the devices' recordings were not found\n");
            return 1;
        }
        std::int64_t from = 0, to = INT64_MAX;
        for (int lane = 0; lane < 4; ++lane) {
            from = std::max(from, t.lane(lane).spans().back().startMs);
            to = std::min(to, t.lane(lane).spans().back().endMs);
        }
        to -= 5000; // room for the pictures after the last moment
        const double four = clickToPictures(t, libs, {0, 1, 2, 3}, from, to);
        std::int64_t spread = 0;
        t.seekTo(from);
        pumpFor(1500ms);
        while (t.clock().now() < to) {
            pumpFor(100ms);
            spread = std::max(spread, t.pictureSpread().ms);
        }
        t.pause();
        const double downloadOurs = downloadSpeed(d, t, 0, 0);
        const double downloadOnvif = downloadSpeed(d, t, 2, 2);
        // One device of each kind alone, in the same run.
        t.chooseDevice(1, -1);
        t.chooseDevice(2, -1);
        t.chooseDevice(3, -1);
        const double oneOurs = clickToPictures(t, libs, {0}, from, to);
        t.chooseDevice(0, -1);
        t.chooseDevice(2, 2);
        pumpUntil([&] { return !t.searching(2) && !t.lane(2).spans().empty(); }, 30s);
        const double oneOnvif = clickToPictures(t, libs, {2}, from, to);
        std::printf("timeline, click to every device's picture of the moment (median of %d moments):\n",
                    kRounds);
        std::printf(
            "  4 devices (2 ours, 2 ONVIF): %.0f ms; one of ours alone %.0f ms, one ONVIF alone %.0f ms; "
            "4 / slower single %.2f\n",
            four, oneOurs, oneOnvif, four / std::max({oneOurs, oneOnvif, 1.0}));
        std::printf("  largest spread of the 4 pictures' recording times while playing: %lld ms\n",
                    static_cast<long long>(spread));
        std::printf("download of a %d s recording, times real time: ours %.1f x, ONVIF replay %.1f x\n",
                    kClipSeconds, downloadOurs, downloadOnvif);
        if (four == 0 || oneOurs == 0 || oneOnvif == 0 || downloadOurs == 0 || downloadOnvif == 0) {
            status = 1;
        }
        d.close();
    }
    unsetenv("HALDENLINK_CONFIG");
    return status;
}
