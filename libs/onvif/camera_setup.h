// What a client learns of an ONVIF camera before it shows a picture: its clock (the
// UsernameToken is made by the device's time), its services, its identity, and the RTSP
// addresses of the profiles that serve as our main and sub streams. The services are reached at
// the host the user gave, whatever host the camera names in its addresses (a camera behind NAT,
// or one that names another machine, is still asked where the user pointed).
#pragma once

#include "device_address.h"
#include "http_client.h"
#include "media_service.h"

#include <chrono>
#include <optional>
#include <string>

namespace onvif {

struct CameraSetup {
    std::chrono::seconds clockOffset{0}; // the camera's clock minus ours
    Capabilities services;               // as the user's host reaches them
    DeviceInformation information;
    StreamProfiles profiles;
    std::string ptzProfile;  // a profile with a PTZ configuration (the main one first); empty: no PTZ
    std::string videoSource; // the main profile's video source, for imaging; empty: none
    std::string mainUri;     // RTSP, at the user's host
    std::string subUri;
};

enum class SetupFailure {
    None,
    Unreachable,   // no HTTP reply (nothing listens, a time limit, a reply too large)
    NotAuthorized, // the camera refused the user name or password
    NotOnvif,      // replies that are not the ONVIF messages asked for
    NoVideo,       // no profile with a picture, or no stream address for it
};

struct SetupResult {
    std::optional<CameraSetup> setup;
    SetupFailure failure = SetupFailure::None;
    std::string reason; // for the log
};

// One request to a camera's service and its reply: failure None with the reply, or the failure
// with the reason (a fault's reply is kept: NotAuthorized for a refusal, NotOnvif for another).
struct Exchange {
    std::optional<Message> reply;
    SetupFailure failure = SetupFailure::None;
    std::string reason;
};
Exchange exchange(const std::string& url, const std::string& request, const HttpOptions& options);

// Asks the camera at `address` (an ONVIF one) in turn, all of it within options.timeout;
// options.user and password are also used for the WS-Security token.
SetupResult setUpCamera(const DeviceAddress& address, HttpOptions options);

// A URL of the camera's (http:// or rtsp://) at the host the user gave: its port and path kept,
// its host replaced. Empty when the URL is not one.
std::string atUserHost(const std::string& url, const DeviceAddress& address);

} // namespace onvif
