// The LAN search lists ONVIF cameras beside our devices, found by WS-Discovery; its probes go only
// where the configuration allows.
#include "config.h"
#include "discovery.h"
#include "haldenlink.h"
#include "ws_discovery.h"
#include "ws_discovery_responder.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Found {
    std::mutex mutex;
    std::vector<SearchResult> results;
    static void callback(const SearchResult* r, void* user) {
        auto* self = static_cast<Found*>(user);
        std::lock_guard lock(self->mutex);
        self->results.push_back(*r);
    }
};

std::vector<SearchResult> search(const std::string& config) {
    EXPECT_EQ(device_net_work_init(config.c_str()), 0);
    Found found;
    EXPECT_EQ(device_broadcast_search(&Found::callback, &found), 0);
    std::this_thread::sleep_for(700ms); // search_ms=300, and time to spare
    device_broadcast_unInitialization();
    device_net_work_deInit();
    std::lock_guard lock(found.mutex);
    return found.results;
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
    for (const auto& c : cases) {
        const auto config = hl::parseConfig(c.config);
        ASSERT_TRUE(config.has_value()) << c.config;
        const auto target = hl::onvifDiscoveryTarget(*config);
        std::string text;
        if (target) {
            char ip[INET_ADDRSTRLEN] = {};
            in_addr a{target->address};
            inet_ntop(AF_INET, &a, ip, sizeof ip);
            text = std::string(ip) + ":" + std::to_string(target->port);
        }
        EXPECT_EQ(text, c.target) << c.config;
    }
    EXPECT_FALSE(hl::parseConfig("onvif_discovery=camera:3702").has_value());
}

TEST(OnvifSearch, CamerasThatAnswerAreListedByTheirOnvifAddress) {
    devsim::WsDiscoveryResponder responder({
        {"urn:uuid:0a", "http://127.0.0.1:8081/onvif/device_service", "Front Door", "Dome"},
        {"urn:uuid:0b", "http://127.0.0.1/onvif/dev", "", "Bullet 2"},
        {"urn:uuid:0c", "http://127.0.0.1/" + std::string(100, 'p'), "Too long to add", "X"},
    });
    ASSERT_TRUE(responder.start(0));
    const auto results = search("discovery=127.0.0.1:9;search_ms=300;onvif_discovery=127.0.0.1:" +
                                std::to_string(responder.port()));
    EXPECT_GE(responder.probesAnswered(), 1);
    std::set<std::string> listed;
    for (const SearchResult& r : results) {
        listed.insert(std::string(r.ip) + "|" + std::to_string(r.port) + "|" + r.name + "|" + r.did);
    }
    EXPECT_EQ(listed, (std::set<std::string>{"onvif://127.0.0.1:8081|8081|Front Door|",
                                             "onvif://127.0.0.1/onvif/dev|80|Bullet 2|"}));
}

TEST(OnvifSearch, AFloodOfAnswersIsBounded) {
    // A peer that answers every probe with 1100 matches of its own, one datagram each.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    std::thread flooder([fd] {
        char buffer[65536];
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 3000) <= 0) {
            return;
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n =
            recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        const auto id = onvif::readProbe(std::string_view(buffer, n > 0 ? static_cast<std::size_t>(n) : 0));
        for (int i = 0; id && i < 1100; ++i) {
            const std::string match =
                onvif::probeMatchMessage(*id, "urn:uuid:" + std::to_string(i),
                                         "http://127.0.0.1:" + std::to_string(1000 + i) + "/", "", "");
            sendto(fd, match.data(), match.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
            if (i % 100 == 99) {
                std::this_thread::sleep_for(5ms); // (the receive buffer is not the bound being tested)
            }
        }
    });
    const auto results = search("discovery=127.0.0.1:9;search_ms=300;onvif_discovery=127.0.0.1:" +
                                std::to_string(ntohs(a.sin_port)));
    flooder.join();
    close(fd);
    EXPECT_GT(results.size(), 100u);
    EXPECT_LE(results.size(), 1024u);
}

} // namespace
