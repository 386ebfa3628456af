/*
 * Checks the WS-Discovery side of the client. A probe carries a fresh message id that `readProbe`
 * gives back. An answer relating to that id is read into camera entries with host, port, path,
 * name, hardware and endpoint. Answers to another probe, entries with no usable plain-HTTP address
 * and input that is not XML yield nothing, and a flood of matches or an overlong or odd name is
 * cut to fixed bounds.
 */
#include "soap.h"
#include "ws_discovery.h"

#include <gtest/gtest.h>

namespace {

TEST(WsDiscovery, AProbeIsAnsweredAndTheAnswerNamesTheCamera) {
    const std::string id = onvif::newMessageId();
    // 45 is the length of a `urn:uuid:` name such as the endpoint passed below: nine characters of
    // prefix and 36 of UUID.
    EXPECT_EQ(id.size(), 45u);
    EXPECT_NE(id, onvif::newMessageId());
    const auto probe = onvif::readProbe(onvif::probeMessage(id));
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(*probe, id);

    // The address list names an https address first and a plain-HTTP one second, so the reader has
    // to pass over the first to get host, port 8081 and path from the second.
    const std::string answer =
        onvif::probeMatchMessage(id, "urn:uuid:1b4e28ba-2fa1-11d2-883f-0016d3cca427",
                                 "https://127.0.0.1/secure http://127.0.0.1:8081/onvif/device_service",
                                 "Front Door \xe4\xb8\xad", "Dome 4");
    const auto cameras = onvif::readProbeMatches(answer, id);
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0].host, "127.0.0.1");
    EXPECT_EQ(cameras[0].port, 8081);
    EXPECT_EQ(cameras[0].path, "/onvif/device_service");
    EXPECT_EQ(cameras[0].name, "Front Door \xe4\xb8\xad");
    EXPECT_EQ(cameras[0].hardware, "Dome 4");
    EXPECT_EQ(cameras[0].endpoint, "urn:uuid:1b4e28ba-2fa1-11d2-883f-0016d3cca427");

    // A fresh id stands in for another probe, so the same answer must match nothing.
    EXPECT_TRUE(onvif::readProbeMatches(answer, onvif::newMessageId()).empty()) << "another probe's answer";
    std::string pretty = answer;
    // Wraps the id in a newline and indentation inside the relation element, so the reader has to
    // trim the relation before comparing it with the id.
    pretty.replace(pretty.find(id), id.size(), "\n    " + id + "\n  ");
    EXPECT_EQ(onvif::readProbeMatches(pretty, id).size(), 1u) << "white space around the relation";
    EXPECT_FALSE(onvif::readProbe(answer).has_value()) << "an answer is no probe";
}

TEST(WsDiscovery, HostileAnswersAreBounded) {
    const std::string id = onvif::newMessageId();
    // Builds a bare envelope around the given matches with the relation set to `id`, so each case
    // below differs only in its match elements.
    const auto envelope = [&](const std::string& matches) {
        return R"(<e:Envelope xmlns:e="http://www.w3.org/2003/05/soap-envelope"><e:Header><RelatesTo>)" + id +
               "</RelatesTo></e:Header><e:Body><ProbeMatches>" + matches +
               "</ProbeMatches></e:Body></e:Envelope>";
    };
    std::string many;
    // A hundred matches, each with a 300-character name; `i % 250 + 1` gives hosts 1 to 100, so no
    // two entries share a host.
    for (int i = 0; i < 100; ++i) {
        many += "<ProbeMatch><XAddrs>http://127.0.0." + std::to_string(i % 250 + 1) +
                "/onvif/device_service</XAddrs><Scopes>onvif://www.onvif.org/name/" + std::string(300, 'x') +
                "</Scopes></ProbeMatch>";
    }
    const auto cameras = onvif::readProbeMatches(envelope(many), id);
    // Only `kMaxMatches` of the hundred are kept, and a 300-character name is cut to at most 128
    // bytes.
    ASSERT_EQ(cameras.size(), onvif::kMaxMatches);
    EXPECT_LE(cameras[0].name.size(), 128u);

    const struct {
        const char* what;
        std::string match;
    } skipped[] = {
        {"no address", "<ProbeMatch><Scopes>onvif://www.onvif.org/name/a</Scopes></ProbeMatch>"},
        {"only https", "<ProbeMatch><XAddrs>https://127.0.0.1/</XAddrs></ProbeMatch>"},
        {"credentials in the address", "<ProbeMatch><XAddrs>http://u:p@127.0.0.1/</XAddrs></ProbeMatch>"},
        {"garbage address",
         "<ProbeMatch><XAddrs>http://127.0.0.1:99999999/ http://%00/</XAddrs></ProbeMatch>"},
    };
    // Each kind of match yields no camera: an entry is dropped when it has no address, only https,
    // credentials in the URL, or an out-of-range port and an unusable host.
    for (const auto& s : skipped) {
        EXPECT_TRUE(onvif::readProbeMatches(envelope(s.match), id).empty()) << s.what;
    }
    // A name with a broken escape, bytes that are not UTF-8, line breaks and a bidirectional
    // override stays bounded, whole and on one line.
    const auto odd = onvif::readProbeMatches(
        envelope("<ProbeMatch><XAddrs>http://127.0.0.1/</XAddrs><Scopes>onvif://www.onvif.org/name/"
                 "a%2%zz%FF%e4%b8%ad%0A2026-01-01%2000:00:00%20Gate%E2%80%AEx%0D</Scopes></ProbeMatch>"),
        id);
    // The address has no path, and the expected entry gets `/onvif/device_service` as its path.
    ASSERT_EQ(odd.size(), 1u);
    // The broken escapes `%2` and `%zz` stay literal, `%FF` is replaced by a fixed sequence,
    // `%0A`, `%20` and `%0D` each become a space, and the override sequence between "Gate" and "x"
    // is dropped.
    EXPECT_EQ(odd[0].name, "a%2%zz\xef\xbf\xbd\xe4\xb8\xad 2026-01-01 00:00:00 Gatex ");
    EXPECT_EQ(odd[0].path, "/onvif/device_service");
    EXPECT_TRUE(onvif::readProbeMatches("not xml at all", id).empty());
}

} // namespace
