// devsim played against as an attacker would: password guessing on one connection and on many,
// control commands through the device's port, silent relay clients, endless talk.
#include "auth.h"
#include "control_client.h"
#include "device_key.h"
#include "login_throttle.h"
#include "message.h"
#include "platform/file_system.h"
#include "protocol.h"
#include "relay.h"
#include "talk_recorder.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tls_peer.h"
#include "tls.h"

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

namespace proto = hl::proto;
using namespace std::chrono_literals;
using vs::test::DevsimTest;

// The messages a peer sends until it closes, or until the time is up (nothing when it is).
struct Received {
    std::vector<std::uint16_t> types;
    std::vector<std::vector<std::uint8_t>> payloads;
    bool closed = false;
};
template <typename Stream>
Received readUntilClosed(Stream& s, std::chrono::seconds limit) {
    const timeval t{static_cast<time_t>(limit.count()), 0};
    setsockopt(s.lowest_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    Received r;
    std::error_code ec;
    for (;;) {
        std::uint8_t raw[proto::kHeaderSize];
        proto::Header header;
        if (asio::read(s, asio::buffer(raw), ec) != sizeof raw) {
            r.closed = ec == asio::error::eof || ec == asio::error::connection_reset ||
                       ec == asio::ssl::error::stream_truncated;
            return r;
        }
        if (proto::decodeHeader(raw, header) != proto::HeaderError::None) {
            return r;
        }
        std::vector<std::uint8_t> payload(header.length);
        if (header.length > 0 && asio::read(s, asio::buffer(payload), ec) != payload.size()) {
            return r;
        }
        r.types.push_back(header.type);
        r.payloads.push_back(std::move(payload));
    }
}

class DeviceGuard : public DevsimTest {
protected:
    void SetUp() override { startDevsim(vs::test::devsimOptions(1)); }
    asio::io_context io_;
};

// 200 wrong passwords in one connection: the first is answered, and the connection ends with it.
// A control command on the device's own port changes nothing.
TEST_F(DeviceGuard, OneLoginAConnectionAndNoControlThroughTheDevicePort) {
    std::string error;
    const auto tls = hl::tls::clientContext(error);
    ASSERT_TRUE(tls) << error;
    vs::test::TlsStream s(asio::ip::tcp::socket(io_), *tls);
    s.next_layer().connect({asio::ip::address_v4::loopback(), port(0)});
    ASSERT_TRUE(vs::test::beginTlsAsClient(s));
    std::vector<std::uint8_t> burst;
    const std::string command = "fault password";
    const auto control = devsim::makeMessage(proto::kControl, 0, command.data(), command.size());
    burst.insert(burst.end(), control->begin(), control->end());
    proto::LoginPayload login{};
    login.version = proto::kVersion;
    proto::setText(login.user, "admin");
    for (int i = 0; i < 200; ++i) {
        login.mac[0] = static_cast<std::uint8_t>(i);
        const auto m = devsim::makeMessage(proto::kLogin, 0, &login, sizeof login);
        burst.insert(burst.end(), m->begin(), m->end());
    }
    std::error_code ec;
    asio::write(s, asio::buffer(burst), ec);
    const Received r = readUntilClosed(s, 5s);
    EXPECT_TRUE(r.closed);
    ASSERT_EQ(r.types, (std::vector<std::uint16_t>{proto::kHello, proto::kLoginResult}));
    EXPECT_EQ(proto::readStruct<proto::LoginResultPayload>(r.payloads[1].data()).result,
              proto::kLoginRefused);
    EXPECT_FALSE(server().device(0).faults().password);

    // The same command through the control socket does it.
    std::string message;
    EXPECT_EQ(devsim::sendControl(port(0), command, message), 0) << message;
    EXPECT_TRUE(server().device(0).faults().password);
}

// A machine on the path that ends the client's TLS with a key of its own (a client meeting the
// device for the first time pins it) and opens its own TLS to the device: it can pass the
// device's HELLO on and the client's LOGIN back, but the proof covers the client's TLS session,
// not the one with the device, which refuses it.
TEST_F(DeviceGuard, AProofForwardedIntoAnotherTlsSessionIsRefused) {
    std::string error;
    const auto ownTls = vs::test::newDeviceContext("on the path", error);
    const auto clientTls = hl::tls::clientContext(error);
    ASSERT_TRUE(ownTls && clientTls) << error;
    asio::ip::tcp::acceptor acceptor(io_, {asio::ip::address_v4::loopback(), 0});
    std::atomic<int> deviceAnswer{-1};
    std::thread relay([&] {
        std::error_code ec;
        asio::ip::tcp::socket fromClient(io_);
        acceptor.accept(fromClient, ec);
        if (ec) {
            return;
        }
        vs::test::TlsStream client(std::move(fromClient), *ownTls);
        vs::test::TlsStream device(asio::ip::tcp::socket(io_), *clientTls);
        device.next_layer().connect({asio::ip::address_v4::loopback(), port(0)}, ec);
        if (ec || !vs::test::beginTlsAsDevice(client) || !vs::test::beginTlsAsClient(device)) {
            return;
        }
        // HELLO from the device to the client, LOGIN back, and the device's answer.
        std::uint8_t hello[proto::kHeaderSize + sizeof(proto::HelloPayload)];
        std::uint8_t login[proto::kHeaderSize + sizeof(proto::LoginPayload)];
        std::uint8_t result[proto::kHeaderSize + sizeof(proto::LoginResultPayload)];
        if (asio::read(device, asio::buffer(hello), ec) == sizeof hello &&
            asio::write(client, asio::buffer(hello), ec) == sizeof hello &&
            asio::read(client, asio::buffer(login), ec) == sizeof login &&
            asio::write(device, asio::buffer(login), ec) == sizeof login &&
            asio::read(device, asio::buffer(result), ec) == sizeof result) {
            deviceAnswer = static_cast<int>(
                proto::readStruct<proto::LoginResultPayload>(result + proto::kHeaderSize).result);
            asio::write(client, asio::buffer(result), ec);
        }
    });
    ConnectParams p = params(0);
    p.port = acceptor.local_endpoint().port();
    vs::test::EventRecorder events;
    const auto h = device_net_work_createInstance(p, 0);
    device_net_work_set_event_callback(h, &vs::test::EventRecorder::callback, &events);
    EXPECT_TRUE(events.waitFor(1)) << "the client is told its login was refused";
    device_net_work_destroyInstance(h);
    relay.join();
    EXPECT_EQ(deviceAnswer.load(), static_cast<int>(proto::kLoginRefused)) << "right password, wrong session";
    EXPECT_EQ(events.countOf(100), 0);
}

// A guessing address gets no quick answers: once it failed, each later login of it waits before it
// is checked, the right password too (a quick answer would tell the guess from the others).
TEST_F(DeviceGuard, EveryLoginOfAGuessingAddressWaitsRightOrWrong) {
    std::string error;
    const auto tls = hl::tls::clientContext(error);
    ASSERT_TRUE(tls) << error;
    const auto tryLogin = [&](const std::string& password) {
        vs::test::TlsStream s(asio::ip::tcp::socket(io_), *tls);
        s.next_layer().connect({asio::ip::address_v4::loopback(), port(0)});
        EXPECT_TRUE(vs::test::beginTlsAsClient(s));
        std::uint8_t hello[proto::kHeaderSize + sizeof(proto::HelloPayload)];
        asio::read(s, asio::buffer(hello));
        const auto h = proto::readStruct<proto::HelloPayload>(hello + proto::kHeaderSize);
        std::uint8_t binding[proto::kBindingSize];
        EXPECT_TRUE(hl::tls::loginBinding(s.native_handle(), binding));
        proto::LoginPayload login{};
        login.version = proto::kVersion;
        proto::setText(login.user, "admin");
        hl::auth::loginMac(binding, h.nonce, "admin", password, login.mac);
        const auto began = std::chrono::steady_clock::now();
        asio::write(s, asio::buffer(*devsim::makeMessage(proto::kLogin, 0, &login, sizeof login)));
        std::uint8_t answer[proto::kHeaderSize + sizeof(proto::LoginResultPayload)];
        asio::read(s, asio::buffer(answer));
        const auto took = std::chrono::steady_clock::now() - began;
        return std::pair(proto::readStruct<proto::LoginResultPayload>(answer + proto::kHeaderSize).result,
                         took);
    };
    for (int i = 0; i < 3; ++i) {
        const auto [result, took] = tryLogin("guess" + std::to_string(i));
        EXPECT_EQ(result, proto::kLoginRefused);
        if (i == 2) {
            EXPECT_GE(took, 240ms) << "the third guess waits";
        }
    }
    const auto [result, took] = tryLogin("admin");
    EXPECT_EQ(result, proto::kLoginOk);
    EXPECT_GE(took, 490ms) << "the right password waits as long as a guess would";
}

// The relay: a client that names no device is closed within its time, and the relay holds a
// bounded number of connections (one beyond them is closed at once).
TEST_F(DeviceGuard, TheRelayClosesSilentClientsAndHoldsFewAtOnce) {
    const asio::ip::tcp::endpoint relay(asio::ip::address_v4::loopback(), server().options().relayPort);
    std::vector<asio::ip::tcp::socket> silent;
    for (int i = 0; i < devsim::RelayBridge::kMaxBridges; ++i) {
        silent.emplace_back(io_).connect(relay);
    }
    std::this_thread::sleep_for(200ms); // (all of them accepted)
    asio::ip::tcp::socket beyond(io_);
    beyond.connect(relay);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(readUntilClosed(beyond, 3s).closed);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
    EXPECT_TRUE(readUntilClosed(silent.front(), 8s).closed) << "closed after its 5 s";
}

TEST(LoginThrottle, LoginsOfAGuessingAddressWaitLongerAndFewAtOnce) {
    using Clock = devsim::LoginThrottle::Clock;
    devsim::LoginThrottle throttle;
    const auto now = Clock::now();
    // The pause before each login, after as many refusals as came before it.
    for (const int expected : {0, 0, 250, 500, 1000, 2000, 3000, 3000}) {
        const auto pause = throttle.begin("127.0.0.1", now);
        ASSERT_TRUE(pause.has_value());
        EXPECT_EQ(pause->count(), expected);
        throttle.finished("127.0.0.1", true, now);
    }
    // An address that has not guessed waits for nothing, however many logins it has at once.
    for (int i = 0; i < 2 * devsim::LoginThrottle::kMaxInProgress; ++i) {
        EXPECT_EQ(throttle.begin("127.0.0.2", now)->count(), 0) << "another address";
    }
    for (int i = 0; i < 2 * devsim::LoginThrottle::kMaxInProgress; ++i) {
        throttle.finished("127.0.0.2", false, now);
    }
    for (int i = 0; i < devsim::LoginThrottle::kMaxInProgress; ++i) {
        EXPECT_TRUE(throttle.begin("127.0.0.1", now).has_value());
    }
    EXPECT_FALSE(throttle.begin("127.0.0.1", now).has_value()) << "too many at once";
    for (int i = 0; i < devsim::LoginThrottle::kMaxInProgress; ++i) {
        throttle.finished("127.0.0.1", false, now);
    }
    EXPECT_EQ(throttle.begin("127.0.0.1", now + devsim::LoginThrottle::kMemory + 1s)->count(), 0)
        << "forgotten after a quiet minute";
}

// A device's key is made once and kept; a key file that is there but cannot be used stops the
// device with a word on it, and stays as it was (its clients pinned that key).
TEST(DeviceKey, MadeOnceKeptAndNeverReplaced) {
    vs::test::TempFolder folder;
    std::string error;
    const auto made = devsim::loadOrMakeDeviceKey(folder.path(), "Gate", error);
    ASSERT_TRUE(made.context) << error;
    const auto again = devsim::loadOrMakeDeviceKey(folder.path(), "Gate", error);
    ASSERT_TRUE(again.context) << error;
    EXPECT_EQ(again.fingerprint, made.fingerprint);
    struct stat st {};
    ASSERT_EQ(stat(folder.file("device.pem").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const std::string bad : {"", "not a key", "-----BEGIN CERTIFICATE-----\ngarbage\n"}) {
        vs::test::TempFolder other;
        vs::test::writeBytes(other.file("device.pem"), bad);
        error.clear();
        EXPECT_FALSE(devsim::loadOrMakeDeviceKey(other.path(), "Gate", error).context) << bad;
        EXPECT_NE(error.find(other.file("device.pem")), std::string::npos) << error;
        EXPECT_EQ(platform::readWholeFile(other.file("device.pem")), bad) << "left as it was";
    }
    vs::test::TempFolder withFolder;
    std::filesystem::create_directory(withFolder.file("device.pem"));
    EXPECT_FALSE(devsim::loadOrMakeDeviceKey(withFolder.path(), "Gate", error).context);
}

TEST(ControlSocketPath, OnlyInAFolderOfThisUsersAlone) {
    vs::test::TempFolder runtime;
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    std::string error;
    EXPECT_EQ(devsim::controlSocketPath(9000, error), runtime.path() + "/devsim/9000.ctl") << error;
    struct stat st {};
    ASSERT_EQ(stat((runtime.path() + "/devsim").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    chmod((runtime.path() + "/devsim").c_str(), 0777);
    EXPECT_EQ(devsim::controlSocketPath(9000, error), "");
    EXPECT_NE(error.find("this user's alone"), std::string::npos) << error;
    if (saved) {
        setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
    } else {
        unsetenv("XDG_RUNTIME_DIR");
    }
}

TEST(TalkRecorderBound, ARunKeepsAtMostItsLongestTime) {
    vs::test::TempFolder folder;
    devsim::TalkRecorder talk(folder.file("talk.wav"));
    const std::vector<std::int16_t> second(8000, 1000);
    for (std::uint32_t i = 0; i < devsim::TalkRecorder::kMaxSamples / 8000 + 10; ++i) {
        talk.appendPcm(second.data(), second.size());
    }
    EXPECT_EQ(talk.samples(), devsim::TalkRecorder::kMaxSamples);
    EXPECT_EQ(std::filesystem::file_size(folder.file("talk.wav")),
              44u + 2u * devsim::TalkRecorder::kMaxSamples);
}

} // namespace
