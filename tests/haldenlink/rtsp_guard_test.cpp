/*
 * Tests the RTSP helpers the guard uses, then the guard itself. The digest tests repeat the
 * challenge parsing and answering checks. clockRange writes a replay's millisecond span as a
 * clock= range, and clockRangeStart reads a range's start back into milliseconds or nullopt.
 * RtspGuard::start is given the camera URL and credentials and exposes its own loopback URL. The
 * guard test drives it with raw sockets against a ScriptedRtsp camera that records each request it
 * receives.
 */
#include "rtsp_digest.h"
#include "rtsp_guard.h"
#include "rtsp_message.h"
#include "tests/support/scripted_rtsp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <thread>
#include <vector>

namespace {

using hl::rtsp::asksBasic;
using hl::rtsp::digestAuthorization;
using hl::rtsp::digestChallenge;

// The worked example of RFC 2617 (section 3.5), as an RTSP camera would ask it.
TEST(RtspDigest, AnswersTheChallengeAsTheStandardsExample) {
    const auto c = digestChallenge("Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                                   "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
                                   "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
    ASSERT_TRUE(c);
    const std::string answer =
        digestAuthorization(*c, "Mufasa", "Circle Of Life", "GET", "/dir/index.html", 1, "0a4f113b");
    EXPECT_NE(answer.find("response=\"6629fae49393a05397450978507c4ef1\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("qop=auth, nc=00000001, cnonce=\"0a4f113b\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""), std::string::npos) << answer;
    EXPECT_EQ(answer.find("Circle"), std::string::npos) << "never the password itself";
}

TEST(RtspDigest, OnlyChallengesItCanAnswerSafelyAreTaken) {
    const struct {
        const char* value;
        bool taken;
    } cases[] = {
        {"Digest realm=\"cam\", nonce=\"abc\"", true},
        {"digest realm=cam, nonce=abc, algorithm=MD5, stale=TRUE", true},
        {"Digest realm=\"cam\"", false},                                   // no nonce
        {"Digest realm=\"cam\", nonce=\"abc\", algorithm=SHA-256", false}, // not MD5
        {"Digest realm=\"cam\", nonce=\"abc\", qop=\"auth-int\"", false},  // no "auth" offered
        {"Digest realm=\"cam\", nonce=\"ab", false},                       // unterminated
        {"Digest realm=\"c\r\nX-Injected: 1\", nonce=\"abc\"", false},     // would break the header
        {"Basic realm=\"cam\"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(digestChallenge(c.value).has_value(), c.taken) << c.value;
    }
    EXPECT_TRUE(digestChallenge("digest realm=cam, nonce=abc, algorithm=MD5, stale=TRUE")->stale);
    EXPECT_TRUE(asksBasic("Basic realm=\"cam\""));
    EXPECT_FALSE(asksBasic("Digest realm=\"cam\", nonce=\"abc\""));
    const auto quoted = digestChallenge(R"(Digest realm="a\"b", nonce="n")");
    ASSERT_TRUE(quoted);
    EXPECT_NE(
        digestAuthorization(*quoted, "u", "p", "DESCRIBE", "rtsp://h/x", 1, "c").find(R"(realm="a\"b")"),
        std::string::npos);
}

} // namespace

namespace {

// The guard serves our client only: a connection whose first request does not name the guard's
// own URL (another local process that found the port) is closed, and the camera hears nothing.
// Clock ranges of a replay: written in whole seconds or with milliseconds, and the start of a
// recorder's answer read back (a fraction, an open end), anything else refused.
TEST(RtspMessage, ClockRangesAreWrittenAndTheirStartRead) {
    const std::int64_t t = 1797321600000; // 2026-12-15 08:00:00 UTC
    // 900000 ms is 15 minutes of whole seconds, so no fraction is written; in the second call the
    // 250 ms start is written as .250, while the end, a whole second, has none.
    EXPECT_EQ(hl::rtsp::clockRange(t, t + 900000), "clock=20261215T080000Z-20261215T081500Z");
    EXPECT_EQ(hl::rtsp::clockRange(t + 250, t + 1000), "clock=20261215T080000.250Z-20261215T080001Z");
    // Read back: .5 gives 500 ms and .123456 is cut to 123 ms; an npt range, a missing Z, month
    // 13, a letter in the date, a point with no digits and text after the Z all give nullopt.
    const struct {
        const char* range;
        std::optional<std::int64_t> start;
    } cases[] = {
        {"clock=20261215T080000Z-20261215T081500Z", t},
        {" clock=20261215T080000.5Z-", t + 500},
        {"CLOCK=20261215T080000.123456Z-20261215T081500Z", t + 123},
        {"npt=0-", std::nullopt},
        {"clock=20261215T080000-", std::nullopt},
        {"clock=20261315T080000Z-", std::nullopt},
        {"clock=2026121xT080000Z-", std::nullopt},
        {"clock=20261215T080000.Z-", std::nullopt},
        {"clock=20261215T080000Zjunk", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hl::rtsp::clockRangeStart(c.range), c.start) << c.range;
    }
}

TEST(RtspGuard, AnotherLocalProcessCannotUseTheGuard) {
    vs::test::ScriptedRtsp camera([](const std::string& method, const std::string&) {
        return vs::test::ScriptedRtsp::cameraAnswer(method, vs::test::sdpWith(""));
    });
    std::string error;
    const auto guard = hl::RtspGuard::start(camera.url(), "admin", "secret", error);
    ASSERT_TRUE(guard) << error;
    const std::string url = guard->url();
    const std::string prefix = url.substr(0, url.find('/', 7)); // rtsp://127.0.0.1:port
    const int port = std::stoi(prefix.substr(prefix.rfind(':') + 1));
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The path /talk is not the guard's own URL, so this first request must make the guard close
    // without answering.
    const std::string request = "OPTIONS " + prefix + "/talk RTSP/1.0\r\nCSeq: 1\r\n\r\n";
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    timeval wait{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char buffer[256];
    // recv returns 0 only on an orderly close; if the guard held the socket open and silent, the 5
    // s receive timeout would give -1 instead.
    EXPECT_EQ(recv(fd, buffer, sizeof buffer, 0), 0) << "closed without an answer";
    close(fd);
    // Connections that send nothing hold no place for long: the client still gets in.
    std::vector<int> idle;
    // Six connections that never send; the 5.5 s wait below must let the guard drop them so the
    // real client is still accepted.
    for (int i = 0; i < 6; ++i) {
        idle.push_back(socket(AF_INET, SOCK_STREAM, 0));
        connect(idle.back(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5500));
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::string options = "OPTIONS " + url + " RTSP/1.0\r\nCSeq: 1\r\n\r\n";
    send(client, options.data(), options.size(), MSG_NOSIGNAL);
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    EXPECT_GT(recv(client, buffer, sizeof buffer, 0), 0) << "answered";
    close(client);
    for (const int fd2 : idle) {
        close(fd2);
    }
    // Only the client's OPTIONS reached the camera, and rfind at 0 checks that it was rewritten to
    // begin with the camera's own URL, not the guard's.
    ASSERT_EQ(camera.requests().size(), 1u);
    EXPECT_EQ(camera.requests()[0].rfind("OPTIONS " + camera.url(), 0), 0u) << camera.requests()[0];
}

} // namespace
