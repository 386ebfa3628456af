// Ombrell's whole live path (queue, decode, scale to a 320×240 surface, present) for N players fed
// at 25 fps, beside FFmpeg's own single-thread decode of the same frames, measured in one run.
#include "message.h"
#include "ombrell.h"
#include "scene.h"
#include "tests/bench/decode_baseline.h"
#include "video_encoder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;
// Length of each configuration's measured window, which follows a 2 s warm-up in runPlayers.
constexpr int kMeasureSeconds = 8;

// Ten seconds of camera-like H.264 (no B-frames, a key frame every 2 s) with FrameHeaders.
std::vector<Bytes> encodeClip(int width, int height, int kbps) {
    devsim::StreamFormat format{1, width, height, false, kbps, 50};
    devsim::VideoEncoder encoder(format);
    devsim::SceneRenderer renderer;
    devsim::YuvImage picture(width, height);
    std::vector<Bytes> frames;
    // 250 pictures at 25 per second make the ten seconds; the moving view and the changing overlay
    // text give every picture new content to encode.
    for (int i = 0; i < 250; ++i) {
        devsim::Overlay overlay;
        overlay.clock = "frame " + std::to_string(i);
        overlay.seconds = i / 25.0;
        renderer.render(devsim::View{400.0 + i * 2, 560, 1.0 + i * 0.004}, devsim::PictureSettings{}, overlay,
                        picture);
        const auto encoded = encoder.encode(picture);
        // An encode call that yields no data adds no frame, so the clip can hold fewer than 250
        // frames.
        if (encoded.data.empty()) {
            continue;
        }
        // The header records the picture index and the time of encoding, not of feeding, so
        // latency here is taken from the Screen queue instead.
        const FrameHeader h = devsim::videoHeader(1, false, encoded.key, static_cast<std::uint32_t>(i),
                                                  devsim::frameTimeNow(), width, height, encoded.data.size());
        // Each frame is its FrameHeader followed by the encoded bytes, the layout that
        // decodeOnlyCpuPerFrame skips by sizeof(FrameHeader).
        Bytes frame(sizeof h + encoded.data.size());
        std::memcpy(frame.data(), &h, sizeof h);
        std::memcpy(frame.data() + sizeof h, encoded.data.data(), encoded.data.size());
        frames.push_back(std::move(frame));
    }
    return frames;
}

// State shared by the feeder thread and the player's present callback, every field guarded by
// mutex. Latency pairs each presented picture with the oldest unpresented input time, in the order
// frames were fed.
struct Screen {
    std::mutex mutex;
    std::deque<Clock::time_point> inputs; // input times of frames not yet presented
    std::vector<double> latencyMs;
    // One BGRA pixel: present copies only this much of each picture.
    std::vector<unsigned char> copy = std::vector<unsigned char>(4);
    long presented = 0;
    bool measuring = false;
    x_player_surface surface{};
};

// Reports a fixed 320×240 target size, the size every player scales to.
void targetSize(void*, int* w, int* h) {
    *w = 320;
    *h = 240;
}

// The surface takes the picture's first pixel (a window would copy the picture: that copy is the
// window's cost, not the player's).
void present(void* ctx, const unsigned char* bgra, int, int, int) {
    auto* s = static_cast<Screen*>(ctx);
    std::memcpy(s->copy.data(), bgra, 4);
    const auto now = Clock::now();
    std::lock_guard lock(s->mutex);
    // The input time is popped outside the window too, so the queue stays aligned with the frames
    // when measuring starts; presented counts every picture and is read as a difference.
    if (!s->inputs.empty()) {
        if (s->measuring) {
            s->latencyMs.push_back(
                std::chrono::duration<double, std::milli>(now - s->inputs.front()).count());
        }
        s->inputs.pop_front();
    }
    ++s->presented;
}

// cpuPerFrame is whole-process CPU seconds per presented frame; p50 and p99 are latencies in
// milliseconds.
struct Result {
    double cpuPerFrame;
    long fed;
    long presented;
    double p50;
    double p99;
};

Result runPlayers(int players, const std::vector<Bytes>& frames) {
    // Screens are held by unique_ptr because each surface keeps its Screen's address as context,
    // which a growing vector of values would move.
    std::vector<std::unique_ptr<Screen>> screens;
    std::vector<std::uint32_t> handles;
    for (int i = 0; i < players; ++i) {
        auto s = std::make_unique<Screen>();
        s->surface = {s.get(), &targetSize, &present, nullptr, nullptr};
        const auto p = x_player_createPlayInstance(0);
        x_player_setPlayWnd(p, &s->surface);
        x_player_startPlay(p);
        handles.push_back(p);
        screens.push_back(std::move(s));
    }
    std::atomic<bool> measuring{false};
    std::atomic<bool> stop{false};
    std::atomic<long> fedWhileMeasuring{0};
    // One feeder, each player at 25 fps, the players spread over the 40 ms.
    std::thread feeder([&] {
        // Ticks come 40000 / players µs apart with one player per tick: with 16 players a tick
        // every 2500 µs, so each player every 16 ticks, or 40 ms.
        const auto period = std::chrono::microseconds(40000 / players);
        auto next = Clock::now();
        for (long tick = 0; !stop; ++tick) {
            const int i = static_cast<int>(tick % players);
            // tick / players gives every player the same frame index in a round and wraps to the
            // start of the clip after its last frame.
            const auto& f = frames[static_cast<std::size_t>(tick / players) % frames.size()];
            {
                std::lock_guard lock(screens[static_cast<std::size_t>(i)]->mutex);
                // The input time is queued before the frame goes in, so the present callback for
                // this frame always finds its entry.
                screens[static_cast<std::size_t>(i)]->inputs.push_back(Clock::now());
            }
            x_player_inputNetFrame(handles[static_cast<std::size_t>(i)], f.data(),
                                   static_cast<int>(f.size()));
            if (measuring) {
                ++fedWhileMeasuring;
            }
            next += period;
            // Sleeping until an absolute time keeps the average pace when a tick runs late: the
            // ticks after it simply come sooner.
            std::this_thread::sleep_until(next);
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(2)); // warm up (the first key frames)
    // The baseline count and the measuring flag are set under each screen's lock, so a
    // presentation either falls before the window or is both counted and timed within it.
    long presented0 = 0;
    for (auto& s : screens) {
        std::lock_guard lock(s->mutex);
        s->measuring = true;
        presented0 += s->presented;
    }
    measuring = true;
    // RUSAGE_SELF covers the whole process: the players' threads, the feeder and the present
    // callbacks.
    const double cpu0 = vs::test::cpuSeconds(RUSAGE_SELF);
    std::this_thread::sleep_for(std::chrono::seconds(kMeasureSeconds));
    measuring = false;
    const double cpu = vs::test::cpuSeconds(RUSAGE_SELF) - cpu0;
    long presented1 = 0;
    std::vector<double> latency;
    for (auto& s : screens) {
        std::lock_guard lock(s->mutex);
        s->measuring = false;
        presented1 += s->presented;
        latency.insert(latency.end(), s->latencyMs.begin(), s->latencyMs.end());
    }
    // Players are destroyed only after the feeder has stopped and been joined, so no frame is fed
    // to a destroyed handle.
    stop = true;
    feeder.join();
    for (auto p : handles) {
        x_player_destroyPlayInstance(p);
    }
    std::sort(latency.begin(), latency.end());
    // Takes the lower nearest rank: with 1000 samples, p99 uses index 0.99 × 999 = 989.01,
    // truncated to 989.
    const auto pct = [&](double q) {
        return latency.empty() ? 0 : latency[static_cast<std::size_t>(q * (latency.size() - 1))];
    };
    const long presented = presented1 - presented0;
    // The max with 1 avoids a division by zero when nothing was presented.
    return {cpu / std::max(presented, 1L), fedWhileMeasuring.load(), presented, pct(0.5), pct(0.99)};
}

} // namespace

int main(int argc, char** argv) {
    // An argument runs one configuration only: the number of CIF players, or 4 for 720p.
    const int only = argc > 1 ? std::atoi(argv[1]) : 0;
    // Only library errors are logged, so warnings do not mix into the table.
    av_log_set_level(AV_LOG_ERROR);
    x_player_initPlayLib();
    const auto cif = encodeClip(352, 288, 500);
    const auto hd = encodeClip(1280, 720, 4000);
    // Decode-only baselines: four passes over the CIF clip and one over the 720p clip.
    const double cifDecode = vs::test::decodeOnlyCpuPerFrame(cif, 4);
    const double hdDecode = vs::test::decodeOnlyCpuPerFrame(hd, 1);
    std::printf("Ombrell: whole live path (queue, decode, scale to 320x240 BGRA, present) per player "
                "at 25 fps, %d s measured\n",
                kMeasureSeconds);
    std::printf("| players | stream | CPU per frame, whole path | FFmpeg decode only | ratio | frames fed | "
                "presented | not presented | latency p50 / p99 |\n|---|---|---|---|---|---|---|---|---|\n");
    const struct {
        int players;
        const char* name;
        const std::vector<Bytes>* frames;
        double decodeOnly;
    } runs[] = {{1, "CIF 0.5 Mb/s", &cif, cifDecode},
                {16, "CIF 0.5 Mb/s", &cif, cifDecode},
                {64, "CIF 0.5 Mb/s", &cif, cifDecode},
                {4, "720p 4 Mb/s", &hd, hdDecode}};
    for (const auto& r : runs) {
        // With only = 4, the CIF runs fail on the player count and the 720p run passes both tests;
        // with only = 16, only the 16-player CIF run passes, since (16 == 4) and (frames == &hd)
        // are both false.
        if (only != 0 && (only != r.players || (only == 4) != (r.frames == &hd))) {
            continue;
        }
        const Result result = runPlayers(r.players, *r.frames);
        // Frames in flight at the window's edges make fed and presented differ by a few.
        const long missing = std::max(0L, result.fed - result.presented - r.players);
        std::printf("| %d | %s | %.3f ms | %.3f ms | %.2f | %ld | %ld | %ld | %.1f / %.1f ms |\n", r.players,
                    r.name, result.cpuPerFrame * 1000, r.decodeOnly * 1000, result.cpuPerFrame / r.decodeOnly,
                    result.fed, result.presented, missing, result.p50, result.p99);
        // Flushed after each row, so results appear as each configuration finishes, even when
        // output goes to a pipe.
        std::fflush(stdout);
    }
    x_player_uninitPlayLib();
    return 0;
}
