/*
 * Serves a simulated camera's ONVIF SOAP interface over HTTP on the loopback address through
 * libmicrohttpd. OnvifHttp gathers each POST body, checks HTTP digest credentials when configured,
 * and passes the text to OnvifFace::answer. answer parses the envelope, picks the service from the
 * URL path, and answers the clock request to anyone. Every other request must pass the WS-Security
 * token check against the camera's clock before it reaches the device, media, PTZ, imaging, event
 * or recorder handlers, which act through the hooks in config_.camera. Connection threads share
 * the pull-point subscriptions (fed by notify()), the preset names and the refused-login count,
 * the last two under mutex_. start() must succeed before the service URLs carry the real port.
 */
#include "onvif_face.h"

#include "event_service.h"
#include "media_service.h"
#include "onvif_reply.h"
#include "onvif_text.h"
#include "platform/text_convert.h"
#include "soap.h"
#include "video_encoder.h"

#include <arpa/inet.h>
#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <microhttpd.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace devsim {

namespace {

// Each path must equal the request URL exactly; serviceUrl turns it into the XAddr that clients
// are given.
constexpr const char* kDevicePath = "/onvif/device_service";
constexpr const char* kMediaPath = "/onvif/media";
constexpr const char* kPtzPath = "/onvif/ptz";
constexpr const char* kImagingPath = "/onvif/imaging";
constexpr const char* kVideoSource = "video_source";
// The imaging service's settings with our picture settings' numbers, its range 0 to 100.
constexpr struct {
    // element is the local name written under tt:, and setting is the number handed to setPicture.
    const char* element;
    int setting;
} kImaging[] = {{"Brightness", 1}, {"Contrast", 2}, {"ColorSaturation", 8}};
constexpr const char* kEventsPath = "/onvif/events";
// A recorder's services (a camera that keeps recordings).
constexpr struct {
    // The path is matched exactly, and only when a recorder exists.
    const char* path;
    const char* service; // as OnvifRecorder names it
    const char* ns;
} kRecorderServices[] = {{"/onvif/search", "search", onvif::kSearchNs},
                         {"/onvif/recording", "recording", onvif::kRecordingNs},
                         {"/onvif/replay", "replay", onvif::kReplayNs}};
// A subscription's address is this prefix followed by its id, e.g. /onvif/events/7.
constexpr std::string_view kSubscriptionPrefix = "/onvif/events/";
// Whatever Timeout is asked, a PullMessages holds its connection thread for at most 10 s.
constexpr auto kMaxPullWait = std::chrono::seconds(10);
// This is the limit handed to readDuration for termination times and timeouts; an absent or
// unreadable termination time becomes kDefaultTermination, 60 s.
constexpr auto kMaxTermination = std::chrono::seconds(3600);
constexpr auto kDefaultTermination = std::chrono::seconds(60);
// The realm used in digest challenges and checks.
constexpr const char* kRealm = "devsim";
// A token's Created time must lie within 5 minutes on either side of the camera's clock.
constexpr auto kTokenWindow = std::chrono::minutes(5);

// Our PTZ command for a pan and tilt velocity (signs only: right and up positive); 1 (stop) for none.
int moveCommand(double pan, double tilt) {
    // Only the signs count. Pan 0.3 and tilt -0.7 give x 1 and y -1, which picks row 0, column 2:
    // command 93.
    const int x = pan > 0 ? 1 : pan < 0 ? -1 : 0;
    const int y = tilt > 0 ? 1 : tilt < 0 ? -1 : 0;
    static constexpr int kCommands[3][3] = {
        // x -1, 0, 1
        {92, 2, 93}, // y -1 (down)
        {4, 1, 6},   // y 0
        {90, 0, 91}, // y 1 (up)
    };
    // Adding 1 maps -1..1 to the indices 0..2.
    return kCommands[y + 1][x + 1];
}

// A velocity component: a number from -1 to 1, or 0 when absent or not one.
double velocity(pugi::xml_node node, const char* name) {
    const pugi::xml_attribute a = onvif::attribute(node, name);
    // An absent attribute reads as 0. An out-of-range value such as 1.5 also becomes 0, a stop,
    // rather than being clamped to 1.
    const double v = a ? a.as_double() : 0.0;
    return v >= -1.0 && v <= 1.0 ? v : 0.0; // (NaN too)
}

// "true" unless the element says "false" (an absent one is true).
bool flag(pugi::xml_node operation, std::string_view name) {
    const pugi::xml_node n = onvif::child(operation, name);
    // Any text other than exactly "false", such as "0" or "False", counts as true.
    return !n || std::string_view(n.text().get()) != "false";
}

void dateTime(pugi::xml_node parent, const char* name, const std::tm& t) {
    // Time comes before Date. Year is tm_year + 1900 and Month is tm_mon + 1, giving the calendar
    // numbers.
    pugi::xml_node n = parent.append_child(name);
    pugi::xml_node time = n.append_child("tt:Time");
    time.append_child("tt:Hour").text() = t.tm_hour;
    time.append_child("tt:Minute").text() = t.tm_min;
    time.append_child("tt:Second").text() = t.tm_sec;
    pugi::xml_node date = n.append_child("tt:Date");
    date.append_child("tt:Year").text() = t.tm_year + 1900;
    date.append_child("tt:Month").text() = t.tm_mon + 1;
    date.append_child("tt:Day").text() = t.tm_mday;
}

// The fixed offset of a POSIX zone ("UTC-08:00", "CST-8", "UTC0"; a daylight rule after it is
// passed over) in minutes east of UTC; nothing when it has none.
std::optional<int> posixZoneMinutes(std::string_view tz) {
    std::size_t i = 0;
    // The zone name's letters are skipped; fewer than three letters, or nothing after them, gives
    // no offset.
    while (i < tz.size() && std::isalpha(static_cast<unsigned char>(tz[i])) != 0) {
        ++i;
    }
    if (i < 3 || i == tz.size()) {
        return std::nullopt;
    }
    int sign = 1;
    // POSIX writes the offset west of UTC, so "CST-8" is 8 hours east.
    if (tz[i] == '+' || tz[i] == '-') {
        sign = tz[i] == '-' ? -1 : 1;
        ++i;
    }
    int hours = 0;
    int minutes = 0;
    std::size_t digits = 0;
    // At most two hour digits are read, so "UTC123" reads 12 and ignores the 3.
    for (; i < tz.size() && std::isdigit(static_cast<unsigned char>(tz[i])) != 0 && digits < 2;
         ++i, ++digits) {
        hours = hours * 10 + (tz[i] - '0');
    }
    if (digits == 0) {
        return std::nullopt;
    }
    // Minutes count only after a colon followed by two digits; "UTC-05:3" keeps minutes at 0.
    if (i + 2 < tz.size() && tz[i] == ':' && std::isdigit(static_cast<unsigned char>(tz[i + 1])) != 0 &&
        std::isdigit(static_cast<unsigned char>(tz[i + 2])) != 0) {
        minutes = (tz[i + 1] - '0') * 10 + (tz[i + 2] - '0');
    }
    // Worked example: "UTC-08:00" gives sign -1, hours 8, minutes 0, west -480, and the result
    // 480. "UTC0" gives 0.
    const int west = sign * (hours * 60 + minutes);
    // Offsets beyond 14 hours either way, and minutes above 59, are refused.
    if (west < -14 * 60 || west > 14 * 60 || minutes > 59) {
        return std::nullopt;
    }
    return -west;
}

// Whether a token's creation time is a time within the window around the camera's clock.
bool createdInWindow(const std::string& created, std::chrono::system_clock::time_point now) {
    std::tm t{};
    // Only date and time to the second are read; anything after them, such as fractions or a "Z",
    // is left unread.
    const char* end = strptime(created.c_str(), "%Y-%m-%dT%H:%M:%S", &t);
    if (end == nullptr) {
        return false;
    }
    // In seconds of time_t, which any year a client writes fits.
    const std::time_t when = timegm(&t);
    // now is the camera's clock from clock(), not the host's, so tokens are judged against
    // whatever time the camera was set to.
    const std::time_t at = std::chrono::system_clock::to_time_t(now);
    const auto window = std::chrono::duration_cast<std::chrono::seconds>(kTokenWindow).count();
    // Both bounds are strict. With at = 1000, a token is taken only when 701 ≤ when ≤ 1299, so one
    // exactly 300 s off is refused.
    return when > at - window && when < at + window;
}

} // namespace

// The HTTP side: the body of a request is gathered (at most kMaxMessageBytes), then answered.
struct OnvifHttp {
    // Per-request state kept in libmicrohttpd's *context: created on the first callback and
    // deleted in onCompleted.
    struct Request {
        std::string body;
    };

    static MHD_Result send(MHD_Connection* connection, const OnvifReply& reply) {
        // MUST_COPY copies the body, so reply may go out of scope once this returns. The response
        // is destroyed right after queuing, and the queued connection keeps its own reference.
        MHD_Response* response = MHD_create_response_from_buffer(
            reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
        MHD_add_response_header(response, "Content-Type", "application/soap+xml; charset=utf-8");
        const MHD_Result queued =
            MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
        MHD_destroy_response(response);
        return queued;
    }

    static MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                                const char*, const char* uploadData, std::size_t* uploadSize,
                                void** context) {
        auto* face = static_cast<OnvifFace*>(cls);
        // The first call for a request only allocates its Request. Later calls bring body chunks,
        // and a final call comes with *uploadSize 0.
        if (*context == nullptr) {
            *context = new Request;
            return MHD_YES;
        }
        auto* request = static_cast<Request*>(*context);
        if (*uploadSize != 0) {
            // The limit is checked before appending, so the body never exceeds kMaxMessageBytes.
            // Setting *uploadSize to 0 marks the chunk as consumed.
            if (request->body.size() + *uploadSize > onvif::kMaxMessageBytes) {
                return MHD_NO; // too large: the connection is closed, not kept reading
            }
            request->body.append(uploadData, *uploadSize);
            *uploadSize = 0;
            return MHD_YES;
        }
        // Methods other than POST are answered only after their body has been drained.
        if (std::strcmp(method, "POST") != 0) {
            return send(connection, fault(405, "s:Sender", "ter:ActionNotSupported", "POST a SOAP message"));
        }
        bool httpAuthenticated = false;
        // The clock is told to anyone, as ONVIF devices do: the client needs it for its token.
        const auto parsed = onvif::parseMessage(request->body);
        // Only this operation skips digest, so a client can read the camera's time for its token
        // before proving anything.
        const bool clockRequest =
            parsed && onvif::localName(parsed->body.first_child().name()) == "GetSystemDateAndTime";
        // Digest is demanded only when httpDigest is set; otherwise every request goes on to the
        // token check.
        if (face->config_.httpDigest && !clockRequest) {
            char* user = MHD_digest_auth_get_username(connection);
            // The user name must match before the digest itself is checked; an unknown user gets
            // MHD_NO and the same 401 reply.
            const bool named = user != nullptr && face->config_.user == user;
            MHD_free(user);
            // Nonces are taken for 300 s, with MD5.
            const int checked =
                named ? MHD_digest_auth_check2(connection, kRealm, face->config_.user.c_str(),
                                               face->config_.password.c_str(), 300, MHD_DIGEST_ALG_MD5)
                      : MHD_NO;
            if (checked != MHD_YES) {
                const OnvifReply refused =
                    fault(401, "s:Sender", "ter:NotAuthorized", "Sender not authorized");
                MHD_Response* response = MHD_create_response_from_buffer(
                    refused.body.size(), const_cast<char*>(refused.body.data()), MHD_RESPMEM_MUST_COPY);
                // The challenge is marked stale only for an invalid nonce, letting the client
                // retry with a fresh nonce and the same credentials.
                const MHD_Result queued = MHD_queue_auth_fail_response2(
                    connection, kRealm, "devsim", response, checked == MHD_INVALID_NONCE ? MHD_YES : MHD_NO,
                    MHD_DIGEST_ALG_MD5);
                MHD_destroy_response(response);
                return queued;
            }
            // This lets answer accept a request that carries no WS-Security token.
            httpAuthenticated = true;
        }
        return send(connection, face->answer(url, request->body, httpAuthenticated));
    }

    // Called for every ended request, whatever the termination code, so a Request never outlives
    // its request.
    static void onCompleted(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
        delete static_cast<Request*>(*context);
        *context = nullptr;
    }
};

OnvifFace::OnvifFace(OnvifFaceConfig config) : config_(std::move(config)) {
    // Without recordings there is no recorder: the search, recording and replay paths answer 404,
    // and GetServices leaves them out.
    if (config_.camera.recordings) {
        recorder_ = std::make_unique<OnvifRecorder>(config_.name, config_.camera.recordings,
                                                    config_.replayUri, config_.searchResultsPerPage);
    }
}

OnvifFace::~OnvifFace() {
    stop();
}

bool OnvifFace::start() {
    // The socket is bound here, so that the port is known before the server's thread answers.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the system choose one; getsockname reads the real port back for port_.
    address.sin_port = htons(config_.httpPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const int yes = 1;
    // Short-circuiting keeps every call off an invalid descriptor, and any failed step closes the
    // socket and returns false.
    if (listener < 0 || setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 32) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0) {
            close(listener);
        }
        return false;
    }
    port_ = ntohs(address.sin_port);
    // The 32 random bytes seed the digest nonces. They are a member because the daemon is given a
    // pointer to them for its whole life.
    digestRandom_.resize(32);
    RAND_bytes(reinterpret_cast<unsigned char*>(digestRandom_.data()),
               static_cast<int>(digestRandom_.size()));
    // The daemon takes the bound socket, allows 32 connections, and closes connections idle for 10
    // s. The per-address limit is also 32 because every client comes from 127.0.0.1.
    daemon_ = MHD_start_daemon(
        // A thread per connection: a PullMessages waits for the camera's alarms.
        MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL, 0, nullptr, nullptr,
        &OnvifHttp::onRequest, this, MHD_OPTION_LISTEN_SOCKET, listener, MHD_OPTION_CONNECTION_LIMIT, 32u,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, 32u, MHD_OPTION_CONNECTION_TIMEOUT, 10u,
        MHD_OPTION_NOTIFY_COMPLETED, &OnvifHttp::onCompleted, this, MHD_OPTION_DIGEST_AUTH_RANDOM,
        digestRandom_.size(), digestRandom_.data(), MHD_OPTION_NONCE_NC_SIZE, 256u, MHD_OPTION_END);
    if (daemon_ == nullptr) {
        // The daemon did not start, so the socket is still ours to close.
        close(listener);
        return false;
    }
    return true;
}

void OnvifFace::stop() {
    // Ending waiting pulls first means stopping the daemon need not wait out a PullMessages. The
    // destructor calls stop() again, and the null check makes that second call harmless.
    pullPoints_.close(); // (a pull that waits ends)
    if (daemon_ != nullptr) {
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
    }
}

std::string OnvifFace::serviceUrl(const char* path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string OnvifFace::deviceServiceUrl() const {
    return serviceUrl(kDevicePath);
}

// The camera hook gives UTC seconds and zone minutes; without the hook, the result is host time
// shifted by clockOffset, in zone 0.
std::pair<std::chrono::system_clock::time_point, int> OnvifFace::clock() const {
    if (config_.camera.clock) {
        const auto [utc, zone] = config_.camera.clock();
        return {std::chrono::system_clock::from_time_t(utc), zone};
    }
    return {std::chrono::system_clock::now() + config_.clockOffset, 0};
}

void OnvifFace::notify(std::uint16_t code) {
    // Only codes from kMotionStart to kInputEnd reach subscribers; any other code is dropped.
    if (code >= onvif::kMotionStart && code <= onvif::kInputEnd) {
        pullPoints_.notify(code);
    }
}

int OnvifFace::refusedLogins() const {
    // Locked because connection threads increment refused_ in answer.
    std::lock_guard lock(mutex_);
    return refused_;
}

// Checks run in this order: envelope, service by path, the unauthenticated clock request, the
// token, and then the operation.
OnvifReply OnvifFace::answer(std::string_view path, std::string_view requestText, bool httpAuthenticated) {
    const auto request = onvif::parseMessage(requestText);
    // An envelope that is itself a fault is refused as malformed.
    if (!request || request->fault) {
        return fault(400, "s:Sender", "ter:WellFormed", "Not a SOAP request");
    }
    const pugi::xml_node operation = request->body.first_child();
    const std::string_view name = onvif::localName(operation.name());
    const auto [now, zone] = clock();
    const bool device = path == kDevicePath;
    const bool media = path == kMediaPath;
    // PTZ and imaging count as services only when the camera has the hooks they call; otherwise
    // their paths answer 404.
    const bool ptz = path == kPtzPath && config_.camera.ptz;
    const bool imaging = path == kImagingPath && config_.camera.pictureLevels && config_.camera.setPicture;
    // Any path under the subscription prefix is routed here, whether or not the subscription
    // exists; answerEvents checks the id.
    const bool events = path == kEventsPath || path.starts_with(kSubscriptionPrefix);
    const char* recorderService = nullptr;
    for (const auto& r : kRecorderServices) {
        if (recorder_ && path == r.path) {
            recorderService = r.service;
        }
    }
    if (!device && !media && !ptz && !imaging && !events && recorderService == nullptr) {
        return fault(404, "s:Sender", "ter:ActionNotSupported", "No such service");
    }
    if (device && name == "GetSystemDateAndTime") {
        // Answered before any credential check. LocalDateTime is UTC shifted by the zone's
        // minutes: zone 480 at 23:30 UTC gives 07:30 on the next day.
        return {200, replyText([&](onvif::Envelope& e) {
                    const std::time_t t = std::chrono::system_clock::to_time_t(now);
                    std::tm utc{};
                    gmtime_r(&t, &utc);
                    pugi::xml_node d = e.body()
                                           .append_child("tds:GetSystemDateAndTimeResponse")
                                           .append_child("tds:SystemDateAndTime");
                    d.append_child("tt:DateTimeType").text() = "Manual";
                    d.append_child("tt:DaylightSavings").text() = "false";
                    d.append_child("tt:TimeZone").append_child("tt:TZ").text() =
                        onvif::posixZone(zone).c_str();
                    dateTime(d, "tt:UTCDateTime", utc);
                    // Running gmtime_r on the shifted time gives the local fields without touching
                    // the process's TZ.
                    const std::time_t wall = t + static_cast<std::time_t>(zone) * 60;
                    std::tm local{};
                    gmtime_r(&wall, &local);
                    dateTime(d, "tt:LocalDateTime", local);
                })};
    }
    const auto token = onvif::securityToken(*request);
    if (httpAuthenticated && !token) {
        // (HTTP digest proved the user; a token, when one comes, is checked all the same)
    } else if (!token || token->user != config_.user || !createdInWindow(token->created, now) ||
               !onvif::tokenProvesPassword(*token, config_.password)) {
        // Every refusal is counted for refusedLogins(), and each one gets the same NotAuthorized
        // reply, whichever check failed.
        std::lock_guard lock(mutex_);
        ++refused_;
        return fault(400, "s:Sender", "ter:NotAuthorized", "Sender not authorized");
    }
    if (recorderService != nullptr) {
        // Recorder operations receive the camera's clock for their times.
        return recorder_->answer(recorderService, name, operation, now);
    }
    // XAddrs are listed only for services that also pass the routing conditions above, so every
    // advertised address is answered.
    if (device && name == "GetCapabilities") {
        return {200, replyText([&](onvif::Envelope& e) {
                    pugi::xml_node c =
                        e.body().append_child("tds:GetCapabilitiesResponse").append_child("tds:Capabilities");
                    c.append_child("tt:Device").append_child("tt:XAddr").text() =
                        serviceUrl(kDevicePath).c_str();
                    pugi::xml_node m = c.append_child("tt:Media");
                    m.append_child("tt:XAddr").text() = serviceUrl(kMediaPath).c_str();
                    pugi::xml_node s = m.append_child("tt:StreamingCapabilities");
                    s.append_child("tt:RTP_TCP").text() = "true";
                    s.append_child("tt:RTP_RTSP_TCP").text() = "true";
                    if (config_.camera.ptz) {
                        c.append_child("tt:PTZ").append_child("tt:XAddr").text() =
                            serviceUrl(kPtzPath).c_str();
                    }
                    if (config_.camera.pictureLevels && config_.camera.setPicture) {
                        c.append_child("tt:Imaging").append_child("tt:XAddr").text() =
                            serviceUrl(kImagingPath).c_str();
                    }
                    pugi::xml_node ev = c.append_child("tt:Events");
                    ev.append_child("tt:XAddr").text() = serviceUrl(kEventsPath).c_str();
                    ev.append_child("tt:WSPullPointSupport").text() = "true";
                })};
    }
    if (device && name == "SetSystemDateAndTime") {
        // Both a UTC time and a POSIX zone that posixZoneMinutes reads are required; the zone text
        // is bounded to 64 characters first.
        const auto when = onvif::readDateTime(onvif::child(operation, "UTCDateTime"));
        const auto utc = when ? std::optional(std::chrono::system_clock::to_time_t(*when)) : std::nullopt;
        const auto zoneMinutes =
            posixZoneMinutes(onvif::bounded(onvif::textAt(operation, {"TimeZone", "TZ"}), 64));
        // A camera without a setClock hook refuses every SetSystemDateAndTime.
        if (!utc || !zoneMinutes || !config_.camera.setClock) {
            return fault(400, "s:Sender", "ter:InvalidArgVal", "Not a time this camera takes");
        }
        // The hook can refuse the time as well, which gives the same fault.
        if (!config_.camera.setClock(*utc, *zoneMinutes)) {
            return fault(400, "s:Sender", "ter:InvalidArgVal", "Not a time this camera takes");
        }
        return empty("tds:SetSystemDateAndTimeResponse");
    }
    if (device && name == "GetServices") {
        // Each service is listed at version 2.0, under the same conditions as in routing.
        return {200, replyText([&](onvif::Envelope& e) {
                    pugi::xml_node r = e.body().append_child("tds:GetServicesResponse");
                    const auto service = [&](const char* ns, const char* path, int major) {
                        pugi::xml_node s = r.append_child("tds:Service");
                        s.append_child("tds:Namespace").text() = ns;
                        s.append_child("tds:XAddr").text() = serviceUrl(path).c_str();
                        pugi::xml_node v = s.append_child("tds:Version");
                        v.append_child("tt:Major").text() = major;
                        v.append_child("tt:Minor").text() = 0;
                    };
                    service(onvif::kDeviceNs, kDevicePath, 2);
                    service(onvif::kMediaNs, kMediaPath, 2);
                    service(onvif::kEventsNs, kEventsPath, 2);
                    if (config_.camera.ptz) {
                        service(onvif::kPtzNs, kPtzPath, 2);
                    }
                    if (config_.camera.pictureLevels && config_.camera.setPicture) {
                        service(onvif::kImagingNs, kImagingPath, 2);
                    }
                    if (recorder_) {
                        for (const auto& r : kRecorderServices) {
                            service(r.ns, r.path, 2);
                        }
                    }
                })};
    }
    if (device && name == "GetDeviceInformation") {
        return {200, replyText([&](onvif::Envelope& e) {
                    pugi::xml_node d = e.body().append_child("tds:GetDeviceInformationResponse");
                    d.append_child("tds:Manufacturer").text() = "devsim";
                    d.append_child("tds:Model").text() = config_.hardware.c_str();
                    d.append_child("tds:FirmwareVersion").text() = "1.0";
                    d.append_child("tds:SerialNumber").text() = config_.name.c_str();
                    d.append_child("tds:HardwareId").text() = config_.hardware.c_str();
                })};
    }
    if (media && name == "GetProfiles") {
        return {200, replyText([&](onvif::Envelope& e) {
                    pugi::xml_node r = e.body().append_child("trt:GetProfilesResponse");
                    // One profile for each of the low four bits set in streamMask: a mask of
                    // 0b0101 gives profile_0 and profile_2, tokens that GetStreamUri accepts back.
                    for (int type = 0; type < 4; ++type) {
                        if ((config_.streamMask & (1u << type)) == 0) {
                            continue;
                        }
                        // The encoding comes from the stream's format, with MJPEG reported as
                        // JPEG.
                        const StreamFormat format = streamFormat(type, config_.h265);
                        pugi::xml_node p = r.append_child("trt:Profiles");
                        p.append_attribute("token") = ("profile_" + std::to_string(type)).c_str();
                        p.append_attribute("fixed") = "true";
                        p.append_child("tt:Name").text() = ("Stream " + std::to_string(type)).c_str();
                        pugi::xml_node source = p.append_child("tt:VideoSourceConfiguration");
                        source.append_attribute("token") = "video_source_config";
                        source.append_child("tt:Name").text() = "video_source_config";
                        source.append_child("tt:UseCount").text() = 4;
                        source.append_child("tt:SourceToken").text() = kVideoSource;
                        // The source bounds are 1280×720 for every profile, whatever the stream's
                        // own resolution.
                        pugi::xml_node bounds = source.append_child("tt:Bounds");
                        bounds.append_attribute("x") = 0;
                        bounds.append_attribute("y") = 0;
                        bounds.append_attribute("width") = 1280;
                        bounds.append_attribute("height") = 720;
                        pugi::xml_node v = p.append_child("tt:VideoEncoderConfiguration");
                        v.append_attribute("token") = ("video_" + std::to_string(type)).c_str();
                        v.append_child("tt:Name").text() = ("video_" + std::to_string(type)).c_str();
                        v.append_child("tt:Encoding").text() = format.mjpeg  ? "JPEG"
                                                               : format.h265 ? "H265"
                                                                             : "H264";
                        pugi::xml_node size = v.append_child("tt:Resolution");
                        size.append_child("tt:Width").text() = format.width;
                        size.append_child("tt:Height").text() = format.height;
                        pugi::xml_node a = p.append_child("tt:AudioEncoderConfiguration");
                        a.append_attribute("token") = "audio_0";
                        a.append_child("tt:Name").text() = "audio_0";
                        a.append_child("tt:Encoding").text() = "G711";
                        a.append_child("tt:Bitrate").text() = 64;
                        a.append_child("tt:SampleRate").text() = 8;
                        // A PTZ configuration is attached only when the camera has a PTZ hook.
                        if (config_.camera.ptz) {
                            pugi::xml_node z = p.append_child("tt:PTZConfiguration");
                            z.append_attribute("token") = "ptz_0";
                            z.append_child("tt:Name").text() = "ptz_0";
                            z.append_child("tt:NodeToken").text() = "ptz_node";
                        }
                    }
                })};
    }
    if (media && name == "GetVideoSources") {
        return {200, replyText([&](onvif::Envelope& e) {
                    pugi::xml_node v =
                        e.body().append_child("trt:GetVideoSourcesResponse").append_child("trt:VideoSources");
                    v.append_attribute("token") = kVideoSource;
                    v.append_child("tt:Framerate").text() = 25;
                    pugi::xml_node size = v.append_child("tt:Resolution");
                    size.append_child("tt:Width").text() = 1280;
                    size.append_child("tt:Height").text() = 720;
                })};
    }
    if (media && name == "GetStreamUri") {
        const std::string profile = onvif::textAt(operation, {"ProfileToken"});
        int type = -1;
        for (int t = 0; t < 4; ++t) {
            // A token naming a stream that is not in the mask is refused like an unknown one.
            if ((config_.streamMask & (1u << t)) != 0 && profile == "profile_" + std::to_string(t)) {
                type = t;
            }
        }
        if (type < 0) {
            return fault(400, "s:Sender", "ter:NoProfile", "No such profile");
        }
        return {200, replyText([&](onvif::Envelope& e) {
                    pugi::xml_node u =
                        e.body().append_child("trt:GetStreamUriResponse").append_child("trt:MediaUri");
                    // The URI is rtspBase followed by "/" and the stream type, e.g. ".../2" for
                    // profile_2.
                    u.append_child("tt:Uri").text() = (config_.rtspBase + "/" + std::to_string(type)).c_str();
                    u.append_child("tt:InvalidAfterConnect").text() = "false";
                    u.append_child("tt:InvalidAfterReboot").text() = "false";
                    u.append_child("tt:Timeout").text() = "PT0S";
                })};
    }
    // PTZ, imaging and events take every operation not answered above for their paths.
    if (ptz) {
        return answerPtz(name, operation);
    }
    if (imaging) {
        return answerImaging(name, operation);
    }
    if (events) {
        return answerEvents(path, name, operation);
    }
    // Reached by device or media operations that are not handled.
    return fault(400, "s:Sender", "ter:ActionNotSupported", "The operation is not supported");
}

OnvifReply OnvifFace::answerPtz(std::string_view name, pugi::xml_node operation) {
    const OnvifCameraHooks& camera = config_.camera;
    if (name == "ContinuousMove") {
        const pugi::xml_node v = onvif::child(operation, "Velocity");
        const pugi::xml_node panTilt = onvif::child(v, "PanTilt");
        const pugi::xml_node zoom = onvif::child(v, "Zoom");
        // Pan and tilt are sent when PanTilt is present or Zoom is absent, so a zoom-only move
        // leaves panning alone, and a Velocity with neither sends a stop (1).
        if (panTilt || !zoom) {
            camera.ptz(moveCommand(velocity(panTilt, "x"), velocity(panTilt, "y")));
        }
        // Zoom is reduced to its sign and sent only when the camera has a zoom hook.
        if (zoom && camera.zoom) {
            const double z = velocity(zoom, "x");
            camera.zoom(z > 0 ? 1 : z < 0 ? -1 : 0);
        }
        return empty("tptz:ContinuousMoveResponse");
    }
    if (name == "Stop") {
        // A Stop without PanTilt or Zoom elements stops both axes; "false" leaves that axis
        // moving.
        if (flag(operation, "PanTilt")) {
            camera.ptz(1);
        }
        if (flag(operation, "Zoom") && camera.zoom) {
            camera.zoom(0);
        }
        return empty("tptz:StopResponse");
    }
    if (name == "GotoHomePosition") {
        camera.ptz(25);
        return empty("tptz:GotoHomePositionResponse");
    }
    // Without a storedPresets hook, every preset reads as not stored.
    const auto stored = camera.storedPresets ? camera.storedPresets() : std::array<bool, 16>{};
    // A preset token is its number, 1 to 16.
    const auto presetOf = [](const std::string& text) {
        // Text that is not a whole number from 1 to 16 gives 0, meaning no preset.
        return platform::wholeNumber(text, 1, 16).value_or(0);
    };
    if (name == "GetPresets") {
        // The lock keeps presetNames_ steady while the reply reads it.
        std::lock_guard lock(mutex_);
        return {200, replyText([&](onvif::Envelope& e) {
                    pugi::xml_node r = e.body().append_child("tptz:GetPresetsResponse");
                    for (int p = 1; p <= 16; ++p) {
                        if (stored[static_cast<std::size_t>(p - 1)]) {
                            pugi::xml_node preset = r.append_child("tptz:Preset");
                            preset.append_attribute("token") = std::to_string(p).c_str();
                            const std::string& given = presetNames_[static_cast<std::size_t>(p - 1)];
                            // An unnamed preset is shown under its number.
                            preset.append_child("tt:Name").text() =
                                given.empty() ? std::to_string(p).c_str() : given.c_str();
                        }
                    }
                })};
    }
    if (name == "SetPreset") {
        const std::string token = onvif::textAt(operation, {"PresetToken"});
        const std::string presetName = onvif::bounded(onvif::textAt(operation, {"PresetName"}), 64);
        // A token picks its slot and may overwrite a stored preset. Without a token, a name that
        // is a number from 1 to 16 picks the slot; otherwise the lowest free slot is taken.
        int p = token.empty() ? presetOf(presetName) : presetOf(token);
        if (!token.empty() && p == 0) {
            return fault(400, "s:Sender", "ter:NoToken", "No such preset");
        }
        // The loop stops at the first free slot because its condition needs p == 0.
        for (int free = 1; p == 0 && free <= 16; ++free) {
            if (!stored[static_cast<std::size_t>(free - 1)]) {
                p = free;
            }
        }
        if (p == 0) {
            return fault(400, "s:Receiver", "ter:TooManyPresets", "Every preset is stored");
        }
        // Storing preset p sends 28 + 2p, so preset 3 sends 34. GotoPreset sends 29 + 2p, which is
        // 35 for preset 3.
        camera.ptz(28 + 2 * p);
        {
            std::lock_guard lock(mutex_);
            // The name is stored even when empty, which clears a name given before.
            presetNames_[static_cast<std::size_t>(p - 1)] = presetName;
        }
        return {200, replyText([&](onvif::Envelope& e) {
                    e.body().append_child("tptz:SetPresetResponse").append_child("tptz:PresetToken").text() =
                        std::to_string(p).c_str();
                })};
    }
    if (name == "GotoPreset") {
        const int p = presetOf(onvif::textAt(operation, {"PresetToken"}));
        // Only stored presets can be gone to.
        if (p == 0 || !stored[static_cast<std::size_t>(p - 1)]) {
            return fault(400, "s:Sender", "ter:NoToken", "No such preset");
        }
        camera.ptz(29 + 2 * p);
        return empty("tptz:GotoPresetResponse");
    }
    return fault(400, "s:Sender", "ter:ActionNotSupported", "The operation is not supported");
}

OnvifReply OnvifFace::answerImaging(std::string_view name, pugi::xml_node operation) {
    // Every imaging operation, GetOptions included, needs VideoSourceToken "video_source".
    if (onvif::textAt(operation, {"VideoSourceToken"}) != kVideoSource) {
        return fault(400, "s:Sender", "ter:NoSource", "No such video source");
    }
    if (name == "GetOptions") {
        return {200, replyText([&](onvif::Envelope& e) {
                    pugi::xml_node o =
                        e.body().append_child("timg:GetOptionsResponse").append_child("timg:ImagingOptions");
                    for (const auto& s : kImaging) {
                        pugi::xml_node range = o.append_child((std::string("tt:") + s.element).c_str());
                        range.append_child("tt:Min").text() = 0;
                        range.append_child("tt:Max").text() = 100;
                    }
                })};
    }
    if (name == "GetImagingSettings") {
        // Levels run from 0 to 255 and are shown scaled to 0..100: 128 shows as about 50.2.
        const std::array<int, 3> levels = config_.camera.pictureLevels();
        return {200, replyText([&](onvif::Envelope& e) {
                    pugi::xml_node o = e.body()
                                           .append_child("timg:GetImagingSettingsResponse")
                                           .append_child("timg:ImagingSettings");
                    for (std::size_t i = 0; i < levels.size(); ++i) {
                        o.append_child((std::string("tt:") + kImaging[i].element).c_str()).text() =
                            levels[i] * 100.0 / 255.0;
                    }
                })};
    }
    if (name == "SetImagingSettings") {
        const pugi::xml_node settings = onvif::child(operation, "ImagingSettings");
        std::vector<std::pair<int, int>> changes;
        for (const auto& s : kImaging) {
            if (const pugi::xml_node n = onvif::child(settings, s.element)) {
                const double v = n.text().as_double(-1.0);
                // The negated test also refuses NaN and unreadable text, which as_double turns
                // into -1.
                if (!(v >= 0.0 && v <= 100.0)) {
                    return fault(400, "s:Sender", "ter:InvalidArgVal", "A setting beyond its range");
                }
                // Scaled back with rounding: 50 gives lround(127.5) = 128.
                changes.emplace_back(s.setting, static_cast<int>(std::lround(v * 255.0 / 100.0)));
            }
        }
        // Changes are applied only after every given setting has been checked, so one bad value
        // changes nothing.
        for (const auto& [setting, level] : changes) {
            config_.camera.setPicture(setting, level);
        }
        return empty("timg:SetImagingSettingsResponse");
    }
    return fault(400, "s:Sender", "ter:ActionNotSupported", "The operation is not supported");
}

OnvifReply OnvifFace::answerEvents(std::string_view path, std::string_view name, pugi::xml_node operation) {
    // CurrentTime and TerminationTime use the host clock, not the camera's clock, and are written
    // as UTC with a Z.
    const auto times = [](pugi::xml_node r, std::chrono::seconds termination) {
        const auto now = std::chrono::system_clock::now();
        const auto text = [](std::chrono::system_clock::time_point t) {
            const std::time_t tt = std::chrono::system_clock::to_time_t(t);
            std::tm utc{};
            gmtime_r(&tt, &utc);
            char out[32];
            std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &utc);
            return std::string(out);
        };
        r.append_child("wsnt:CurrentTime").text() = text(now).c_str();
        r.append_child("wsnt:TerminationTime").text() = text(now + termination).c_str();
    };
    const auto termination = [&](const char* element) {
        return onvif::readDuration(onvif::textAt(operation, {element}), kMaxTermination)
            .value_or(kDefaultTermination);
    };
    if (path == kEventsPath) {
        if (name != "CreatePullPointSubscription") {
            return fault(400, "s:Sender", "ter:ActionNotSupported", "The operation is not supported");
        }
        const auto until = termination("InitialTerminationTime");
        // until is at most an hour and defaults to 60 s.
        const int id = pullPoints_.create(until);
        return {200, replyText([&](onvif::Envelope& e) {
                    pugi::xml_node r = e.body().append_child("tev:CreatePullPointSubscriptionResponse");
                    r.append_child("tev:SubscriptionReference").append_child("wsa:Address").text() =
                        serviceUrl((std::string(kSubscriptionPrefix) + std::to_string(id)).c_str()).c_str();
                    times(r, until);
                })};
    }
    // The id is 0 when the rest of the path is not a whole number from 1 to 2^30, the bare prefix
    // included.
    const int id = static_cast<int>(
        platform::wholeNumber(path.substr(kSubscriptionPrefix.size()), 1, 1 << 30).value_or(0));
    const auto noSubscription = [] {
        return fault(400, "s:Sender", "ter:InvalidArgVal", "No such subscription");
    };
    if (name == "PullMessages") {
        // With Timeout absent the pull does not wait, and any wait is cut to 10 s.
        const auto wait = onvif::readDuration(onvif::textAt(operation, {"Timeout"}), kMaxTermination)
                              .value_or(std::chrono::seconds(0));
        // The message limit defaults to 1 and accepts 1 to 1000.
        const auto limit =
            platform::wholeNumber(onvif::textAt(operation, {"MessageLimit"}), 1, 1000).value_or(1);
        const auto alarms = pullPoints_.pull(id, std::min<std::chrono::milliseconds>(wait, kMaxPullWait),
                                             static_cast<std::size_t>(limit));
        // No value means an unknown subscription; an empty list is answered as a reply without
        // messages.
        if (!alarms) {
            return noSubscription();
        }
        return {200, replyText([&](onvif::Envelope& e) {
                    pugi::xml_node r = e.body().append_child("tev:PullMessagesResponse");
                    // The termination shown here is always 60 s, whatever the subscription was
                    // given.
                    times(r, kDefaultTermination);
                    for (const std::uint16_t code : *alarms) {
                        // Motion codes become MotionAlarm with a State item, and input codes
                        // become DigitalInput with LogicalState; the two Start codes mean true.
                        const bool motion = code == onvif::kMotionStart || code == onvif::kMotionEnd;
                        const bool on = code == onvif::kMotionStart || code == onvif::kInputStart;
                        pugi::xml_node n = r.append_child("wsnt:NotificationMessage");
                        pugi::xml_node topic = n.append_child("wsnt:Topic");
                        topic.append_attribute("Dialect") =
                            "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet";
                        topic.text() =
                            motion ? "tns1:VideoSource/MotionAlarm" : "tns1:Device/Trigger/DigitalInput";
                        pugi::xml_node m = n.append_child("wsnt:Message").append_child("tt:Message");
                        // UtcTime copies the CurrentTime just written, so every message in one
                        // reply carries the same time.
                        m.append_attribute("UtcTime") = r.child("wsnt:CurrentTime").text().get();
                        m.append_attribute("PropertyOperation") = "Changed";
                        pugi::xml_node source = m.append_child("tt:Source").append_child("tt:SimpleItem");
                        source.append_attribute("Name") = motion ? "Source" : "InputToken";
                        source.append_attribute("Value") = motion ? "video_source" : "input_0";
                        pugi::xml_node data = m.append_child("tt:Data").append_child("tt:SimpleItem");
                        data.append_attribute("Name") = motion ? "State" : "LogicalState";
                        data.append_attribute("Value") = on ? "true" : "false";
                    }
                })};
    }
    if (name == "Renew") {
        const auto until = termination("TerminationTime");
        // Renewal sets the new termination time; an unknown id gets the same fault as in
        // PullMessages.
        if (!pullPoints_.renew(id, until)) {
            return noSubscription();
        }
        return {200, replyText([&](onvif::Envelope& e) {
                    times(e.body().append_child("wsnt:RenewResponse"), until);
                })};
    }
    if (name == "Unsubscribe") {
        return pullPoints_.remove(id) ? empty("wsnt:UnsubscribeResponse") : noSubscription();
    }
    return fault(400, "s:Sender", "ter:ActionNotSupported", "The operation is not supported");
}

} // namespace devsim
