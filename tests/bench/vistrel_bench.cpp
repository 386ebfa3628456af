// The live client as operators run it, beside what it is measured against, in one run: the real
// program under Xvfb against devsim --load --onvif, over our protocol and over RTSP (the cameras'
// standard face); the same workload decoded only (one libavcodec decoder per camera with the
// client's settings, fed the same frames at 25 fps); and the programs a user would pick instead,
// mpv and ffplay, one process per camera tiled over the area of the client's main window. CPU is
// of the program's processes and the X server together, per expected frame (cameras × 25 fps) and,
// for the client, per presented frame; the client's drops come from its own statistics file, from
// its first second on. Then what 64 open windows cost in single-window mode, and 64 main streams
// of 1280x720 (more than two cores decode): the client's decoding modes, the event loop's longest
// stall, the enlarged window's rate and the memory over the run. Run by './dev bench'
// (BENCH_SECONDS per run, 60 by default; BENCH_GRID=text runs only the grids named with it).
#include "Vistrel/engine/grid_layout.h"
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
#include <functional>
#include <memory>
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

// One line of the client's statistics file, as far as the benchmark reads it.
struct WindowLine {
    int window = 0;
    bool visible = false;
    std::uint64_t presented = 0;
    std::uint64_t drops = 0;
    int decodeMode = 0;
    int uiStallMs = 0;
    double latencyP99Ms = 0;
    std::uint64_t modeSkipped = 0;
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
        w.decodeMode = static_cast<int>(field(line, "decodeMode"));
        w.uiStallMs = static_cast<int>(field(line, "uiStallMaxMs"));
        w.modeSkipped = field(line, "modeSkipped");
        if (const auto at = line.find("\"latencyP99Ms\":"); at != std::string::npos) {
            w.latencyP99Ms = std::strtod(line.c_str() + at + 15, nullptr);
        }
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
std::string prepareFolder(const vs::test::TempFolder& dir, const std::vector<vs::DeviceRecord>& devices,
                          int split, bool sharp) {
    const std::string bin = VS_BIN_DIR;
    fs::copy_file(bin + "/Vistrel", dir.file("Vistrel"));
    fs::copy(std::string(VS_SOURCE_DIR) + "/i18n", dir.file("i18n"));
    fs::copy(bin + "/art", dir.file("art"));
    fs::copy(std::string(VS_SOURCE_DIR) + "/resource", dir.file("resource"));
    vs::saveDeviceListFile(dir.file("list.dat"), devices);
    std::ofstream(dir.file("sys.ini")) << "[PATH]\nAUTO_START_VIDEO=1\nINIT_SPLIT_SCRN=" << split
                                       << "\nSHARP_SINGLE_VIEW=" << (sharp ? 1 : 0) << "\n";
    return dir.path();
}

// The client's main window: centred on the screen at its comfortable size; its grid to the right
// of the device panel below the top bar.
struct Rect {
    int x, y, width, height;
};
Rect mainWindow() {
    const int width = std::max(960, std::min(kScreenWidth - 40, 1440));
    const int height = std::max(800, std::min(kScreenHeight - 40, 960));
    return {(kScreenWidth - width) / 2, (kScreenHeight - height) / 2, width, height};
}

// Where the client's main window is now (its grid may have made it larger than it began), from
// the X server; the comfortable size when it cannot be asked.
Rect mainWindowOn(const std::string& display) {
    Rect r = mainWindow();
    const std::string command = "DISPLAY=" + display +
                                " xdotool search --onlyvisible --name '^Vistrel$' getwindowgeometry --shell "
                                "2>/dev/null";
    if (FILE* p = popen(command.c_str(), "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, p) != nullptr) {
            std::sscanf(line, "X=%d", &r.x);
            std::sscanf(line, "Y=%d", &r.y);
            std::sscanf(line, "WIDTH=%d", &r.width);
            std::sscanf(line, "HEIGHT=%d", &r.height);
        }
        pclose(p);
    }
    return r;
}

// The middle of a window of the grid (the right pane 235 px in and 120 px down, the event list
// shown below the grid).
std::pair<int, int> windowPoint(const std::string& display, int window, int split) {
    const Rect w = mainWindowOn(display);
    const vistrel::Rect area = vistrel::gridArea(w.width - 260, w.height - 140, true);
    const vistrel::Rect cell =
        vistrel::gridCells(area.width, area.height, split)[static_cast<std::size_t>(window)];
    return {w.x + 235 + area.x + cell.x + cell.width / 2, w.y + 120 + area.y + cell.y + cell.height / 2};
}

// The whole screen into a PNG file (FFmpeg's X11 grab).
bool screenshot(const std::string& display, const std::string& file) {
    const std::string command = "ffmpeg -loglevel error -y -f x11grab -video_size " +
                                std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + " -i " +
                                display + " -frames:v 1 '" + file + "'";
    return std::system(command.c_str()) == 0;
}

bool doubleClick(const std::string& display, std::pair<int, int> at) {
    const std::string command = "DISPLAY=" + display + " xdotool mousemove " + std::to_string(at.first) +
                                " " + std::to_string(at.second) + " click --repeat 2 --delay 80 1";
    return std::system(command.c_str()) == 0;
}

bool onPath(const char* program) {
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

struct Grid {
    const char* name;
    int devices;
    int streamType;
};

enum class Transport { Ours, Rtsp };

// What a run of the client gave.
struct ClientRun {
    bool ok = false;
    Figures figures;                   // between the first block (10 s in) and the last
    std::uint64_t startDrops = 0;      // in the first 10 s
    std::uint64_t drops = 0;           // over the whole run
    std::uint64_t residentStartKb = 0; // at the first block (10 s in)
    std::uint64_t residentEndKb = 0;
    int uiStallMaxMs = 0;                   // over the measured blocks
    double latencyP99Ms = 0;                // the worst window's, at the end
    std::uint64_t modeSkipped = 0;          // frames an overload mode left undecoded, over the run
    int modes[3] = {0, 0, 0};               // windows in each decoding mode at the end
    std::uint64_t slowestTilePresented = 0; // over the measured span
};

struct Session {
    const vs::test::DevsimProcess& devsim;
    const std::string& display;
    pid_t server;
    int seconds;
};

void account(ClientRun& r, const Mark& m) {
    for (const auto& w : m.block) {
        r.uiStallMaxMs = std::max(r.uiStallMaxMs, w.uiStallMs);
    }
}

// The client with the grid's cameras over the transport, from its start on; `then` runs after the
// measured span with the run (single-window mode, for one).
ClientRun runClient(const Session& session, const Grid& g, Transport transport, bool sharp = false,
                    const std::function<void(Run&, ClientRun&)>& then = {},
                    const std::function<void(Run&)>& started = {}) {
    ClientRun result;
    vs::test::TempFolder dir;
    Run run;
    const auto records = transport == Transport::Ours
                             ? vs::test::devsimRecords(session.devsim, g.devices, g.streamType)
                             : vs::test::devsimOnvifRecords(session.devsim, g.devices, g.streamType);
    run.folder = prepareFolder(dir, records, g.devices, sharp);
    run.statsFile = dir.file("stats.jsonl");
    run.windows = g.devices;
    Child client({run.folder + "/Vistrel"},
                 environmentWith({{"DISPLAY", session.display},
                                  {"QT_QPA_PLATFORM", "xcb"},
                                  {"HALDENLINK_CONFIG", session.devsim.config()},
                                  {"VISTREL_STATS", run.statsFile}}),
                 dir.file("client.log"));
    run.client = client.pid();
    run.server = session.server;
    // The first block comes 10 s after the start: its drops are those of the start-up.
    const auto first = run.nextBlock();
    result.residentStartKb = static_cast<std::uint64_t>(vs::test::residentKiB(client.pid()));
    if (first && started) {
        started(run);
    }
    std::optional<Mark> end;
    for (int s = 0; first && s < session.seconds; s += 10) {
        end = run.nextBlock();
        if (end) {
            account(result, *end);
        }
    }
    if (!first || !end || !client.alive()) {
        std::fprintf(stderr, "vistrel_bench: no statistics from the client (%s)\n",
                     dir.file("client.log").c_str());
        return result;
    }
    result.residentEndKb = static_cast<std::uint64_t>(vs::test::residentKiB(client.pid()));
    for (const auto& w : first->block) {
        result.startDrops += w.drops;
    }
    for (const auto& w : end->block) {
        result.drops += w.drops;
        result.latencyP99Ms = std::max(result.latencyP99Ms, w.latencyP99Ms);
        result.modeSkipped += w.modeSkipped;
        ++result.modes[std::clamp(w.decodeMode, 0, 2)];
    }
    result.slowestTilePresented = UINT64_MAX;
    for (std::size_t i = 0; i < end->block.size() && i < first->block.size(); ++i) {
        result.slowestTilePresented =
            std::min(result.slowestTilePresented, end->block[i].presented - first->block[i].presented);
    }
    result.figures = between(*first, *end, g.devices);
    result.ok = result.figures.presented > 0;
    if (!result.ok) {
        std::fprintf(stderr, "vistrel_bench: the client showed no picture (%s)\n",
                     dir.file("client.log").c_str());
    }
    if (then) {
        then(run, result);
    }
    if (const char* keep = std::getenv("BENCH_SCREENSHOTS")) {
        // (the statistics beside the pictures, for a closer look)
        std::error_code ignored;
        fs::copy_file(run.statsFile,
                      std::string(keep) + "/stats-" + std::to_string(g.devices) + "-" +
                          std::to_string(g.streamType) + ".jsonl",
                      fs::copy_options::overwrite_existing, ignored);
    }
    return result;
}

// One peer process per camera, tiled over the main window's area: CPU of them all and of the X
// server per expected frame over the measured span; 0 when one of them ended.
double runPeers(const Session& session, const Grid& g, const std::string& program) {
    const Rect area = mainWindow();
    int columns = 1;
    while (columns * columns < g.devices) {
        ++columns;
    }
    const int rows = (g.devices + columns - 1) / columns;
    const int width = area.width / columns;
    const int height = area.height / rows;
    vs::test::TempFolder dir;
    std::vector<std::unique_ptr<Child>> peers;
    for (int i = 0; i < g.devices; ++i) {
        const std::string url =
            "rtsp://admin:admin@127.0.0.1:" + std::to_string(session.devsim.rtspPort() + i) + "/cam" +
            std::to_string(i + 1) + "/" + std::to_string(g.streamType);
        const int x = area.x + (i % columns) * width;
        const int y = area.y + (i / columns) * height;
        std::vector<std::string> args;
        if (program == "mpv") {
            args = {"mpv",
                    "--no-config",
                    "--vo=x11",
                    "--hwdec=no",
                    "--no-audio",
                    "--no-border",
                    "--really-quiet",
                    "--profile=low-latency",
                    "--rtsp-transport=tcp",
                    "--geometry=" + std::to_string(width) + "x" + std::to_string(height) + "+" +
                        std::to_string(x) + "+" + std::to_string(y),
                    url};
        } else {
            args = {"ffplay",
                    "-loglevel",
                    "error",
                    "-an",
                    "-noborder",
                    "-x",
                    std::to_string(width),
                    "-y",
                    std::to_string(height),
                    "-left",
                    std::to_string(x),
                    "-top",
                    std::to_string(y),
                    "-rtsp_transport",
                    "tcp",
                    "-fflags",
                    "nobuffer",
                    url};
        }
        peers.push_back(std::make_unique<Child>(
            args,
            environmentWith(
                {{"DISPLAY", session.display}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}}),
            dir.file(program + std::to_string(i) + ".log")));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto cpuNow = [&] {
        double cpu = vs::test::processCpuSeconds(session.server);
        for (const auto& p : peers) {
            cpu += vs::test::processCpuSeconds(p->pid());
        }
        return cpu;
    };
    std::this_thread::sleep_for(10s);
    const double cpu0 = cpuNow();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(session.seconds));
    const double cpu = cpuNow() - cpu0;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const bool allAlive = std::all_of(peers.begin(), peers.end(), [](const auto& p) { return p->alive(); });
    if (!allAlive) {
        std::fprintf(stderr, "vistrel_bench: a %s process ended (logs in %s)\n", program.c_str(),
                     dir.path().c_str());
    }
    return allAlive ? cpu / (g.devices * 25.0 * seconds) : 0;
}

std::string ms(double seconds) {
    if (seconds <= 0) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3f ms", seconds * 1000);
    return text;
}

std::string ratio(double a, double b) {
    if (a <= 0 || b <= 0) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", a / b);
    return text;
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
    constexpr int kCameras = 64;
    vs::test::DevsimProcess devsim(VS_BIN_DIR, scratch.file("devsim-data"), kCameras, true, true);
    for (int i = 0; i < 300 && devsim.running() && !vs::test::portListening(devsim.onvifPort(kCameras - 1));
         ++i) {
        std::this_thread::sleep_for(100ms);
    }
    if (!xvfb.alive() || !devsim.running() || !vs::test::portListening(devsim.onvifPort(kCameras - 1))) {
        std::fprintf(stderr, "vistrel_bench: cannot start Xvfb (%s) or devsim with its standard face\n",
                     display.c_str());
        return 1;
    }
    device_net_work_init(devsim.config().c_str());
    const Session session{devsim, display, xvfb.pid(), seconds};
    // BENCH_PEERS=0: the client only (for profiling it).
    const bool peers =
        std::getenv("BENCH_PEERS") == nullptr || std::string(std::getenv("BENCH_PEERS")) != "0";
    const bool mpv = peers && onPath("mpv");
    const bool ffplay = peers && onPath("ffplay");

    std::printf(
        "Vistrel under Xvfb (%dx%d) against devsim --load --onvif, %d s measured per run after 10 s; CPU of "
        "the program(s) and the X server per expected frame (cameras x 25 fps)%s%s\n",
        kScreenWidth, kScreenHeight, seconds, mpv ? "" : "; mpv is not installed",
        ffplay ? "" : "; ffplay is not installed");
    std::printf(
        "| grid | decode only, same workload | Vistrel, our protocol | Vistrel, RTSP | mpv | ffplay | "
        "Vistrel ours / decode only (per presented) | ours / mpv | RTSP / mpv | RTSP / ours | Vistrel "
        "drops in the first 10 s, ours / RTSP | drops after, ours / RTSP |\n"
        "|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    const Grid grids[] = {{"64 x CIF 352x288", 64, 2},
                          {"16 x 640x360", 16, 1},
                          {"64 x 640x360", 64, 1},
                          {"4 x 1280x720", 4, 0}};
    int failures = 0;
    // BENCH_GRID: only the grids whose name holds this text (for profiling one of them).
    const char* only = std::getenv("BENCH_GRID");
    const auto chosen = [&](const char* name) {
        return only == nullptr || std::strstr(name, only) != nullptr;
    };
    for (const Grid& g : grids) {
        if (!chosen(g.name)) {
            continue;
        }
        const auto frames = dumpStream(devsim.port(0), g.streamType, 150);
        if (frames.size() < 50) {
            std::fprintf(stderr, "vistrel_bench: no stream %d from devsim\n", g.streamType);
            return 1;
        }
        const double decodeOnly = vs::test::sameWorkloadCpuPerFrame(frames, g.devices);
        const ClientRun ours = runClient(session, g, Transport::Ours);
        // (a standard camera offers its main and sub streams only: no CIF over RTSP)
        const ClientRun rtsp = g.streamType <= 1 ? runClient(session, g, Transport::Rtsp) : ClientRun{};
        const double mpvCpu = mpv ? runPeers(session, g, "mpv") : 0;
        const double ffplayCpu = ffplay ? runPeers(session, g, "ffplay") : 0;
        const double oursCpu = ours.ok ? ours.figures.cpuPerExpected : 0;
        const double rtspCpu = rtsp.ok ? rtsp.figures.cpuPerExpected : 0;
        const bool rtspRun = g.streamType <= 1;
        // The share of the expected frames shown (a burst shows only its newest picture, so a
        // little below 100 % is no loss), and the frames an overload mode left undecoded.
        const auto shown = [&](const ClientRun& r) {
            return r.ok ? 100.0 * r.figures.cpuPerExpected / std::max(r.figures.cpuPerPresented, 1e-12) : 0.0;
        };
        std::printf("| %s | %s | %s (%.0f %% of a core) | %s | %s | %s | %s | %s | %s | %s | %llu / %llu | "
                    "%llu / %llu | %.1f %% / %.1f %% | %.1f / %.1f ms |\n",
                    g.name, ms(decodeOnly).c_str(), ms(oursCpu).c_str(), 100 * ours.figures.cpuPerSecond,
                    ms(rtspCpu).c_str(), mpvCpu > 0 ? ms(mpvCpu).c_str() : "-",
                    ffplayCpu > 0 ? ms(ffplayCpu).c_str() : "-",
                    ratio(ours.figures.cpuPerPresented, decodeOnly).c_str(), ratio(oursCpu, mpvCpu).c_str(),
                    ratio(rtspCpu, mpvCpu).c_str(), ratio(rtspCpu, oursCpu).c_str(),
                    static_cast<unsigned long long>(ours.startDrops),
                    static_cast<unsigned long long>(rtsp.startDrops),
                    static_cast<unsigned long long>(ours.drops - ours.startDrops),
                    static_cast<unsigned long long>(rtsp.drops - rtsp.startDrops), shown(ours), shown(rtsp),
                    ours.latencyP99Ms, rtsp.latencyP99Ms);
        std::fflush(stdout);
        failures += ours.ok && (rtsp.ok || !rtspRun) ? 0 : 1;
        failures += ours.drops + rtsp.drops > 0 ? 1 : 0;
        if (ours.modeSkipped + rtsp.modeSkipped > 0) {
            std::printf("(frames left undecoded by an overload mode: ours %llu, RTSP %llu)\n",
                        static_cast<unsigned long long>(ours.modeSkipped),
                        static_cast<unsigned long long>(rtsp.modeSkipped));
            ++failures;
        }
    }

    if (chosen("single")) {
        // Single-window mode with 64 CIF sessions open: a double click on the first window.
        const Grid cif{"64 x CIF, single-window mode", 64, 2};
        std::optional<Figures> single;
        int seen = 0;
        const ClientRun shown = runClient(session, cif, Transport::Ours, false, [&](Run& run, ClientRun&) {
            doubleClick(display, windowPoint(display, 0, 64));
            run.nextBlock();
            auto a = run.nextBlock();
            std::optional<Mark> b;
            for (int s = 0; a && s < seconds; s += 10) {
                b = run.nextBlock();
            }
            if (a && b) {
                single = between(*a, *b, cif.devices);
                seen = single->visibleWindows;
            }
        });
        if (shown.ok && single) {
            std::printf("\nSingle-window mode with 64 CIF sessions open costs %.1f %% of the 64 shown "
                        "(target: at most "
                        "10 %%); %d window%s seen\n",
                        100 * single->cpuPerSecond / shown.figures.cpuPerSecond, seen, seen == 1 ? "" : "s");
        }
        failures += shown.ok && single && seen == 1 ? 0 : 1;
    }

    if (chosen("overload")) {
        // 64 main streams of 1280x720: more than this machine decodes. The tiles step down, the
        // enlarged window runs whole.
        const Grid hd{"64 x 1280x720 (overload)", 64, 0};
        double enlargedFps = 0;
        std::uint64_t residentAfterEnlarge = 0;
        const char* shots = std::getenv("BENCH_SCREENSHOTS"); // a folder for the overload's picture
        const ClientRun r = runClient(session, hd, Transport::Ours, false, [&](Run& run, ClientRun& result) {
            if (shots != nullptr) {
                // The information line (it begins with the window's mode) on every window, from
                // the View menu's third entry; the View button is the top bar's third, its 44 px
                // face at (24 + 2 * 72 + 6, 46) of the main window. The pointer then leaves the
                // window, out of the picture.
                const Rect w = mainWindowOn(display);
                std::system(
                    ("DISPLAY=" + display + " xdotool mousemove " + std::to_string(w.x + 174 + 22) + " " +
                     std::to_string(w.y + 46 + 22) +
                     " click 1 sleep 0.5 key Down Down Down sleep 0.2 key Return sleep 0.2 mousemove 0 " +
                     std::to_string(kScreenHeight - 1))
                        .c_str());
                std::this_thread::sleep_for(10s);
                screenshot(display, std::string(shots) + "/vistrel-overload.png");
            }
            doubleClick(display, windowPoint(display, 0, 64));
            run.nextBlock();
            const auto a = run.nextBlock();
            const auto b = a ? run.nextBlock() : std::nullopt;
            if (a && b) {
                account(result, *b);
                const double span = std::chrono::duration<double>(b->at - a->at).count();
                enlargedFps = static_cast<double>(b->block[0].presented - a->block[0].presented) / span;
                residentAfterEnlarge = static_cast<std::uint64_t>(vs::test::residentKiB(run.client));
            }
        });
        if (r.ok) {
            std::printf(
                "\n64 x 1280x720 main streams (overload): %.0f %% of a core; windows decoding whole / "
                "without "
                "the loop filter / key frames only at the end: %d / %d / %d; the slowest tile showed %llu "
                "pictures in %d s (a key frame every 2 s); drops %llu; the event loop's longest stall %d ms; "
                "the enlarged window %.1f fps; resident memory %llu MiB 10 s in, %llu MiB at the end, %llu "
                "MiB with "
                "the window enlarged\n",
                100 * r.figures.cpuPerSecond, r.modes[0], r.modes[1], r.modes[2],
                static_cast<unsigned long long>(r.slowestTilePresented), seconds,
                static_cast<unsigned long long>(r.drops), r.uiStallMaxMs, enlargedFps,
                static_cast<unsigned long long>(r.residentStartKb / 1024),
                static_cast<unsigned long long>(r.residentEndKb / 1024),
                static_cast<unsigned long long>(residentAfterEnlarge / 1024));
        }
        failures += r.ok ? 0 : 1;
    }
    if (only != nullptr && !chosen("single") && !chosen("overload") &&
        std::none_of(std::begin(grids), std::end(grids), [&](const Grid& g) { return chosen(g.name); })) {
        std::fprintf(stderr, "vistrel_bench: BENCH_GRID=%s names no run\n", only);
        ++failures;
    }
    std::printf(
        "Drops must be 0; targets: Vistrel per presented frame at most 1.25x the same-workload decode only, "
        "at most 0.5x mpv's per frame at 16 x 640x360 and 64 x CIF.\n");
    device_net_work_deInit();
    return failures == 0 ? 0 : 1;
}
