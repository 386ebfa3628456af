// An RTSP server of a test's own on 127.0.0.1, one connection at a time: each request recorded,
// answered by the script (nothing: never answered), and the RTP packets a client sends
// interleaved kept. Bounded: a connection's unread bytes stop at 1 MiB.
#pragma once

#include "tests/support/loopback_socket.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vs::test {

class ScriptedRtsp {
public:
    using Answer =
        std::function<std::optional<std::string>(const std::string& method, const std::string& request)>;
    // thread_ is the last member, so answer_, done_, socket_ and the two vectors are all built
    // before serve() starts on the new thread.
    explicit ScriptedRtsp(Answer answer) : answer_(std::move(answer)), thread_([this] { serve(); }) {}
    ~ScriptedRtsp() {
        // done_ is set before the wake so that a connection loop still reading sees it within one
        // 100 ms receive timeout. The shutdown makes a blocked accept() fail, which ends serve().
        done_ = true;
        socket_.wake();
        thread_.join();
    }
    // The port is 0 when the listener could not be bound.
    std::string url() const { return "rtsp://127.0.0.1:" + std::to_string(socket_.port()) + "/talk"; }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<int> payloadTypes() { // of the RTP packets received
        std::lock_guard lock(mutex_);
        return payloadTypes_;
    }
    // What a plain camera answers: its methods, the description (with the DESCRIBE's status and
    // headers), an interleaved SETUP and a session for everything else.
    static std::string cameraAnswer(const std::string& method, const std::string& sdp,
                                    const std::string& describeHeaders = "",
                                    const std::string& describeStatus = "200 OK") {
        // "{cseq}" is a placeholder; serve() swaps it for the CSeq of the request being answered.
        if (method == "OPTIONS") {
            return reply("{cseq}", "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n");
        }
        if (method == "DESCRIBE") {
            return reply("{cseq}", "Content-Type: application/sdp\r\n" + describeHeaders, sdp,
                         describeStatus);
        }
        if (method == "SETUP") {
            return reply("{cseq}", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: 7\r\n");
        }
        return reply("{cseq}", "Session: 7\r\n");
    }
    static std::string reply(const std::string& cseq, const std::string& headers,
                             const std::string& body = "", const std::string& status = "200 OK") {
        // Content-Length is added only for a non-empty body. For example, reply("3", "Session:
        // 7\r\n") gives "RTSP/1.0 200 OK\r\nCSeq: 3\r\nSession: 7\r\n\r\n".
        return "RTSP/1.0 " + status + "\r\nCSeq: " + cseq + "\r\n" + headers +
               (body.empty() ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n") + "\r\n" +
               body;
    }

private:
    void serve() {
        while (!done_) {
            const int fd = accept(socket_.fd(), nullptr, nullptr);
            if (fd < 0) {
                return;
            }
            // The 100 ms receive timeout makes recv() return -1 regularly, so the loop can check
            // done_. A negative n just reparses what is already buffered.
            timeval wait{0, 100000};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            std::string in;
            char buffer[4096];
            // Reading stops once 1 MiB is buffered, or when done_ is set, and the connection is
            // then closed.
            while (!done_ && in.size() < 1024 * 1024) {
                const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                // A return of 0 means the client closed its side.
                if (n == 0) {
                    break;
                }
                if (n > 0) {
                    in.append(buffer, static_cast<std::size_t>(n));
                }
                while (!in.empty()) {
                    if (in[0] == '$') { // an interleaved packet: $, channel, length, RTP
                        // The loop waits for the whole frame: 4 header bytes plus the big-endian
                        // length. For example, length bytes 0x01 0x2C give 300, so 304 bytes are
                        // needed.
                        if (in.size() < 4 || in.size() < 4u + (static_cast<unsigned char>(in[2]) << 8 |
                                                               static_cast<unsigned char>(in[3]))) {
                            break;
                        }
                        const std::size_t length =
                            static_cast<unsigned char>(in[2]) << 8 | static_cast<unsigned char>(in[3]);
                        // Only channel 0 is taken as RTP, and only when the packet has at least
                        // the 12-byte RTP header. in[5] is the packet's second byte, and its low 7
                        // bits are the payload type.
                        if (in[1] == 0 && length >= 12) {
                            std::lock_guard lock(mutex_);
                            payloadTypes_.push_back(in[5] & 0x7f);
                        }
                        in.erase(0, 4 + length);
                        continue;
                    }
                    // Anything that does not start with '$' is taken as a request whose headers
                    // end at the first blank line.
                    const std::size_t end = in.find("\r\n\r\n");
                    if (end == std::string::npos) {
                        break;
                    }
                    const std::string request = in.substr(0, end + 4);
                    in.erase(0, end + 4);
                    {
                        std::lock_guard lock(mutex_);
                        requests_.push_back(request);
                    }
                    // The CSeq value runs to the end of its line. "0" is used when the request has
                    // no CSeq.
                    const std::size_t at = request.find("CSeq: ");
                    const std::string cseq = at == std::string::npos
                                                 ? "0"
                                                 : request.substr(at + 6, request.find("\r\n", at) - at - 6);
                    // The method is the text before the first space. An empty answer sends
                    // nothing, and the connection stays open.
                    if (auto text = answer_(request.substr(0, request.find(' ')), request)) {
                        // Every "{cseq}" in the answer is replaced, not only the first.
                        const std::string answer = std::regex_replace(*text, std::regex("\\{cseq\\}"), cseq);
                        send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                    }
                }
            }
            close(fd);
        }
    }

    const Answer answer_;
    std::atomic<bool> done_{false};
    vs::test::LoopbackSocket socket_{SOCK_STREAM};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<int> payloadTypes_;
    std::thread thread_;
};

// A camera's SDP with these media lines.
inline std::string sdpWith(const std::string& media) {
    // These are fixed session-level lines; the media lines are appended exactly as given.
    return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=talk\r\nt=0 0\r\n" + media;
}

} // namespace vs::test
