// The live path over RTSP (cameras of the standard transport, through FFmpeg's RTSP client) beside
// our own protocol, for 16 sub streams of the same pictures from one devsim (load mode, both faces):
// the client process's CPU per delivered frame of each, measured in alternating rounds of the same
// run, and their ratio.
#include "haldenlink.h"
#include "tests/bench/process_cpu.h"
#include "tests/support/devsim_process.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

constexpr int kStreams = 16;
constexpr int kWarmupSeconds = 3;
constexpr int kMeasureSeconds = 6;
constexpr int kRounds = 5;

struct Delivery {
    std::atomic<bool> measuring{false};
    std::atomic<long long> frames{0};
};

int onFrame(const unsigned char*, int, void* user) {
    auto* d = static_cast<Delivery*>(user);
    if (d->measuring.load(std::memory_order_relaxed)) {
        d->frames.fetch_add(1, std::memory_order_relaxed);
    }
    return 0;
}

std::atomic<int> lastStandardEvent{-1};
void onStandardEvent(unsigned short code, void*) {
    lastStandardEvent = code;
}

// One round of one transport: CPU seconds per frame (0 when nothing came).
double round(const std::vector<std::uint32_t>& handles, Delivery& delivery, long long& frames) {
    for (auto h : handles) {
        device_net_work_startStream(h, 1, &onFrame, &delivery, 1);
        std::this_thread::sleep_for(std::chrono::microseconds(40000 / kStreams));
    }
    std::this_thread::sleep_for(std::chrono::seconds(kWarmupSeconds));
    const long long frames0 = delivery.frames;
    const double cpu0 = vs::test::cpuSeconds(RUSAGE_SELF);
    delivery.measuring = true;
    std::this_thread::sleep_for(std::chrono::seconds(kMeasureSeconds));
    delivery.measuring = false;
    const double cpu = vs::test::cpuSeconds(RUSAGE_SELF) - cpu0;
    const long long got = delivery.frames - frames0;
    for (auto h : handles) {
        device_net_work_stopStream(h);
    }
    frames += got;
    return got > 0 ? cpu / static_cast<double>(got) : 0;
}

} // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    vs::test::DevsimProcess devsim(VS_BIN_DIR, std::string(VS_BIN_DIR) + "/../tests/devsim-data", kStreams,
                                   true, true);
    for (int i = 0; i < 300 && devsim.running() && !vs::test::portListening(devsim.onvifPort(kStreams - 1));
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!devsim.running() || !vs::test::portListening(devsim.onvifPort(kStreams - 1))) {
        std::fprintf(stderr, "cannot start devsim with its ONVIF face\n");
        return 1;
    }
    // (our discovery on loopback; nothing here searches)
    device_net_work_init(devsim.config().c_str());
    std::vector<std::uint32_t> ours;
    std::vector<std::uint32_t> standard;
    for (int i = 0; i < kStreams; ++i) {
        ConnectParams p{};
        std::snprintf(p.user, sizeof p.user, "admin");
        std::snprintf(p.password, sizeof p.password, "admin");
        std::snprintf(p.host, sizeof p.host, "127.0.0.1");
        p.port = devsim.port(i);
        ours.push_back(device_net_work_createInstance(p, 0));
        std::snprintf(p.host, sizeof p.host, "onvif://127.0.0.1:%u",
                      static_cast<unsigned>(devsim.onvifPort(i)));
        standard.push_back(device_net_work_createInstance(p, 0));
        device_net_work_set_event_callback(standard.back(), &onStandardEvent, nullptr);
    }
    Delivery oursDelivery;
    Delivery standardDelivery;
    std::vector<double> oursPerFrame;
    std::vector<double> standardPerFrame;
    std::vector<double> ratios;
    long long oursFrames = 0;
    long long standardFrames = 0;
    for (int r = 0; r < kRounds; ++r) {
        oursPerFrame.push_back(round(ours, oursDelivery, oursFrames));
        standardPerFrame.push_back(round(standard, standardDelivery, standardFrames));
        if (oursPerFrame.back() <= 0 || standardPerFrame.back() <= 0) {
            std::printf("no frame was delivered (ours %lld, RTSP %lld; the cameras' last event %d)\n",
                        oursFrames, standardFrames, lastStandardEvent.load());
            return 1;
        }
        ratios.push_back(standardPerFrame.back() / oursPerFrame.back());
    }
    for (auto h : ours) {
        device_net_work_destroyInstance(h);
    }
    for (auto h : standard) {
        device_net_work_destroyInstance(h);
    }
    device_net_work_deInit();
    devsim.stop();

    const double seconds = static_cast<double>(kRounds) * kMeasureSeconds;
    std::printf(
        "Live path, %d sub streams (640x360 H.264, 25 fps) from devsim --load --onvif, %d alternating "
        "rounds of %d s\n",
        kStreams, kRounds, kMeasureSeconds);
    std::printf("| figure | our protocol | RTSP (ONVIF camera) |\n|---|---|---|\n");
    std::printf("| frames delivered per second | %.1f | %.1f |\n", oursFrames / seconds,
                standardFrames / seconds);
    std::printf("| client CPU per frame (median of the rounds) | %.1f µs | %.1f µs |\n",
                vs::test::percentile(oursPerFrame, 0.5) * 1e6,
                vs::test::percentile(standardPerFrame, 0.5) * 1e6);
    std::printf("| ratio RTSP / ours | | %.2f (rounds %.2f to %.2f) |\n", vs::test::percentile(ratios, 0.5),
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}
