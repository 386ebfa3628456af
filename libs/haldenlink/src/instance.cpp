/*
 * Drives one device connection on the runtime's network executor. An attempt resolves a host, or
 * probes for the device over UDP and falls back to a relay; it then connects TCP, switches to TLS
 * on the device's SECURE message, checks the device key, answers HELLO with a login MAC and goes
 * online. Any failure closes the connection and schedules a retry with back-off. Every
 * asynchronous handler carries the generation_ it started in and does nothing once closeConnection
 * has bumped it. Caller operations run on other threads: they share stream, audio and talk
 * settings, waiters_, searches_ and record_ with the network thread under stateMutex_, and hand
 * messages over through post().
 */
#include "instance.h"

#include "auth.h"
#include "discovery.h"
#include "known_devices.h"
#include "record_stream.h"
#include "runtime.h"
#include "tls.h"

#include <algorithm>
#include <cstring>

namespace hl {
namespace {

using namespace std::chrono_literals;

constexpr auto kLookupTime = 1000ms;
constexpr auto kConnectTime = 5000ms;
constexpr auto kHandshakeTime = 5000ms;
constexpr auto kPingInterval = 2000ms;
constexpr auto kWriteTime = 10000ms;
constexpr auto kRefusedRetry = 30000ms;
// Retry delays in order. fail() picks the step at backoffStep_ and stays on the last one, so
// failures in a row wait 1, 2, 4, 8 and 10 s, and every later one 10 s.
constexpr std::chrono::milliseconds kBackoff[] = {1000ms, 2000ms, 4000ms, 8000ms, 10000ms};
// A connection that stayed up this long starts the back-off again from its first step; one that
// drops sooner (a device that closes right after each login) goes on with the next, longer step.
constexpr auto kStableOnline = 10000ms;
// Bytes waiting in txQueue_ beyond which sendNow gives the connection up.
constexpr std::size_t kMaxQueuedSend = 4 * 1024 * 1024;
// Items taken per search; handleMessage drops any beyond this.
constexpr std::uint32_t kMaxSearchItems = 100000;
constexpr std::uint16_t kEventConnecting = 0;
constexpr std::uint16_t kEventRefused = 1;
constexpr std::uint16_t kEventFull = 2;
constexpr std::uint16_t kEventStreamType = 3;
constexpr std::uint16_t kEventUnknownId = 5;
constexpr std::uint16_t kEventRelay = 6;
constexpr std::uint16_t kEventKeyChanged = 7;
constexpr std::uint16_t kEventKeyUnchecked = 8;
constexpr std::uint16_t kEventOffline = 9;
constexpr std::uint16_t kEventLoggedIn = 100;
constexpr std::uint16_t kEventConnectFailed = 101;
constexpr std::size_t kInitialReceiveBuffer = 64 * 1024;
constexpr auto kCallbackWait = 2000ms; // for a caller's callback that is running at a close

// Codes a device may report: video loss and the alarm range (10 to 99).
constexpr bool isDeviceEvent(std::uint16_t code) {
    return code == 4 || (code >= 10 && code <= 99);
}

} // namespace

// The handlers use state_, generation_ and the receive and send buffers without a lock, which
// holds only while a single thread runs all of them.
static_assert(Runtime::kNetworkThreads == 1,
              "an instance's handlers are kept apart only by there being one network thread");

Instance::Instance(Runtime& runtime, std::uint32_t handle, const ConnectParams& params, bool p2p)
    : runtime_(runtime), handle_(handle), params_(params), p2p_(p2p), events_(runtime.dispatcher(), handle),
      executor_(runtime_.io().get_executor()), resolver_(executor_), retryTimer_(executor_),
      deadlineTimer_(executor_), tickTimer_(executor_) {
    // Until the handle is open, the dispatcher drops every task posted for it. It is opened here,
    // before start(), so the first connecting event is kept.
    runtime_.dispatcher().open(handle_);
}

Instance::~Instance() = default;

// Builds one wire message: the header with the payload length and tag, then a copy of the payload.
// With length 0 the payload pointer is never read, so callers pass none.
std::vector<std::uint8_t> Instance::message(std::uint16_t type, std::uint32_t tag, const void* payload,
                                            std::size_t length) {
    std::vector<std::uint8_t> m(proto::kHeaderSize + length);
    proto::encodeHeader(m.data(), type, static_cast<std::uint32_t>(length), tag);
    if (length != 0) {
        std::memcpy(m.data() + proto::kHeaderSize, payload, length);
    }
    return m;
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void Instance::start() {
    // The attempt runs on the network thread. The shared_ptr in the handler keeps the instance
    // alive until it has run, which needs the instance to be owned by a shared_ptr.
    runtime_.postNow([self = shared_from_this()] { self->beginAttempt(); });
}

bool Instance::shutdown() {
    // Only the first call does the work. A later one returns true at once, without waiting for
    // what the first may still be waiting for.
    if (closing_.exchange(true)) {
        return true;
    }
    // Callbacks that run are waited for, all of them within one bound (a caller's callback that
    // never returns must not hang the caller's close); none starts from now on.
    const auto deadline = Clock::now() + kCallbackWait;
    // Closed first, so no frame callback starts while the dispatcher and the record stream are
    // being closed.
    frames_.close();
    // The dispatcher gets the whole bound; the later steps share what is left of the same
    // deadline. For example, if this wait takes 1500 ms, the record stream and the gate share the
    // remaining 500 ms.
    bool finished = runtime_.dispatcher().close(handle_, kCallbackWait);
    if (auto record = takeRecordStream()) {
        // stop() stands before the &&, so it runs even when finished is already false.
        finished = record->stop(remaining(deadline)) && finished;
    }
    finished = frames_.waitIdle(remaining(deadline)) && finished;
    // The connection itself closes on the network thread, whenever that is free: nothing of it
    // reaches the caller any more, so the caller does not wait for it. The handler keeps the
    // instance alive.
    auto close = [self = shared_from_this()] {
        // Set on the network thread, so handlers still queued there see Closed and return, and a
        // due retry does not start a new attempt.
        self->state_ = State::Closed;
        self->closeConnection();
        self->retryTimer_.cancel();
        self->tickTimer_.cancel();
    };
    // Only the network thread touches the connection. From that thread it closes at once; from any
    // other it is queued.
    if (executor_.running_in_this_thread()) {
        close();
    } else {
        runtime_.postNow(std::move(close));
    }
    return finished;
}

std::chrono::milliseconds Instance::remaining(Clock::time_point deadline) {
    // A deadline already passed gives 0 ms, never a negative wait.
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()), 0ms);
}

void Instance::beginAttempt() {
    // shutdown() may have set Closed after the retry that leads here was queued.
    if (state_ == State::Closed) {
        return;
    }
    // Drops what is left of the previous attempt and bumps the generation, so its handlers stay
    // quiet.
    closeConnection();
    events_.emit(kEventConnecting);
    if (p2p_) {
        lookupDevice();
    } else {
        connectHost();
    }
}

void Instance::armDeadline(std::chrono::milliseconds after, std::uint16_t event) {
    // expires_after cancels a pending wait, whose handler then gets an error and does nothing, so
    // each call replaces the previous deadline. The generation check covers a deadline that had
    // already fired.
    deadlineTimer_.expires_after(after);
    deadlineTimer_.async_wait(
        [self = shared_from_this(), generation = generation_, event](std::error_code ec) {
            if (!ec && generation == self->generation_ && self->state_ != State::Closed) {
                self->fail(event);
            }
        });
}

void Instance::closeConnection() {
    // Bumped first: every handler of the old connection compares its captured generation and
    // returns, including those that the closes below complete with an error.
    ++generation_;
    std::error_code ignored;
    if (link_) {
        link_->stream.next_layer().close(ignored);
        link_.reset();
    }
    resolver_.cancel();
    if (lookupSocket_) {
        lookupSocket_->close(ignored);
        lookupSocket_.reset();
    }
    deadlineTimer_.cancel();
    tickTimer_.cancel();
    txQueue_.clear();
    txQueuedBytes_ = 0;
    writing_ = false;
    // Only a connection that reached Online has searches and waiters to end, and exchange ends
    // them once. online_ drops before stateMutex_ is taken, so a request that checked online()
    // under that lock is already in waiters_ and is answered here with -2.
    if (online_.exchange(false)) {
        // A recording being streamed gets no more frames (its stream idles until the caller's
        // stop); searches end with the connection.
        std::lock_guard lock(stateMutex_);
        for (const auto& [id, search] : searches_) {
            endSearch(search, -2);
        }
        searches_.clear();
        // Requests of the lost connection are not answered on the next one.
        for (const auto& w : waiters_.clear()) {
            answerRequest(w, -2, 0, {});
        }
    }
}

void Instance::fail(std::uint16_t event, bool refusedLogin) {
    // In Waiting, a further failure of the same connection (a deadline and a read error, say)
    // schedules no second retry and emits no second event.
    if (state_ == State::Closed || state_ == State::Waiting) {
        return;
    }
    // Taken before closeConnection and the state change below erase it. Online for 12 s, then a
    // drop, resets to the 1 s step; a drop after 3 s goes on to the next, longer step.
    const bool wasStable =
        state_ == State::Online && std::chrono::steady_clock::now() - onlineSince_ >= kStableOnline;
    closeConnection();
    state_ = State::Waiting;
    events_.emit(event);
    if (wasStable) {
        backoffStep_ = 0;
    }
    // For example, with backoffStep_ at 2 the delay is 4000 ms and the step becomes 3.
    std::chrono::milliseconds delay = kBackoff[std::min<std::size_t>(backoffStep_, std::size(kBackoff) - 1)];
    ++backoffStep_;
    // A refused login or a key that failed its check waits 30 s, yet still advances the step.
    if (refusedLogin) {
        delay = kRefusedRetry;
    }
    retryTimer_.expires_after(delay);
    retryTimer_.async_wait([self = shared_from_this()](std::error_code ec) {
        if (!ec && self->state_ == State::Waiting) {
            self->beginAttempt();
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Reaching the device

void Instance::connectHost() {
    state_ = State::Connecting;
    armDeadline(kConnectTime, kEventConnectFailed);
    // Only IPv4 addresses are asked for, and only the first result is tried.
    const std::string host = proto::text(params_.host);
    resolver_.async_resolve(asio::ip::tcp::v4(), host, std::to_string(params_.port),
                            [self = shared_from_this(), generation = generation_](
                                std::error_code ec, asio::ip::tcp::resolver::results_type results) {
                                if (generation != self->generation_ || self->state_ == State::Closed) {
                                    return;
                                }
                                if (ec || results.empty()) {
                                    self->fail(kEventConnectFailed);
                                    return;
                                }
                                // connectTo arms a fresh deadline, so the resolve and the connect
                                // each get kConnectTime.
                                self->connectTo(results.begin()->endpoint(), false);
                            });
}

// Sends one probe with a fresh nonce to every discovery target. An answer must carry that nonce
// and the requested did. Send errors are ignored: a target that cannot be reached just gives no
// answer. If the socket fails to open, no receive starts and only the timer below acts, going on
// to the relay.
void Instance::lookupDevice() {
    state_ = State::Lookup;
    const auto targets = discoveryTargets(runtime_.config());
    const std::string did = proto::text(params_.did);
    std::error_code ec;
    lookupSocket_.emplace(executor_);
    lookupSocket_->open(asio::ip::udp::v4(), ec);
    if (!ec) {
        lookupSocket_->set_option(asio::socket_base::broadcast(true), ec);
    }
    lookupNonce_ = randomNonce32();
    const auto probe = makeProbe(lookupNonce_, did);
    for (const auto& t : targets) {
        // ntohl shows t.address is held in network byte order, while address_v4 takes host order.
        asio::ip::udp::endpoint to(asio::ip::address_v4(ntohl(t.address)), t.port);
        std::error_code ignored;
        lookupSocket_->send_to(asio::buffer(&probe, sizeof probe), to, 0, ignored);
    }
    // No answer in time: try the relay.
    deadlineTimer_.expires_after(kLookupTime);
    deadlineTimer_.async_wait([self = shared_from_this(), generation = generation_](std::error_code e) {
        // connectTo does not bump the generation, so it is the state check that keeps this timer
        // away once an answer has led on to a connect.
        if (e || generation != self->generation_ || self->state_ != State::Lookup) {
            return;
        }
        std::error_code ignored;
        self->lookupSocket_->close(ignored);
        self->lookupSocket_.reset();
        const auto& relay = self->runtime_.config().relay;
        // Without a relay, a device that gave no answer counts as offline.
        if (!relay) {
            self->fail(kEventOffline);
            return;
        }
        asio::ip::tcp::endpoint to(asio::ip::make_address_v4(relay->host, ignored), relay->port);
        self->connectTo(to, true);
    });
    // Answers.
    struct Receiver {
        // A named functor rather than a lambda, because it queues itself again with *this for the
        // next datagram.
        std::shared_ptr<Instance> self;
        std::uint64_t generation;
        std::string did;
        void operator()(std::error_code e, std::size_t n) const {
            if (e || generation != self->generation_ || self->state_ != State::Lookup ||
                !self->lookupSocket_) {
                return;
            }
            const auto answer = parseAnswer(self->lookupBuffer_, n, self->lookupNonce_);
            // An answer for another device, with another nonce, or with an address that does not
            // parse is skipped, and receiving goes on.
            if (answer && proto::text(answer->did) == did) {
                const SearchResult found = toSearchResult(*answer, self->lookupFrom_.address().to_string());
                std::error_code ignored;
                const auto address = asio::ip::make_address_v4(proto::text(found.ip), ignored);
                if (!ignored) {
                    self->lookupSocket_->close(ignored);
                    self->lookupSocket_.reset();
                    self->connectTo(asio::ip::tcp::endpoint(address, found.port), false);
                    return;
                }
            }
            self->lookupSocket_->async_receive_from(asio::buffer(self->lookupBuffer_), self->lookupFrom_,
                                                    *this);
        }
    };
    if (!ec) {
        lookupSocket_->async_receive_from(asio::buffer(lookupBuffer_), lookupFrom_,
                                          Receiver{shared_from_this(), generation_, did});
    }
}

void Instance::connectTo(const asio::ip::tcp::endpoint& endpoint, bool viaRelay) {
    state_ = State::Connecting;
    // Through the relay, or in device-id mode, a failed connect reports the device offline; a
    // direct host connect reports a connect failure.
    const std::uint16_t failure = viaRelay || p2p_ ? kEventOffline : kEventConnectFailed;
    armDeadline(kConnectTime, failure);
    link_ = std::make_shared<Link>(executor_, runtime_.tls());
    // The Link captured in the handler stays alive until the handler runs, even after
    // closeConnection has reset link_.
    link_->stream.next_layer().async_connect(endpoint, [self = shared_from_this(), link = link_,
                                                        generation = generation_, viaRelay,
                                                        failure](std::error_code ec) {
        if (generation != self->generation_ || self->state_ == State::Closed) {
            return;
        }
        if (ec) {
            self->fail(failure);
            return;
        }
        self->onTcpConnected(viaRelay);
    });
}

void Instance::onTcpConnected(bool viaRelay) {
    std::error_code ignored;
    link_->stream.next_layer().set_option(asio::ip::tcp::no_delay(true), ignored);
    // The stall check and the ping interval count from the connect.
    lastMessage_ = lastSent_ = Clock::now();
    // Through the relay, the device id goes out in clear first; SECURE is expected only after a
    // relay OK.
    if (viaRelay) {
        state_ = State::Relaying;
        proto::RelayConnectPayload relay{};
        proto::setText(relay.did, proto::text(params_.did));
        sendNow(message(proto::kRelayConnect, 0, &relay, sizeof relay));
        armDeadline(kHandshakeTime, kEventOffline);
    } else {
        state_ = State::Securing;
        armDeadline(kHandshakeTime, kEventConnectFailed);
    }
    // Each connection starts with an empty receive buffer and may answer exactly one HELLO.
    rxStart_ = rxEnd_ = 0;
    helloAnswered_ = false;
    readMore();
}

// ---------------------------------------------------------------------------------------------
// Receiving

void Instance::readMore() {
    // Room for the message being received: its whole size once its header is in.
    std::size_t needed = proto::kHeaderSize;
    proto::Header header;
    // Once a whole header is in, the room needed is the whole message. For example, a header
    // announcing 200000 bytes needs kHeaderSize + 200000.
    if (rxEnd_ - rxStart_ >= proto::kHeaderSize &&
        proto::decodeHeader(rx_.get() + rxStart_, header) == proto::HeaderError::None) {
        needed = proto::kHeaderSize + header.length;
    }
    const std::size_t wanted = std::max<std::size_t>(needed, kInitialReceiveBuffer);
    if (rxCapacity_ < wanted) {
        // The capacity doubles, but the doubling is capped at the largest media message, and the
        // result is never below wanted. From 65536 bytes, a message needing 100000 grows the
        // buffer to 131072 when the cap lies above that. Unread bytes move to the front.
        const std::size_t capacity =
            std::max(wanted, std::min(rxCapacity_ * 2, proto::kHeaderSize + proto::kMaxMediaMessage));
        std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[capacity]);
        if (rxEnd_ > rxStart_) {
            std::memcpy(grown.get(), rx_.get() + rxStart_, rxEnd_ - rxStart_);
        }
        rxEnd_ -= rxStart_;
        rxStart_ = 0;
        rx_ = std::move(grown);
        rxCapacity_ = capacity;
    } else if (rxCapacity_ - rxStart_ < needed || rxEnd_ == rxCapacity_) {
        std::memmove(rx_.get(), rx_.get() + rxStart_, rxEnd_ - rxStart_);
        rxEnd_ -= rxStart_;
        rxStart_ = 0;
    }
    auto received = [self = shared_from_this(), link = link_, generation = generation_](std::error_code ec,
                                                                                        std::size_t n) {
        if (generation != self->generation_ || self->state_ == State::Closed) {
            return;
        }
        if (ec) {
            // A read error while waiting for the relay's answer reports the device offline.
            self->fail(self->state_ == State::Relaying ? kEventOffline : kEventConnectFailed);
            return;
        }
        self->rxEnd_ += n;
        self->parseReceived();
    };
    const auto room = asio::buffer(rx_.get() + rxEnd_, rxCapacity_ - rxEnd_);
    // Before TLS, reads go to the TCP socket directly; after it, through the TLS stream.
    if (link_->secure) {
        link_->stream.async_read_some(room, std::move(received));
    } else {
        link_->stream.next_layer().async_read_some(room, std::move(received));
    }
}

void Instance::parseReceived() {
    // Kept to see whether a message ended this connection, since the buffer is not to be touched
    // after that.
    const std::uint64_t generation = generation_;
    while (rxEnd_ - rxStart_ >= proto::kHeaderSize) {
        proto::Header header;
        if (proto::decodeHeader(rx_.get() + rxStart_, header) != proto::HeaderError::None) {
            fail(kEventConnectFailed);
            return;
        }
        if (rxEnd_ - rxStart_ < proto::kHeaderSize + header.length) {
            break;
        }
        const std::uint8_t* payload = rx_.get() + rxStart_ + proto::kHeaderSize;
        // Advanced before handling, so the SECURE check in handleMessage sees whether any bytes
        // follow the message.
        rxStart_ += proto::kHeaderSize + header.length;
        // Liveness counts whole messages: a peer that trickles the bytes of one never completes it.
        lastMessage_ = Clock::now();
        // In TlsHandshake the handshake reads the socket itself, and onSecured starts reading
        // again.
        if (!handleMessage(header, payload) || generation != generation_ || state_ == State::TlsHandshake) {
            return; // (the TLS handshake reads on from here)
        }
    }
    // An empty buffer restarts at its front, which spares the next read a move.
    if (rxStart_ == rxEnd_) {
        rxStart_ = rxEnd_ = 0;
    }
    readMore();
}

bool Instance::handleMessage(const proto::Header& header, const std::uint8_t* payload) {
    const std::uint64_t generation = generation_;
    // payload points into rx_, which the next read may move or replace, so anything kept beyond
    // this call is copied.
    const proto::ClientMessage decoded = proto::decodeClientMessage(header, payload);
    bool ok = true;
    std::visit(
        [&](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, proto::MsgInvalid>) {
                ok = false;
            } else if constexpr (std::is_same_v<T, proto::MsgSecure>) {
                // Only first, in clear; nothing may follow it before the TLS handshake.
                ok = state_ == State::Securing && !link_->secure && rxStart_ == rxEnd_ && !writing_ &&
                     txQueue_.empty();
                if (ok) {
                    startTls(m.secure);
                }
            } else if constexpr (std::is_same_v<T, proto::MsgHello>) {
                // Inside TLS only (a device of an older version says HELLO in clear: it gets no
                // proof, and the attempt fails). One proof per connection: a second HELLO asks
                // for another over a nonce of the peer's choosing, and ends the connection.
                ok = state_ == State::Handshake && link_->secure && !helloAnswered_;
                if (ok) {
                    helloAnswered_ = true;
                    onHello(m.hello);
                }
            } else if constexpr (std::is_same_v<T, proto::MsgLoginResult>) {
                ok = state_ == State::Handshake && helloAnswered_; // (an answer to our proof only)
                if (ok) {
                    onLoginResult(m.result);
                }
            } else if constexpr (std::is_same_v<T, proto::MsgRelayResult>) {
                ok = state_ == State::Relaying;
                if (!ok) {
                    return;
                }
                // After a relay OK, the device itself follows through the relay as on a direct
                // connection, starting at SECURE under a fresh deadline.
                if (m.result == proto::kRelayOk) {
                    events_.emit(kEventRelay);
                    state_ = State::Securing;
                    armDeadline(kHandshakeTime, kEventConnectFailed);
                } else {
                    fail(m.result == proto::kRelayUnknownId ? kEventUnknownId : kEventOffline);
                }
            } else if (state_ != State::Online) {
                // This else is decided at run time; the constexpr branches below are instantiated
                // only inside it.
                ok = false; // nothing else may come before the login
            } else if constexpr (std::is_same_v<T, proto::MsgMedia>) {
                deliverMedia(m);
            } else if constexpr (std::is_same_v<T, proto::MsgEvent>) {
                // The device's own events only: the codes of connection states are the library's,
                // and only what the library saw itself reports them.
                if (isDeviceEvent(m.code)) {
                    events_.emit(m.code, Dispatcher::Origin::Device);
                }
            } else if constexpr (std::is_same_v<T, proto::MsgStreamResult>) {
                if (m.result == proto::kStreamNotOffered) {
                    events_.emit(kEventStreamType);
                }
            } else if constexpr (std::is_same_v<T, proto::MsgParamReply>) {
                std::optional<ParamWaiters::Waiter> waiter;
                {
                    std::lock_guard lock(stateMutex_);
                    // Matched by code and by the number sent in the tag; a late answer to a
                    // request already answered or expired finds no waiter.
                    waiter = waiters_.answer(false, m.code, m.number);
                }
                if (!waiter) {
                    return; // nobody asked
                }
                std::vector<std::uint8_t> data(m.data, m.data + m.length);
                // A request number of 0 marks a request made through getParam or setParam, which
                // is answered through the shared parameter callbacks.
                if (waiter->request != 0) {
                    answerRequest(*waiter, 0, 0, std::move(data));
                } else {
                    answerHandler(false, m.code, 0, std::move(data));
                }
            } else if constexpr (std::is_same_v<T, proto::MsgParamSetResult>) {
                std::optional<ParamWaiters::Waiter> waiter;
                {
                    std::lock_guard lock(stateMutex_);
                    waiter = waiters_.answer(true, m.code, m.number);
                }
                if (!waiter) {
                    return;
                }
                if (waiter->request != 0) {
                    answerRequest(*waiter, 0, m.result, {});
                } else {
                    answerHandler(true, m.code, m.result, {});
                }
            } else if constexpr (std::is_same_v<T, proto::MsgRecordItem>) {
                std::lock_guard lock(stateMutex_);
                auto it = searches_.find(m.searchId);
                // Counted before the check, so item 100001 and all later ones of a search are
                // dropped.
                if (it == searches_.end() || ++it->second.items > kMaxSearchItems) {
                    return;
                }
                if (strnlen(m.item.fileName, sizeof m.item.fileName) == sizeof m.item.fileName) {
                    return; // a name without its end could never be asked for again
                }
                runtime_.dispatcher().post(
                    handle_,
                    [cb = it->second.cb, user = it->second.user, name = proto::text(m.item.fileName),
                     date = proto::text(m.item.dateText), size = m.item.fileSize] {
                        // Sizes above the int range reach the caller as 0x7FFFFFFF.
                        cb(name.c_str(), date.c_str(),
                           static_cast<int>(std::min<std::uint32_t>(size, 0x7FFFFFFF)), user);
                    },
                    Dispatcher::Origin::Library);
            } else if constexpr (std::is_same_v<T, proto::MsgRecordSearchEnd>) {
                std::lock_guard lock(stateMutex_);
                const auto it = searches_.find(m.searchId);
                if (it == searches_.end()) {
                    return;
                }
                endSearch(it->second, 0); // after its items: the dispatcher keeps their order
                searches_.erase(it);
            } else if constexpr (std::is_same_v<T, proto::MsgRecordData>) {
                std::shared_ptr<RecordStream> record;
                {
                    std::lock_guard lock(stateMutex_);
                    record = record_;
                }
                // Frames are matched to the stream by playId; record_ is read under the lock,
                // since the caller's threads replace it.
                if (record && record->playId() == m.playId) {
                    // The one copy of a recorded frame: it waits for the caller's pace.
                    ok = record->push(std::vector<std::uint8_t>(payload, payload + header.length), m.epoch);
                } else {
                    // A frame of a stream already stopped: return its credit all the same.
                    const std::uint32_t one = 1;
                    sendNow(message(proto::kRecordCredit, m.playId, &one, 4));
                }
            } else if constexpr (std::is_same_v<T, proto::MsgRecordEnd>) {
                // The whole recording was sent; the stream stays open for a seek until it is stopped.
            }
        },
        decoded);
    // A message that called fail() or beginAttempt() has closed the connection; false stops
    // parseReceived without reading on.
    if (generation != generation_ || state_ == State::Closed || state_ == State::Waiting) {
        return false; // the message ended this connection
    }
    if (!ok) {
        fail(kEventConnectFailed);
        return false;
    }
    return true;
}

void Instance::deliverMedia(const proto::MsgMedia& media) {
    // Read before the gate's lock is taken; accept below compares its stream type under the lock.
    const auto header = proto::readStruct<FrameHeader>(media.frame);
    frames_.deliver(media.audio ? FrameGate::Kind::Audio : FrameGate::Kind::Video, media.frame,
                    static_cast<int>(media.length), [&] {
                        if (media.audio) {
                            return true;
                        }
                        std::lock_guard state(stateMutex_);
                        // Taken after the gate's lock, the same order startStream uses, so the
                        // stream type and the callback are seen as one.
                        return header.streamType == streamType_; // (not a stream type no longer asked for)
                    });
}

void Instance::startTls(const proto::SecurePayload& secure) {
    // Checked before any handshake, so a mismatch fails the attempt still in clear.
    if (secure.version != proto::kVersion) {
        fail(kEventConnectFailed); // a version this client does not speak
        return;
    }
    state_ = State::TlsHandshake;
    link_->stream.async_handshake(
        asio::ssl::stream_base::client,
        [self = shared_from_this(), link = link_, generation = generation_](std::error_code ec) {
            if (generation != self->generation_ || self->state_ == State::Closed) {
                return;
            }
            if (ec) {
                self->fail(kEventConnectFailed);
                return;
            }
            self->onSecured();
        });
}

void Instance::onSecured() {
    link_->secure = true;
    // The device's key: pinned at the first contact, the same at every later one.
    const std::string fingerprint = tls::peerKeyFingerprint(link_->stream.native_handle());
    const std::string device = KnownDevices::deviceName(
        p2p_, proto::text(params_.did), proto::text(params_.host), static_cast<int>(params_.port));
    if (fingerprint.empty()) {
        fail(kEventConnectFailed); // (TLS 1.3 always shows one)
        return;
    }
    switch (runtime_.knownDevices().check(device, fingerprint)) {
    case KnownDevices::Verdict::Known:
    case KnownDevices::Verdict::New:
        break;
    case KnownDevices::Verdict::Changed:
        // A changed or unreadable key waits the 30 s retry of a refused login.
        fail(kEventKeyChanged, true);
        return;
    case KnownDevices::Verdict::Unreadable:
        fail(kEventKeyUnchecked, true);
        return;
    }
    state_ = State::Handshake;
    armDeadline(kHandshakeTime, kEventConnectFailed);
    readMore();
}

void Instance::onHello(const proto::HelloPayload& hello) {
    if (hello.version != proto::kVersion) {
        fail(kEventConnectFailed);
        return;
    }
    proto::LoginPayload login{};
    login.version = proto::kVersion;
    const std::string user = proto::text(params_.user);
    const std::string password = proto::text(params_.password);
    proto::setText(login.user, user);
    std::uint8_t binding[proto::kBindingSize];
    // The MAC covers this session's binding, the device's nonce and the credentials; the password
    // itself never enters the payload.
    if (!tls::loginBinding(link_->stream.native_handle(), binding)) {
        fail(kEventConnectFailed);
        return;
    }
    auth::loginMac(binding, hello.nonce, user, password, login.mac);
    sendNow(message(proto::kLogin, 0, &login, sizeof login));
}

void Instance::onLoginResult(const proto::LoginResultPayload& result) {
    switch (result.result) {
    case proto::kLoginOk:
        break;
    case proto::kLoginRefused:
        // A refused login waits 30 s; a full device follows the normal back-off.
        fail(kEventRefused, true);
        return;
    case proto::kLoginFull:
        fail(kEventFull);
        return;
    default:
        fail(kEventConnectFailed);
        return;
    }
    // Once online there is no deadline; tick() watches liveness from here on.
    deadlineTimer_.cancel();
    state_ = State::Online;
    online_ = true;
    onlineSince_ = std::chrono::steady_clock::now();
    events_.emit(kEventLoggedIn);
    // A reconnect brings back the stream, sound and talk the caller last asked for.
    restoreAfterLogin();
    tick();
}

void Instance::restoreAfterLogin() {
    // Read under the lock and sent outside it; sendNow may call fail(), which takes the lock
    // itself in closeConnection.
    int stream;
    bool audio;
    bool talk;
    {
        std::lock_guard lock(stateMutex_);
        stream = streamType_;
        audio = audioOn_;
        talk = talkOn_;
    }
    if (stream >= 0) {
        sendNow(message(proto::kStreamStart, static_cast<std::uint32_t>(stream)));
    }
    if (audio) {
        sendNow(message(proto::kAudioStart, 1));
    }
    if (talk) {
        sendNow(message(proto::kTalkStart, 0));
    }
}

void Instance::tick() {
    if (state_ != State::Online) {
        return;
    }
    const auto now = Clock::now();
    // Fails when no whole message has come within the configured stall time, or when one write has
    // been pending for over 10 s.
    if (now - lastMessage_ > std::chrono::milliseconds(runtime_.config().stallMs) ||
        (writing_ && now - writeStarted_ > kWriteTime)) {
        fail(kEventConnectFailed);
        return;
    }
    std::vector<ParamWaiters::Waiter> late;
    {
        std::lock_guard lock(stateMutex_);
        late = waiters_.expired(now);
    }
    for (const auto& w : late) {
        // Requests past their timeout are answered with -1.
        answerRequest(w, -1, 0, {});
    }
    // A ping goes out only when nothing else was sent within the interval.
    if (now - lastSent_ >= kPingInterval) {
        sendNow(message(proto::kPing, 0));
    }
    tickTimer_.expires_after(1s);
    tickTimer_.async_wait([self = shared_from_this(), generation = generation_](std::error_code ec) {
        // Only the generation is checked here; tick() itself returns once the instance is no
        // longer Online.
        if (!ec && generation == self->generation_) {
            self->tick();
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Sending

void Instance::sendNow(std::vector<std::uint8_t> m) {
    // Counted before the check, so a message that crosses the bound ends the connection, and
    // fail() clears the queue.
    txQueuedBytes_ += m.size();
    txQueue_.push_back(std::move(m));
    if (txQueuedBytes_ > kMaxQueuedSend) {
        fail(kEventConnectFailed); // the device stopped reading
        return;
    }
    // One write at a time; each completion starts the next.
    if (!writing_) {
        writeNext();
    }
}

// The front message stays in the queue until it is written, which keeps its buffer alive while
// async_write uses it.
void Instance::writeNext() {
    if (txQueue_.empty()) {
        writing_ = false;
        return;
    }
    writing_ = true;
    writeStarted_ = Clock::now();
    auto written = [self = shared_from_this(), link = link_, generation = generation_](std::error_code ec,
                                                                                       std::size_t) {
        if (generation != self->generation_ || self->state_ == State::Closed) {
            return;
        }
        if (ec) {
            self->fail(kEventConnectFailed);
            return;
        }
        self->lastSent_ = Clock::now();
        self->txQueuedBytes_ -= self->txQueue_.front().size();
        self->txQueue_.pop_front();
        self->writeNext();
    };
    if (link_->secure) {
        asio::async_write(link_->stream, asio::buffer(txQueue_.front()), std::move(written));
    } else {
        asio::async_write(link_->stream.next_layer(), asio::buffer(txQueue_.front()), std::move(written));
    }
}

// Callable from any thread. The message is built on the caller's thread and sent only if the
// instance is still Online when the task runs; otherwise it is dropped.
void Instance::post(std::vector<std::uint8_t> m) {
    runtime_.postNow([self = shared_from_this(), m = std::move(m)]() mutable {
        if (self->state_ == State::Online) {
            self->sendNow(std::move(m));
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Operations

int Instance::setEventCallback(HL_EVENT_CB cb, void* user) {
    events_.setCallback(cb, user);
    return 0;
}

int Instance::startStream(int streamType, HL_FRAME_CB cb, void* user) {
    if (streamType < 0 || cb == nullptr) {
        return -1;
    }
    {
        // Both locks at once: a frame's accept check then sees either the old type with the old
        // callback or the new type with the new callback.
        std::lock_guard gate(frames_.mutex()); // (the order in which a delivery takes them)
        std::lock_guard lock(stateMutex_);
        streamType_ = streamType;
        frames_.setLocked(FrameGate::Kind::Video, cb, user);
    }
    post(message(proto::kStreamStart, static_cast<std::uint32_t>(streamType)));
    // A frame whose delivery began before the switch finishes first: the old callback is not
    // called, nor still running, once this returns (within the bound).
    frames_.waitIdle(kCallbackWait);
    return 0;
}

int Instance::stopStream() {
    {
        std::lock_guard lock(stateMutex_);
        streamType_ = -1;
    }
    // Cleared after streamType_, so a frame already past its check can still be delivered, and the
    // wait below covers it.
    frames_.set(FrameGate::Kind::Video, nullptr, nullptr); // no callback starts from now on
    post(message(proto::kStreamStop, 0));
    // 1 when a callback was still running after the wait.
    return frames_.waitIdle(kCallbackWait) ? 0 : 1;
}

int Instance::startAudio(HL_FRAME_CB cb, void* user) {
    if (cb == nullptr) {
        return -1;
    }
    {
        std::lock_guard lock(stateMutex_);
        audioOn_ = true;
    }
    frames_.set(FrameGate::Kind::Audio, cb, user);
    post(message(proto::kAudioStart, 1));
    return 0;
}

int Instance::stopAudio() {
    {
        std::lock_guard lock(stateMutex_);
        audioOn_ = false;
    }
    frames_.set(FrameGate::Kind::Audio, nullptr, nullptr);
    post(message(proto::kAudioStop, 0));
    return frames_.waitIdle(kCallbackWait) ? 0 : 1;
}

int Instance::startTalk() {
    {
        std::lock_guard lock(stateMutex_);
        // Kept even when offline, so restoreAfterLogin starts talking at the next login; the call
        // still reports -1 until then.
        talkOn_ = true;
    }
    post(message(proto::kTalkStart, 0));
    return online() ? 0 : -1;
}

int Instance::stopTalk() {
    {
        std::lock_guard lock(stateMutex_);
        talkOn_ = false;
    }
    post(message(proto::kTalkStop, 0));
    return 0;
}

int Instance::sendTalkData(const unsigned char* data, int length) {
    // A call carries a piece of captured sound, never more than a few kilobytes.
    if (data == nullptr || length <= 0 || length > kMaxTalkCall) {
        return -1;
    }
    {
        std::lock_guard lock(stateMutex_);
        if (!talkOn_) {
            return -1;
        }
    }
    if (!online()) {
        return -1;
    }
    const auto total = static_cast<std::size_t>(length);
    // Split into messages of at most kMaxTalkData bytes. For example, a length of 2 × kMaxTalkData
    // + 1 gives three messages, the last of them one byte.
    for (std::size_t offset = 0; offset < total; offset += proto::kMaxTalkData) {
        const std::size_t n = std::min<std::size_t>(total - offset, proto::kMaxTalkData);
        post(message(proto::kTalkData, 0, data + offset, n));
    }
    return 0;
}

int Instance::ptz(int command) {
    if (command < 0 || !online()) {
        return -1;
    }
    post(message(proto::kPtz, static_cast<std::uint32_t>(command)));
    return 0;
}

// Read again when each answer is delivered, so a change also applies to answers already queued.
int Instance::setParamCallbacks(HL_PARAM_CB reply, HL_SET_RESULT_CB setResult, void* user) {
    std::lock_guard lock(stateMutex_);
    replyCb_ = reply;
    setResultCb_ = setResult;
    paramUser_ = user;
    return 0;
}

void Instance::answerHandler(bool set, std::uint16_t code, int result, std::vector<std::uint8_t> data) {
    runtime_.dispatcher().post(
        handle_,
        [self = shared_from_this(), set, code, result, data = std::move(data)] {
            HL_PARAM_CB reply;
            HL_SET_RESULT_CB setResult;
            void* user;
            {
                std::lock_guard lock(self->stateMutex_);
                reply = self->replyCb_;
                setResult = self->setResultCb_;
                user = self->paramUser_;
            }
            if (set && setResult != nullptr) {
                setResult(code, result, user);
            } else if (!set && reply != nullptr) {
                reply(code, data.data(), static_cast<unsigned short>(data.size()), user);
            }
        },
        Dispatcher::Origin::Library);
}

void Instance::answerRequest(const ParamWaiters::Waiter& w, int status, int result,
                             std::vector<std::uint8_t> data) {
    runtime_.dispatcher().post(
        handle_,
        [self = shared_from_this(), w, status, result, data = std::move(data)] {
            {
                std::lock_guard lock(self->stateMutex_);
                // deliver() fails for a request that was cancelled in the meantime.
                if (!self->waiters_.deliver(w.request)) {
                    return; // cancelled meanwhile
                }
                // Marked as running, so cancelRequest can wait for this callback to return.
                self->runningRequest_ = w.request;
            }
            w.cb(status, w.code, result, data.data(), static_cast<unsigned short>(data.size()), w.user);
            std::lock_guard lock(self->stateMutex_);
            self->runningRequest_ = 0;
            self->requestIdle_.notify_all();
        },
        Dispatcher::Origin::Library);
}

std::uint32_t Instance::requestParam(int code, const void* data, int length, int timeoutMs, HL_REQUEST_CB cb,
                                     void* user) {
    // A negative length means a get; zero or more means a set with that many bytes.
    const bool set = length >= 0;
    // Returns 0 for bad arguments, offline, or when no number is free, so request ids skip 0 when
    // they wrap.
    if (cb == nullptr || code < 0 || code > 0xFFFF || timeoutMs < 100 || timeoutMs > 60000 ||
        (set &&
         (static_cast<std::uint32_t>(length) > proto::kMaxParamValue || (length > 0 && data == nullptr)))) {
        return 0;
    }
    std::uint32_t id;
    std::uint16_t number;
    {
        // Tested under the lock that a lost connection takes to answer its requests: a request
        // either finds the connection gone or is answered with it.
        std::lock_guard lock(stateMutex_);
        if (!online()) {
            return 0;
        }
        id = nextRequest_++;
        if (nextRequest_ == 0) {
            nextRequest_ = 1;
        }
        number =
            waiters_.addOwnRequest(ParamWaiters::Waiter{id, set, static_cast<std::uint16_t>(code), cb, user,
                                                        Clock::now() + std::chrono::milliseconds(timeoutMs)});
        // A number of 0 means waiters_ took no more requests.
        if (number == 0) {
            return 0;
        }
    }
    // Sent outside the lock; post() only queues the message.
    sendParam(set, static_cast<std::uint16_t>(code), number, data, length);
    return id;
}

int Instance::cancelRequest(std::uint32_t request) {
    std::unique_lock lock(stateMutex_);
    // After this, no answer callback of the request starts.
    waiters_.cancel(request);
    if (runtime_.dispatcher().onDispatcherThread()) {
        // Answer callbacks run one at a time on this thread, so none can be running now.
        return 0; // from an answer callback: nothing else runs
    }
    // 1 when the callback was still running after the wait.
    return requestIdle_.wait_for(lock, kCallbackWait, [&] { return runningRequest_ != request; }) ? 0 : 1;
}

int Instance::getParam(int code) {
    return handlerRequest(false, code, nullptr, 0);
}

int Instance::setParam(int code, const void* data, int length) {
    if (length < 0) {
        return -1;
    }
    return handlerRequest(true, code, data, length);
}

int Instance::handlerRequest(bool set, int code, const void* data, int length) {
    if (code < 0 || code > 0xFFFF || static_cast<std::uint32_t>(length) > proto::kMaxParamValue ||
        (length > 0 && data == nullptr)) {
        return -1;
    }
    std::uint16_t number;
    {
        std::lock_guard lock(stateMutex_);
        // Checked under the lock, as in requestParam, so a request cannot slip in after a lost
        // connection has answered its waiters.
        if (!online()) {
            return -1;
        }
        // Beyond the bound the request still goes out; its answer is not taken.
        number = waiters_.addHandlerRequest(set, static_cast<std::uint16_t>(code), Clock::now());
    }
    sendParam(set, static_cast<std::uint16_t>(code), number, data, length);
    return 0;
}

void Instance::sendParam(bool set, std::uint16_t code, std::uint16_t number, const void* data, int length) {
    // The tag carries the code and the waiter's number, which the reply brings back for matching.
    const std::uint32_t tag = proto::paramTag(code, number);
    if (set) {
        post(message(proto::kParamSet, tag, data, static_cast<std::size_t>(length)));
    } else {
        post(message(proto::kParamGet, tag));
    }
}

void Instance::endSearch(const Search& search, int status) {
    // Without an end callback, a search ends silently.
    if (search.end != nullptr) {
        runtime_.dispatcher().post(
            handle_, [end = search.end, user = search.user, status] { end(status, user); },
            Dispatcher::Origin::Library);
    }
}

int Instance::searchRecords(const RecordQuery& query, HL_RECORD_CB cb, HL_RECORD_END_CB end, void* user) {
    if (cb == nullptr || !online()) {
        return -1;
    }
    std::uint32_t id;
    {
        std::lock_guard lock(stateMutex_);
        id = nextSearchId_++;
        // Registered before the search message is posted, so its first item always finds the
        // search.
        searches_[id] = Search{cb, end, user, 0};
    }
    post(message(proto::kRecordSearch, id, &query, sizeof query));
    return 0;
}

std::shared_ptr<RecordStream> Instance::takeRecordStream() {
    std::lock_guard lock(stateMutex_);
    return std::exchange(record_, nullptr);
}

int Instance::startRecord(const char* fileName, HL_FRAME_CB cb, void* user) {
    // The name must fit 63 characters plus its terminator.
    if (fileName == nullptr || cb == nullptr || strnlen(fileName, 64) >= 64) {
        return -1;
    }
    // One recording stream at a time: any previous one is stopped first.
    stopRecord();
    if (!online()) {
        return -1;
    }
    std::uint32_t playId;
    {
        std::lock_guard lock(stateMutex_);
        playId = nextPlayId_++;
    }
    std::weak_ptr<Instance> weak = weak_from_this();
    // A weak pointer in the credit callback, so the stream does not keep the instance alive.
    auto stream = RecordStream::start(playId, cb, user, [weak, playId](std::uint32_t credits) {
        if (auto self = weak.lock()) {
            self->post(message(proto::kRecordCredit, playId, &credits, 4));
        }
    });
    {
        std::lock_guard lock(stateMutex_);
        // Set before RecordStart is posted, so the first data frame finds the stream.
        record_ = stream;
    }
    proto::RecordStartPayload start{};
    proto::setText(start.fileName, fileName);
    start.credit = RecordStream::kInitialCredit;
    post(message(proto::kRecordStart, playId, &start, sizeof start));
    return 0;
}

int Instance::setRecordPosition(int position) {
    if (position < 0) {
        return -1;
    }
    std::shared_ptr<RecordStream> record;
    {
        std::lock_guard lock(stateMutex_);
        record = record_;
    }
    if (!record) {
        return -1;
    }
    // A new epoch goes with each seek and comes back with every frame, which push() receives.
    proto::RecordSeekPayload seek{record->newEpoch(), static_cast<std::uint32_t>(position)};
    post(message(proto::kRecordSeek, record->playId(), &seek, sizeof seek));
    return 0;
}

int Instance::stopRecord() {
    // Taken out first, so data frames that still arrive only have their credit returned.
    auto record = takeRecordStream();
    if (!record) {
        return 0;
    }
    const bool finished = record->stop(kCallbackWait);
    post(message(proto::kRecordStop, record->playId()));
    return finished ? 0 : 1;
}

} // namespace hl
