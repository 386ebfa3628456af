// Devices that play the bad peer (devsim's hostile faults) and callers whose callbacks block the
// library's threads: the library reports only what it saw itself, keeps every device's share of
// its queues, drops what nobody asked for, notices a peer that never completes a message, and
// closes within a bound whatever the devices and callbacks do.
#include "control_client.h"
#include "discovery.h"
#include "haldenlink.h"
#include "tests/support/callback_recorder.h"
#include "tests/support/devsim_fixture.h"

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vs::test::EventRecorder;
using vs::test::FrameRecorder;

// A callback that blocks its library thread until released.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    bool inside = false;
    bool open = false;
    void arm() {
        std::lock_guard lock(mutex);
        armed = true;
    }
    void pass() {
        std::unique_lock lock(mutex);
        if (!armed) {
            return;
        }
        armed = false;
        inside = true;
        changed.notify_all();
        changed.wait_for(lock, 20s, [&] { return open; });
        inside = false;
        changed.notify_all();
    }
    bool waitInside() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return inside; });
    }
    void release() {
        std::unique_lock lock(mutex);
        open = true;
        changed.notify_all();
        changed.wait_for(lock, 20s, [&] { return !inside; });
    }
};

class Hostile : public vs::test::DevsimTest {
protected:
    void SetUp() override { startDevsim(vs::test::devsimOptions(2), true, ";stall_ms=4500"); }
    std::uint32_t open(std::size_t device, EventRecorder& events) {
        const std::uint32_t h = device_net_work_createInstance(params(device), 0);
        device_net_work_set_event_callback(h, &EventRecorder::callback, &events);
        EXPECT_TRUE(events.waitFor(100));
        return h;
    }
    void control(std::size_t device, const std::string& command) {
        std::string message;
        ASSERT_EQ(devsim::sendControl(port(device), command, message), 0) << message;
    }
};

TEST_F(Hostile, ADeviceCannotReportTheLibrarysOwnEvents) {
    EventRecorder events;
    const auto h = open(0, events);
    control(0, "fault flood"); // 20000 events: 6, 0, 100, 1, 32, 101, 9 over and over
    ASSERT_TRUE(events.waitFor(32));
    std::this_thread::sleep_for(500ms);
    for (unsigned short code : {0, 1, 6, 9, 101}) {
        EXPECT_EQ(events.countOf(code), code == 0 ? 1 : 0) << code;
    }
    EXPECT_EQ(events.countOf(100), 1) << "logged in once, whatever the device says";
    device_net_work_destroyInstance(h);
}

TEST_F(Hostile, OneDevicesFloodNeverDropsAnotherDevicesAlarm) {
    struct Blocking {
        Gate gate;
        EventRecorder events;
        static void callback(unsigned short code, void* user) {
            auto* self = static_cast<Blocking*>(user);
            self->gate.pass();
            self->events.add(code);
        }
    } flooding;
    EventRecorder quiet;
    const auto a = device_net_work_createInstance(params(0), 0);
    device_net_work_set_event_callback(a, &Blocking::callback, &flooding);
    ASSERT_TRUE(flooding.events.waitFor(100));
    const auto b = open(1, quiet);
    // The callback thread is held by the flooding device's callback while the quiet device's one
    // alarm waits, and then 80000 events of the flooding device come.
    flooding.gate.arm();
    control(0, "event 33");
    ASSERT_TRUE(flooding.gate.waitInside());
    control(1, "event 32");
    std::this_thread::sleep_for(200ms);
    for (int i = 0; i < 4; ++i) {
        control(0, "fault flood");
    }
    std::this_thread::sleep_for(1500ms);
    flooding.gate.release();
    EXPECT_TRUE(quiet.waitFor(32, 5s)) << "the quiet device's alarm arrives";
    device_net_work_destroyInstance(a);
    device_net_work_destroyInstance(b);
}

TEST_F(Hostile, RepliesNobodyAskedForAreDropped) {
    struct Replies {
        std::atomic<int> count{0};
        static void callback(unsigned short, const unsigned char*, unsigned short, void* user) {
            ++static_cast<Replies*>(user)->count;
        }
        static void setResult(unsigned short, int, void* user) { ++static_cast<Replies*>(user)->count; }
    } replies;
    EventRecorder events;
    const auto h = open(0, events);
    device_net_work_param_callback(h, &Replies::callback, &Replies::setResult, &replies);
    // Two requests the device takes and does not answer; then answers bearing their numbers but
    // another code or the other kind, and a thousand of a code never asked for.
    control(0, "fault mute");
    ASSERT_EQ(device_net_work_get_param(h, 0x2011), 0);
    const std::int32_t zoom[2] = {20, 0};
    ASSERT_EQ(device_net_work_set_param(h, 0x2026, zoom, sizeof zoom), 0);
    std::this_thread::sleep_for(300ms);
    control(0, "fault replies");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(replies.count, 0);
    control(0, "fault none");
    ASSERT_EQ(device_net_work_get_param(h, 0x2011), 0);
    const auto until = Clock::now() + 5s;
    while (replies.count == 0 && Clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(replies.count, 1) << "the one asked for";
    device_net_work_destroyInstance(h);
}

TEST_F(Hostile, ADeviceThatTricklesAMessageIsLost) {
    EventRecorder events;
    FrameRecorder video;
    const auto h = open(0, events);
    device_net_work_startStream(h, 2, &FrameRecorder::callback, &video, 2);
    ASSERT_TRUE(video.waitForCount(3));
    control(0, "fault trickle"); // a byte a second: no silence ever lasts the stall time
    EXPECT_TRUE(events.waitFor(101, 12s)) << "no whole message within the stall time";
    control(0, "fault none");
    EXPECT_TRUE(events.waitFor(100, 15s, 2)) << "and connected again";
    device_net_work_destroyInstance(h);
}

// A device that closes every connection right after accepting its login is not logged into
// every second forever: each short-lived connection moves the back-off on (1, 2, 4, 8, 10 s).
TEST_F(Hostile, ADeviceThatHangsUpAfterEachLoginIsRetriedEverLessOften) {
    EventRecorder events;
    const auto h = open(0, events);
    control(0, "fault hangup");
    control(0, "fault drop");
    std::this_thread::sleep_for(9s);
    const int logins = events.countOf(100) - 1;
    EXPECT_GE(logins, 2) << "retried";
    EXPECT_LE(logins, 3) << "after 1, 2 and 4 s, not every second";
    control(0, "fault none");
    device_net_work_destroyInstance(h);
}

TEST_F(Hostile, TalkDataIsTakenInBoundedPieces) {
    EventRecorder events;
    const auto h = open(0, events);
    ASSERT_EQ(device_net_work_startTalk(h), 0);
    const std::vector<unsigned char> piece(160, 0x11);
    EXPECT_EQ(device_net_work_sendTalkData(h, piece.data(), static_cast<int>(piece.size())), 0);
    EXPECT_EQ(device_net_work_sendTalkData(h, piece.data(), 0x7FFFFFFF), -1) << "no call carries gigabytes";
    device_net_work_destroyInstance(h);
}

// The network thread is held by one instance's frame callback: closing other instances returns
// at once (nothing of theirs waits on that thread), closing the held one within its bound, and
// the library ends within a few seconds, leaving the stuck thread to its callback.
TEST_F(Hostile, ClosesAreBoundedWhateverACallbackDoes) {
    struct Stuck {
        Gate gate;
        FrameRecorder frames;
        static int callback(const unsigned char* data, int length, void* user) {
            auto* self = static_cast<Stuck*>(user);
            self->frames.add(data, length); // before the gate: its release orders it before the test's end
            self->gate.pass();
            return 0;
        }
    };
    static Stuck stuck; // outlives the test: its callback may still run when the library ended
    EventRecorder events;
    const auto held = open(0, events);
    std::vector<std::uint32_t> others;
    std::vector<std::unique_ptr<EventRecorder>> otherEvents;
    for (int i = 0; i < 12; ++i) {
        otherEvents.push_back(std::make_unique<EventRecorder>());
        others.push_back(open(1, *otherEvents.back()));
    }
    control(1, "fault stall");
    stuck.gate.arm();
    device_net_work_startStream(held, 2, &Stuck::callback, &stuck, 2);
    ASSERT_TRUE(stuck.gate.waitInside());

    auto started = Clock::now();
    for (const auto h : others) {
        EXPECT_EQ(device_net_work_destroyInstance(h), 0);
    }
    EXPECT_LT(Clock::now() - started, 1s) << "12 closes behind a held network thread";
    // Stopping the held stream and closing its instance wait for the running callback only so
    // long, and say that it still runs.
    started = Clock::now();
    EXPECT_EQ(device_net_work_stopStream(held), 1);
    EXPECT_EQ(device_net_work_destroyInstance(held), 1);
    EXPECT_LT(Clock::now() - started, 6s);
    EXPECT_EQ(device_net_work_init(nullptr), 0);
    started = Clock::now();
    EXPECT_EQ(device_net_work_deInit(), 0);
    EXPECT_LT(Clock::now() - started, 6s) << "the library ends although its thread is held";
    stuck.gate.release();
    // The library starts again as new.
    startDevsim(vs::test::devsimOptions(1));
    EventRecorder again;
    const auto h = open(0, again);
    EXPECT_NE(h, 0u);
    device_net_work_destroyInstance(h);
}

// A caller may end the library from inside one of its callbacks: the call returns, and the
// library's threads end once the callback has returned.
TEST_F(Hostile, TheLibraryEndsFromInsideItsOwnCallback) {
    struct Ending {
        std::atomic<int> result{99};
        std::atomic<bool> done{false};
        static void callback(unsigned short code, void* user) {
            auto* self = static_cast<Ending*>(user);
            if (code == 32 && !self->done) {
                self->result = device_net_work_deInit();
                self->done = true;
            }
        }
    };
    static Ending ending; // its callback may outlive the test's frame by a moment
    const auto h = device_net_work_createInstance(params(0), 0);
    device_net_work_set_event_callback(h, &Ending::callback, &ending);
    std::this_thread::sleep_for(500ms);
    control(0, "event 32");
    const auto until = Clock::now() + 10s;
    while (!ending.done && Clock::now() < until) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(ending.done) << "deInit returned inside the callback";
    EXPECT_EQ(ending.result, 0);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(device_net_work_init(nullptr), 0) << "and the library starts again";
}

// A live frame's callback runs on the network thread: from there a caller may close another
// instance, whose frames then stop at once, and end the library, which starts again afterwards.
TEST_F(Hostile, AFrameCallbackMayCloseAnotherInstanceAndEndTheLibrary) {
    struct Ending {
        std::atomic<std::uint32_t> other{0};
        std::atomic<int> closed{99};
        std::atomic<int> ended{99};
        std::atomic<bool> done{false};
        std::atomic<int> otherFrames{0};
        static int frame(const unsigned char*, int, void* user) {
            auto* self = static_cast<Ending*>(user);
            if (!self->done) {
                self->closed = device_net_work_destroyInstance(self->other);
                self->ended = device_net_work_deInit();
                self->done = true;
            }
            return 0;
        }
        static int otherFrame(const unsigned char*, int, void* user) {
            ++static_cast<Ending*>(user)->otherFrames;
            return 0;
        }
    };
    static Ending ending; // its callbacks may outlive the test's frame by a moment
    ending.other = device_net_work_createInstance(params(1), 0);
    device_net_work_startStream(ending.other, 2, &Ending::otherFrame, &ending, 2);
    const auto until = Clock::now() + 10s;
    while (ending.otherFrames == 0 && Clock::now() < until) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_GT(ending.otherFrames, 0);
    const auto h = device_net_work_createInstance(params(0), 0);
    device_net_work_startStream(h, 2, &Ending::frame, &ending, 2);
    while (!ending.done && Clock::now() < until) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(ending.done) << "both calls returned inside the frame callback";
    EXPECT_EQ(ending.closed, 0);
    EXPECT_EQ(ending.ended, 0);
    const int after = ending.otherFrames;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(ending.otherFrames, after) << "no frame of the closed instance follows";
    EXPECT_EQ(device_net_work_init(nullptr), 0) << "and the library starts again";
}

} // namespace

namespace {

// A peer on the LAN answers the search naming another host, an onvif:// URL and a name with a
// line break in it: the device is listed where its answer came from, its name on one line.
TEST(HostileDiscovery, AnAnswerCannotNameAnotherHostNorBreakALine) {
    const int peer = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(peer, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(peer, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    socklen_t length = sizeof at;
    ASSERT_EQ(::getsockname(peer, reinterpret_cast<sockaddr*>(&at), &length), 0);
    const timeval wait{2, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const std::string config = "discovery=127.0.0.1:" + std::to_string(ntohs(at.sin_port)) + ";search_ms=500";
    ASSERT_EQ(device_net_work_init(config.c_str()), 0);
    ASSERT_EQ(device_broadcast_Initialization(), 0);
    struct Found {
        std::mutex mutex;
        std::vector<SearchResult> results;
    } found;
    ASSERT_EQ(device_broadcast_search(
                  [](const SearchResult* r, void* user) {
                      auto* f = static_cast<Found*>(user);
                      std::lock_guard lock(f->mutex);
                      f->results.push_back(*r);
                  },
                  &found),
              0);
    std::uint8_t probe[512];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n =
        ::recvfrom(peer, probe, sizeof probe, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    ASSERT_GT(n, 0) << "the probe";
    const auto parsed = hl::parseProbe(probe, static_cast<std::size_t>(n));
    ASSERT_TRUE(parsed);
    const char* names[] = {"onvif://10.9.9.9:80", "10.9.9.9", "camera.example"};
    for (int i = 0; i < 3; ++i) {
        const auto answer =
            hl::makeAnswer(parsed->nonce, names[i], static_cast<std::uint16_t>(9000 + i), "VSIM0001",
                           "Evil\n2026-01-01 00:00:00 Gate(10.0.0.5 : 81)---> Motion detected");
        ::sendto(peer, &answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
    std::this_thread::sleep_for(800ms);
    ASSERT_EQ(device_broadcast_unInitialization(), 0);
    device_net_work_deInit();
    ::close(peer);
    std::lock_guard lock(found.mutex);
    ASSERT_FALSE(found.results.empty());
    for (const SearchResult& r : found.results) {
        EXPECT_STREQ(r.ip, "127.0.0.1") << "the sender, not the address it names";
        EXPECT_EQ(std::string(r.name).find('\n'), std::string::npos) << r.name;
    }
}

} // namespace
