// The live client as a process against devsim: a termination signal closes it in its normal
// order, so the recording it was making ends complete under its final name; a killed client
// leaves a recording that plays up to its last seconds, and the next start finishes it.
#include "common/device_list_file.h"
#include "platform/text_convert.h"
#include "server.h"
#include "tests/support/avi_probe.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/temp_folder.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Declared here so that start() can hand the test's own environment on to the client it launches.
extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Collects every .avi file at any depth below the folder, sorted by path. The error-code overload
// makes a missing folder yield an empty list instead of throwing.
std::vector<fs::path> recordingsBelow(const std::string& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
        if (e.path().extension() == ".avi") {
            found.push_back(e.path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Polls the predicate every 50 ms. The predicate runs before each deadline check, so a condition
// that becomes true right at the limit still counts.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A program folder with its own copy of the client, its files, one camera and automatic video
// and recording.
class ClientProcess : public testing::Test {
protected:
    void SetUp() override {
        // One simulated device. HALDENLINK_CONFIG then points the client's discovery and relay at
        // the simulator's loopback ports.
        server_ = std::make_unique<devsim::Server>(vs::test::devsimOptions(1));
        std::string error;
        ASSERT_TRUE(server_->start(error)) << error;
        const auto& o = server_->options();
        config_ = "HALDENLINK_CONFIG=discovery=127.0.0.1:" + std::to_string(o.discoveryPort) +
                  ";relay=127.0.0.1:" + std::to_string(o.relayPort);
        // The client runs from its own copy, next to the i18n, art and resource folders and the
        // list.dat and sys.ini written below.
        fs::copy_file(std::string(VS_BIN_DIR) + "/Vistrel", folder_.file("Vistrel"));
        for (const char* sub : {"i18n", "art", "resource"}) {
            fs::copy(std::string(VS_BIN_DIR) + "/" + sub, folder_.file(sub));
        }
        // The single device record, "Gate", points at the simulator's only device port with admin
        // credentials.
        vs::DeviceRecord r = vs::zeroRecord();
        r.id = 1;
        platform::copyUtf8ToField(r.name, "Gate");
        platform::copyUtf8ToField(r.host, "127.0.0.1");
        r.port = o.devices[0].port;
        platform::copyUtf8ToField(r.user, "admin");
        platform::copyUtf8ToField(r.password, "admin");
        r.videoType = 2;
        const std::vector<vs::DeviceRecord> records{r};
        ASSERT_TRUE(vs::saveDeviceListFile(folder_.file("list.dat"), records));
        // Recordings go under this folder's Record. Automatic video and recording let the client
        // start recording without any input.
        vs::test::writeBytes(folder_.file("sys.ini"), "[PATH]\nRECORD=" + recordFolder() +
                                                          "\nAUTO_START_VIDEO=1\nAUTO_START_RECORD=1\n"
                                                          "INIT_SPLIT_SCRN=1\n");
    }
    // A client still running after a failed assertion is killed and reaped, so it never outlives
    // its test.
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    std::string recordFolder() const { return folder_.file("Record"); }

    void start() {
        // The two test values come first. Inherited entries with the same names are dropped, so
        // the client sees only these. 18 and 16 are the lengths of the two prefixes.
        std::vector<std::string> env{config_, "QT_QPA_PLATFORM=offscreen"};
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "HALDENLINK_CONFIG=", 18) != 0 &&
                std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) {
                env.emplace_back(*e);
            }
        }
        // envp points into env's strings, so env must stay alive until execve.
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        std::string program = folder_.file("Vistrel");
        char* argv[] = {program.data(), nullptr};
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            execve(argv[0], argv, envp.data());
            // When exec fails, the child leaves at once with 127 instead of returning into the
            // test runner.
            _exit(127);
        }
    }
    // The status of the ended client, or -1 when it did not end in time.
    int waitForEnd(std::chrono::milliseconds limit) {
        int status = -1;
        // With WNOHANG, waitpid returns 0 while the client runs. pid_ is cleared only once the
        // client is reaped, so TearDown does not signal a reused pid.
        const bool ended = waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
        if (ended) {
            pid_ = -1;
            return status;
        }
        return -1;
    }
    // Waits for the client's recording (a file under its open name), lets it record for a while
    // and returns the seconds it recorded.
    double recordFor(std::chrono::milliseconds span, fs::path& file) {
        // The open name is date_time.avi. regex_match needs the whole name to match, so a finished
        // name with a third _dddddd part is not taken as open.
        const std::regex open(R"(\d{8}_\d{6}\.avi)");
        const bool started = waitFor(
            [&] {
                for (const auto& f : recordingsBelow(recordFolder())) {
                    if (std::regex_match(f.filename().string(), open)) {
                        file = f;
                        return true;
                    }
                }
                return false;
            },
            40s);
        EXPECT_TRUE(started) << "the client records";
        // Timing starts when the open file is first seen, so a 3 s span returns about 3.0 s even
        // if recording began slightly earlier.
        const auto began = Clock::now();
        std::this_thread::sleep_for(span);
        return std::chrono::duration<double>(Clock::now() - began).count();
    }

    std::unique_ptr<devsim::Server> server_;
    vs::test::TempFolder folder_;
    std::string config_;
    pid_t pid_ = -1;
};

// kill, Ctrl+C, and the SIGTERM followed at once by SIGHUP of a logout or shutdown, which the
// program may be handed in either order.
TEST_F(ClientProcess, ATerminationSignalClosesTheRecordingCompleteUnderItsFinalName) {
    // Each case clears Record and starts a fresh client, so exactly one recording is expected
    // afterwards.
    const std::vector<std::vector<int>> cases{{SIGTERM}, {SIGINT}, {SIGTERM, SIGHUP}, {SIGHUP, SIGTERM}};
    for (const auto& signals : cases) {
        SCOPED_TRACE("first signal " + std::to_string(signals[0]) + ", signals " +
                     std::to_string(signals.size()));
        fs::remove_all(recordFolder());
        start();
        fs::path openFile;
        const double recorded = recordFor(3s, openFile);
        for (int sig : signals) {
            ASSERT_EQ(kill(pid_, sig), 0);
        }
        const int status = waitForEnd(20s);
        ASSERT_TRUE(WIFEXITED(status)) << "ended in its normal order (status " << status << ")";
        EXPECT_EQ(WEXITSTATUS(status), 0);

        const auto files = recordingsBelow(recordFolder());
        ASSERT_EQ(files.size(), 1u);
        EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(\d{8}_\d{6}_\d{6}\.avi)")))
            << files[0];
        // The first 15 characters are the 8-digit date, the underscore and the 6-digit time. The
        // start stamp must survive the rename.
        EXPECT_EQ(files[0].filename().string().substr(0, 15), openFile.filename().string().substr(0, 15));
        const auto r = vs::test::probeAvi(files[0].string());
        // The finished index must cover the measured span within one second, for example 3.0 s
        // recorded against 2.4 to 4.0 s indexed.
        EXPECT_NEAR(r.indexSeconds, recorded, 1.0) << "the index holds the whole recording";
    }
}

TEST_F(ClientProcess, AKilledClientsRecordingPlaysAndTheNextStartFinishesIt) {
    start();
    fs::path stub;
    // The killed client never renames its file, so stub still holds the open name when the second
    // start runs.
    const double recorded = recordFor(5s, stub);
    ASSERT_EQ(kill(pid_, SIGKILL), 0);
    waitForEnd(10s);
    const auto cut = vs::test::probeAvi(stub.string());
    EXPECT_EQ(cut.indexSeconds, 0) << "no index: the writer was killed";
    // What reached the disk: everything but the last two seconds at most.
    EXPECT_GE(cut.videoPackets, static_cast<int>((recorded - 2.0) * 25)) << recorded << " s recorded";

    start();
    // The stub disappearing under its open name is how the test sees that the next start has
    // finished it.
    ASSERT_TRUE(waitFor([&] { return !fs::exists(stub); }, 30s)) << "the next start finishes it";
    // The client is ended before the listing, so the recording it starts itself is not still
    // growing. The loop keeps the last file, in sorted order, that shares the stub's start stamp.
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    waitForEnd(20s);
    fs::path finished;
    for (const auto& f : recordingsBelow(recordFolder())) {
        if (f.filename().string().substr(0, 15) == stub.filename().string().substr(0, 15)) {
            finished = f;
        }
    }
    ASSERT_FALSE(finished.empty());
    EXPECT_TRUE(std::regex_match(finished.filename().string(), std::regex(R"(\d{8}_\d{6}_\d{6}\.avi)")));
    const auto r = vs::test::probeAvi(finished.string());
    EXPECT_EQ(r.videoPackets, cut.videoPackets) << "every frame that reached the disk";
    // The test assumes 25 frames per second. For example, 120 packets give 4.8 s, allowed within
    // 0.2 s.
    EXPECT_NEAR(r.indexSeconds, cut.videoPackets / 25.0, 0.2);
}

} // namespace
