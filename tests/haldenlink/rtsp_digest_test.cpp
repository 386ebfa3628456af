/*
 * Checks the digest-authentication helpers. digestChallenge parses a WWW-Authenticate value into
 * an optional challenge. digestAuthorization turns a taken challenge, plus user, password, method,
 * URI, nonce count and client nonce, into an Authorization value. asksBasic tells whether a value
 * asks for Basic. A challenge must be parsed and taken before it can be answered.
 */
#include "rtsp_digest.h"

#include <gtest/gtest.h>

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
    // The nonce count 1 is written as eight hex digits, and of the offered qop list only auth is
    // answered.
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
    // The scheme name and the stale flag's TRUE are read without regard to case.
    EXPECT_TRUE(digestChallenge("digest realm=cam, nonce=abc, algorithm=MD5, stale=TRUE")->stale);
    EXPECT_TRUE(asksBasic("Basic realm=\"cam\""));
    EXPECT_FALSE(asksBasic("Digest realm=\"cam\", nonce=\"abc\""));
    // An escaped quote inside realm must come back escaped in the answer, or the quoted value
    // would end early.
    const auto quoted = digestChallenge(R"(Digest realm="a\"b", nonce="n")");
    ASSERT_TRUE(quoted);
    EXPECT_NE(
        digestAuthorization(*quoted, "u", "p", "DESCRIBE", "rtsp://h/x", 1, "c").find(R"(realm="a\"b")"),
        std::string::npos);
}

} // namespace
