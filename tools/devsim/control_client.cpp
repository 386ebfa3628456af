/*
 * Locates a device's private local control socket and sends it one control command, then waits for
 * its single answer. controlSocketPath picks the folder, makes it with mode 0700 when it is
 * missing, and refuses it unless it is a real folder owned by this user with no group or other
 * permission bits. sendControl then connects, writes a kControl header followed by the command
 * text, and reads back exactly one kControlResult message. The first four bytes of that message
 * are the result code and the rest is the device's text. Sending and receiving each give up after
 * 5 seconds.
 */
#include "control_client.h"

#include "protocol.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace devsim {
namespace {

namespace proto = hl::proto;

// Loops on recv until all n bytes are in; a closed peer (0) or an error, including the socket's
// receive timeout, ends it with false and leaves the buffer partly filled.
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

// Reads one message, which must be of the wanted type; false on error, timeout or a bad message.
bool readMessage(int fd, std::uint16_t type, std::vector<std::uint8_t>& payload) {
    std::uint8_t raw[proto::kHeaderSize];
    proto::Header header;
    if (!readExactly(fd, raw, sizeof raw) || proto::decodeHeader(raw, header) != proto::HeaderError::None ||
        header.type != type) {
        return false;
    }
    payload.resize(header.length);
    // An empty payload needs no second read.
    return header.length == 0 || readExactly(fd, payload.data(), payload.size());
}

} // namespace

std::string controlSocketPath(std::uint16_t port, std::string& error) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Only an absolute XDG_RUNTIME_DIR is used; an unset or relative one falls back to a per-uid
    // folder, e.g. uid 1000 gives /tmp/devsim-1000.
    const std::string folder = runtime != nullptr && runtime[0] == '/'
                                   ? std::string(runtime) + "/devsim"
                                   : "/tmp/devsim-" + std::to_string(geteuid());
    // EEXIST is accepted because the folder is checked next rather than taken on trust.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot make " + folder + ": " + std::strerror(errno);
        return {};
    }
    struct stat st {};
    // lstat, not stat, so a symlink in the folder's place fails S_ISDIR; mode & 077 must be zero,
    // so 0700 passes and 0755 is refused.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0) {
        error = folder + " is not a folder of this user's alone";
        return {};
    }
    const std::string path = folder + "/" + std::to_string(port) + ".ctl";
    // sun_path must also hold the terminating zero, hence >=, because the copy below takes
    // path.size() + 1 bytes.
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
        error = "the control socket's path is too long: " + path;
        return {};
    }
    return path;
}

int sendControl(std::uint16_t port, const std::string& command, std::string& message) {
    if (command.size() > proto::kMaxControlText) {
        message = "the command is too long";
        return 2;
    }
    const std::string path = controlSocketPath(port, message);
    if (path.empty()) {
        return 2;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        message = "no socket";
        return 2;
    }
    timeval timeout{5, 0};
    // Without these timeouts, a device that accepts but never answers would block send or
    // readExactly for good.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::memcpy(to.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        message =
            "no device answers on 127.0.0.1:" + std::to_string(port) + " (no control socket " + path + ")";
        close(fd);
        return 2;
    }
    std::vector<std::uint8_t> request(proto::kHeaderSize + command.size());
    proto::encodeHeader(request.data(), proto::kControl, static_cast<std::uint32_t>(command.size()), 0);
    std::memcpy(request.data() + proto::kHeaderSize, command.data(), command.size());
    std::vector<std::uint8_t> payload;
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and a short send counts as failure; a
    // payload under 4 bytes has no result code.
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
    // Any nonzero code becomes 1, refused.
    return result == 0 ? 0 : 1;
}

} // namespace devsim
