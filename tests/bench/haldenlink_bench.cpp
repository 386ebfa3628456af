// Haldenlink delivering 64 concurrent sub streams from devsim's load mode: frames per second,
// CPU time per delivered megabyte beside a plain epoll read of the same bytes at the same pace
// (measured in the same run), and the time from the device's send to the callback.
#include "haldenlink.h"
#include "tests/bench/process_cpu.h"
#include "tests/support/devsim_process.h"
#include "tests/support/known_devices_file.h"
#include "tls.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <spawn.h>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStreams = 64;
constexpr int kWarmupSeconds = 2;
constexpr int kMeasureSeconds = 6;
constexpr int kRounds = 5;

double wallMs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

struct Delivery {
    std::atomic<bool> measuring{false};
    std::atomic<long long> frames{0};
    std::atomic<long long> bytes{0};
    std::mutex mutex;
    std::vector<double> latencyMs;
};

int onFrame(const unsigned char* data, int length, void* user) {
    auto* d = static_cast<Delivery*>(user);
    if (!d->measuring.load(std::memory_order_relaxed)) {
        return 0;
    }
    FrameHeader h;
    std::memcpy(&h, data, sizeof h);
    const double sent = h.frameSeconds * 1000.0 + h.frameMillis;
    d->frames.fetch_add(1, std::memory_order_relaxed);
    d->bytes.fetch_add(length, std::memory_order_relaxed);
    std::lock_guard lock(d->mutex);
    d->latencyMs.push_back(wallMs() - sent);
    return 0;
}

// TLS 1.3 over each pair of the baseline's sockets, as the library and a device have it: the
// writer the device's side (with a key of its own), the reader the client's; the reader's sockets
// are left non-blocking for its epoll loop.
struct TlsPairs {
    std::unique_ptr<asio::ssl::context> deviceContext;
    std::unique_ptr<asio::ssl::context> clientContext;
    std::vector<SSL*> writers;
    std::vector<SSL*> readers;
    ~TlsPairs() {
        for (SSL* s : writers) {
            SSL_free(s);
        }
        for (SSL* s : readers) {
            SSL_free(s);
        }
    }
    bool open(const std::vector<int>& senders, const std::vector<int>& receivers) {
        std::string key;
        std::string certificate;
        std::string error;
        if (!hl::tls::makeDeviceKey("bench", key, certificate, error)) {
            return false;
        }
        deviceContext = hl::tls::deviceContext(key, certificate, error);
        clientContext = hl::tls::clientContext(error);
        if (!deviceContext || !clientContext) {
            return false;
        }
        for (std::size_t i = 0; i < senders.size(); ++i) {
            SSL* w = SSL_new(deviceContext->native_handle());
            SSL* r = SSL_new(clientContext->native_handle());
            writers.push_back(w);
            readers.push_back(r);
            SSL_set_fd(w, senders[i]);
            SSL_set_fd(r, receivers[i]);
            int accepted = 0;
            std::thread device([&] { accepted = SSL_accept(w); });
            const int connected = SSL_connect(r);
            device.join();
            if (accepted != 1 || connected != 1) {
                return false;
            }
            fcntl(receivers[i], F_SETFL, fcntl(receivers[i], F_GETFL) | O_NONBLOCK);
        }
        return true;
    }
};

// The baseline: kStreams loopback TCP connections carrying frames of the same size at the same
// rate, read by one thread with epoll and plain read() calls (or, with `tls`, SSL_read on TLS 1.3
// connections); returns that thread's CPU seconds per megabyte. The streams' frames come spread
// over the frame period like devsim's, or, with `burst`, all streams' frames at once (one wake-up
// of the reader for every 64 frames).
double plainReadCpuPerMb(double framesPerSecond, double bytesPerFrame, int seconds, bool burst,
                         bool tls = false) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    listen(listener, kStreams);
    std::vector<int> senders;
    std::vector<int> receivers;
    for (int i = 0; i < kStreams; ++i) {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        const int one = 1;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        senders.push_back(s);
        receivers.push_back(accept(listener, nullptr, nullptr));
    }
    close(listener);
    TlsPairs pairs;
    if (tls && !pairs.open(senders, receivers)) {
        std::fprintf(stderr, "no TLS connections for the baseline\n");
        std::exit(1);
    }
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::vector<char> frame(static_cast<std::size_t>(bytesPerFrame), 'x');
        // Each stream keeps its own clock, as each camera (and each of devsim's sources) does:
        // the writes are spread over the frame period, or all at once when `burst` is set.
        const auto period = std::chrono::duration<double>(kStreams / framesPerSecond);
        const auto step = burst ? period : period / kStreams;
        auto next = Clock::now();
        std::size_t turn = 0;
        while (!done) {
            for (std::size_t i = 0; i < (burst ? senders.size() : 1); ++i) {
                const std::size_t at = turn++ % senders.size();
                if (tls) {
                    SSL_write(pairs.writers[at], frame.data(), static_cast<int>(frame.size()));
                } else {
                    ssize_t ignored = write(senders[at], frame.data(), frame.size());
                    (void)ignored;
                }
            }
            next += std::chrono::duration_cast<Clock::duration>(step);
            std::this_thread::sleep_until(next);
        }
    });
    double cpuPerMb = 0;
    std::thread reader([&] {
        const int ep = epoll_create1(0);
        for (int r : receivers) {
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.fd = r;
            epoll_ctl(ep, EPOLL_CTL_ADD, r, &e);
        }
        std::vector<char> buffer(65536);
        const double cpu0 = vs::test::cpuSeconds(RUSAGE_THREAD);
        long long bytes = 0;
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        epoll_event events[kStreams];
        while (Clock::now() < end) {
            const int ready = epoll_wait(ep, events, kStreams, 100);
            for (int i = 0; i < ready; ++i) {
                const int fd = events[i].data.fd;
                if (!tls) {
                    const ssize_t got = read(fd, buffer.data(), buffer.size());
                    bytes += got > 0 ? got : 0;
                    continue;
                }
                SSL* reader = pairs.readers[static_cast<std::size_t>(
                    std::find(receivers.begin(), receivers.end(), fd) - receivers.begin())];
                for (;;) { // (until the socket has nothing more for it)
                    const int got = SSL_read(reader, buffer.data(), static_cast<int>(buffer.size()));
                    if (got <= 0) {
                        break;
                    }
                    bytes += got;
                }
            }
        }
        cpuPerMb = (vs::test::cpuSeconds(RUSAGE_THREAD) - cpu0) / (bytes / 1e6);
        close(ep);
    });
    reader.join();
    done = true;
    writer.join();
    for (int s : senders) {
        close(s);
    }
    for (int r : receivers) {
        close(r);
    }
    return cpuPerMb;
}

} // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    vs::test::DevsimProcess devsim(VS_BIN_DIR, std::string(VS_BIN_DIR) + "/../tests/devsim-data", kStreams,
                                   true);
    if (!devsim.running()) {
        std::fprintf(stderr, "cannot start devsim\n");
        return 1;
    }
    const pid_t child = devsim.pid();
    const std::uint16_t port = devsim.port(0);
    const std::uint16_t discovery = devsim.discoveryPort();

    const std::string config =
        "discovery=127.0.0.1:" + std::to_string(discovery) + vs::test::knownDevicesConfig();
    device_net_work_init(config.c_str());
    Delivery delivery;
    std::vector<std::uint32_t> handles;
    for (int i = 0; i < kStreams; ++i) {
        ConnectParams p{};
        std::snprintf(p.user, sizeof p.user, "admin");
        std::snprintf(p.password, sizeof p.password, "admin");
        std::snprintf(p.host, sizeof p.host, "127.0.0.1");
        p.port = static_cast<std::uint32_t>(port + i);
        handles.push_back(device_net_work_createInstance(p, 0));
    }
    // Rounds of: the library delivering, then the plain reads of the same bytes at the same rate
    // (the streams stopped meanwhile); the figures are the medians of the rounds' ratios, which a
    // noisy machine moves much less than any single time.
    std::vector<double> ratios;
    std::vector<double> burstRatios;
    std::vector<double> oursPerMb;
    std::vector<double> plainPerMb;
    std::vector<double> burstPerMb;
    std::vector<double> tlsPerMb;
    std::vector<double> tlsRatios;
    std::vector<double> tlsCores; // what TLS adds to the plain read, in cores, at the streams' rate
    double devsimCpu = 0;
    long long frames = 0;
    long long bytes = 0;
    for (int round = 0; round < kRounds; ++round) {
        // devsim's sources keep the clock of their start: started a 64th of the frame period
        // apart, the streams' frames come spread over the period as independent cameras' do.
        for (auto h : handles) {
            device_net_work_startStream(h, 1, &onFrame, &delivery, 1);
            std::this_thread::sleep_for(std::chrono::microseconds(40000 / kStreams));
        }
        std::this_thread::sleep_for(std::chrono::seconds(kWarmupSeconds));
        const long long frames0 = delivery.frames;
        const long long bytes0 = delivery.bytes;
        const double cpu0 = vs::test::cpuSeconds(RUSAGE_SELF);
        const double devsimCpu0 = vs::test::processCpuSeconds(child);
        delivery.measuring = true;
        std::this_thread::sleep_for(std::chrono::seconds(kMeasureSeconds));
        delivery.measuring = false;
        const double cpu = vs::test::cpuSeconds(RUSAGE_SELF) - cpu0;
        devsimCpu += vs::test::processCpuSeconds(child) - devsimCpu0;
        for (auto h : handles) {
            device_net_work_stopStream(h);
        }
        const long long roundFrames = delivery.frames - frames0;
        const long long roundBytes = delivery.bytes - bytes0;
        if (roundFrames == 0) {
            std::printf("no frame was delivered\n");
            return 1;
        }
        frames += roundFrames;
        bytes += roundBytes;
        const double fps = static_cast<double>(roundFrames) / kMeasureSeconds;
        const double frameBytes = static_cast<double>(roundBytes) / static_cast<double>(roundFrames);
        oursPerMb.push_back(cpu / (roundBytes / 1e6));
        plainPerMb.push_back(plainReadCpuPerMb(fps, frameBytes, kMeasureSeconds, false));
        burstPerMb.push_back(plainReadCpuPerMb(fps, frameBytes, kMeasureSeconds, true));
        tlsPerMb.push_back(plainReadCpuPerMb(fps, frameBytes, kMeasureSeconds, false, true));
        tlsRatios.push_back(oursPerMb.back() / tlsPerMb.back());
        tlsCores.push_back((tlsPerMb.back() - plainPerMb.back()) * (roundBytes / 1e6) / kMeasureSeconds);
        ratios.push_back(oursPerMb.back() / plainPerMb.back());
        burstRatios.push_back(oursPerMb.back() / burstPerMb.back());
    }
    for (auto h : handles) {
        device_net_work_destroyInstance(h);
    }
    device_net_work_deInit();
    devsim.stop();

    std::vector<double> latency;
    {
        std::lock_guard lock(delivery.mutex);
        latency = delivery.latencyMs;
    }
    const double seconds = static_cast<double>(kRounds) * kMeasureSeconds;
    const auto range = [](const std::vector<double>& v) {
        char text[64];
        std::snprintf(text, sizeof text, "%.2f (rounds %.2f to %.2f)", vs::test::percentile(v, 0.5),
                      *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
        return std::string(text);
    };
    std::printf("Haldenlink: %d sub streams (640x360 H.264, 1 Mb/s) from devsim --load, %d rounds of %d s\n",
                kStreams, kRounds, kMeasureSeconds);
    std::printf("| figure | value |\n|---|---|\n");
    std::printf("| frames delivered per second | %.1f (%.2f per stream, 25 sent) |\n", frames / seconds,
                frames / seconds / kStreams);
    std::printf("| megabytes delivered per second | %.2f |\n", bytes / 1e6 / seconds);
    std::printf("| CPU per delivered MB, library (whole process) | %.2f ms (median of the rounds) |\n",
                vs::test::percentile(oursPerMb, 0.5) * 1000);
    std::printf("| CPU per MB, plain epoll read of the same bytes at the same pace | %.2f ms |\n",
                vs::test::percentile(plainPerMb, 0.5) * 1000);
    std::printf("| ratio library / plain read | %s |\n", range(ratios).c_str());
    std::printf("| the plain read with every stream's frame sent at once (%.2f ms per MB): ratio | %s |\n",
                vs::test::percentile(burstPerMb, 0.5) * 1000, range(burstRatios).c_str());
    std::printf("| CPU per MB, the same read through TLS 1.3 (SSL_read) | %.2f ms |\n",
                vs::test::percentile(tlsPerMb, 0.5) * 1000);
    std::printf("| ratio library (in TLS) / TLS read | %s |\n", range(tlsRatios).c_str());
    std::printf("| what TLS adds to the plain read at these streams' rate | %.1f %% of one core |\n",
                100.0 * vs::test::percentile(tlsCores, 0.5));
    std::printf(
        "| device send to callback, p50 / p99 (ms clock of the frame time stamps) | %.1f / %.1f ms |\n",
        vs::test::percentile(latency, 0.5), vs::test::percentile(latency, 0.99));
    std::printf("| devsim serving the %d streams (load mode) | %.1f %% of one core |\n", kStreams,
                100.0 * devsimCpu / seconds);
    return 0;
}
