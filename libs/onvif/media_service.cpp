/*
 * Builds the device and media service request bodies through request() and reads their parsed
 * replies into plain structs. Each reader starts from replyElement for its response name and walks
 * children with child and textAt. A part that is missing or unusable gives nothing, with a reason
 * set through fail. Numbers are parsed within fixed bounds, texts are cut to kMaxTextBytes, and
 * addresses are kept only with the expected scheme. readDateTime serves both clock readers, and
 * chooseStreamProfiles picks main and sub from what readProfiles returned.
 */
#include "media_service.h"

#include "onvif_text.h"
#include "platform/text_convert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

namespace onvif {

namespace {

// Shorthand for onvif::bounded at kMaxTextBytes. The qualified call reaches the two-argument
// version in onvif_text.h, not this wrapper.
std::string bounded(std::string text) {
    return onvif::bounded(std::move(text), kMaxTextBytes);
}

// The text at the path is trimmed, then parsed by platform::wholeNumber within min and max.
// Callers treat an empty result as a field they could not read.
std::optional<long> numberAt(pugi::xml_node node, std::initializer_list<std::string_view> path, long min,
                             long max) {
    return platform::wholeNumber(trimmed(textAt(node, path)), min, max); // (white space around it is allowed)
}

} // namespace

std::string getSystemDateAndTimeRequest() {
    return request("tds:GetSystemDateAndTime", nullptr);
}

std::string getCapabilitiesRequest(const UsernameToken* token) {
    // Asks for every category, so one reply holds all the service addresses that readCapabilities
    // looks for.
    return request("tds:GetCapabilities", token,
                   [](pugi::xml_node op) { op.append_child("tds:Category").text() = "All"; });
}

std::string getDeviceInformationRequest(const UsernameToken* token) {
    return request("tds:GetDeviceInformation", token);
}

std::string getProfilesRequest(const UsernameToken* token) {
    return request("trt:GetProfiles", token);
}

std::string getStreamUriRequest(const std::string& profileToken, const UsernameToken* token) {
    return request("trt:GetStreamUri", token, [&](pugi::xml_node op) {
        pugi::xml_node setup = op.append_child("trt:StreamSetup");
        setup.append_child("tt:Stream").text() = "RTP-Unicast";
        setup.append_child("tt:Transport").append_child("tt:Protocol").text() = "RTSP";
        op.append_child("trt:ProfileToken").text() = profileToken.c_str();
    });
}

// Each field is parsed within its own bounds, and a missing or out-of-range field gives nothing.
// The fields go into a tm, which timegm reads as UTC, normalising any field that overflows.
std::optional<std::chrono::system_clock::time_point> readDateTime(pugi::xml_node node) {
    const auto year = numberAt(node, {"Date", "Year"}, 1970, 2200);
    const auto month = numberAt(node, {"Date", "Month"}, 1, 12);
    const auto day = numberAt(node, {"Date", "Day"}, 1, 31);
    const auto hour = numberAt(node, {"Time", "Hour"}, 0, 23);
    const auto minute = numberAt(node, {"Time", "Minute"}, 0, 59);
    const auto second = numberAt(node, {"Time", "Second"}, 0, 60);
    if (!year || !month || !day || !hour || !minute || !second) {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = static_cast<int>(*year - 1900);
    tm.tm_mon = static_cast<int>(*month - 1);
    tm.tm_mday = static_cast<int>(*day);
    tm.tm_hour = static_cast<int>(*hour);
    tm.tm_min = static_cast<int>(*minute);
    tm.tm_sec = static_cast<int>(*second);
    // The day is kept before the call because timegm rewrites tm in place. For example, 2023-04-31
    // comes back as 1 May, so tm_mday is 1, not 31.
    const int askedDay = tm.tm_mday;
    const std::time_t t = timegm(&tm);
    if (tm.tm_mday != askedDay) {
        return std::nullopt; // a day the month does not have (31 February)
    }
    return std::chrono::system_clock::from_time_t(t);
}

std::optional<std::chrono::system_clock::time_point> readSystemDateAndTime(const Message& reply,
                                                                           std::string* error) {
    const pugi::xml_node element = replyElement(reply, "GetSystemDateAndTimeResponse", error);
    const pugi::xml_node utc = child(child(element, "SystemDateAndTime"), "UTCDateTime");
    if (!utc) {
        // fail is called only when the response element exists; for a fault or another reply, the
        // reason stays as replyElement left it.
        if (element) {
            fail(error, "the device did not tell its UTC time");
        }
        return std::nullopt;
    }
    const auto time = readDateTime(utc);
    if (!time) {
        fail(error, "the device's UTC time is not a valid time");
    }
    return time;
}

// Both DateTime elements are read with no reason asked, so any missing part simply gives nothing.
// The difference is truncated to whole minutes, rounded to a quarter hour, then bounded. Example:
// local 10:30:40 against UTC 05:00:00 gives 330 minutes, 22 quarters, so 330. Local 19:00 against
// UTC 04:00 gives 60 quarters, past 56, so nothing.
std::optional<int> readUtcOffsetMinutes(const Message& reply) {
    const pugi::xml_node clock =
        child(replyElement(reply, "GetSystemDateAndTimeResponse", nullptr), "SystemDateAndTime");
    const auto utc = readDateTime(child(clock, "UTCDateTime"));
    const auto local = readDateTime(child(clock, "LocalDateTime"));
    if (!utc || !local) {
        return std::nullopt;
    }
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(*local - *utc).count();
    const long quarters = std::lround(static_cast<double>(minutes) / 15.0);
    if (quarters < -14 * 4 || quarters > 14 * 4) {
        return std::nullopt;
    }
    return static_cast<int>(quarters * 15);
}

// zoneMinutes counts east as positive; its negation is written as a sign and two-digit hours and
// minutes. For example, 330 gives "UTC-05:30", -480 gives "UTC+08:00" and 0 gives "UTC+00:00".
std::string posixZone(int zoneMinutes) {
    // POSIX counts west of UTC as positive.
    const int west = -zoneMinutes;
    char text[16];
    std::snprintf(text, sizeof text, "UTC%c%02d:%02d", west < 0 ? '-' : '+', std::abs(west) / 60,
                  std::abs(west) % 60);
    return text;
}

std::string setSystemDateAndTimeRequest(std::chrono::system_clock::time_point utc, int zoneMinutes,
                                        const UsernameToken* token) {
    // A manual clock with no daylight saving leaves posixZone's text as the whole zone rule.
    // gmtime_r splits the time point back into UTC fields. pugixml writes each int as plain
    // decimal, so March goes out as "3".
    return request("tds:SetSystemDateAndTime", token, [&](pugi::xml_node op) {
        op.append_child("tds:DateTimeType").text() = "Manual";
        op.append_child("tds:DaylightSavings").text() = "false";
        op.append_child("tds:TimeZone").append_child("tt:TZ").text() = posixZone(zoneMinutes).c_str();
        const std::time_t t = std::chrono::system_clock::to_time_t(utc);
        std::tm tm{};
        gmtime_r(&t, &tm);
        pugi::xml_node when = op.append_child("tds:UTCDateTime");
        pugi::xml_node time = when.append_child("tt:Time");
        time.append_child("tt:Hour").text() = tm.tm_hour;
        time.append_child("tt:Minute").text() = tm.tm_min;
        time.append_child("tt:Second").text() = tm.tm_sec;
        pugi::xml_node date = when.append_child("tt:Date");
        date.append_child("tt:Year").text() = tm.tm_year + 1900;
        date.append_child("tt:Month").text() = tm.tm_mon + 1;
        date.append_child("tt:Day").text() = tm.tm_mday;
    });
}

std::optional<Capabilities> readCapabilities(const Message& reply, std::string* error) {
    const pugi::xml_node capabilities =
        child(replyElement(reply, "GetCapabilitiesResponse", error), "Capabilities");
    if (!capabilities) {
        // For a fault the reason is left untouched; any other reply lacking Capabilities gets this
        // one.
        if (!reply.fault) {
            fail(error, "the reply has no Capabilities");
        }
        return std::nullopt;
    }
    Capabilities c;
    c.device = checkedUrl(textAt(capabilities, {"Device", "XAddr"}), "http://");
    c.media = checkedUrl(textAt(capabilities, {"Media", "XAddr"}), "http://");
    c.ptz = checkedUrl(textAt(capabilities, {"PTZ", "XAddr"}), "http://");
    c.imaging = checkedUrl(textAt(capabilities, {"Imaging", "XAddr"}), "http://");
    c.events = checkedUrl(textAt(capabilities, {"Events", "XAddr"}), "http://");
    c.search = checkedUrl(textAt(capabilities, {"Extension", "Search", "XAddr"}), "http://");
    c.replay = checkedUrl(textAt(capabilities, {"Extension", "Replay", "XAddr"}), "http://");
    c.recording = checkedUrl(textAt(capabilities, {"Extension", "Recording", "XAddr"}), "http://");
    if (c.media.empty()) {
        fail(error, "the device has no media service");
        return std::nullopt;
    }
    return c;
}

std::optional<DeviceInformation> readDeviceInformation(const Message& reply, std::string* error) {
    const pugi::xml_node element = replyElement(reply, "GetDeviceInformationResponse", error);
    if (!element) {
        return std::nullopt;
    }
    // (names that are shown and logged: printable)
    DeviceInformation d;
    d.manufacturer = shownText(textAt(element, {"Manufacturer"}), kMaxTextBytes);
    d.model = shownText(textAt(element, {"Model"}), kMaxTextBytes);
    d.firmwareVersion = shownText(textAt(element, {"FirmwareVersion"}), kMaxTextBytes);
    d.serialNumber = shownText(textAt(element, {"SerialNumber"}), kMaxTextBytes);
    d.hardwareId = shownText(textAt(element, {"HardwareId"}), kMaxTextBytes);
    return d;
}

// Stops once kMaxProfiles profiles are kept; skipped profiles do not count. A width or height that
// is missing or outside 1 to 16384 becomes 0, which chooseStreamProfiles treats as no video. The
// PTZ and audio flags record only whether the configuration element exists.
std::optional<std::vector<MediaProfile>> readProfiles(const Message& reply, std::string* error) {
    const pugi::xml_node element = replyElement(reply, "GetProfilesResponse", error);
    if (!element) {
        return std::nullopt;
    }
    std::vector<MediaProfile> profiles;
    for (pugi::xml_node p = element.first_child(); p && profiles.size() < kMaxProfiles;
         p = p.next_sibling()) {
        if (localName(p.name()) != "Profiles") {
            continue;
        }
        MediaProfile profile;
        profile.token = attribute(p, "token").value();
        if (profile.token.empty() || profile.token.size() > kMaxTextBytes) {
            continue; // a profile nobody can ask a stream of (a cut token names no profile)
        }
        profile.name = bounded(textAt(p, {"Name"}));
        const pugi::xml_node video = child(p, "VideoEncoderConfiguration");
        profile.encoding = bounded(textAt(video, {"Encoding"}));
        profile.width = static_cast<int>(numberAt(video, {"Resolution", "Width"}, 1, 16384).value_or(0));
        profile.height = static_cast<int>(numberAt(video, {"Resolution", "Height"}, 1, 16384).value_or(0));
        profile.videoSource = textAt(child(p, "VideoSourceConfiguration"), {"SourceToken"});
        if (profile.videoSource.size() > kMaxTextBytes) {
            profile.videoSource.clear(); // (a cut token names another source)
        }
        profile.ptz = static_cast<bool>(child(p, "PTZConfiguration"));
        profile.audio = static_cast<bool>(child(p, "AudioEncoderConfiguration"));
        profiles.push_back(std::move(profile));
    }
    return profiles;
}

std::optional<std::string> readStreamUri(const Message& reply, std::string* error) {
    const pugi::xml_node element = replyElement(reply, "GetStreamUriResponse", error);
    if (!element) {
        return std::nullopt;
    }
    std::string uri = checkedUrl(textAt(element, {"MediaUri", "Uri"}), "rtsp://");
    if (uri.empty()) {
        fail(error, "the device gave no usable RTSP address");
        return std::nullopt;
    }
    return uri;
}

std::optional<StreamProfiles> chooseStreamProfiles(const std::vector<MediaProfile>& profiles) {
    std::vector<const MediaProfile*> video;
    for (const MediaProfile& p : profiles) {
        // A profile counts as video only with an encoding and both sizes read.
        if (!p.encoding.empty() && p.width > 0 && p.height > 0) {
            video.push_back(&p);
        }
    }
    if (video.empty()) {
        return std::nullopt;
    }
    const auto area = [](const MediaProfile* p) { return static_cast<long long>(p->width) * p->height; };
    // The largest first; among equals, the camera's own order.
    std::stable_sort(video.begin(), video.end(),
                     [&](const MediaProfile* a, const MediaProfile* b) { return area(a) > area(b); });
    // Both start as the largest profile, so sub stays equal to main when no profile is smaller.
    StreamProfiles chosen{*video.front(), *video.front()};
    // The largest smaller one in the main one's codec (a camera's second stream), or else the
    // largest smaller one in any.
    const MediaProfile* sub = nullptr;
    // Trace with A 1920x1080 H264, D 1280x720 JPEG, C 640x480 H264 and B 640x360 JPEG, already
    // sorted. A is main. D is taken as the first smaller one. C replaces D because C shares A's
    // codec and D does not. B cannot replace C, since C already shares it. Without C, sub would be
    // D.
    for (const MediaProfile* p : video) {
        if (area(p) < area(video.front()) && (sub == nullptr || (p->encoding == chosen.main.encoding &&
                                                                 sub->encoding != chosen.main.encoding))) {
            sub = p;
        }
    }
    if (sub != nullptr) {
        chosen.sub = *sub;
    }
    return chosen;
}

} // namespace onvif
