/*
 * Runs the LAN search for devices of our own protocol and for ONVIF cameras, and builds and checks
 * the fixed-size probe and answer datagrams. Targets come from Config: the configured endpoint or
 * every broadcast-capable interface for our probe, and the configured endpoint or the WS-Discovery
 * multicast group for the ONVIF probe. runLanSearch opens one UDP socket per kind, sends both
 * probes at once and again 100 ms later, then polls both sockets until searchMs runs out, stop is
 * set, or 1024 answers are reported. Our answers must echo the search's nonce; WS-Discovery
 * answers are matched by message ID in readProbeMatches. parseProbe and makeAnswer serve the
 * device side.
 */
#include "discovery.h"

#include "device_address.h"
#include "platform/text_convert.h"
#include "ws_discovery.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace hl {
namespace {

constexpr char kMagic[4] = {'H', 'L', 'D', 'P'};
// Reaching this ends the search loop; the per-camera check below keeps one WS-Discovery datagram
// listing many cameras from passing it.
constexpr int kMaxAnswersPerSearch = 1024;

void sendProbes(int fd, const std::vector<Ipv4Target>& targets, const proto::DiscoveryProbe& probe) {
    for (const auto& t : targets) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        // The target's address is already in network byte order; only the port is converted.
        to.sin_addr.s_addr = t.address;
        to.sin_port = htons(t.port);
        // The result is not checked, so one target that fails does not keep the probe from the
        // rest.
        sendto(fd, &probe, sizeof probe, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
}

// An ONVIF camera of a WS-Discovery answer as a search result; nothing when its host text does
// not fit the field.
std::optional<SearchResult> onvifResult(const onvif::DiscoveredCamera& camera) {
    onvif::DeviceAddress address;
    address.transport = onvif::Transport::Onvif;
    address.host = camera.host;
    address.port = camera.port;
    address.path = camera.path;
    const std::string host = onvif::hostText(address);
    SearchResult r{};
    if (host.size() > onvif::kMaxHostText) {
        return std::nullopt; // a device record cannot hold it (and a cut one names another device)
    }
    proto::setText(r.ip, host);
    r.port = camera.port;
    // A camera without a name is named by its hardware text.
    platform::copyUtf8ToField(r.name, camera.name.empty() ? camera.hardware : camera.name);
    return r;
}

int openUdp() {
    // SOCK_CLOEXEC keeps the socket from being inherited across exec.
    return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

// The IPv4 addresses of the interfaces a multicast probe leaves by (one probe each, so that
// cameras behind a second network card are found too); empty: the system's choice.
std::vector<in_addr> multicastInterfaces() {
    std::vector<in_addr> list;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) {
        return list;
    }
    // At most 16 interfaces are taken; each must be IPv4, up, multicast-capable and not loopback.
    for (ifaddrs* i = all; i != nullptr && list.size() < 16; i = i->ifa_next) {
        if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_UP) != 0 &&
            (i->ifa_flags & IFF_MULTICAST) != 0 && (i->ifa_flags & IFF_LOOPBACK) == 0) {
            list.push_back(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr);
        }
    }
    freeifaddrs(all);
    return list;
}

} // namespace

std::optional<Ipv4Target> onvifDiscoveryTarget(const Config& config) {
    in_addr addr{};
    if (config.onvifDiscovery) {
        // A Config from parseConfig has a host that inet_pton already accepted, so the result is
        // not checked here.
        inet_pton(AF_INET, config.onvifDiscovery->host.c_str(), &addr);
        return Ipv4Target{addr.s_addr, config.onvifDiscovery->port};
    }
    if (config.discovery) {
        return std::nullopt;
    }
    inet_pton(AF_INET, onvif::kDiscoveryGroup, &addr);
    return Ipv4Target{addr.s_addr, onvif::kDiscoveryPort};
}

std::uint32_t randomNonce32() {
    return randombytes_random();
}

std::vector<Ipv4Target> discoveryTargets(const Config& config) {
    std::vector<Ipv4Target> targets;
    if (config.discovery) {
        in_addr addr{};
        inet_pton(AF_INET, config.discovery->host.c_str(), &addr);
        targets.push_back({addr.s_addr, config.discovery->port});
        return targets;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return targets;
    }
    // Each IPv4 interface that is up and broadcast-capable adds its broadcast address on the
    // default discovery port; no configured port is involved, as no endpoint is configured on this
    // path.
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET ||
            (i->ifa_flags & IFF_BROADCAST) == 0 || (i->ifa_flags & IFF_UP) == 0 ||
            i->ifa_broadaddr == nullptr) {
            continue;
        }
        const auto* b = reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr);
        targets.push_back({b->sin_addr.s_addr, proto::kDefaultDiscoveryPort});
    }
    freeifaddrs(list);
    return targets;
}

proto::DiscoveryProbe makeProbe(std::uint32_t nonce, std::string_view did) {
    // Value-initialising first means the unused part of each text field goes out as zeros.
    proto::DiscoveryProbe p{};
    std::memcpy(p.magic, kMagic, 4);
    p.version = proto::kDiscoveryVersion;
    p.kind = proto::kDiscoveryProbeKind;
    p.nonce = nonce;
    proto::setText(p.did, did);
    return p;
}

std::optional<proto::DiscoveryAnswer> parseAnswer(const std::uint8_t* data, std::size_t size,
                                                  std::uint32_t nonce) {
    // Only a datagram of exactly the answer's size is accepted, so cut or longer ones are dropped.
    if (size != sizeof(proto::DiscoveryAnswer)) {
        return std::nullopt;
    }
    const auto a = proto::readStruct<proto::DiscoveryAnswer>(data);
    // The nonce check drops answers to another or an earlier search; port 0 would give nothing to
    // connect to.
    if (std::memcmp(a.magic, kMagic, 4) != 0 || a.version != proto::kDiscoveryVersion ||
        a.kind != proto::kDiscoveryAnswerKind || a.nonce != nonce || a.port == 0) {
        return std::nullopt;
    }
    return a;
}

proto::DiscoveryAnswer makeAnswer(std::uint32_t nonce, std::string_view ip, std::uint16_t port,
                                  std::string_view did, std::string_view name) {
    proto::DiscoveryAnswer a{};
    std::memcpy(a.magic, kMagic, 4);
    a.version = proto::kDiscoveryVersion;
    a.kind = proto::kDiscoveryAnswerKind;
    a.nonce = nonce;
    proto::setText(a.ip, ip);
    a.port = port;
    proto::setText(a.did, did);
    proto::setText(a.name, name);
    return a;
}

// A probe carries the searcher's nonce, which an answer must echo for parseAnswer to take it.
std::optional<proto::DiscoveryProbe> parseProbe(const std::uint8_t* data, std::size_t size) {
    if (size != sizeof(proto::DiscoveryProbe)) {
        return std::nullopt;
    }
    const auto p = proto::readStruct<proto::DiscoveryProbe>(data);
    if (std::memcmp(p.magic, kMagic, 4) != 0 || p.version != proto::kDiscoveryVersion ||
        p.kind != proto::kDiscoveryProbeKind) {
        return std::nullopt;
    }
    return p;
}

SearchResult toSearchResult(const proto::DiscoveryAnswer& answer, const std::string& senderIp) {
    SearchResult r{};
    // The device is where its answer came from: the address it names itself (another host, a name,
    // an onvif:// URL) is not taken, as WS-Discovery keeps to the sender too.
    proto::setText(r.ip, senderIp);
    r.port = answer.port;
    // Text from the device passes through platform::printableText before it is stored.
    proto::setText(r.did, platform::printableText(proto::text(answer.did)));
    proto::setText(r.name, platform::printableText(proto::text(answer.name)));
    return r;
}

int runLanSearch(const Config& config, HL_SEARCH_CB cb, void* user, const std::atomic<bool>& stop) {
    // A search pinned to a WS-Discovery target alone sends no probe of ours anywhere else.
    const auto targets =
        config.onvifDiscovery && !config.discovery ? std::vector<Ipv4Target>{} : discoveryTargets(config);
    const auto onvifTarget = onvifDiscoveryTarget(config);
    // With a configured ONVIF endpoint no interfaces are listed, so the probe goes out once by the
    // system's routing.
    const auto interfaces = config.onvifDiscovery ? std::vector<in_addr>{} : multicastInterfaces();
    const int fd = targets.empty() ? -1 : openUdp();
    const int wsFd = onvifTarget ? openUdp() : -1;
    // Neither socket open, from no target or from a socket failure, ends the search with 0
    // answers.
    if (fd < 0 && wsFd < 0) {
        return 0;
    }
    if (fd >= 0) {
        const int yes = 1;
        // SO_BROADCAST is needed for sendto to accept a broadcast address.
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes);
    }
    if (wsFd >= 0) {
        const unsigned char hops = 1; // the probe stays on the local network
        setsockopt(wsFd, IPPROTO_IP, IP_MULTICAST_TTL, &hops, sizeof hops);
    }
    const std::uint32_t nonce = randomNonce32();
    const auto probe = makeProbe(nonce, "");
    // The message ID ties WS-Discovery answers to this probe; readProbeMatches receives it with
    // each datagram.
    const std::string messageId = onvif::newMessageId();
    const std::string wsProbe = onvif::probeMessage(messageId);
    // Both rounds send the same nonce and message ID, so answers to either round are accepted.
    const auto sendAll = [&] {
        if (fd >= 0) {
            sendProbes(fd, targets, probe);
        }
        if (wsFd >= 0) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = onvifTarget->address;
            to.sin_port = htons(onvifTarget->port);
            const auto send = [&] {
                sendto(wsFd, wsProbe.data(), wsProbe.size(), MSG_NOSIGNAL,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to);
            };
            for (const in_addr& out : interfaces) {
                // IP_MULTICAST_IF picks the interface the next send leaves by.
                setsockopt(wsFd, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out);
                send();
            }
            if (interfaces.empty()) {
                send();
            }
        }
    };
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(config.searchMs);
    auto secondProbe = start + std::chrono::milliseconds(100);
    bool secondSent = false;
    sendAll();
    int answers = 0;
    const auto report = [&](const SearchResult& result) {
        ++answers;
        if (cb != nullptr) {
            cb(&result, user);
        }
    };
    // Allocated once at the UDP maximum, as WS-Discovery answers are text of varying length,
    // unlike our fixed-size answers.
    std::vector<char> datagram(65536); // the largest UDP datagram
    while (!stop.load() && answers < kMaxAnswersPerSearch) {
        const auto now = Clock::now();
        if (now >= deadline) {
            break;
        }
        if (!secondSent && now >= secondProbe) {
            sendAll();
            secondSent = true;
        }
        auto wakeAt = secondSent ? deadline : std::min(deadline, secondProbe);
        // Wake at least every 50 ms to notice a stop request.
        wakeAt = std::min(wakeAt, now + std::chrono::milliseconds(50));
        // A socket left at -1 is ignored by poll, so one loop serves either or both.
        pollfd pfds[2] = {{fd, POLLIN, 0}, {wsFd, POLLIN, 0}};
        // With the second probe due at start+100 ms and now at start+30 ms, wakeAt is start+80 ms
        // (the 50 ms cap) and waitMs 51; the +1 keeps poll from waking just before the due time
        // when the count was rounded down.
        const int waitMs =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - now).count() + 1);
        // A timeout or interrupted poll goes back to recheck the deadline, the second probe and
        // stop.
        if (poll(pfds, 2, waitMs) <= 0) {
            continue;
        }
        if ((pfds[0].revents & POLLIN) != 0) {
            std::uint8_t buffer[512];
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n =
                recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            const auto answer =
                n > 0 ? parseAnswer(buffer, static_cast<std::size_t>(n), nonce) : std::nullopt;
            if (answer) {
                char senderIp[INET_ADDRSTRLEN] = {};
                inet_ntop(AF_INET, &from.sin_addr, senderIp, sizeof senderIp);
                // The result is reported with the sender address recvfrom gave.
                report(toSearchResult(*answer, senderIp));
            }
        }
        if ((pfds[1].revents & POLLIN) != 0) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = recvfrom(wsFd, datagram.data(), datagram.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
            char senderIp[INET_ADDRSTRLEN] = {};
            if (n > 0 && inet_ntop(AF_INET, &from.sin_addr, senderIp, sizeof senderIp) != nullptr) {
                for (const auto& camera :
                     onvif::readProbeMatches(std::string_view(datagram.data(), static_cast<std::size_t>(n)),
                                             messageId, senderIp)) {
                    // A camera whose host text does not fit is skipped and not counted.
                    if (const auto result = onvifResult(camera); result && answers < kMaxAnswersPerSearch) {
                        report(*result);
                    }
                }
            }
        }
    }
    if (fd >= 0) {
        close(fd);
    }
    if (wsFd >= 0) {
        close(wsFd);
    }
    // Answers are counted even when cb is null.
    return answers;
}

} // namespace hl
