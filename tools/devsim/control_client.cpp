#include "control_client.h"

#include "protocol.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace devsim {
namespace {

namespace proto = hl::proto;

bool readExactly(int fd, void* buffer, std::size_t n) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (n > 0) {
        const ssize_t r = recv(fd, p, n, 0);
        if (r <= 0) {
            return false;
        }
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// Reads messages until one of the wanted type; false on error, timeout or a bad message.
bool readMessage(int fd, std::uint16_t type, std::vector<std::uint8_t>& payload) {
    for (int skipped = 0; skipped < 64; ++skipped) {
        std::uint8_t raw[proto::kHeaderSize];
        proto::Header header;
        if (!readExactly(fd, raw, sizeof raw) ||
            proto::decodeHeader(raw, header) != proto::HeaderError::None) {
            return false;
        }
        payload.resize(header.length);
        if (header.length > 0 && !readExactly(fd, payload.data(), payload.size())) {
            return false;
        }
        if (header.type == type) {
            return true;
        }
    }
    return false;
}

} // namespace

int sendControl(std::uint16_t port, const std::string& command, std::string& message) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        message = "no socket";
        return 2;
    }
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<std::uint8_t> payload;
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
        !readMessage(fd, proto::kHello, payload)) {
        message = "no device answers on 127.0.0.1:" + std::to_string(port);
        close(fd);
        return 2;
    }
    std::vector<std::uint8_t> request(proto::kHeaderSize + command.size());
    proto::encodeHeader(request.data(), proto::kControl, static_cast<std::uint32_t>(command.size()), 0);
    std::memcpy(request.data() + proto::kHeaderSize, command.data(), command.size());
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()) ||
        !readMessage(fd, proto::kControlResult, payload) || payload.size() < 4) {
        message = "the device did not answer the command";
        close(fd);
        return 2;
    }
    close(fd);
    std::uint32_t result;
    std::memcpy(&result, payload.data(), 4);
    message.assign(payload.begin() + 4, payload.end());
    return result == 0 ? 0 : 1;
}

} // namespace devsim
