// The requests a client makes of a camera's device and media services, and what it reads from
// their replies: the device's clock (for the UsernameToken), its services' addresses, its
// identity, its media profiles and their stream URIs. Every reader takes a parsed message and
// gives nothing (with the reason) for a fault or a reply without what it must hold; texts are
// bounded, and so is the number of profiles.
#pragma once

#include "soap.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace onvif {

// Profiles read from one reply.
constexpr std::size_t kMaxProfiles = 32;

struct Capabilities {
    std::string device; // service addresses (HTTP URLs); empty when the camera has none
    std::string media;
    std::string ptz;
    std::string imaging;
    std::string events;
    std::string search; // a recorder's (or a camera's with a card)
    std::string replay;
    std::string recording;
};

struct DeviceInformation {
    std::string manufacturer;
    std::string model;
    std::string firmwareVersion;
    std::string serialNumber;
    std::string hardwareId;
};

struct MediaProfile {
    std::string token;
    std::string name;
    std::string encoding; // "H264", "H265", "JPEG" (as the camera wrote it)
    int width = 0;
    int height = 0;
    std::string videoSource; // the camera's video source the profile shows (for its imaging)
    bool ptz = false;        // the profile has a PTZ configuration
    bool audio = false;      // and an audio encoder
};

// Requests (the operation's element in the body; the caller adds the security header).
std::string getSystemDateAndTimeRequest();
std::string getCapabilitiesRequest(const UsernameToken* token);
std::string getDeviceInformationRequest(const UsernameToken* token);
std::string getProfilesRequest(const UsernameToken* token);
std::string getStreamUriRequest(const std::string& profileToken, const UsernameToken* token);

// Replies.
std::optional<std::chrono::system_clock::time_point> readSystemDateAndTime(const Message& reply,
                                                                           std::string* error = nullptr);
// A DateTime element (its Date and Time parts) as a point of time, read as UTC; nothing when it
// is not a valid time (no year beyond 2200: a clock nanoseconds can hold).
std::optional<std::chrono::system_clock::time_point> readDateTime(pugi::xml_node node);
// The device's local time's offset from UTC, from the LocalDateTime beside its UTCDateTime (to
// the nearest quarter hour, within 14 hours); nothing when it tells no local time.
std::optional<int> readUtcOffsetMinutes(const Message& reply);
// Sets the device's clock (a fixed zone, no daylight saving rule).
std::string setSystemDateAndTimeRequest(std::chrono::system_clock::time_point utc, int zoneMinutes,
                                        const UsernameToken* token);
// A fixed zone as POSIX writes it: "UTC-08:00" for 8 hours east of UTC.
std::string posixZone(int zoneMinutes);

std::optional<Capabilities> readCapabilities(const Message& reply, std::string* error = nullptr);
std::optional<DeviceInformation> readDeviceInformation(const Message& reply, std::string* error = nullptr);
std::optional<std::vector<MediaProfile>> readProfiles(const Message& reply, std::string* error = nullptr);
std::optional<std::string> readStreamUri(const Message& reply, std::string* error = nullptr);

// The profiles for our stream types: 0 (main) is the largest picture, 1 (sub) the largest
// smaller one in the main one's codec, or else in any (the main one again when all are as
// large). Nothing when no profile has video.
struct StreamProfiles {
    MediaProfile main;
    MediaProfile sub;
};
std::optional<StreamProfiles> chooseStreamProfiles(const std::vector<MediaProfile>& profiles);

} // namespace onvif
