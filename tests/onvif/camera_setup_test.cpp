// A client of the standard transport learns what it needs of a camera: against devsim's ONVIF
// face, and against peers that answer wrongly or not at all.
#include "camera_setup.h"
#include "onvif_face.h"
#include "tests/support/loopback_socket.h"

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using onvif::SetupFailure;

// Dereferences the parse result without checking it, so each caller relies on a loopback URL with
// an explicit port parsing.
onvif::DeviceAddress addressOf(std::uint16_t port) {
    return *onvif::parseDeviceAddress("onvif://127.0.0.1:" + std::to_string(port), 0);
}

// A five-second timeout for every setup here; the misbehaving-peer test lowers it to one second
// after calling this.
onvif::HttpOptions login(const char* user, const char* password) {
    onvif::HttpOptions o;
    o.user = user;
    o.password = password;
    o.timeout = 5s;
    return o;
}

TEST(CameraSetup, TheFaceOfAVirtualCameraIsFoundAndLoggedInto) {
    // `cameraClock` becomes the face's clock offset and `failure` is the outcome `setUpCamera`
    // must report for that case.
    const struct {
        const char* what;
        std::chrono::seconds cameraClock;
        bool httpDigest;
        const char* password;
        SetupFailure failure;
    } cases[] = {
        {"right password", 0s, false, "secret", SetupFailure::None},
        {"the camera's clock two hours ahead", 2h, false, "secret", SetupFailure::None},
        {"the camera's clock a day behind", -24h, false, "secret", SetupFailure::None},
        {"wrong password", 0s, false, "Secret", SetupFailure::NotAuthorized},
        {"HTTP digest asked for, right password", 0s, true, "secret", SetupFailure::None},
        {"HTTP digest asked for, wrong password", 0s, true, "wrong", SetupFailure::NotAuthorized},
    };
    // Each case builds and starts its own face, so no login state or clock offset carries over
    // from the case before.
    for (const auto& c : cases) {
        devsim::OnvifFaceConfig config;
        config.user = "operator";
        config.password = "secret";
        config.rtspBase = "rtsp://192.0.2.7:8554/cam1"; // a host the camera names: the user's is kept
        // Shifting the camera's clock makes the setup measure it; the timestamps in the login have
        // to follow the camera's clock for the two offset cases to log in.
        config.clockOffset = c.cameraClock;
        config.httpDigest = c.httpDigest;
        devsim::OnvifFace face(config);
        ASSERT_TRUE(face.start()) << c.what;
        // The user is always "operator"; only the password and the face's digest setting vary from
        // case to case.
        const auto result = onvif::setUpCamera(addressOf(face.port()), login("operator", c.password));
        EXPECT_EQ(result.failure, c.failure) << c.what << ": " << result.reason;
        // A failed setup must carry no partial result, so failing cases stop here.
        if (c.failure != SetupFailure::None) {
            EXPECT_FALSE(result.setup.has_value()) << c.what;
            continue;
        }
        ASSERT_TRUE(result.setup.has_value()) << c.what;
        const onvif::CameraSetup& s = *result.setup;
        // Three seconds of slack covers the time between the face reading its clock and the client
        // reading its own; for two hours ahead, 7197 to 7203 seconds pass.
        EXPECT_NEAR(static_cast<double>(s.clockOffset.count()), static_cast<double>(c.cameraClock.count()), 3)
            << c.what;
        EXPECT_EQ(s.profiles.main.width, 1280) << c.what;
        EXPECT_EQ(s.profiles.sub.width, 640) << c.what;
        // The face appends the profile index to the stream path: 0 for the main profile and 1 for
        // the sub profile.
        EXPECT_EQ(s.mainUri, "rtsp://127.0.0.1:8554/cam1/0") << c.what;
        EXPECT_EQ(s.subUri, "rtsp://127.0.0.1:8554/cam1/1") << c.what;
        // The media service address is expected on the face's own port, with `/onvif/media` as its
        // path.
        EXPECT_EQ(s.services.media, "http://127.0.0.1:" + std::to_string(face.port()) + "/onvif/media")
            << c.what;
        EXPECT_EQ(s.information.manufacturer, "devsim") << c.what;
    }
}

// One face for every request, never started: `answer` is called directly, with no HTTP in between.
TEST(CameraSetup, TheFaceRefusesRequestsWithoutAFreshTokenOfItsUser) {
    devsim::OnvifFaceConfig config;
    config.password = "pw";
    devsim::OnvifFace face(config);
    // One time for every token, so the ten-minute case differs from the fresh one only by its age.
    const auto now = std::chrono::system_clock::now();
    const struct {
        const char* what;
        onvif::UsernameToken token;
        bool accepted;
    } cases[] = {
        {"fresh", onvif::makeUsernameToken("admin", "pw", "0123456789abcdef", now), true},
        {"ten minutes old", onvif::makeUsernameToken("admin", "pw", "0123456789abcdef", now - 10min), false},
        {"another user", onvif::makeUsernameToken("guest", "pw", "0123456789abcdef", now), false},
        {"wrong password", onvif::makeUsernameToken("admin", "px", "0123456789abcdef", now), false},
    };
    for (const auto& c : cases) {
        // The media service wants a token from the face's user; an old token, another user or a
        // wrong password must give a status other than 200.
        const auto reply = face.answer("/onvif/media", onvif::getProfilesRequest(&c.token));
        EXPECT_EQ(reply.status == 200, c.accepted) << c.what << ": " << reply.body;
    }
    // A request with no token at all is refused with 400.
    EXPECT_EQ(face.answer("/onvif/media", onvif::getProfilesRequest(nullptr)).status, 400) << "no token";
    EXPECT_EQ(face.answer("/onvif/device_service", onvif::getSystemDateAndTimeRequest()).status, 200)
        << "the clock is told to anyone";
    // Text that is not a SOAP envelope is refused with 400.
    EXPECT_EQ(face.answer("/onvif/device_service", "<not soap").status, 400);
    // The count is kept by this one face across every call above.
    EXPECT_EQ(face.refusedLogins(), 4);
}

// A peer on a loopback port that reads the request and then does what `behave` does with the
// connection, for each connection, until the test ends.
class RawPeer {
public:
    // The thread starts in the constructor body, after every member is built, because it uses
    // `listener_`, `done_` and `behave_`.
    explicit RawPeer(std::function<void(int)> behave) : behave_(std::move(behave)), listener_(SOCK_STREAM) {
        thread_ = std::thread([this] {
            while (!done_) {
                // A failed accept ends the loop; the destructor relies on this after it wakes the
                // listener.
                const int connection = accept(listener_.fd(), nullptr, nullptr);
                if (connection < 0) {
                    break;
                }
                // A single read of up to 4096 bytes, with a one-second receive timeout, so a
                // client that sends nothing holds the peer at most a second before `behave` runs;
                // the request itself is discarded.
                char request[4096];
                timeval wait{1, 0};
                setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
                (void)!recv(connection, request, sizeof request, 0);
                // A connection accepted during shutdown is closed without running `behave`.
                if (!done_) {
                    behave_(connection);
                }
                // Closing the connection after `behave` is what the client sees as the end of the
                // reply.
                close(connection);
            }
        });
    }
    // `done_` is set before the listener is woken, so the woken thread stops; `join` also waits
    // for a `behave` still running, so a behaviour must end by itself.
    ~RawPeer() {
        done_ = true;
        listener_.wake();
        thread_.join();
    }
    std::uint16_t port() const { return listener_.port(); }

private:
    std::function<void(int)> behave_;
    vs::test::LoopbackSocket listener_;
    // Atomic because the destructor writes it on the test's thread while the peer's thread reads
    // it.
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST(CameraSetup, APeerThatAnswersWronglyOrNotAtAllIsLeftWithinBounds) {
    // Points at the current case's `ended` flag; it is set before each case's peer is built, so
    // the silent behaviour never reads it while it is still null.
    std::atomic<bool>* stop = nullptr;
    std::atomic<bool> followed{false};
    // Any connection reaching this peer sets `followed`, which the test later requires to stay
    // false.
    RawPeer elsewhere([&](int) { followed = true; }); // where a redirect points
    const struct {
        const char* what;
        std::function<void(int)> behave;
        SetupFailure failure;
    } cases[] = {
        {"silent",
         [&](int) {
             // Up to 50 naps of 50 ms, 2.5 s in all, ending early once the case sets `ended`;
             // without that check the peer's destructor would wait out the whole 2.5 s.
             for (int i = 0; i < 50 && !stop->load(); ++i)
                 std::this_thread::sleep_for(50ms);
         },
         SetupFailure::Unreachable},
        {"an endless reply",
         [&](int c) {
             // A 200 header with no length, then up to 64 chunks of 64 KiB, 4 MiB in all; the loop
             // stops as soon as a send fails because the client has closed.
             const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\n\r\n";
             (void)!send(c, head.data(), head.size(), MSG_NOSIGNAL);
             const std::string chunk(64 * 1024, 'a');
             for (int i = 0; i < 64 && send(c, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0; ++i) {
             }
         },
         SetupFailure::Unreachable},
        {"a web page",
         [](int c) {
             // A valid HTTP 200 whose body is HTML, not SOAP, must be reported as NotOnvif rather
             // than Unreachable.
             const std::string page = "HTTP/1.1 200 OK\r\nContent-Length: 27\r\nConnection: "
                                      "close\r\n\r\n<html><body>hi</body></html";
             (void)!send(c, page.data(), page.size(), MSG_NOSIGNAL);
         },
         SetupFailure::NotOnvif},
        {"a redirect elsewhere",
         [&](int c) {
             // A 302 to the `elsewhere` peer; setup must report NotOnvif and leave `followed`
             // false.
             const std::string moved =
                 "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(elsewhere.port()) +
                 "/\r\nContent-Length: 0\r\n\r\n";
             (void)!send(c, moved.data(), moved.size(), MSG_NOSIGNAL);
         },
         SetupFailure::NotOnvif},
    };
    for (const auto& c : cases) {
        std::atomic<bool> ended{false};
        stop = &ended;
        RawPeer peer(c.behave);
        onvif::HttpOptions options = login("admin", "admin");
        // One second per request, so the silent and endless peers are given up on well inside the
        // five-second bound checked below.
        options.timeout = 1s;
        const auto began = std::chrono::steady_clock::now();
        const auto result = onvif::setUpCamera(addressOf(peer.port()), options);
        EXPECT_EQ(result.failure, c.failure) << c.what << ": " << result.reason;
        // Bounds the whole setup, its retries and later requests included, not just one request.
        EXPECT_LT(std::chrono::steady_clock::now() - began, 5s) << c.what;
        // Set before `peer` leaves scope, so the silent behaviour returns and the destructor's
        // join does not wait for it.
        ended = true;
    }
    EXPECT_FALSE(followed) << "a redirect is not followed";
    // Nothing listens.
    std::uint16_t closedPort = 0;
    {
        // The peer is destroyed when the block ends, so its port is closed and a connection to it
        // is refused.
        RawPeer gone([](int) {});
        closedPort = gone.port();
    }
    EXPECT_EQ(onvif::setUpCamera(addressOf(closedPort), login("admin", "admin")).failure,
              SetupFailure::Unreachable);
}

} // namespace
