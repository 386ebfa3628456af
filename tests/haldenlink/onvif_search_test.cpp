// The LAN search lists ONVIF cameras beside our devices, found by WS-Discovery; its probes go only
// where the configuration allows.
#include "config.h"
#include "discovery.h"
#include "haldenlink.h"
#include "tests/support/loopback_socket.h"
#include "ws_discovery.h"
#include "ws_discovery_responder.h"

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A whole search, from this thread, with the configuration given.
std::vector<SearchResult> search(const std::string& configText, const std::atomic<bool>& stop,
                                 int* answers = nullptr) {
    // The EXPECT reports the configuration text that failed to parse.
    const auto config = hl::parseConfig(configText);
    EXPECT_TRUE(config.has_value()) << configText;
    std::vector<SearchResult> results;
    // Runs the whole search on this thread until it ends. The captureless lambda converts to the
    // plain function pointer the search takes, and it appends a copy of each result through user.
    const int n = hl::runLanSearch(
        *config,
        [](const SearchResult* r, void* user) {
            static_cast<std::vector<SearchResult>*>(user)->push_back(*r);
        },
        &results, stop);
    // n is the search's own count of answers, returned so a test can compare it with the results
    // listed.
    if (answers != nullptr) {
        *answers = n;
    }
    return results;
}

TEST(OnvifSearch, TheWsDiscoveryProbeGoesOnlyWhereTheConfigurationAllows) {
    const struct {
        const char* config;
        const char* target; // "" for none
    } cases[] = {
        {"", "239.255.255.250:3702"},
        {"onvif_discovery=127.0.0.1:3702", "127.0.0.1:3702"},
        {"discovery=127.0.0.1:9300", ""},
        {"discovery=127.0.0.1:9300;onvif_discovery=127.0.0.1:4000", "127.0.0.1:4000"},
    };
    // An empty configuration probes the standard WS-Discovery multicast group, and a discovery
    // setting alone turns the ONVIF probe off. An explicit onvif_discovery names the target in
    // both cases that give it.
    for (const auto& c : cases) {
        const auto config = hl::parseConfig(c.config);
        ASSERT_TRUE(config.has_value()) << c.config;
        const auto target = hl::onvifDiscoveryTarget(*config);
        std::string text;
        if (target) {
            char ip[INET_ADDRSTRLEN] = {};
            // target->address goes into in_addr unchanged, so it is held in network byte order, as
            // inet_ntop reads it.
            in_addr a{target->address};
            inet_ntop(AF_INET, &a, ip, sizeof ip);
            text = std::string(ip) + ":" + std::to_string(target->port);
        }
        // No target leaves text empty, matching the "" cases.
        EXPECT_EQ(text, c.target) << c.config;
    }
    // A host name is rejected, because onvif_discovery takes a numeric IPv4 address.
    EXPECT_FALSE(hl::parseConfig("onvif_discovery=camera:3702").has_value());
}

TEST(OnvifSearch, CamerasThatAnswerAreListedByTheirOnvifAddressAtTheSender) {
    const std::string longPath =
        "/" + std::string(62 - std::string("onvif://127.0.0.1:8083").size() - 1, 'p');
    // The third field of each entry is what the listing shows as the name.
    devsim::WsDiscoveryResponder responder({
        {"urn:uuid:0a", "http://127.0.0.1:8081/onvif/device_service", "Front Door", "Dome"},
        {"urn:uuid:0b", "http://[fe80::1]/onvif/device_service http://127.0.0.1/onvif/dev", "", "Bullet 2"},
        {"urn:uuid:0c", "http://192.0.2.9:8082/onvif/device_service", "Elsewhere", "X"},
        {"urn:uuid:0d", "http://127.0.0.1:8083" + longPath + "q", "Just fits", "X"},
        {"urn:uuid:0e", "http://127.0.0.1:8083" + longPath + "qq", "One byte too long", "X"},
    });
    // Port 0 lets the system pick a free port, which responder.port() reads back.
    ASSERT_TRUE(responder.start(0));
    std::atomic<bool> stop{false};
    // Only the WS-Discovery target: no probe of ours goes anywhere.
    const auto results =
        search("search_ms=300;onvif_discovery=127.0.0.1:" + std::to_string(responder.port()), stop);
    // At least one probe reached the responder, so the listing comes from its answers.
    EXPECT_GE(responder.probesAnswered(), 1);
    std::set<std::string> listed;
    for (const SearchResult& r : results) {
        listed.insert(std::string(r.ip) + "|" + std::to_string(r.port) + "|" + r.name + "|" + r.did);
    }
    EXPECT_EQ(listed, (std::set<std::string>{
                          "onvif://127.0.0.1:8081|8081|Front Door|",
                          "onvif://127.0.0.1/onvif/dev|80|Bullet 2|",
                          "onvif://127.0.0.1:8082|8082|Elsewhere|", // at the machine that answered
                          "onvif://127.0.0.1:8083" + longPath + "q|8083|Just fits|",
                      }));
}

TEST(OnvifSearch, AFloodOfAnswersEndsTheSearchAtItsBound) {
    // A peer that answers the probe with matches of its own, one datagram each, until the search ends.
    vs::test::LoopbackSocket peer(SOCK_DGRAM);
    // Port 0 would mean the socket could not be set up.
    ASSERT_NE(peer.port(), 0);
    const int fd = peer.fd();
    std::atomic<bool> ended{false};
    std::thread flooder([fd, &ended] {
        // Large enough for any UDP datagram.
        char buffer[65536];
        pollfd p{fd, POLLIN, 0};
        // Gives up if no probe arrives within 5 seconds, so a failed search cannot hang the join.
        if (poll(&p, 1, 5000) <= 0) {
            return;
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n =
            recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        // A failed receive yields an empty view, from which readProbe gets no id, so the loop
        // never runs.
        const auto id = onvif::readProbe(std::string_view(buffer, n > 0 ? static_cast<std::size_t>(n) : 0));
        // Every match answers the probe's id with its own uuid and port, so each is a distinct
        // camera. The 1 ms pause after every 64 sends paces the flood.
        for (int i = 0; id && !ended && i < 1000000; ++i) {
            const std::string match = onvif::probeMatchMessage(
                *id, "urn:uuid:" + std::to_string(i),
                "http://127.0.0.1:" + std::to_string(1000 + i % 60000) + "/", "", "");
            sendto(fd, match.data(), match.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
            if (i % 64 == 63) {
                std::this_thread::sleep_for(1ms);
            }
        }
    });
    const std::atomic<bool> stop{false};
    int answers = 0;
    const auto began = std::chrono::steady_clock::now();
    const auto results =
        search("search_ms=10000;onvif_discovery=127.0.0.1:" + std::to_string(peer.port()), stop, &answers);
    // The flooder stops only after the search returned, so it floods for the whole search.
    ended = true;
    flooder.join();
    // Exactly 1024 answers and results, well before the 10 s search time, so the cap is what ended
    // the search.
    EXPECT_EQ(answers, 1024);
    EXPECT_EQ(results.size(), 1024u);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 9s) << "the bound, not the search's time, ended it";
}

} // namespace
