// A camera's HTTP side played by a test: on a loopback port, each request (its body read up to
// 64 KiB) is handed to `answer`, which gives the SOAP reply to send with status 200, or nothing to
// close the connection without one. One connection at a time; closed with the object.
#pragma once

#include "tests/support/loopback_socket.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace vs::test {

class SoapPeer {
public:
    using Answer =
        std::function<std::optional<std::string>(const std::string& path, const std::string& body)>;

    // The thread starts in the body, after every member is built. A failed accept(), such as after
    // wake(), ends its loop.
    explicit SoapPeer(Answer answer) : answer_(std::move(answer)), listener_(SOCK_STREAM) {
        thread_ = std::thread([this] {
            while (!done_) {
                const int connection = accept(listener_.fd(), nullptr, nullptr);
                if (connection < 0) {
                    break;
                }
                serve(connection);
                close(connection);
            }
        });
    }
    ~SoapPeer() {
        // A connection still in serve() ends when done_ is seen or when its 2 s receive timeout
        // runs out.
        done_ = true;
        listener_.wake();
        thread_.join();
    }
    std::uint16_t port() const { return listener_.port(); }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port()) + path;
    }

private:
    void serve(int connection) {
        // A receive error, a timeout or the peer closing before the full request arrives returns
        // with no reply at all.
        timeval wait{2, 0};
        setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::string request;
        char buffer[4096];
        std::size_t bodyAt = std::string::npos;
        std::size_t length = 0;
        // Reading stops at 64 KiB, even if the declared body is longer.
        while (!done_ && request.size() < 64 * 1024) {
            const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return;
            }
            request.append(buffer, static_cast<std::size_t>(n));
            // The end of the headers is searched for only until it is found once.
            if (bodyAt == std::string::npos && (bodyAt = request.find("\r\n\r\n")) != std::string::npos) {
                bodyAt += 4;
                const auto field = request.find("Content-Length:");
                // Content-Length counts only if it appears before the body, and the match is
                // case-sensitive; otherwise the length is 0. For example, "Content-Length: 120"
                // with bodyAt 200 waits for 320 bytes.
                length = field < bodyAt ? std::strtoul(request.c_str() + field + 15, nullptr, 10) : 0;
            }
            if (bodyAt != std::string::npos && request.size() >= bodyAt + length) {
                break;
            }
        }
        // Without a complete header block, the connection closes with no reply.
        if (bodyAt == std::string::npos) {
            return;
        }
        // The path is the second token of the request line: "POST /onvif/device_service HTTP/1.1"
        // gives "/onvif/device_service".
        const auto pathStart = request.find(' ') + 1;
        const std::string path = request.substr(pathStart, request.find(' ', pathStart) - pathStart);
        // The body handed on is everything read after the headers.
        const auto reply = answer_(path, request.substr(bodyAt));
        if (!reply) {
            return;
        }
        const std::string response =
            "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\nContent-Length: " +
            std::to_string(reply->size()) + "\r\nConnection: close\r\n\r\n" + *reply;
        (void)!send(connection, response.data(), response.size(), MSG_NOSIGNAL);
    }

    Answer answer_;
    LoopbackSocket listener_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

} // namespace vs::test
