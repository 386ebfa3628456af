// One network instance: one device, one TCP connection that the instance opens, logs into,
// keeps alive and opens again after every failure, and everything the caller asked of it
// (live stream, audio, talk, parameters, record search and record streaming).
//
// Threads: network handlers run on the runtime's one network thread, which alone keeps an
// instance's handlers apart (no strand is needed, nor paid for on every completion); live frame
// callbacks are called there, straight from the receive buffer; event, parameter and search
// callbacks go through the dispatcher; recorded frames through the record stream's own thread.
#pragma once

#include "device.h"
#include "dispatcher.h"
#include "event_sink.h"
#include "frame_gate.h"
#include "haldenlink.h"
#include "param_waiters.h"
#include "protocol.h"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace hl {

class Runtime;
class RecordStream;

class Instance final : public Device, public std::enable_shared_from_this<Instance> {
public:
    Instance(Runtime& runtime, std::uint32_t handle, const ConnectParams& params, bool p2p);
    ~Instance() override;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    void start() override;
    // Ends everything; after it returns no callback of this instance follows.
    // Closes for good: false when a caller's callback still ran after the bound.
    bool shutdown() override;

    int setEventCallback(HL_EVENT_CB cb, void* user) override;
    int startStream(int streamType, HL_FRAME_CB cb, void* user) override;
    int stopStream() override;
    int startAudio(HL_FRAME_CB cb, void* user) override;
    int stopAudio() override;
    int startTalk() override;
    int stopTalk() override;
    int sendTalkData(const unsigned char* data, int length) override;
    int ptz(int command) override;
    int setParamCallbacks(HL_PARAM_CB reply, HL_SET_RESULT_CB setResult, void* user) override;
    int getParam(int code) override;
    int setParam(int code, const void* data, int length) override;
    std::uint32_t requestParam(int code, const void* data, int length, int timeoutMs, HL_REQUEST_CB cb,
                               void* user) override;
    int cancelRequest(std::uint32_t request) override;
    int searchRecords(const RecordQuery& query, HL_RECORD_CB cb, HL_RECORD_END_CB end, void* user) override;
    int startRecord(const char* fileName, HL_FRAME_CB cb, void* user) override;
    int setRecordPosition(int position) override;
    int stopRecord() override;

    bool online() const { return online_.load(); }

private:
    using Clock = std::chrono::steady_clock;
    // Securing: TCP is up (through the relay, when it is used) and the device's SECURE is awaited;
    // TlsHandshake: then TLS's; Handshake: the login inside TLS.
    enum class State {
        Idle,
        Lookup,
        Connecting,
        Relaying,
        Securing,
        TlsHandshake,
        Handshake,
        Online,
        Waiting,
        Closed
    };

    // On the network thread.
    void beginAttempt();
    void lookupDevice();
    void connectTo(const asio::ip::tcp::endpoint& endpoint, bool viaRelay);
    void connectHost();
    void onTcpConnected(bool viaRelay);
    void readMore();
    void parseReceived();
    // Acts on one message; false when the connection ended because of it.
    bool handleMessage(const proto::Header& header, const std::uint8_t* payload);
    void startTls(const proto::SecurePayload& secure);
    void onSecured();
    void onHello(const proto::HelloPayload& hello);
    void onLoginResult(const proto::LoginResultPayload& result);
    void fail(std::uint16_t event, bool refusedLogin = false);
    void closeConnection();
    void armDeadline(std::chrono::milliseconds after, std::uint16_t event);
    void tick();
    void sendNow(std::vector<std::uint8_t> message);
    void writeNext();
    void restoreAfterLogin();
    void deliverMedia(const proto::MsgMedia& media);

    // Any thread.
    // A request for the caller's handlers (getParam, setParam); -1 when refused.
    int handlerRequest(bool set, int code, const void* data, int length);
    void sendParam(bool set, std::uint16_t code, std::uint16_t number, const void* data, int length);
    void post(std::vector<std::uint8_t> message); // sent when online, dropped otherwise
    static std::vector<std::uint8_t> message(std::uint16_t type, std::uint32_t tag,
                                             const void* payload = nullptr, std::size_t length = 0);
    std::shared_ptr<RecordStream> takeRecordStream();
    static std::chrono::milliseconds remaining(Clock::time_point deadline);
    // An answer to a parameter request (or its failure: status -1 no answer in time, -2 the
    // connection gone) to the callback of the request, on the callback thread.
    void answerRequest(const ParamWaiters::Waiter& waiter, int status, int result,
                       std::vector<std::uint8_t> data);
    void answerHandler(bool set, std::uint16_t code, int result, std::vector<std::uint8_t> data);

    Runtime& runtime_; // outlives every instance (see Runtime::shutdownAll)
    const std::uint32_t handle_;
    const ConnectParams params_;
    const bool p2p_;
    EventSink events_;
    FrameGate frames_;
    // The instance's I/O objects name their executor's type: a completion runs its handler
    // directly, not through a type-erased executor.
    using Executor = asio::io_context::executor_type;
    using Timer = asio::basic_waitable_timer<std::chrono::steady_clock,
                                             asio::wait_traits<std::chrono::steady_clock>, Executor>;
    Executor executor_;
    using Socket = asio::basic_stream_socket<asio::ip::tcp, Executor>;
    // One connection: its socket, in TLS once the device began it. Every operation's handler
    // holds the link, so that it outlives the operations on it also after the instance has
    // closed it and gone on to another.
    struct Link {
        Link(Executor executor, asio::ssl::context& context) : stream(executor, context) {}
        asio::ssl::stream<Socket> stream;
        bool secure = false;
    };

    // Network thread state.
    State state_ = State::Idle;
    std::uint64_t generation_ = 0;
    std::shared_ptr<Link> link_;
    asio::ip::basic_resolver<asio::ip::tcp, Executor> resolver_;
    std::optional<asio::basic_datagram_socket<asio::ip::udp, Executor>> lookupSocket_;
    Timer retryTimer_;
    Timer deadlineTimer_;
    Timer tickTimer_;
    // Received bytes: whole messages are handled where they lie (a live frame reaches its
    // callback without a copy); a message cut by a read is completed in place, moved to the front
    // only when the buffer's end is near.
    std::unique_ptr<std::uint8_t[]> rx_;
    std::size_t rxCapacity_ = 0;
    std::size_t rxStart_ = 0;
    std::size_t rxEnd_ = 0;
    std::deque<std::vector<std::uint8_t>> txQueue_;
    std::size_t txQueuedBytes_ = 0;
    bool writing_ = false;
    Clock::time_point writeStarted_;
    Clock::time_point lastMessage_; // the last whole message received
    Clock::time_point lastSent_;
    int backoffStep_ = 0;
    std::chrono::steady_clock::time_point onlineSince_; // when the last login was accepted
    bool helloAnswered_ = false;                        // on this connection
    std::uint32_t lookupNonce_ = 0;
    std::uint8_t lookupBuffer_[512] = {};
    asio::ip::udp::endpoint lookupFrom_;

    std::atomic<bool> online_{false};
    std::atomic<bool> closing_{false};

    // Wanted state, restored after every login; shared with caller threads.
    std::mutex stateMutex_;
    int streamType_ = -1;
    bool audioOn_ = false;
    bool talkOn_ = false;
    HL_PARAM_CB replyCb_ = nullptr;
    HL_SET_RESULT_CB setResultCb_ = nullptr;
    void* paramUser_ = nullptr;
    // Requests on their way: a reply or set result that nobody asked for is dropped, however many
    // a device sends.
    ParamWaiters waiters_;
    std::uint32_t nextRequest_ = 1;
    std::uint32_t runningRequest_ = 0; // the request whose answer callback runs
    std::condition_variable requestIdle_;
    struct Search {
        HL_RECORD_CB cb;
        HL_RECORD_END_CB end;
        void* user;
        std::uint32_t items;
    };
    std::map<std::uint32_t, Search> searches_;
    // Tells the search's caller that it ended (0: the device listed all, -2: the connection went).
    void endSearch(const Search& search, int status);
    std::uint32_t nextSearchId_ = 1;
    std::shared_ptr<RecordStream> record_;
    std::uint32_t nextPlayId_ = 1;
};

} // namespace hl
