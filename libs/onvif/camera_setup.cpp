/*
 * Sets up an ONVIF camera through a fixed run of SOAP requests: the clock, GetCapabilities,
 * GetServices and GetDeviceInformation, then the media profiles and their stream addresses.
 * exchange turns each HTTP reply into a parsed message or a SetupFailure. setUpCamera decides at
 * each step which failures end the setup and which it passes over. Every address the camera names
 * is rewritten by atUserHost to the host the user gave.
 */
#include "camera_setup.h"

#include "recording_search.h"

#include <algorithm>

namespace onvif {

namespace {

// Builds a result with no setup, only the failure and its reason.
SetupResult failed(SetupFailure failure, std::string reason) {
    SetupResult r;
    r.failure = failure;
    r.reason = std::move(reason);
    return r;
}

} // namespace

Exchange exchange(const std::string& url, const std::string& request, const HttpOptions& options) {
    Exchange e;
    const HttpResult http = postSoap(url, request, options);
    if (!http.ok()) {
        e.failure = SetupFailure::Unreachable;
        e.reason = url + ": " + http.error;
        return e;
    }
    // Checked before parsing, since the body of a 401 reply need not be SOAP.
    if (http.status == 401) {
        e.failure = SetupFailure::NotAuthorized; // HTTP digest refused
        e.reason = url + ": HTTP 401";
        return e;
    }
    std::string error;
    e.reply = parseMessage(http.body, &error);
    if (!e.reply) {
        e.failure = SetupFailure::NotOnvif;
        e.reason = url + ": HTTP " + std::to_string(http.status) + ", " + error;
        return e;
    }
    if (e.reply->fault) {
        const std::string_view code = localName(e.reply->fault->code);
        // Only these two fault codes, compared by local name without a namespace prefix, count as
        // a refused login. The reply stays set, so callers can tell a fault from a missing reply.
        e.failure = code == "NotAuthorized" || code == "FailedAuthentication" ? SetupFailure::NotAuthorized
                                                                              : SetupFailure::NotOnvif;
        e.reason = url + ": fault " + e.reply->fault->code.substr(0, 128);
    }
    return e;
}

std::string atUserHost(const std::string& url, const DeviceAddress& address) {
    auto parsed = parseCameraUrl(url); // (which checks its host, port and path)
    if (!parsed) {
        return {};
    }
    // The port and path come from the camera's URL and only the host is the user's. An http URL
    // without a path gets the default device service path from the parser.
    parsed->host = address.host;
    return parsed->serviceUrl();
}

SetupResult setUpCamera(const DeviceAddress& address, HttpOptions options) {
    // The deadline is fixed here once and goes in options to every exchange below, so all the
    // steps share one time budget.
    options.deadline = std::chrono::steady_clock::now() + options.timeout;
    const std::string deviceUrl = address.serviceUrl();
    CameraSetup setup;

    // The clock first, without a token: ONVIF devices answer it to anyone.
    Exchange e = exchange(deviceUrl, getSystemDateAndTimeRequest(), options);
    if (e.failure == SetupFailure::Unreachable) {
        return failed(e.failure, e.reason);
    }
    // A fault or unreadable reply to the clock request is passed over and leaves the offset at
    // zero. For example, a camera 90 s ahead gives an offset of 90 s.
    if (e.reply && !e.reply->fault) {
        if (const auto deviceTime = readSystemDateAndTime(*e.reply)) {
            setup.clockOffset = std::chrono::duration_cast<std::chrono::seconds>(
                *deviceTime - std::chrono::system_clock::now());
        }
    }
    // (A camera that does not tell its time is asked with ours.)
    const auto token = [&] { return makeUsernameToken(options.user, options.password, setup.clockOffset); };

    // token() is called again before each request, always with the offset found above.
    UsernameToken t = token();
    e = exchange(deviceUrl, getCapabilitiesRequest(&t), options);
    // GetCapabilities must succeed outright; a fault or a refusal ends the setup.
    if (e.failure != SetupFailure::None) {
        return failed(e.failure, e.reason);
    }
    std::string error;
    const auto capabilities = readCapabilities(*e.reply, &error);
    if (!capabilities) {
        return failed(SetupFailure::NotOnvif, deviceUrl + ": " + error);
    }
    setup.services.device = deviceUrl;
    setup.services.media = atUserHost(capabilities->media, address);
    setup.services.ptz = atUserHost(capabilities->ptz, address);
    setup.services.imaging = atUserHost(capabilities->imaging, address);
    setup.services.events = atUserHost(capabilities->events, address);
    // Media is the only service that must be present; the others may stay empty.
    if (setup.services.media.empty()) {
        return failed(SetupFailure::NotOnvif, deviceUrl + ": no usable media service address");
    }
    // A recorder's services, where GetServices names them (a device without it, or that refuses
    // it, may still name them among its capabilities).
    RecorderServices recorder{capabilities->search, capabilities->replay, capabilities->recording};
    t = token();
    e = exchange(deviceUrl, getServicesRequest(&t), options);
    if (e.failure == SetupFailure::Unreachable) {
        return failed(e.failure, e.reason);
    }
    // A fault, refusal or unreadable reply to GetServices keeps the addresses from the
    // capabilities. An address named there replaces one only when it is not empty.
    if (const auto named = e.reply ? readRecorderServices(*e.reply) : std::nullopt) {
        for (auto [slot, found] :
             {std::pair{&recorder.search, &named->search}, std::pair{&recorder.replay, &named->replay},
              std::pair{&recorder.recording, &named->recording}}) {
            if (!found->empty()) {
                *slot = *found;
            }
        }
    }
    setup.services.search = atUserHost(recorder.search, address);
    setup.services.replay = atUserHost(recorder.replay, address);
    setup.services.recording = atUserHost(recorder.recording, address);

    t = token();
    e = exchange(deviceUrl, getDeviceInformationRequest(&t), options);
    // Device information is optional: a reply that isn't ONVIF leaves it at its default, but a
    // refusal ends the setup.
    if (e.failure == SetupFailure::Unreachable || e.failure == SetupFailure::NotAuthorized) {
        return failed(e.failure, e.reason);
    }
    if (e.reply && !e.reply->fault) {
        setup.information = readDeviceInformation(*e.reply).value_or(DeviceInformation{});
    }

    t = token();
    e = exchange(setup.services.media, getProfilesRequest(&t), options);
    if (e.failure != SetupFailure::None) {
        return failed(e.failure, e.reason);
    }
    const auto profiles = readProfiles(*e.reply, &error);
    if (!profiles) {
        return failed(SetupFailure::NotOnvif, setup.services.media + ": " + error);
    }
    const auto chosen = chooseStreamProfiles(*profiles);
    if (!chosen) {
        return failed(SetupFailure::NoVideo, setup.services.media + ": no profile with a picture");
    }
    setup.profiles = *chosen;
    setup.videoSource = setup.services.imaging.empty() ? std::string() : chosen->main.videoSource;
    // A PTZ profile is looked for only when a PTZ service exists: the main profile if it has PTZ,
    // otherwise the first profile that does.
    if (!setup.services.ptz.empty()) {
        if (chosen->main.ptz) {
            setup.ptzProfile = chosen->main.token;
        } else if (const auto p = std::find_if(profiles->begin(), profiles->end(),
                                               [](const MediaProfile& m) { return m.ptz; });
                   p != profiles->end()) {
            setup.ptzProfile = p->token;
        }
    }

    // Asks for one profile's stream address and rewrites it to the user's host. It returns the
    // failure that ends the setup, or nullopt on success, and it shares error with the profile
    // step.
    const auto streamUri = [&](const MediaProfile& profile, std::string& uri) -> std::optional<SetupResult> {
        UsernameToken ut = token();
        Exchange x = exchange(setup.services.media, getStreamUriRequest(profile.token, &ut), options);
        if (x.failure != SetupFailure::None) {
            return failed(x.failure, x.reason);
        }
        const auto read = readStreamUri(*x.reply, &error);
        uri = read ? atUserHost(*read, address) : std::string();
        if (uri.empty()) {
            return failed(SetupFailure::NoVideo, setup.services.media + ": " + profile.token + ": " +
                                                     (read ? "a stream address we cannot use" : error));
        }
        return std::nullopt;
    };
    if (auto f = streamUri(setup.profiles.main, setup.mainUri)) {
        return std::move(*f);
    }
    // When main and sub are one profile, its address is reused rather than asked for again.
    if (setup.profiles.sub.token == setup.profiles.main.token) {
        setup.subUri = setup.mainUri;
    } else if (auto f = streamUri(setup.profiles.sub, setup.subUri)) {
        return std::move(*f);
    }
    SetupResult result;
    result.setup = std::move(setup);
    return result;
}

} // namespace onvif
