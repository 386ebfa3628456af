// The PTZ, imaging and event services' side of the client: our PTZ commands as operations, the
// presets read from a camera, its picture settings as our levels, and its notifications as our
// alarm codes.
#include "event_service.h"
#include "imaging_service.h"
#include "media_service.h"
#include "ptz_service.h"
#include "tests/onvif/fixture.h"

#include <gtest/gtest.h>

namespace {

using onvif::PtzAction;

using vs::test::fixture;
using vs::test::parsed;

// Our command codes: 0, 2, 4 and 6 move up, down, left and right, 90 to 93 move diagonally, and
// the odd code after each of the four stops; 25 is home, and each pair from 30 on sets and goes to
// a preset.
TEST(PtzMapping, OurCommandsBecomeTheServicesOperations) {
    struct Case {
        int command;
        PtzAction action;
        float pan, tilt;
        int preset;
    };
    // Each move is at half speed; the preset number is (command − 30) / 2 + 1, so 60 and 61 give
    // 16, and 62 would give 17, which is beyond our presets.
    const Case cases[] = {
        {0, PtzAction::Move, 0, 0.5f, 0},       {2, PtzAction::Move, 0, -0.5f, 0},
        {4, PtzAction::Move, -0.5f, 0, 0},      {6, PtzAction::Move, 0.5f, 0, 0},
        {90, PtzAction::Move, -0.5f, 0.5f, 0},  {91, PtzAction::Move, 0.5f, 0.5f, 0},
        {92, PtzAction::Move, -0.5f, -0.5f, 0}, {93, PtzAction::Move, 0.5f, -0.5f, 0},
        {1, PtzAction::Stop, 0, 0, 0},          {3, PtzAction::Stop, 0, 0, 0},
        {5, PtzAction::Stop, 0, 0, 0},          {7, PtzAction::Stop, 0, 0, 0},
        {25, PtzAction::Home, 0, 0, 0},         {30, PtzAction::SetPreset, 0, 0, 1},
        {31, PtzAction::GotoPreset, 0, 0, 1},   {60, PtzAction::SetPreset, 0, 0, 16},
        {61, PtzAction::GotoPreset, 0, 0, 16},  {26, PtzAction::Unsupported, 0, 0, 0},
        {29, PtzAction::Unsupported, 0, 0, 0},  {62, PtzAction::Unsupported, 0, 0, 0},
        {94, PtzAction::Unsupported, 0, 0, 0},  {-1, PtzAction::Unsupported, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const onvif::PtzOperation op = onvif::ptzOperation(c.command);
        EXPECT_EQ(op.action, c.action) << c.command;
        EXPECT_EQ(op.pan, c.pan) << c.command;
        EXPECT_EQ(op.tilt, c.tilt) << c.command;
        EXPECT_EQ(op.preset, c.preset) << c.command;
    }
    // A zoom of +1 or −1 is half speed in or out, 0 stops, and any other value is not supported.
    EXPECT_EQ(onvif::zoomOperation(1).zoom, 0.5f);
    EXPECT_EQ(onvif::zoomOperation(-1).zoom, -0.5f);
    EXPECT_EQ(onvif::zoomOperation(0).action, PtzAction::Stop);
    EXPECT_EQ(onvif::zoomOperation(7).action, PtzAction::Unsupported);

    // What goes to the camera: a velocity in the generic space, and only what moves.
    const onvif::Message move =
        parsed(onvif::continuousMoveRequest("main", onvif::ptzOperation(91), nullptr));
    const pugi::xml_node op = onvif::child(move.body, "ContinuousMove");
    EXPECT_EQ(onvif::textAt(op, {"ProfileToken"}), "main");
    const pugi::xml_node panTilt = onvif::child(onvif::child(op, "Velocity"), "PanTilt");
    EXPECT_STREQ(panTilt.attribute("x").value(), "0.50");
    EXPECT_STREQ(panTilt.attribute("y").value(), "0.50");
    EXPECT_FALSE(onvif::child(onvif::child(op, "Velocity"), "Zoom"));
}

TEST(PtzPresets, OurPresetsAreTheCamerasOfThatTokenOrName) {
    // The fixture's presets: `readPresets` must keep four of them, as asserted next.
    const auto presets = onvif::readPresets(parsed(fixture("presets.xml")));
    ASSERT_TRUE(presets.has_value());
    ASSERT_EQ(presets->size(), 4u)
        << "a preset without a token names nothing; other elements are not presets";
    // Preset 1 by its token (its own name kept), 3 by its name, 16 by both; 17 is beyond ours.
    ASSERT_NE(onvif::presetFor(*presets, 1), nullptr);
    EXPECT_EQ(onvif::presetFor(*presets, 1)->name, "Gate");
    ASSERT_NE(onvif::presetFor(*presets, 3), nullptr);
    EXPECT_EQ(onvif::presetFor(*presets, 3)->token, "p-17");
    EXPECT_EQ(onvif::presetFor(*presets, 4), nullptr);
    EXPECT_EQ(onvif::presetFor(*presets, 17), nullptr);
    // Table slot 39 + n marks our preset n: presets 1, 3 and 16 mark slots 40, 42 and 55, and
    // every other slot must be 0.
    const auto table = onvif::presetTable(*presets);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const bool stored = i == 40 || i == 42 || i == 55;
        EXPECT_EQ(table[i], stored ? 1 : 0) << i;
    }

    // Storing over the camera's preset keeps its token and name; a new one is named by its number.
    const onvif::Message over =
        parsed(onvif::setPresetRequest("main", 1, onvif::presetFor(*presets, 1), nullptr));
    EXPECT_EQ(onvif::textAt(onvif::child(over.body, "SetPreset"), {"PresetToken"}), "1");
    EXPECT_EQ(onvif::textAt(onvif::child(over.body, "SetPreset"), {"PresetName"}), "Gate");
    const onvif::Message fresh = parsed(onvif::setPresetRequest("main", 7, nullptr, nullptr));
    EXPECT_FALSE(onvif::child(onvif::child(fresh.body, "SetPreset"), "PresetToken"));
    EXPECT_EQ(onvif::textAt(onvif::child(fresh.body, "SetPreset"), {"PresetName"}), "7");
}

TEST(PullPoint, NotificationsBecomeOurAlarmCodesAndOthersArePassedOver) {
    // The fixture's notifications read as four alarm codes, in the order the camera sent them.
    const auto codes = onvif::readAlarmCodes(parsed(fixture("pull_messages.xml")));
    ASSERT_TRUE(codes.has_value());
    EXPECT_EQ(*codes, (std::vector<std::uint16_t>{32, 33, 35, 34}));

    // A camera that floods one reply gets a bounded number read.
    std::string flood = R"(<Envelope><Body><PullMessagesResponse>)";
    // 5000 identical motion notifications in one reply; only `kMaxNotifications` codes are read.
    for (int i = 0; i < 5000; ++i) {
        flood +=
            R"(<NotificationMessage><Topic>tns1:VideoSource/MotionAlarm</Topic><Message><Message>)"
            R"(<Data><SimpleItem Name="State" Value="true"/></Data></Message></Message></NotificationMessage>)";
    }
    flood += "</PullMessagesResponse></Body></Envelope>";
    const auto many = onvif::readAlarmCodes(parsed(flood));
    ASSERT_TRUE(many.has_value());
    EXPECT_EQ(many->size(), onvif::kMaxNotifications);

    // A fault is no list, not an empty one.
    const auto fault = onvif::readAlarmCodes(parsed(fixture("fault_not_authorized.xml")));
    EXPECT_FALSE(fault.has_value());
}

TEST(PullPoint, TheSubscriptionsAddressMustBeAnHttpUrl) {
    const auto reply = [](const std::string& address) {
        return "<Envelope><Body><CreatePullPointSubscriptionResponse><SubscriptionReference><Address>" +
               address +
               "</Address></SubscriptionReference></CreatePullPointSubscriptionResponse></Body></Envelope>";
    };
    // The address is trimmed of white space before it is checked.
    EXPECT_EQ(onvif::readSubscriptionAddress(parsed(reply(" http://10.0.0.5/onvif/sub?id=3 "))),
              "http://10.0.0.5/onvif/sub?id=3");
    // Refused: an empty address, another scheme, https, a space in the host, and a host of 600
    // characters.
    for (const std::string& bad :
         std::vector<std::string>{"", "file:///etc/passwd", "https://10.0.0.5/x", "http://a b/c",
                                  "http://" + std::string(600, 'a')}) {
        EXPECT_FALSE(onvif::readSubscriptionAddress(parsed(reply(bad))).has_value()) << bad;
    }
}

// Fractional seconds are dropped, 09:00 at +01:00 and 07:30 at −00:30 both give 08:00 UTC, and a
// time without a zone is read as UTC.
TEST(PullPoint, TheSubscriptionsLifeIsTheCamerasTerminationLessItsCurrentTime) {
    const struct {
        const char* text;
        std::optional<std::int64_t> seconds;
    } times[] = {
        {"2026-12-13T08:00:00Z", 1797148800},       {" 2026-12-13T08:00:00.125Z ", 1797148800},
        {"2026-12-13T09:00:00+01:00", 1797148800},  {"2026-12-13T07:30:00-00:30", 1797148800},
        {"2026-12-13T08:00:00", 1797148800},        {"2026-13-13T08:00:00Z", std::nullopt},
        {"2026-12-13T08:00:00Zjunk", std::nullopt}, {"2026-12-13T08:00:00+15:00", std::nullopt},
        {"99999-12-13T08:00:00Z", std::nullopt},    {"", std::nullopt},
    };
    for (const auto& t : times) {
        EXPECT_EQ(onvif::readXmlDateTime(t.text), t.seconds) << t.text;
    }
    const auto reply = [](const char* current, const char* termination) {
        return std::string("<Envelope><Body><RenewResponse><TerminationTime>") + termination +
               "</TerminationTime><CurrentTime>" + current +
               "</CurrentTime></RenewResponse></Body></Envelope>";
    };
    // The lifetime is termination minus the camera's current time, 20 seconds here, so the
    // client's own clock plays no part.
    EXPECT_EQ(onvif::readSubscriptionLifetime(parsed(reply("2026-12-13T08:00:00Z", "2026-12-13T08:00:20Z"))),
              std::chrono::seconds(20));
    EXPECT_EQ(onvif::readSubscriptionLifetime(parsed(reply("2026-12-13T08:00:00Z", "2026-12-13T07:59:00Z"))),
              std::nullopt)
        << "ended before it began";
    EXPECT_EQ(onvif::readSubscriptionLifetime(parsed(reply("2026-12-13T08:00:00Z", "2027-12-13T08:00:00Z"))),
              std::nullopt)
        << "beyond an hour";
}

TEST(PullPoint, DurationsAreReadWithinTheirBound) {
    using std::chrono::seconds;
    // Every case is read with a bound of ten days, 864000 seconds.
    const struct {
        const char* text;
        std::optional<seconds> read;
    } cases[] = {
        {"PT5S", seconds(5)},         {" PT1M30S ", seconds(90)}, {"PT1H", seconds(3600)},
        {"P1DT1S", seconds(86401)},   {"PT0.5S", seconds(0)},     {"PT", std::nullopt},
        {"P1H", std::nullopt},        {"PT5", std::nullopt},      {"5S", std::nullopt},
        {"PT-5S", std::nullopt},      {"PT1.5M", std::nullopt},   {"PT9999999999S", std::nullopt},
        {"P99999999D", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(onvif::readDuration(c.text, seconds(10 * 86400)), c.read) << c.text;
    }
    // Written back as whole seconds only, with no minutes or hours.
    EXPECT_EQ(onvif::durationText(seconds(60)), "PT60S");
}

TEST(Imaging, OnlyTheSettingsWithARealRangeAreTheCamerasAndLevelsMapBothWays) {
    // The fixture's ranges: brightness gives −50 to 50, while a range that is not a number or a
    // range of one value leaves its setting out.
    const auto options = onvif::readImagingOptions(parsed(fixture("imaging_options.xml")));
    ASSERT_TRUE(options.has_value());
    ASSERT_TRUE(options->brightness.has_value());
    EXPECT_EQ(options->brightness->min, -50);
    EXPECT_EQ(options->brightness->max, 50);
    EXPECT_FALSE(options->saturation.has_value()) << "a range that is not a number";
    EXPECT_FALSE(options->contrast.has_value()) << "a range of one value";

    const onvif::Range range{-50, 50};
    const struct {
        double value;
        int level;
    } cases[] = {{-50, 0}, {50, 255}, {0, 128}, {-1000, 0}, {1000, 255}};
    for (const auto& c : cases) {
        EXPECT_EQ(onvif::levelOf(c.value, range), c.level) << c.value;
    }
    // Each of the 256 levels survives the trip to a camera value and back.
    for (int level = 0; level <= 255; ++level) {
        EXPECT_EQ(onvif::levelOf(onvif::valueOf(level, range), range), level) << "there and back";
    }
    EXPECT_EQ(onvif::valueOf(999, range), 50) << "bounded";

    const std::string settingsReply =
        "<Envelope><Body><GetImagingSettingsResponse><ImagingSettings><Brightness>12.5</Brightness>"
        "<Contrast>1e400</Contrast><ColorSaturation>7x</ColorSaturation></ImagingSettings>"
        "</GetImagingSettingsResponse></Body></Envelope>";
    // 12.5 is read as is; 1e400 is beyond a double and "7x" has trailing text, so neither setting
    // is read.
    const auto settings = onvif::readImagingSettings(parsed(settingsReply));
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->brightness, 12.5);
    EXPECT_FALSE(settings->contrast.has_value()) << "beyond any camera's setting";
    EXPECT_FALSE(settings->saturation.has_value());

    // Only the one setting is written, saturation, with 33.3333 written as "33.333".
    const onvif::Message set =
        parsed(onvif::setImagingSettingRequest("src", onvif::ImagingSetting::Saturation, 33.3333, nullptr));
    const pugi::xml_node op = onvif::child(set.body, "SetImagingSettings");
    EXPECT_EQ(onvif::textAt(op, {"VideoSourceToken"}), "src");
    EXPECT_EQ(onvif::textAt(op, {"ImagingSettings", "ColorSaturation"}), "33.333");
    EXPECT_FALSE(onvif::child(onvif::child(op, "ImagingSettings"), "Brightness")) << "only the one setting";
}

TEST(DeviceClock, TheZoneIsReadFromTheLocalTimeAndWrittenAsPosixDoes) {
    // The UTC time in every reply is 01:00:00; only the local time varies.
    const auto reply = [](const char* local) {
        return std::string("<Envelope><Body><GetSystemDateAndTimeResponse><SystemDateAndTime><UTCDateTime>"
                           "<Date><Year>2026</Year><Month>12</Month><Day>13</Day></Date>"
                           "<Time><Hour>1</Hour><Minute>0</Minute><Second>0</Second></Time></UTCDateTime>") +
               local + "</SystemDateAndTime></GetSystemDateAndTimeResponse></Body></Envelope>";
    };
    const auto local = [](int day, int hour, int minute) {
        return "<LocalDateTime><Date><Year>2026</Year><Month>12</Month><Day>" + std::to_string(day) +
               "</Day></Date><Time><Hour>" + std::to_string(hour) + "</Hour><Minute>" +
               std::to_string(minute) + "</Minute><Second>2</Second></Time></LocalDateTime>";
    };
    // Local 06:30 on the same day is 5 h 30 min ahead, 330 minutes; the two extra seconds of local
    // time do not change the offset.
    EXPECT_EQ(onvif::readUtcOffsetMinutes(parsed(reply(local(13, 6, 30).c_str()))), 330);
    // 20:00 on the day before is 20:00 − 25:00, that is −300 minutes.
    EXPECT_EQ(onvif::readUtcOffsetMinutes(parsed(reply(local(12, 20, 0).c_str()))), -300) << "the day before";
    EXPECT_EQ(onvif::readUtcOffsetMinutes(parsed(reply(""))), std::nullopt) << "no local time";
    // 20:00 on the day after is 43 hours ahead, and no offset is given.
    EXPECT_EQ(onvif::readUtcOffsetMinutes(parsed(reply(local(14, 20, 0).c_str()))), std::nullopt)
        << "beyond any zone";
    // The sign is turned round as POSIX zones write it: 480 minutes east becomes "UTC-08:00".
    EXPECT_EQ(onvif::posixZone(480), "UTC-08:00");
    EXPECT_EQ(onvif::posixZone(-330), "UTC+05:30");
}

} // namespace
