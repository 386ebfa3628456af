// The live client as operators run it: the real program under Xvfb against devsim --load. For each
// grid, the CPU of the program and of the X server per presented frame beside FFmpeg's
// single-thread decode-only of the same devsim stream (received through Haldenlink in this run);
// the frames the client dropped, from its own statistics file; and what 64 open windows cost when
// single-window mode shows one of them (the double click comes from xdotool). Run by './dev bench'
// (BENCH_SECONDS per grid, 60 by default; BENCH_GRID=text runs only the grids named with it).
#include "common/device_list_file.h"
#include "haldenlink.h"
#include "tests/bench/decode_baseline.h"
#include "tests/support/devsim_process.h"
#include "tests/support/devsim_records.h"
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<unsigned char>;
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

// A child process with its output in a file, ended with the object (SIGTERM, then SIGKILL).
class Child {
public:
    Child(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& log) {
        std::vector<char*> argv;
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : env) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        if (posix_spawnp(&pid_, argv[0], &files, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = 0;
        }
        posix_spawn_file_actions_destroy(&files);
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }
    bool alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    void stop() {
        if (pid_ <= 0) {
            return;
        }
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(100ms);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
};

// This process's environment with some variables set.
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& set) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& [name, value] : set) {
            replaced |= entry.rfind(name + "=", 0) == 0;
        }
        if (!replaced) {
            env.push_back(entry);
        }
    }
    for (const auto& [name, value] : set) {
        env.push_back(name + "=" + value);
    }
    return env;
}

// Frames of one devsim stream as Haldenlink delivers them, from the first key frame on.
struct StreamDump {
    std::mutex mutex;
    std::vector<Bytes> frames;
    std::size_t wanted = 0;
};

int onDumpFrame(const unsigned char* data, int length, void* user) {
    auto* d = static_cast<StreamDump*>(user);
    FrameHeader h;
    std::memcpy(&h, data, sizeof h);
    std::lock_guard lock(d->mutex);
    const bool key = h.frameType == FRAME_TYPE_VIDEO_KEY || h.keyFrame != 0;
    if ((d->frames.empty() && !key) || d->frames.size() >= d->wanted) {
        return 0;
    }
    d->frames.emplace_back(data, data + length);
    return 0;
}

std::vector<Bytes> dumpStream(std::uint16_t port, int streamType, std::size_t frames) {
    StreamDump dump;
    dump.wanted = frames;
    ConnectParams p{};
    std::snprintf(p.user, sizeof p.user, "admin");
    std::snprintf(p.password, sizeof p.password, "admin");
    std::snprintf(p.host, sizeof p.host, "127.0.0.1");
    p.port = port;
    const auto h = device_net_work_createInstance(p, 0);
    device_net_work_startStream(h, streamType, &onDumpFrame, &dump, streamType);
    for (int i = 0; i < 300; ++i) {
        {
            std::lock_guard lock(dump.mutex);
            if (dump.frames.size() >= frames) {
                break;
            }
        }
        std::this_thread::sleep_for(100ms);
    }
    device_net_work_destroyInstance(h);
    std::lock_guard lock(dump.mutex);
    return dump.frames;
}

// The FFmpeg program's single-thread decode-only of the same frames (its payloads written 20 times
// over into a raw H.264 file), CPU seconds per frame: a second baseline, which counts what a
// decoding program costs beside libavcodec's decode alone.
double ffmpegProgramCpuPerFrame(const std::vector<Bytes>& frames, const std::string& file) {
    constexpr int kRounds = 20;
    {
        std::ofstream out(file, std::ios::binary);
        for (int r = 0; r < kRounds; ++r) {
            for (const auto& f : frames) {
                out.write(reinterpret_cast<const char*>(f.data()) + sizeof(FrameHeader),
                          static_cast<std::streamsize>(f.size() - sizeof(FrameHeader)));
            }
        }
    }
    const std::vector<std::string> args = {"ffmpeg", "-loglevel", "error", "-threads", "1",    "-f",
                                           "h264",   "-i",        file,    "-f",       "null", "-"};
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) {
        return 0;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0
               ? cpu / (kRounds * static_cast<double>(frames.size()))
               : 0;
}

// One line of the client's statistics file, as far as the benchmark reads it.
struct WindowLine {
    int window = 0;
    bool visible = false;
    std::uint64_t presented = 0;
    std::uint64_t drops = 0;
};

std::uint64_t field(const std::string& line, const std::string& name) {
    const auto at = line.find("\"" + name + "\":");
    return at == std::string::npos ? 0 : std::strtoull(line.c_str() + at + name.size() + 3, nullptr, 10);
}

std::vector<WindowLine> readStats(const std::string& path) {
    std::vector<WindowLine> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        WindowLine w;
        w.window = static_cast<int>(field(line, "window"));
        w.visible = field(line, "visible") != 0;
        w.presented = field(line, "presented");
        w.drops = field(line, "droppedQueueFull") + field(line, "droppedToKey") + field(line, "decodeErrors");
        lines.push_back(w);
    }
    return lines;
}

// A moment of the run: the CPU seconds of the client and the X server, and the statistics block
// (one line per open window) written just before.
struct Mark {
    double clientCpu = 0;
    double serverCpu = 0;
    std::chrono::steady_clock::time_point at;
    std::vector<WindowLine> block;
};

struct Run {
    std::string folder;
    std::string statsFile;
    pid_t client = 0;
    pid_t server = 0;
    int windows = 0;

    // Waits for the next statistics block (they come every 10 s) and marks the moment.
    std::optional<Mark> nextBlock() const {
        const std::size_t before = readStats(statsFile).size();
        const std::size_t target =
            (before / static_cast<std::size_t>(windows) + 1) * static_cast<std::size_t>(windows);
        for (int i = 0; i < 300; ++i) {
            const auto lines = readStats(statsFile);
            if (lines.size() >= target) {
                Mark m{vs::test::processCpuSeconds(client), vs::test::processCpuSeconds(server),
                       std::chrono::steady_clock::now(),
                       std::vector<WindowLine>(lines.end() - windows, lines.end())};
                return m;
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }
};

struct Figures {
    double seconds = 0;
    double cpuPerSecond = 0; // client and X server together, in cores
    double serverShare = 0;  // of that, the X server's
    double cpuPerPresented = 0;
    double cpuPerExpected = 0;
    std::uint64_t presented = 0;
    std::uint64_t drops = 0;
    int visibleWindows = 0;
};

Figures between(const Mark& a, const Mark& b, int windows) {
    Figures f;
    f.seconds = std::chrono::duration<double>(b.at - a.at).count();
    const double cpu = (b.clientCpu - a.clientCpu) + (b.serverCpu - a.serverCpu);
    f.cpuPerSecond = cpu / f.seconds;
    f.serverShare = cpu > 0 ? (b.serverCpu - a.serverCpu) / cpu : 0;
    for (std::size_t i = 0; i < b.block.size() && i < a.block.size(); ++i) {
        f.presented += b.block[i].presented - a.block[i].presented;
        f.drops += b.block[i].drops - a.block[i].drops;
        f.visibleWindows += b.block[i].visible ? 1 : 0;
    }
    f.cpuPerPresented = f.presented > 0 ? cpu / static_cast<double>(f.presented) : 0;
    f.cpuPerExpected = cpu / (windows * 25.0 * f.seconds);
    return f;
}

// A program folder of its own: the client's binary, its files, the devices and the settings.
std::string prepareFolder(const vs::test::TempFolder& dir, const vs::test::DevsimProcess& devsim, int devices,
                          int streamType, int split, bool sharp) {
    const std::string bin = VS_BIN_DIR;
    fs::copy_file(bin + "/Vistrel", dir.file("Vistrel"));
    fs::copy(std::string(VS_SOURCE_DIR) + "/i18n", dir.file("i18n"));
    fs::copy(bin + "/art", dir.file("art"));
    fs::copy(std::string(VS_SOURCE_DIR) + "/resource", dir.file("resource"));
    vs::saveDeviceListFile(dir.file("list.dat"), vs::test::devsimRecords(devsim, devices, streamType));
    std::ofstream(dir.file("sys.ini")) << "[PATH]\nAUTO_START_VIDEO=1\nINIT_SPLIT_SCRN=" << split
                                       << "\nSHARP_SINGLE_VIEW=" << (sharp ? 1 : 0) << "\n";
    return dir.path();
}

// Where a click lands in the first window of the grid: the main window is centred on the screen
// at its comfortable size, the grid to the right of the device panel below the top bar.
std::pair<int, int> firstWindowPoint() {
    const int width = std::max(960, std::min(kScreenWidth - 40, 1440));
    const int height = std::max(800, std::min(kScreenHeight - 40, 960));
    const int x = (kScreenWidth - width) / 2;
    const int y = (kScreenHeight - height) / 2;
    return {x + 235 + 30, y + 110 + 10 + 45};
}

bool doubleClick(const std::string& display, std::pair<int, int> at) {
    const std::string command = "DISPLAY=" + display + " xdotool mousemove " + std::to_string(at.first) +
                                " " + std::to_string(at.second) + " click --repeat 2 --delay 80 1";
    return std::system(command.c_str()) == 0;
}

struct Grid {
    const char* name;
    int devices;
    int streamType;
    int split;
    bool single; // then also single-window mode with the same sessions open
    bool sharp;  // a window shown alone on its device's main stream
};

struct Baseline {
    double libavcodec = 0; // CPU seconds per frame
    double program = 0;
};

void printRow(const Grid& g, const char* view, const Figures& f, const Baseline& b) {
    std::printf(
        "| %s | %s | %d | %.1f %% (X server %.0f %% of it) | %.3f ms | %.3f / %.3f ms | %.2f / %.2f | "
        "%.2f | %llu | %llu |\n",
        g.name, view, f.visibleWindows, 100 * f.cpuPerSecond, 100 * f.serverShare, f.cpuPerPresented * 1000,
        b.libavcodec * 1000, b.program * 1000, f.cpuPerPresented / b.libavcodec,
        b.program > 0 ? f.cpuPerPresented / b.program : 0, f.cpuPerExpected / b.libavcodec,
        static_cast<unsigned long long>(f.presented), static_cast<unsigned long long>(f.drops));
    std::fflush(stdout);
}

} // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    av_log_set_level(AV_LOG_ERROR);
    const char* secondsText = std::getenv("BENCH_SECONDS");
    const int seconds = std::max(20, secondsText != nullptr ? std::atoi(secondsText) : 60);
    vs::test::TempFolder scratch;
    const std::string display = ":" + std::to_string(90 + getpid() % 100);
    Child xvfb({"Xvfb", display, "-screen", "0",
                std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24", "-nolisten",
                "tcp"},
               environmentWith({}), scratch.file("xvfb.log"));
    for (int i = 0; i < 100 && !fs::exists("/tmp/.X11-unix/X" + display.substr(1)); ++i) {
        std::this_thread::sleep_for(100ms);
    }
    vs::test::DevsimProcess devsim(VS_BIN_DIR, scratch.file("devsim-data"), 64, true);
    if (!xvfb.alive() || !devsim.running()) {
        std::fprintf(stderr, "vistrel_bench: cannot start Xvfb (%s) or devsim\n", display.c_str());
        return 1;
    }
    device_net_work_init(devsim.config().c_str());

    std::printf(
        "Vistrel under Xvfb (%dx%d) against devsim --load, %d s per grid; CPU of the client and the X "
        "server together, beside FFmpeg's single-thread decode-only of the same stream\n",
        kScreenWidth, kScreenHeight, seconds);
    std::printf(
        "| grid | view | windows seen | CPU (of one core) | CPU per presented frame | decode only: "
        "libavcodec / FFmpeg program | ratio per presented: libavcodec / program | ratio per expected "
        "(libavcodec) | frames presented | drops |\n|---|---|---|---|---|---|---|---|---|---|\n");
    const Grid grids[] = {{"64 x CIF 352x288", 64, 2, 64, true, false},
                          {"16 x 640x360", 16, 1, 16, false, false},
                          {"4 x 1280x720", 4, 0, 4, false, false},
                          {"64 x CIF, alone on the main stream", 64, 2, 64, true, true}};
    std::optional<Figures> allShown;
    std::optional<Figures> single;
    std::optional<Figures> singleSharp;
    int failures = 0;
    // BENCH_GRID: only the grids whose name holds this text (for profiling one of them).
    const char* only = std::getenv("BENCH_GRID");
    for (const Grid& g : grids) {
        if (only != nullptr && std::strstr(g.name, only) == nullptr) {
            continue;
        }
        const auto frames = dumpStream(devsim.port(0), g.streamType, 150);
        if (frames.size() < 50) {
            std::fprintf(stderr, "vistrel_bench: no stream %d from devsim\n", g.streamType);
            return 1;
        }
        const Baseline decodeOnly{vs::test::decodeOnlyCpuPerFrame(frames, g.streamType == 0 ? 2 : 8),
                                  ffmpegProgramCpuPerFrame(frames, scratch.file("stream.h264"))};
        vs::test::TempFolder dir;
        Run run;
        run.folder = prepareFolder(dir, devsim, g.devices, g.streamType, g.split, g.sharp);
        run.statsFile = dir.file("stats.jsonl");
        run.windows = g.devices;
        Child client({run.folder + "/Vistrel"},
                     environmentWith({{"DISPLAY", display},
                                      {"QT_QPA_PLATFORM", "xcb"},
                                      {"HALDENLINK_CONFIG", devsim.config()},
                                      {"VISTREL_STATS", run.statsFile}}),
                     dir.file("client.log"));
        run.client = client.pid();
        run.server = xvfb.pid();
        // The first block comes 10 s after the start: the connections are made by then.
        auto warm = run.nextBlock();
        auto start = warm ? run.nextBlock() : std::nullopt;
        std::optional<Mark> end;
        for (int s = 10; start && s <= seconds; s += 10) {
            end = run.nextBlock();
        }
        if (!start || !end || !client.alive()) {
            std::fprintf(stderr, "vistrel_bench: no statistics from the client (%s)\n",
                         dir.file("client.log").c_str());
            ++failures;
            continue;
        }
        const Figures shown = between(*start, *end, g.devices);
        printRow(g, "all shown", shown, decodeOnly);
        failures += shown.drops > 0 ? 1 : 0;
        if (!g.single) {
            continue;
        }
        if (!g.sharp) {
            allShown = shown;
        }
        doubleClick(display, firstWindowPoint());
        run.nextBlock();
        auto a = run.nextBlock();
        std::optional<Mark> b;
        for (int s = 10; a && s <= seconds; s += 10) {
            b = run.nextBlock();
        }
        if (!a || !b) {
            ++failures;
            continue;
        }
        std::optional<Figures>& figures = g.sharp ? singleSharp : single;
        figures = between(*a, *b, g.devices);
        printRow(g, "single-window mode", *figures, decodeOnly);
    }
    if (allShown && single) {
        std::printf(
            "\nSingle-window mode with 64 CIF sessions open costs %.1f %% of the 64 shown (target: at "
            "most 15 %%); %d window%s seen\n",
            100 * single->cpuPerSecond / allShown->cpuPerSecond, single->visibleWindows,
            single->visibleWindows == 1 ? "" : "s");
        if (singleSharp) {
            std::printf("With the window shown alone on its camera's 1280x720 main stream: %.1f %%\n",
                        100 * singleSharp->cpuPerSecond / allShown->cpuPerSecond);
        }
        if (single->visibleWindows != 1) {
            std::printf("(the double click did not reach the first window: no single-window mode)\n");
            ++failures;
        }
    }
    if (only != nullptr && std::none_of(std::begin(grids), std::end(grids), [&](const Grid& g) {
            return std::strstr(g.name, only) != nullptr;
        })) {
        std::fprintf(stderr, "vistrel_bench: BENCH_GRID=%s names no grid\n", only);
        ++failures;
    }
    std::printf("Drops must be 0; the target for the ratio per presented frame is at most 1.2.\n");
    device_net_work_deInit();
    return failures == 0 ? 0 : 1;
}
