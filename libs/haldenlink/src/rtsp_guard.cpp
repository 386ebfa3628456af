#include "rtsp_guard.h"

#include "device_address.h"
#include "onvif_text.h"
#include "platform/text_convert.h"
#include "rtsp_digest.h"
#include "rtsp_message.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <list>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/rand.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace hl {

namespace {

using rtsp::Message;
using rtsp::parse;
using rtsp::wholeLength;
using rtsp::withFirstTracks;

using Clock = std::chrono::steady_clock;
constexpr int kMaxLinks = 4;
constexpr int kMaxAccepted = 16;
constexpr std::size_t kMaxToClient = 1024 * 1024; // bytes queued towards our client
// Towards the camera: little (talk's sound notices a camera that stops reading within seconds).
constexpr std::size_t kMaxToCamera = 64 * 1024;
constexpr std::size_t kMaxPending = 16; // requests waiting for their answer
constexpr auto kConnectTime = std::chrono::seconds(5);
constexpr int kMaxAuthTries = 2; // per request: a first answer, and one more for a stale nonce
constexpr std::size_t kReadSize = 64 * 1024;
// Messages taken from one side in a round: every whole one that a read can bring (the smallest,
// an empty interleaved packet, has 4 bytes), so that what waits never grows beyond one message.
constexpr int kMaxMessagesPerRound = static_cast<int>(kReadSize / 4) + 1;

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && platform::equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

bool setNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

std::string clientNonce() {
    unsigned char bytes[8];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        return "0123456789abcdef";
    }
    std::string hex;
    char two[3];
    for (const unsigned char b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

bool printableCredential(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x20 && c != 0x7f; });
}

} // namespace

struct RtspGuard::State {
    struct Request {
        std::string cseq;
        std::string method;
        Message message; // as sent, without its Authorization
        int authTries = 0;
    };
    struct Link {
        int client = -1;
        int camera = -1;
        bool connected = false;
        bool cameraEnded = false;
        bool trusted = false; // its first request named the guard's URL with the token
        Clock::time_point connectBy;
        std::string fromClient, toCamera, fromCamera, toClient;
        std::size_t clientNeed = 0, cameraNeed = 0; // the length of a message still coming
        std::deque<Request> pending;
    };

    // Fixed at the start.
    std::string user, password;
    std::string localPrefix;  // rtsp://127.0.0.1:port
    std::string token;        // the first part of the guard URL's path: only our client knows it
    std::string cameraPrefix; // rtsp://host:port
    std::string cameraServer; // host:port, as rtsp::serverOf gives it
    sockaddr_storage cameraAddress{};
    socklen_t cameraAddressLength = 0;
    int listener = -1;
    int wake[2] = {-1, -1};
    std::atomic<bool> stopping{false};

    // The guard's thread only.
    std::list<Link> links;
    int accepted = 0;
    std::optional<rtsp::DigestChallenge> challenge;
    unsigned nonceCount = 0;
    std::string cnonce = clientNonce();

    std::string replayRange; // "clock=…-…" for a replay; empty for live video

    mutable std::mutex mutex; // for what the reader asks
    Refusal refusal = Refusal::None;
    std::string refusedLocation;
    std::optional<std::int64_t> replayStart;

    ~State() {
        for (Link& l : links) {
            closeFd(l.client);
            closeFd(l.camera);
        }
        closeFd(listener);
        closeFd(wake[0]);
        closeFd(wake[1]);
    }

    void refuse(Refusal why, std::string location = {}) {
        std::lock_guard lock(mutex);
        if (refusal == Refusal::None) {
            refusal = why;
            refusedLocation = onvif::shownText(location, 200);
        }
    }

    std::string authorization(const Message& request) {
        if (!challenge || user.empty()) {
            return {};
        }
        const auto line = rtsp::requestLine(request.firstLine); // (the guard wrote it: always one)
        return line ? rtsp::digestAuthorization(*challenge, user, password, line->method, line->uri,
                                                ++nonceCount, cnonce)
                    : std::string();
    }

    void sendToCamera(Link& l, const Message& request) {
        Message m = request;
        const std::string answer = authorization(m);
        if (!answer.empty()) {
            m.headers.emplace_back("Authorization", answer);
        }
        l.toCamera += m.text();
    }

    // A request URI of the client's on the camera: the guard's own URL (with its token) turned into
    // the camera's, and any other server's path taken to the camera too (a description may name
    // another host: nothing is ever signed for one). Empty: the request may not go.
    std::string onCamera(Link& l, const std::string& uri) {
        const std::string own = localPrefix + "/" + token;
        if (startsWithIgnoreCase(uri, own) && (uri.size() == own.size() || uri[own.size()] == '/')) {
            l.trusted = true;
            return cameraPrefix + uri.substr(own.size());
        }
        if (!l.trusted) {
            return {}; // a connection's first request names the guard's URL: another process does not
        }
        const std::size_t scheme = uri.find("://");
        if (scheme == std::string::npos) {
            return uri; // "*", or a path
        }
        const std::size_t path = uri.find('/', scheme + 3);
        return cameraPrefix + (path == std::string::npos ? "/" : uri.substr(path));
    }

    // A request of the client: its URL on the camera, no credentials of its own, ours when asked.
    // False: the link ends (not a request, or not from our client).
    bool fromClient(Link& l, std::string_view whole) {
        if (whole[0] == '$') {
            if (!l.trusted) {
                return false; // (nothing goes before a request with the token)
            }
            l.toCamera += whole;
            return true;
        }
        Message m = parse(std::string(whole));
        if (rtsp::answerStatus(m.firstLine)) {
            if (!l.trusted) {
                return false;
            }
            l.toCamera += m.text(); // the client's answer to a request of the camera's
            return true;
        }
        const auto line = rtsp::requestLine(m.firstLine);
        if (!line) {
            return false;
        }
        const std::string uri = onCamera(l, line->uri);
        if (uri.empty()) {
            return false;
        }
        m.firstLine = line->method + " " + uri + m.firstLine.substr(m.firstLine.rfind(' '));
        m.remove("Authorization");
        m.remove("Proxy-Authorization");
        if (!replayRange.empty()) {
            const bool play = platform::equalsIgnoreCase(line->method, "PLAY");
            if (play || platform::equalsIgnoreCase(line->method, "DESCRIBE") ||
                platform::equalsIgnoreCase(line->method, "SETUP")) {
                m.remove("Require");
                m.headers.emplace_back("Require", "onvif-replay");
            }
            if (play) {
                m.remove("Range");
                m.remove("Rate-Control");
                m.headers.emplace_back("Range", replayRange);
                m.headers.emplace_back("Rate-Control", "no");
            }
        }
        const std::string* cseq = m.header("CSeq");
        if (cseq != nullptr) {
            if (l.pending.size() >= kMaxPending) {
                l.pending.pop_front();
            }
            l.pending.push_back({*cseq, line->method, m, 0});
        }
        sendToCamera(l, m);
        return true;
    }

    // An answer or request of the camera's. False: the link ends (neither written exactly so).
    bool fromCamera(Link& l, std::string_view whole) {
        if (whole[0] == '$') {
            l.toClient += whole;
            return true;
        }
        Message m = parse(std::string(whole));
        const std::optional<int> status = rtsp::answerStatus(m.firstLine);
        if (!status) {
            const auto line = rtsp::requestLine(m.firstLine);
            if (!line || platform::equalsIgnoreCase(line->method, "REDIRECT")) {
                return false;
            }
            m.remove("Location");
            l.toClient += m.text(); // a request of the camera's (its keep-alive, its parameters)
            return true;
        }
        const std::string* cseq = m.header("CSeq");
        auto request = l.pending.end();
        if (cseq != nullptr) {
            request = std::find_if(l.pending.begin(), l.pending.end(),
                                   [&](const Request& r) { return r.cseq == *cseq; });
        }
        if (*status == 200 && !replayRange.empty() && request != l.pending.end() &&
            platform::equalsIgnoreCase(request->method, "PLAY")) {
            if (const std::string* range = m.header("Range")) {
                if (const auto start = rtsp::clockRangeStart(*range)) {
                    std::lock_guard lock(mutex);
                    replayStart = start;
                }
            }
        }
        if (*status == 401) {
            std::optional<rtsp::DigestChallenge> digest;
            bool basic = false;
            for (const auto& [name, value] : m.headers) {
                if (platform::equalsIgnoreCase(name, "WWW-Authenticate")) {
                    if (!digest) {
                        digest = rtsp::digestChallenge(value);
                    }
                    basic = basic || rtsp::asksBasic(value);
                }
            }
            const bool answerable =
                !user.empty() && printableCredential(user) && printableCredential(password);
            if (digest && answerable && request != l.pending.end() &&
                (request->authTries == 0 || (digest->stale && request->authTries < kMaxAuthTries))) {
                challenge = digest;
                nonceCount = 0;
                ++request->authTries;
                sendToCamera(l, request->message);
                return true; // (the client sees the answer to the request with our credentials)
            }
            if (!digest && basic && answerable) {
                refuse(Refusal::BasicOnly);
            }
            m.remove("WWW-Authenticate"); // the client has nothing to answer it with
        }
        const std::string* location = m.header("Location");
        const std::string target = location != nullptr ? *location : std::string();
        m.remove("Location");
        if (*status >= 300 && *status < 400) {
            if (!target.empty() && rtsp::serverOf(target) == cameraServer) {
                // The same server under another path: the client comes back to the guard for it.
                m.headers.emplace_back("Location",
                                       localPrefix + "/" + token + onvif::parseCameraUrl(target)->path);
            } else {
                refuse(Refusal::Redirect, target);
                m.firstLine = "RTSP/1.0 502 Bad Gateway";
            }
        }
        // A description, whatever type it claims, keeps its first tracks only.
        // The base of a description's control URLs is the guard's own URL: a client that connects
        // again for them comes back here with the token.
        for (const char* name : {"Content-Base", "Content-Location"}) {
            if (const std::string* base = m.header(name)) {
                const std::size_t scheme = base->find("://");
                const std::size_t path = scheme == std::string::npos ? scheme : base->find('/', scheme + 3);
                const std::string rewritten =
                    localPrefix + "/" + token + (path == std::string::npos ? "/" : base->substr(path));
                m.remove(name);
                m.headers.emplace_back(name, rewritten);
            }
        }
        // Any body of an answer may be read as a description by one client or another: each one
        // keeps its first tracks only (what is not a description has none to lose).
        if (!m.body.empty()) {
            m.body = withFirstTracks(m.body);
            m.remove("Content-Length");
        }
        if (request != l.pending.end()) {
            l.pending.erase(request);
        }
        l.toClient += m.text();
        return true;
    }

    // Takes the whole messages at the front of `in` to `handle`; false when `in` holds what can be
    // none (the link is then closed).
    template <typename Handle>
    static bool takeMessages(std::string& in, std::size_t& need, Handle&& handle) {
        if (in.size() < need) {
            return true; // (the message's length is known: nothing is read again until it is all there)
        }
        std::size_t taken = 0; // (erased once: many small packets cost no more than one large)
        bool ok = true;
        need = 0;
        for (int count = 0; ok && count < kMaxMessagesPerRound; ++count) {
            const std::string_view rest = std::string_view(in).substr(taken);
            const auto length = wholeLength(rest);
            if (!length) {
                ok = false;
            } else if (*length == 0) {
                break;
            } else if (*length > rest.size()) {
                need = *length;
                break;
            } else {
                ok = handle(rest.substr(0, *length)); // (a view: interleaved data is copied once, on)
                taken += *length;
            }
        }
        in.erase(0, taken);
        return ok;
    }

    static bool readInto(int fd, std::string& in) {
        // Up to 64 KiB a read: a picture's packets in one call.
        static thread_local char buffer[kReadSize];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            in.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }

    static bool writeFrom(int fd, std::string& out) {
        const ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            out.erase(0, static_cast<std::size_t>(n));
            return true;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }

    void acceptClient() {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        if (static_cast<int>(links.size()) >= kMaxLinks || accepted >= kMaxAccepted || !setNonBlocking(fd)) {
            ::close(fd);
            return;
        }
        ++accepted;
        const int camera = ::socket(cameraAddress.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (camera < 0 || !setNonBlocking(camera)) {
            ::close(fd);
            if (camera >= 0) {
                ::close(camera);
            }
            return;
        }
        const int r =
            ::connect(camera, reinterpret_cast<const sockaddr*>(&cameraAddress), cameraAddressLength);
        if (r != 0 && errno != EINPROGRESS) {
            ::close(fd);
            ::close(camera);
            return;
        }
        const int one = 1;
        setsockopt(camera, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Link& l = links.emplace_back();
        l.client = fd;
        l.camera = camera;
        l.connected = r == 0;
        l.connectBy = Clock::now() + kConnectTime;
    }

    // One round of the link's reading and writing; false when it has ended.
    bool serve(Link& l, const pollfd& client, const pollfd& camera) {
        if (!l.connected) {
            if ((camera.revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
                int error = 0;
                socklen_t length = sizeof error;
                getsockopt(l.camera, SOL_SOCKET, SO_ERROR, &error, &length);
                if (error != 0) {
                    return false;
                }
                l.connected = true;
            } else if (Clock::now() > l.connectBy) {
                return false;
            }
        }
        if (!l.trusted && Clock::now() > l.connectBy) {
            return false; // a connection that never names the guard's URL holds no place
        }
        if ((client.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            if (!readInto(l.client, l.fromClient) ||
                !takeMessages(l.fromClient, l.clientNeed,
                              [&](std::string_view w) { return fromClient(l, w); })) {
                return false;
            }
        }
        if (l.connected && !l.cameraEnded && (camera.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            if (!readInto(l.camera, l.fromCamera)) {
                l.cameraEnded = true; // what it sent still reaches the client
            } else if (!takeMessages(l.fromCamera, l.cameraNeed,
                                     [&](std::string_view w) { return fromCamera(l, w); })) {
                return false;
            }
        }
        if (l.connected && !l.toCamera.empty() && !l.cameraEnded && !writeFrom(l.camera, l.toCamera)) {
            l.cameraEnded = true;
        }
        if (!l.toClient.empty() && !writeFrom(l.client, l.toClient)) {
            return false;
        }
        return !(l.cameraEnded && l.toClient.empty());
    }

    void run() {
        std::vector<pollfd> fds;
        while (!stopping) {
            fds.clear();
            fds.push_back({wake[0], POLLIN, 0});
            fds.push_back({listener, POLLIN, 0});
            for (const Link& l : links) {
                // A side whose way out is full is not read: the other's flow control holds it.
                const short clientIn = l.toCamera.size() < kMaxToCamera ? POLLIN : 0;
                const short cameraIn = l.toClient.size() < kMaxToClient && !l.cameraEnded ? POLLIN : 0;
                fds.push_back(
                    {l.client, static_cast<short>(clientIn | (l.toClient.empty() ? 0 : POLLOUT)), 0});
                fds.push_back(
                    {l.camera,
                     static_cast<short>(!l.connected
                                            ? POLLOUT
                                            : cameraIn | (l.toCamera.empty() || l.cameraEnded ? 0 : POLLOUT)),
                     0});
            }
            if (::poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR) {
                return;
            }
            if ((fds[1].revents & POLLIN) != 0) {
                acceptClient();
            }
            std::size_t i = 2;
            for (auto l = links.begin(); l != links.end() && i + 1 < fds.size(); i += 2) {
                if (serve(*l, fds[i], fds[i + 1])) {
                    ++l;
                } else {
                    closeFd(l->client);
                    closeFd(l->camera);
                    l = links.erase(l);
                }
            }
        }
    }
};

std::unique_ptr<RtspGuard> RtspGuard::start(const std::string& url, const std::string& user,
                                            const std::string& password, std::string& error,
                                            const std::string& replayRange) {
    const auto address = onvif::parseCameraUrl(url);
    if (!address || address->transport != onvif::Transport::Rtsp) {
        error = "not an rtsp:// address";
        return nullptr;
    }
    std::unique_ptr<RtspGuard> guard(new RtspGuard);
    auto state = std::make_unique<State>();
    State& s = *state;
    s.user = user;
    s.password = password;
    s.replayRange = replayRange;
    s.cameraServer = rtsp::serverOf(url);
    const bool v6 = address->host.find(':') != std::string::npos;
    s.cameraPrefix =
        "rtsp://" + (v6 ? "[" + address->host + "]" : address->host) + ":" + std::to_string(address->port);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(address->host.c_str(), std::to_string(address->port).c_str(), &hints, &found) != 0 ||
        found == nullptr) {
        error = "the camera's host name is not known";
        return nullptr;
    }
    // An IPv4 address when the name has one (a camera seldom listens on IPv6 alone).
    const addrinfo* chosen = found;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            chosen = a;
            break;
        }
    }
    std::memcpy(&s.cameraAddress, chosen->ai_addr, chosen->ai_addrlen);
    s.cameraAddressLength = chosen->ai_addrlen;
    freeaddrinfo(found);
    s.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    if (s.listener < 0 || ::bind(s.listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(s.listener, kMaxLinks) != 0 ||
        getsockname(s.listener, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        !setNonBlocking(s.listener) || ::pipe2(s.wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        error = std::string("no loopback port for the stream: ") + std::strerror(errno);
        return nullptr;
    }
    s.localPrefix = "rtsp://127.0.0.1:" + std::to_string(ntohs(local.sin_port));
    s.token = clientNonce() + clientNonce();
    guard->url_ = s.localPrefix + "/" + s.token + address->path;
    guard->state_ = std::move(state);
    guard->thread_ = std::thread([&s] { s.run(); });
    return guard;
}

RtspGuard::~RtspGuard() {
    if (!thread_.joinable()) {
        return; // (it did not start)
    }
    state_->stopping = true;
    const char byte = 0;
    [[maybe_unused]] const auto ignored = ::write(state_->wake[1], &byte, 1);
    thread_.join();
}

RtspGuard::Refusal RtspGuard::refusal() const {
    std::lock_guard lock(state_->mutex);
    return state_->refusal;
}

std::string RtspGuard::refusedLocation() const {
    std::lock_guard lock(state_->mutex);
    return state_->refusedLocation;
}

std::optional<std::int64_t> RtspGuard::replayStart() const {
    std::lock_guard lock(state_->mutex);
    return state_->replayStart;
}

} // namespace hl
