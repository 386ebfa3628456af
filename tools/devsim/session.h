// One client connection to a virtual device: the handshake, every request of the protocol, the
// live frames the client subscribed to, the streaming of a recording under the client's credit,
// and a send queue that never grows without bound (live frames are dropped to the next key frame
// when the client does not keep up).
#pragma once

#include "protocol.h"
#include "publisher.h"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace devsim {

class VirtualDevice;
struct Recording;

class Session : public Subscriber, public std::enable_shared_from_this<Session> {
public:
    // The connection runs in TLS with the device's context once the device has said SECURE.
    Session(VirtualDevice& device, asio::ip::tcp::socket socket, asio::ssl::context& tls);
    ~Session() override;

    void start();
    bool loggedIn() const { return loggedIn_.load(); }
    void sendEvent(std::uint16_t code);
    void closeSoon();
    void sendGarbage();
    // Hostile peers: a burst of events carrying the client library's own codes and alarms; parameter
    // replies nobody asked for; one byte a second of a message that never completes.
    void sendFlood();
    // Parameter answers nobody waits for: wrong codes and kinds for the requests the client sent,
    // and a thousand of a code it never asks for.
    void sendUnaskedReplies();
    void startTrickle();
    // A live frame with its time stamp moved, for the time-jump fault.
    static Message withJumpingTime(const Message& message);
    void resumeWriting();
    void deliverLive(const Message& message, bool audio, bool key) override;

private:
    void rememberParamTag(std::uint32_t tag, bool set);
    using Clock = std::chrono::steady_clock;
    struct RecordPlay {
        bool active = false;
        std::uint32_t playId = 0;
        const Recording* recording = nullptr;
        std::size_t index = 0;
        std::uint32_t epoch = 0;
        std::uint32_t credit = 0;
    };

    void secure();
    void readHeader();
    void readPayload();
    void handle();
    void onLogin();
    hl::proto::LoginResultPayload checkLogin(const std::vector<std::uint8_t>& payload);
    void onRequest();
    void subscribeVideo(int streamType);
    void unsubscribeAll();
    void pumpRecord();
    void queue(const Message& message, bool live = false, bool audio = false, bool key = false);
    void writeNext();
    void close();
    void armIdleCheck();

    VirtualDevice& device_;
    asio::strand<asio::any_io_executor> strand_;
    asio::ssl::stream<asio::ip::tcp::socket> stream_;
    bool secured_ = false;        // the TLS handshake is done
    bool trickleWriting_ = false; // a byte of the trickle fault is on its way
    asio::steady_timer idleTimer_;
    asio::steady_timer trickleTimer_;
    asio::steady_timer loginTimer_; // a login's pause
    std::size_t trickled_ = 0;
    std::uint8_t rxHeader_[hl::proto::kHeaderSize] = {};
    hl::proto::Header header_;
    std::vector<std::uint8_t> rxPayload_;
    std::deque<Message> txQueue_;
    std::size_t txBytes_ = 0;
    bool writing_ = false;
    bool closed_ = false;
    bool closeAfterWrite_ = false;
    Clock::time_point lastReceived_;
    Clock::time_point started_;
    std::string peerAddress_;
    bool loginTried_ = false;

    std::atomic<bool> loggedIn_{false};
    std::string user_;
    std::uint8_t nonce_[hl::proto::kNonceSize] = {};
    int streamType_ = -1;
    bool waitKey_ = true;
    bool audioOn_ = false;
    bool talkOn_ = false;
    // The tags and kinds (true: set) of the last parameter requests, for the replies fault.
    std::deque<std::pair<std::uint32_t, bool>> recentParamTags_;
    RecordPlay play_;
};

} // namespace devsim
