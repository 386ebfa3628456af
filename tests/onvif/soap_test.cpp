/*
 * Tests the ONVIF client's SOAP layer from both ends. UsernameToken digests are built and checked,
 * requests are rendered and read back as a device would read them, and camera replies kept as
 * fixtures are read into capabilities, profiles, stream URIs, clock and device details. Every
 * reply first goes through parsed() or parseMessage into an onvif::Message, and each read*
 * function then works on that parsed tree, not on raw text. The last test feeds faults and
 * malformed, incomplete or oversized replies, and checks that each is refused with a reason or cut
 * to the kMax bounds.
 */
#include "media_service.h"
#include "soap.h"
#include "tests/onvif/fixture.h"
#include "username_token.h"

#include <ctime>
#include <gtest/gtest.h>

namespace {

using vs::test::fixture;
using vs::test::parsed;

TEST(UsernameToken, TheDigestIsBase64OfSha1OfNonceCreatedAndPassword) {
    using namespace std::chrono;
    // 2026-12-13T05:00:00Z
    const auto created = system_clock::time_point(seconds(1797138000));
    // This form takes the nonce and the creation time as arguments, so created, nonce and digest
    // are reproducible and can be compared to fixed strings.
    const auto token = onvif::makeUsernameToken("admin", "secret", "0123456789abcdef", created);
    EXPECT_EQ(token.created, "2026-12-13T05:00:00Z");
    EXPECT_EQ(token.nonceBase64, "MDEyMzQ1Njc4OWFiY2RlZg==");
    // The expected digest is a fixed value, so any change to the order or encoding of nonce,
    // created and password breaks this check.
    EXPECT_EQ(token.digest, "eEP+dOD5AJVkIOAHsKCha8KXFSM=");
    EXPECT_TRUE(onvif::tokenProvesPassword(token, "secret"));
    EXPECT_FALSE(onvif::tokenProvesPassword(token, "Secret"));
    auto tampered = token;
    // Moving created by one second must break the proof, which shows that created is part of what
    // the digest covers.
    tampered.created = "2026-12-13T05:00:01Z";
    EXPECT_FALSE(onvif::tokenProvesPassword(tampered, "secret"));
    tampered = token;
    // A nonce that cannot be base64-decoded must make the check return false, not throw and not
    // match.
    tampered.nonceBase64 = "not base64!";
    EXPECT_FALSE(onvif::tokenProvesPassword(tampered, "secret"));

    // A fresh token takes the device's clock: an hour ahead of ours here.
    const auto now = onvif::makeUsernameToken("admin", "secret", hours(1));
    std::tm fresh{};
    ASSERT_NE(strptime(now.created.c_str(), "%Y-%m-%dT%H:%M:%SZ", &fresh), nullptr) << now.created;
    // created is read back as UTC with timegm, and the 5 second tolerance below absorbs the time
    // between making the token and reading our clock.
    const auto ahead = system_clock::from_time_t(timegm(&fresh)) - system_clock::now();
    EXPECT_NEAR(static_cast<double>(duration_cast<seconds>(ahead).count()), 3600.0, 5.0) << now.created;
    EXPECT_TRUE(onvif::tokenProvesPassword(now, "secret"));
    // Two tokens made one after the other must carry different nonces.
    EXPECT_NE(now.nonceBase64, onvif::makeUsernameToken("admin", "secret", hours(1)).nonceBase64);
}

TEST(Soap, ARequestCarriesItsTokenAndReadsBackOnTheDeviceSide) {
    // The user name holds the characters that XML must escape, so the request text has to escape
    // them and the parse has to restore them exactly.
    const auto token = onvif::makeUsernameToken("ad<m>in&\"", "pw", std::chrono::seconds(0));
    const std::string text = onvif::getProfilesRequest(&token);
    // Finding the raw name in the text would mean it went into the XML unescaped.
    EXPECT_EQ(text.find("ad<m>in"), std::string::npos) << "escaped";
    const onvif::Message request = parsed(text);
    ASSERT_TRUE(onvif::child(request.body, "GetProfiles"));
    // securityToken takes the token back out of the request's header, as a device checking the
    // request would.
    const auto read = onvif::securityToken(request);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->user, "ad<m>in&\"");
    EXPECT_TRUE(onvif::tokenProvesPassword(*read, "pw"));
    // A request built without a token carries none, so securityToken returns no value for it.
    EXPECT_FALSE(onvif::securityToken(parsed(onvif::getSystemDateAndTimeRequest())).has_value());

    const onvif::Message uri = parsed(onvif::getStreamUriRequest("main_profile", &token));
    // textAt follows the listed element names down from the body and gives the text of the last
    // one.
    EXPECT_EQ(onvif::textAt(uri.body, {"GetStreamUri", "ProfileToken"}), "main_profile");
    EXPECT_EQ(onvif::textAt(uri.body, {"GetStreamUri", "StreamSetup", "Transport", "Protocol"}), "RTSP");
}

TEST(Soap, RepliesOfACameraAreReadWhateverTheirPrefixes) {
    std::string error;
    // The fixture replies are read by their element names, whatever prefixes they use.
    const auto capabilities = onvif::readCapabilities(parsed(fixture("capabilities.xml")), &error);
    ASSERT_TRUE(capabilities.has_value()) << error;
    EXPECT_EQ(capabilities->media, "http://127.0.0.1:8080/onvif/media");
    EXPECT_EQ(capabilities->imaging, "http://127.0.0.1:8080/onvif/imaging") << "white space around it";
    EXPECT_EQ(capabilities->events, "http://127.0.0.1:8080/onvif/events");
    EXPECT_EQ(capabilities->ptz, "") << "not an HTTP address: as if the camera had no PTZ";

    const auto profiles = onvif::readProfiles(parsed(fixture("profiles.xml")), &error);
    ASSERT_TRUE(profiles.has_value()) << error;
    ASSERT_EQ(profiles->size(), 5u) << "the profile without a token is left out";
    EXPECT_EQ((*profiles)[0].name, "Sub & small");
    EXPECT_EQ((*profiles)[0].height, 360);
    EXPECT_TRUE((*profiles)[1].ptz);
    EXPECT_TRUE((*profiles)[1].audio);
    EXPECT_EQ((*profiles)[1].encoding, "H265");
    EXPECT_EQ((*profiles)[4].width, 0) << "a size out of range is no size";
    const auto streams = onvif::chooseStreamProfiles(*profiles);
    ASSERT_TRUE(streams.has_value());
    EXPECT_EQ(streams->main.token, "main_profile");
    EXPECT_EQ(streams->sub.token, "sub_profile") << "the largest smaller one, not the smallest";
    // Builds a profile with only token, encoding and size set; every other field keeps
    // MediaProfile's default.
    const auto like = [](const char* token, const char* encoding, int w, int h) {
        onvif::MediaProfile p;
        p.token = token;
        p.encoding = encoding;
        p.width = w;
        p.height = h;
        return p;
    };
    // jpeg at 640x480 is larger than sub at 640x360, yet sub is the one chosen because it shares
    // main's H264 codec.
    const auto sameCodec = onvif::chooseStreamProfiles(
        {like("main", "H264", 1280, 720), like("jpeg", "JPEG", 640, 480), like("sub", "H264", 640, 360)});
    ASSERT_TRUE(sameCodec.has_value());
    EXPECT_EQ(sameCodec->sub.token, "sub") << "in the main profile's codec before a larger one in another";

    // value_or(error) puts the error text into the comparison, so a failure shows the reason
    // instead of an empty string.
    EXPECT_EQ(onvif::readStreamUri(parsed(fixture("stream_uri.xml")), &error).value_or(error),
              "rtsp://127.0.0.1:8554/cam0/main");

    const auto time = onvif::readSystemDateAndTime(parsed(fixture("system_date_and_time.xml")), &error);
    ASSERT_TRUE(time.has_value()) << error;
    // utcText renders the device clock in the same Z-suffixed form that tokens use for created.
    EXPECT_EQ(onvif::utcText(*time), "2026-12-13T05:06:07Z");

    const auto info = onvif::readDeviceInformation(parsed(fixture("device_information.xml")), &error);
    ASSERT_TRUE(info.has_value()) << error;
    // The manufacturer's name is UTF-8 and must come through byte for byte.
    EXPECT_EQ(info->manufacturer, "Example \xe4\xb8\xad\xe6\x96\x87 Ltd");
    EXPECT_EQ(info->hardwareId, "HW-7");
}

TEST(Soap, FaultsAndHostileRepliesGiveNothingButAReason) {
    const onvif::Message fault = parsed(fixture("fault_not_authorized.xml"));
    // A SOAP fault is recognised while the message is parsed, so it is on the Message before any
    // read* function runs.
    ASSERT_TRUE(fault.fault.has_value());
    EXPECT_EQ(fault.fault->code, "ter:NotAuthorized");
    EXPECT_EQ(fault.fault->reason, "Sender not authorized");
    std::string error;
    EXPECT_FALSE(onvif::readProfiles(fault, &error).has_value());
    // Reading a faulted reply gives no value and puts the fault's code into error.
    EXPECT_NE(error.find("NotAuthorized"), std::string::npos) << error;

    // No DTD is read: the entities stay unexpanded text, nothing is fetched.
    const auto bomb = onvif::readDeviceInformation(parsed(fixture("entity_bomb.xml")), &error);
    ASSERT_TRUE(bomb.has_value()) << error;
    // Even left unexpanded, the text is cut to kMaxTextBytes.
    EXPECT_LE(bomb->manufacturer.size(), onvif::kMaxTextBytes);
    // model must not hold text from outside the message, which an expanded external entity could
    // have pulled in.
    EXPECT_EQ(bomb->model.find("root:"), std::string::npos);

    // One byte over kMaxMessageBytes, so it is the size limit that refuses this message, not the
    // XML parsing.
    const std::string big(onvif::kMaxMessageBytes + 1, ' ');
    const struct {
        const char* what;
        std::string text;
    } refused[] = {
        {"too large", big},
        {"not XML", "<s:Envelope><s:Body>"},
        {"not an envelope", "<html><body>404</body></html>"},
        {"no body", R"(<s:Envelope xmlns:s="x"><s:Header/></s:Envelope>)"},
        {"empty", ""},
    };
    for (const auto& r : refused) {
        error.clear();
        EXPECT_FALSE(onvif::parseMessage(r.text, &error).has_value()) << r.what;
        // Each refusal must also leave a reason in error.
        EXPECT_FALSE(error.empty()) << r.what;
    }

    // Replies that parse but do not hold what they must.
    const auto envelope = [](const std::string& body) {
        // Wraps a body in a SOAP 1.2 envelope under the prefix e, which differs from the usual
        // ones.
        return R"(<e:Envelope xmlns:e="http://www.w3.org/2003/05/soap-envelope"><e:Body>)" + body +
               "</e:Body></e:Envelope>";
    };
    // A stream URI that is not rtsp is refused.
    EXPECT_FALSE(
        onvif::readStreamUri(parsed(envelope("<GetStreamUriResponse><MediaUri><Uri>http://evil/</Uri>"
                                             "</MediaUri></GetStreamUriResponse>")))
            .has_value());
    // An rtsp URI with 600 characters after the scheme is over the length bound and is refused,
    // not cut.
    EXPECT_FALSE(onvif::readStreamUri(
                     parsed(envelope("<GetStreamUriResponse><MediaUri><Uri>rtsp://" + std::string(600, 'a') +
                                     "</Uri></MediaUri></GetStreamUriResponse>")))
                     .has_value());
    EXPECT_FALSE(onvif::readCapabilities(parsed(envelope("<GetCapabilitiesResponse><Capabilities/>"
                                                         "</GetCapabilitiesResponse>")))
                     .has_value())
        << "no media service";
    // Hour 25 is out of range, so no time is returned.
    EXPECT_FALSE(onvif::readSystemDateAndTime(
                     parsed(envelope("<GetSystemDateAndTimeResponse><SystemDateAndTime><UTCDateTime>"
                                     "<Time><Hour>25</Hour><Minute>0</Minute><Second>0</Second></Time>"
                                     "<Date><Year>2026</Year><Month>1</Month><Day>1</Day></Date>"
                                     "</UTCDateTime></SystemDateAndTime></GetSystemDateAndTimeResponse>")))
                     .has_value());
    EXPECT_FALSE(onvif::readSystemDateAndTime(
                     parsed(envelope("<GetSystemDateAndTimeResponse><SystemDateAndTime><UTCDateTime>"
                                     "<Time><Hour>1</Hour><Minute>0</Minute><Second>0</Second></Time>"
                                     "<Date><Year>9999</Year><Month>1</Month><Day>1</Day></Date>"
                                     "</UTCDateTime></SystemDateAndTime></GetSystemDateAndTimeResponse>")))
                     .has_value())
        << "a year no clock of ours can hold";
    // A body without GetProfilesResponse is an error, while a response whose profiles are all
    // unusable gives an empty list.
    EXPECT_FALSE(onvif::readProfiles(parsed(envelope("<Other/>"))).has_value());
    const auto longToken = onvif::readProfiles(parsed(envelope(
        "<GetProfilesResponse><Profiles token=\"" + std::string(300, 't') + "\"/></GetProfilesResponse>")));
    ASSERT_TRUE(longToken.has_value());
    EXPECT_TRUE(longToken->empty()) << "a token that would be cut names no profile";

    // Many profiles, long names: bounded.
    std::string many = "<GetProfilesResponse>";
    // 100 profiles with 1000-byte names exceed both kMaxProfiles and kMaxTextBytes; the reader
    // cuts the list and each name rather than failing.
    for (int i = 0; i < 100; ++i) {
        many += "<Profiles token=\"p" + std::to_string(i) + "\"><Name>" + std::string(1000, 'n') +
                "</Name></Profiles>";
    }
    many += "</GetProfilesResponse>";
    const auto profiles = onvif::readProfiles(parsed(envelope(many)));
    ASSERT_TRUE(profiles.has_value());
    EXPECT_EQ(profiles->size(), onvif::kMaxProfiles);
    EXPECT_EQ(profiles->front().name.size(), onvif::kMaxTextBytes);
    EXPECT_FALSE(onvif::chooseStreamProfiles(*profiles).has_value()) << "none has video";
}

} // namespace
