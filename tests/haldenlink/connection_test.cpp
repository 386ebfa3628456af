// Connecting, logging in, events, faults and reconnection, against devsim on loopback.
#include "control_client.h"
#include "haldenlink.h"
#include "message.h"
#include "platform/file_system.h"
#include "protocol.h"
#include "tests/support/callback_recorder.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/tls_peer.h"

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vs::test::EventRecorder;
using vs::test::FrameRecorder;

// Every test here starts devsim with two devices; params, port, server and knownDevicesPath come
// from the DevsimTest base.
class Connection : public vs::test::DevsimTest {
protected:
    void SetUp() override { startDevsim(vs::test::devsimOptions(2)); }

    // The callback is set after the instance exists, so the events first expected here must still
    // reach it.
    std::uint32_t open(const ConnectParams& p, EventRecorder& events, int p2p = 0) {
        const std::uint32_t h = device_net_work_createInstance(p, p2p);
        EXPECT_NE(h, 0u);
        device_net_work_set_event_callback(h, &EventRecorder::callback, &events);
        return h;
    }
    // A refused command fails the test at once and prints devsim's message.
    void control(std::size_t device, const std::string& command) {
        std::string message;
        ASSERT_EQ(devsim::sendControl(port(device), command, message), 0) << message;
    }
};

TEST_F(Connection, LogsInAndReportsConnectingThenConnected) {
    EventRecorder events;
    const auto h = open(params(0), events);
    ASSERT_TRUE(events.waitFor(100));
    EXPECT_EQ(events.codes().front(), 0) << "event 0 comes first, also before the callback was set";
    EXPECT_EQ(device_net_work_destroyInstance(h), 0);
    // Destroying twice returns 0, then -1, so a handle cannot be freed a second time.
    EXPECT_EQ(device_net_work_destroyInstance(h), -1) << "a handle is gone after destroy";
}

// The device's key is pinned at the first contact; a device that shows another key later is
// refused with its own event and no login, until the operator forgets the key.
TEST_F(Connection, ADeviceWhoseKeyChangedIsRefusedUntilItsKeyIsForgotten) {
    // The first login writes an "address:port fingerprint" line to the known devices file, which
    // must be readable and writable by its owner alone (mode 0600).
    EventRecorder first;
    const auto h1 = open(params(0), first);
    ASSERT_TRUE(first.waitFor(100));
    device_net_work_destroyInstance(h1);
    const std::string pinned =
        "127.0.0.1:" + std::to_string(port(0)) + " " + server().device(0).keyFingerprint();
    const auto file = platform::readWholeFile(knownDevicesPath());
    ASSERT_TRUE(file.has_value());
    EXPECT_NE(file->find(pinned + "\n"), std::string::npos) << *file;
    struct stat st {};
    ASSERT_EQ(stat(knownDevicesPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Another key for the same address: an impostor, or a replaced device.
    ASSERT_TRUE(platform::replaceFileAtomically(knownDevicesPath(), "127.0.0.1:" + std::to_string(port(0)) +
                                                                        " sha256:" + std::string(64, '0') +
                                                                        "\n"));
    // After code 7 the test waits 300 ms more so that a login (100) or a tried password (1) coming
    // late would still be counted.
    EventRecorder changed;
    const auto h = open(params(0), changed);
    ASSERT_TRUE(changed.waitFor(7));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(changed.countOf(100), 0);
    EXPECT_EQ(changed.countOf(1), 0) << "no password was tried";
    device_net_work_destroyInstance(h);

    // Forgetting returns 0 when a key was removed and 1 when none was there.
    EXPECT_EQ(device_net_work_forgetDeviceKey(params(0), 0), 0);
    EXPECT_EQ(device_net_work_forgetDeviceKey(params(0), 0), 1) << "nothing left to forget";
    EventRecorder again;
    const auto h2 = open(params(0), again);
    // With the old line gone the device's real key is pinned again, as the check below shows.
    EXPECT_TRUE(again.waitFor(100));
    device_net_work_destroyInstance(h2);
    EXPECT_NE(platform::readWholeFile(knownDevicesPath()).value_or("").find(pinned), std::string::npos);

    // A file of pinned keys that cannot be read checks no key: refused, with an event of its own.
    std::filesystem::remove(knownDevicesPath());
    // A directory at the file's path makes it unreadable; it is removed at the end so the path is
    // free again.
    std::filesystem::create_directory(knownDevicesPath());
    EventRecorder unchecked;
    const auto h3 = open(params(0), unchecked);
    EXPECT_TRUE(unchecked.waitFor(8));
    EXPECT_EQ(unchecked.countOf(100), 0);
    device_net_work_destroyInstance(h3);
    std::filesystem::remove(knownDevicesPath());
}

// Handles stay open until the end, so each refusal is seen while the earlier instances still
// exist.
TEST_F(Connection, RefusedLoginsAndFullDevicesHaveTheirEvents) {
    EventRecorder wrong;
    const auto h1 = open(params(0, "not-the-password"), wrong);
    EXPECT_TRUE(wrong.waitFor(1));
    EXPECT_EQ(wrong.countOf(100), 0);

    control(1, "fault full");
    EventRecorder full;
    const auto h2 = open(params(1), full);
    EXPECT_TRUE(full.waitFor(2));

    // fault none comes before fault password, the same command that lets logins through again in
    // the stall test.
    control(1, "fault none");
    control(1, "fault password");
    EventRecorder refused;
    const auto h3 = open(params(1), refused);
    EXPECT_TRUE(refused.waitFor(1));
    device_net_work_destroyInstance(h1);
    device_net_work_destroyInstance(h2);
    device_net_work_destroyInstance(h3);
}

// Binding port 0 takes a free port from the system; closing the acceptor leaves that port with
// nobody listening.
TEST_F(Connection, ANotListeningDeviceFailsAndIsTriedAgain) {
    asio::io_context io;
    asio::ip::tcp::acceptor probe(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    ConnectParams p = params(0);
    p.port = probe.local_endpoint().port();
    probe.close(); // nothing listens there now
    EventRecorder events;
    const auto h = open(p, events);
    ASSERT_TRUE(events.waitFor(101));
    // A second code 0 within 5 s shows a new attempt began without any call from the test.
    EXPECT_TRUE(events.waitFor(0, 5s, 2)) << "a second attempt follows by itself";
    // Destroying must not wait out the delay between attempts.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(device_net_work_destroyInstance(h), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

TEST_F(Connection, DeviceEventsArePassedOn) {
    EventRecorder events;
    const auto h = open(params(0), events);
    ASSERT_TRUE(events.waitFor(100));
    // Each code sent through devsim's "event N" command must arrive as that same code.
    for (int code : {4, 25, 32, 33, 34, 35, 36, 37}) {
        control(0, "event " + std::to_string(code));
        EXPECT_TRUE(events.waitFor(static_cast<unsigned short>(code))) << code;
    }
    device_net_work_destroyInstance(h);
}

TEST_F(Connection, ADroppedConnectionComesBackWithItsStreamAndAudio) {
    EventRecorder events;
    FrameRecorder video;
    FrameRecorder audio;
    const auto h = open(params(0), events);
    device_net_work_startStream(h, 2, &FrameRecorder::callback, &video, 2);
    device_net_work_startAudio(h, 1, &FrameRecorder::callback, &audio);
    // Frames must flow before the drop so the counts taken after it mark a fresh start.
    ASSERT_TRUE(video.waitForCount(10));
    ASSERT_TRUE(audio.waitForCount(5));

    control(0, "fault drop");
    ASSERT_TRUE(events.waitFor(101));
    ASSERT_TRUE(events.waitFor(100, 10s, 2)) << "logged in again";
    const auto videoBefore = video.count();
    const auto audioBefore = audio.count();
    // Ten more video frames and five more audio frames show both were started again after the new
    // login.
    EXPECT_TRUE(video.waitForCount(videoBefore + 10)) << "the stream was started again";
    EXPECT_TRUE(audio.waitForCount(audioBefore + 5)) << "the audio was started again";
    device_net_work_destroyInstance(h);
}

TEST_F(Connection, GarbageFromTheDeviceClosesOnlyThatConnection) {
    EventRecorder events;
    const auto h = open(params(0), events);
    ASSERT_TRUE(events.waitFor(100));
    // The same instance reconnects: a 101 and then a second 100.
    control(0, "fault garbage");
    EXPECT_TRUE(events.waitFor(101));
    EXPECT_TRUE(events.waitFor(100, 10s, 2));
    device_net_work_destroyInstance(h);
}

TEST_F(Connection, AStalledDeviceIsNoticedAndLeftFor) {
    EventRecorder events;
    FrameRecorder video;
    const auto h = open(params(0), events);
    device_net_work_startStream(h, 2, &FrameRecorder::callback, &video, 2);
    ASSERT_TRUE(video.waitForCount(5));
    control(0, "fault stall");
    // The wait is 20 s, twice the 10 s without data that ends the connection.
    ASSERT_TRUE(events.waitFor(101, 20s)) << "no data for 10 s ends the connection";
    control(0, "fault none");
    EXPECT_TRUE(events.waitFor(100, 20s, 2));
    const auto started = std::chrono::steady_clock::now();
    // Destroy must return within 2 s even after a stall.
    device_net_work_destroyInstance(h);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

// Host zeroed and port 0 leave only the device ID, with p2p set to 1.
TEST_F(Connection, P2pDevicesAreFoundByIdThroughDiscoveryOrTheRelay) {
    ConnectParams p = params(1);
    std::memset(p.host, 0, sizeof p.host);
    p.port = 0;
    EventRecorder direct;
    const auto h1 = open(p, direct, 1);
    ASSERT_TRUE(direct.waitFor(100));
    EXPECT_EQ(direct.countOf(6), 0) << "found by discovery: no relay";
    device_net_work_destroyInstance(h1);

    // With the relay fault, code 6 appears exactly once and video still arrives.
    control(1, "fault relay");
    EventRecorder relayed;
    FrameRecorder video;
    const auto h2 = open(p, relayed, 1);
    device_net_work_startStream(h2, 2, &FrameRecorder::callback, &video, 2);
    ASSERT_TRUE(relayed.waitFor(100));
    EXPECT_EQ(relayed.countOf(6), 1);
    EXPECT_TRUE(video.waitForCount(5)) << "the stream flows through the relay";
    device_net_work_destroyInstance(h2);

    // An ID no device has ends in code 5.
    std::snprintf(p.did, sizeof p.did, "NOSUCHID");
    EventRecorder unknown;
    const auto h3 = open(p, unknown, 1);
    EXPECT_TRUE(unknown.waitFor(5));
    device_net_work_destroyInstance(h3);
}

// No fixture here: the test calls init itself, so it must call deInit at the end.
TEST(ConnectionWithoutRelay, AnUnknownP2pDeviceIsOffline) {
    ASSERT_EQ(device_net_work_init("discovery=127.0.0.1:9;search_ms=100"), 0);
    ConnectParams p{};
    std::snprintf(p.user, sizeof p.user, "admin");
    std::snprintf(p.did, sizeof p.did, "VSIM9999");
    EventRecorder events;
    const auto h = device_net_work_createInstance(p, 1);
    device_net_work_set_event_callback(h, &EventRecorder::callback, &events);
    EXPECT_TRUE(events.waitFor(9));
    device_net_work_destroyInstance(h);
    device_net_work_deInit();
}

// Results arrive on library threads, hence the mutex; otherThread stays true only if no callback
// ran on the test thread.
TEST_F(Connection, LanSearchReportsEveryDeviceFromALibraryThread) {
    struct Found {
        std::mutex mutex;
        std::vector<SearchResult> results;
        std::thread::id caller = std::this_thread::get_id();
        bool otherThread = true;
    } found;
    ASSERT_EQ(device_broadcast_Initialization(), 0);
    ASSERT_EQ(device_broadcast_search(
                  [](const SearchResult* r, void* user) {
                      auto* f = static_cast<Found*>(user);
                      std::lock_guard lock(f->mutex);
                      f->results.push_back(*r);
                      f->otherThread = f->otherThread && std::this_thread::get_id() != f->caller;
                  },
                  &found),
              0);
    std::this_thread::sleep_for(700ms); // search_ms=400 in the fixture
    ASSERT_EQ(device_broadcast_unInitialization(), 0);
    std::lock_guard lock(found.mutex);
    EXPECT_TRUE(found.otherThread);
    // Both devices must be found with loopback address, port and name matching devsim's options.
    for (std::size_t d = 0; d < 2; ++d) {
        const auto& config = server().options().devices[d];
        const auto it = std::find_if(found.results.begin(), found.results.end(),
                                     [&](const SearchResult& r) { return std::string(r.did) == config.did; });
        ASSERT_NE(it, found.results.end()) << config.did;
        EXPECT_STREQ(it->ip, "127.0.0.1");
        EXPECT_EQ(it->port, config.port);
        EXPECT_EQ(std::string(it->name), config.name);
        // The raw bytes check the SearchResult layout: the port's two bytes at offset 86 and the
        // name from offset 120.
        const auto* raw = reinterpret_cast<const unsigned char*>(&*it);
        EXPECT_EQ(std::memcmp(raw + 86, &config.port, 2), 0) << "the port sits at byte 86";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw + 120)), config.name)
            << "the name at byte 120";
    }
}

// The fixture's init is undone first so the search can run with a 10 s window; unInitialization
// must end it within 1 s.
TEST_F(Connection, UnInitializationEndsARunningSearchAtOnce) {
    ASSERT_EQ(device_net_work_deInit(), 0);
    ASSERT_EQ(device_net_work_init("discovery=127.0.0.1:9;search_ms=10000"), 0);
    ASSERT_EQ(device_broadcast_search([](const SearchResult*, void*) {}, nullptr), 0);
    const auto started = std::chrono::steady_clock::now();
    device_broadcast_unInitialization();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

// Without any fixture, createInstance before init returns 0; init refuses a host name, a port
// above 65535, an unknown key and search_ms=5.
TEST(ConnectionApi, RefusesBadHandlesArgumentsAndConfigurations) {
    EXPECT_EQ(device_net_work_createInstance(ConnectParams{}, 0), 0u) << "nothing before init";
    EXPECT_EQ(device_net_work_init("discovery=localhost:9300"), -1) << "an address, not a name";
    EXPECT_EQ(device_net_work_init("discovery=127.0.0.1:70000"), -1);
    EXPECT_EQ(device_net_work_init("colour=blue"), -1);
    EXPECT_EQ(device_net_work_init("search_ms=5"), -1);
    ASSERT_EQ(device_net_work_init("discovery=127.0.0.1:9"), 0);
    EXPECT_EQ(device_net_work_ptz(12345, 0), -1);
    EXPECT_EQ(device_net_work_destroyInstance(0), -1);
    // An instance with empty parameters is still created; its calls then fail on bad arguments or
    // on not being connected.
    const auto h = device_net_work_createInstance(ConnectParams{}, 0);
    EXPECT_NE(h, 0u);
    EXPECT_EQ(device_net_work_startStream(h, -1, &FrameRecorder::callback, nullptr, -1), -1);
    EXPECT_EQ(device_net_work_set_param(h, 0x2026, nullptr, 8), -1);
    EXPECT_EQ(device_net_work_ptz(h, 0), -1) << "not connected";
    EXPECT_EQ(device_net_work_destroyInstance(h), 0);
    EXPECT_EQ(device_net_work_deInit(), 0);
    // A second deInit without init returns -1.
    EXPECT_EQ(device_net_work_deInit(), -1);
}

// A device that misbehaves in the ways a network peer can: the client survives each, reports
// 101 and tries again. Each connection stays open after the behaviour: the client decides.
class FakeDevice {
public:
    // The acceptor takes a free loopback port. thread_ is declared last, so every other member
    // exists before run starts.
    explicit FakeDevice(std::function<void(asio::ip::tcp::socket&)> behaviour)
        : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0)),
          behaviour_(std::move(behaviour)), thread_([this] { run(); }) {}
    // A blocking accept does not look at stop_, so one connection to its own port wakes it; run
    // then sees stop_ and returns before join.
    ~FakeDevice() {
        stop_ = true;
        std::error_code ignored;
        asio::ip::tcp::socket poke(io_);
        poke.connect(acceptor_.local_endpoint(), ignored);
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    int accepted() const { return accepted_; }

private:
    // Connections are served one at a time on this thread, so a behaviour that blocks delays the
    // next accept.
    void run() {
        while (!stop_) {
            asio::ip::tcp::socket socket(io_);
            std::error_code ec;
            acceptor_.accept(socket, ec);
            if (ec || stop_) {
                return;
            }
            ++accepted_;
            behaviour_(socket);
            // Kept sockets stay open until the FakeDevice is destroyed, so the client, not the
            // device, decides when to close.
            sockets_.push_back(std::move(socket));
        }
    }
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::function<void(asio::ip::tcp::socket&)> behaviour_;
    std::vector<asio::ip::tcp::socket> sockets_;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

// What a client gives to reach a fake device.
ConnectParams paramsOf(const FakeDevice& device) {
    // Zero-initialized so every string field ends in a null byte; only user, password, host and
    // port are set.
    ConnectParams p{};
    std::snprintf(p.user, sizeof p.user, "admin");
    std::snprintf(p.password, sizeof p.password, "secret");
    std::snprintf(p.host, sizeof p.host, "127.0.0.1");
    p.port = device.port();
    return p;
}

// Each behaviour runs on a fresh FakeDevice: the client must report 101 within 10 s, never 100,
// and destroy within 1 s.
TEST(ConnectionRobustness, MalformedDevicesNeverHurtTheClient) {
    const std::vector<std::pair<const char*, std::function<void(asio::ip::tcp::socket&)>>> behaviours = {
        {"oversized length",
         [](asio::ip::tcp::socket& s) {
             std::uint8_t h[12];
             // 0x7FFFFFFF as the payload length of a hello, with no payload following.
             hl::proto::encodeHeader(h, hl::proto::kHello, 0x7FFFFFFF, 0);
             asio::write(s, asio::buffer(h));
         }},
        {"unknown type",
         [](asio::ip::tcp::socket& s) {
             std::uint8_t h[12];
             hl::proto::encodeHeader(h, 0x7777, 0, 0);
             asio::write(s, asio::buffer(h));
         }},
        {"truncated hello",
         [](asio::ip::tcp::socket& s) {
             std::uint8_t h[12 + 10] = {};
             // The header promises 36 payload bytes but only 10 zero bytes follow, then the device
             // stops sending.
             hl::proto::encodeHeader(h, hl::proto::kHello, 36, 0);
             asio::write(s, asio::buffer(h));
             s.shutdown(asio::ip::tcp::socket::shutdown_send);
         }},
        {"media before login",
         [](asio::ip::tcp::socket& s) {
             std::uint8_t m[12 + 32] = {};
             hl::proto::encodeHeader(m, hl::proto::kMedia, 32, 0);
             asio::write(s, asio::buffer(m));
         }},
        {"garbage", [](asio::ip::tcp::socket& s) { asio::write(s, asio::buffer(std::string(100, 'z'))); }},
        {"silence", [](asio::ip::tcp::socket&) {}},
    };
    // The known devices setting comes from the test support, added after the discovery address.
    ASSERT_EQ(device_net_work_init(("discovery=127.0.0.1:9" + vs::test::knownDevicesConfig()).c_str()), 0);
    for (const auto& [name, behaviour] : behaviours) {
        // The FakeDevice is destroyed at the end of each pass, closing its port before the next
        // behaviour.
        FakeDevice device(behaviour);
        const ConnectParams p = paramsOf(device);
        EventRecorder events;
        const auto h = device_net_work_createInstance(p, 0);
        device_net_work_set_event_callback(h, &EventRecorder::callback, &events);
        EXPECT_TRUE(events.waitFor(101, 10s)) << name;
        EXPECT_EQ(events.countOf(100), 0) << name;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(device_net_work_destroyInstance(h), 0) << name;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << name;
    }
    device_net_work_deInit();
}

// A device that asks twice in one handshake gets one proof: a second, over a nonce of its choosing,
// would only serve to guess the password offline. The client ends such a connection.
TEST(ConnectionRobustness, TwoHellosInOneHandshakeGetOneProof) {
    std::string error;
    const auto tls = vs::test::newDeviceContext("impostor", error);
    ASSERT_TRUE(tls) << error;
    std::atomic<int> mostLogins{0};
    std::atomic<int> connections{0};
    FakeDevice device([&](asio::ip::tcp::socket& s) {
        // The device side of TLS uses the "impostor" context; a failed handshake ends this
        // connection with no count.
        asio::ssl::stream<asio::ip::tcp::socket> secure(std::move(s), *tls);
        if (!vs::test::beginTlsAsDevice(secure)) {
            return;
        }
        for (std::uint8_t i = 0; i < 2; ++i) {
            hl::proto::HelloPayload hello{};
            hello.version = hl::proto::kVersion;
            // Two hellos differing only in nonce[0], 0 and 1, sent before reading anything.
            hello.nonce[0] = i;
            asio::write(secure,
                        asio::buffer(*devsim::makeMessage(hl::proto::kHello, 0, &hello, sizeof hello)));
        }
        // What the client sends on this connection until it closes it (or 3 s pass).
        const timeval limit{3, 0};
        // A 3 s receive timeout keeps this loop from waiting forever if the client neither sends
        // nor closes.
        setsockopt(secure.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        int logins = 0;
        std::uint8_t raw[hl::proto::kHeaderSize];
        hl::proto::Header header;
        std::error_code ec;
        // Each message is read as a header and its payload; a read error, timeout or bad header
        // ends the count.
        while (asio::read(secure, asio::buffer(raw), ec) == sizeof raw &&
               hl::proto::decodeHeader(raw, header) == hl::proto::HeaderError::None) {
            std::vector<std::uint8_t> payload(header.length);
            if (header.length > 0 && asio::read(secure, asio::buffer(payload), ec) != payload.size()) {
                break;
            }
            logins += header.type == hl::proto::kLogin ? 1 : 0;
        }
        // Only the accepting thread writes here, so this load and store cannot interleave; the
        // largest count over all connections is kept.
        mostLogins = std::max(mostLogins.load(), logins);
        ++connections;
    });
    ASSERT_EQ(device_net_work_init(("discovery=127.0.0.1:9" + vs::test::knownDevicesConfig()).c_str()), 0);
    const ConnectParams p = paramsOf(device);
    EventRecorder events;
    const auto h = device_net_work_createInstance(p, 0);
    device_net_work_set_event_callback(h, &EventRecorder::callback, &events);
    EXPECT_TRUE(events.waitFor(101, 10s));
    // Up to 5 s (100 times 50 ms) for at least one connection to finish its count.
    for (int i = 0; i < 100 && connections == 0; ++i) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(device_net_work_destroyInstance(h), 0);
    device_net_work_deInit();
    ASSERT_GE(connections.load(), 1);
    EXPECT_EQ(mostLogins.load(), 1);
}

// A device of the protocol's version 2 says HELLO in clear: the client sends it no proof, and
// says at once that the attempt failed rather than waiting.
TEST(ConnectionRobustness, AnOldDeviceInClearGetsNoProofAndAQuickRefusal) {
    // -1 means no connection has finished; only the first connection's byte count is kept.
    std::atomic<int> clientBytes{-1};
    FakeDevice device([&](asio::ip::tcp::socket& s) {
        hl::proto::HelloPayload hello{};
        hello.version = 2;
        asio::write(s, asio::buffer(*devsim::makeMessage(hl::proto::kHello, 0, &hello, sizeof hello)));
        const timeval limit{3, 0};
        setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::vector<std::uint8_t> sent(4096);
        std::error_code ec;
        // With a 4096-byte buffer the read returns when the client closes or the 3 s timeout
        // passes, giving the bytes received so far.
        const std::size_t n = asio::read(s, asio::buffer(sent), ec); // (until the client closes)
        if (clientBytes < 0) {
            clientBytes = static_cast<int>(n);
        }
    });
    ASSERT_EQ(device_net_work_init(("discovery=127.0.0.1:9" + vs::test::knownDevicesConfig()).c_str()), 0);
    const ConnectParams p = paramsOf(device);
    EventRecorder events;
    const auto began = std::chrono::steady_clock::now();
    const auto h = device_net_work_createInstance(p, 0);
    device_net_work_set_event_callback(h, &EventRecorder::callback, &events);
    EXPECT_TRUE(events.waitFor(101, 3s));
    // The 101 must come within 1 s of creating the instance.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
    EXPECT_EQ(device_net_work_destroyInstance(h), 0);
    device_net_work_deInit();
    for (int i = 0; i < 100 && clientBytes < 0; ++i) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(clientBytes.load(), 0) << "the client sent nothing, no proof among it";
}

} // namespace
