/*
 * Runs one client connection to a virtual device. It sends SECURE in clear, takes the server side
 * of the TLS handshake, sends HELLO with a fresh nonce, then reads one header and payload at a
 * time on the strand. A login is checked only after the address's throttle pause; once logged in,
 * requests are dispatched to the device for streams, audio, talk, PTZ, parameters and recordings.
 * Every outgoing message passes through queue() into txQueue_, which writeNext() writes one at a
 * time, and the device's fault flags change that path. Handlers capture shared_from_this(), so the
 * session lives while any operation is pending.
 */
#include "session.h"

#include "auth.h"
#include "tls.h"
#include "virtual_device.h"

#include <cstring>
#include <random>

namespace devsim {
namespace {

namespace proto = hl::proto;
using namespace std::chrono_literals;

// Live media is dropped once more than 4 MiB waits to be written, while any other message closes
// the connection past 8 MiB; live traffic gives way first, so replies still find room.
constexpr std::size_t kMaxQueuedLive = 4 * 1024 * 1024;
constexpr std::size_t kMaxQueued = 8 * 1024 * 1024;
constexpr auto kIdleLimit = 30s;
constexpr auto kLoginLimit = 10s; // from the connection to the login
// Caps record credit; a credit request of 100 is held at 64 frames in flight.
constexpr std::uint32_t kMaxCredit = 64;

} // namespace

// The timers share the session's strand, so their handlers never run alongside reads or writes.
// The peer address is read once and is empty when the endpoint cannot be read.
Session::Session(VirtualDevice& device, asio::ip::tcp::socket socket, asio::ssl::context& tls)
    : device_(device), strand_(asio::make_strand(socket.get_executor())), stream_(std::move(socket), tls),
      idleTimer_(strand_), trickleTimer_(strand_), loginTimer_(strand_) {
    std::error_code ec;
    const auto peer = stream_.next_layer().remote_endpoint(ec);
    peerAddress_ = ec ? std::string() : peer.address().to_string();
}

// Unsubscribes from all four video types and from audio whatever streamType_ holds, and detaches,
// so no publisher or device keeps a pointer to the destroyed session.
Session::~Session() {
    for (int t = 0; t < 4; ++t) {
        device_.video(t).unsubscribe(this);
    }
    device_.audio().unsubscribe(this);
    device_.detach(this);
}

// Posting moves attach, the timers and the first write onto the strand.
void Session::start() {
    asio::post(strand_, [self = shared_from_this()] {
        std::error_code ignored;
        self->stream_.next_layer().set_option(asio::ip::tcp::no_delay(true), ignored);
        if (!self->device_.attach(self)) {
            self->close(); // too many connections wait for their login
            return;
        }
        // Both the idle check and the login limit count from this moment.
        self->lastReceived_ = self->started_ = Clock::now();
        self->armIdleCheck();
        self->secure();
    });
}

// SECURE is written on the raw TCP socket because TLS is not yet up; the message pointer is
// captured so its buffer lives until the write completes.
void Session::secure() {
    // SECURE in clear, then the TLS handshake (the client begins it), then HELLO inside TLS.
    proto::SecurePayload secure{};
    secure.version = proto::kVersion;
    const Message message = makeMessage(proto::kSecure, 0, &secure, sizeof secure);
    asio::async_write(
        stream_.next_layer(), asio::buffer(*message),
        asio::bind_executor(strand_, [self = shared_from_this(), message](std::error_code ec, std::size_t) {
            if (ec || self->closed_) {
                self->close();
                return;
            }
            self->stream_.async_handshake(
                asio::ssl::stream_base::server, asio::bind_executor(self->strand_, [self](std::error_code e) {
                    if (e || self->closed_) {
                        self->close();
                        return;
                    }
                    // secured_ lets writeNext start; anything queued before this point waits. The
                    // nonce sent in HELLO is the one checkLogin later uses to verify the login
                    // MAC.
                    self->secured_ = true;
                    hl::auth::randomNonce(self->nonce_);
                    proto::HelloPayload hello{};
                    hello.version = proto::kVersion;
                    std::memcpy(hello.nonce, self->nonce_, sizeof hello.nonce);
                    self->queue(makeMessage(proto::kHello, 0, &hello, sizeof hello));
                    self->readHeader();
                }));
        }));
}

// Checks every second before login and every 5 seconds after it. A client that finishes TLS but
// never logs in is closed at the first check after 10 seconds; any session that receives nothing
// for 30 seconds is closed too.
void Session::armIdleCheck() {
    idleTimer_.expires_after(loggedIn_ ? 5s : 1s);
    idleTimer_.async_wait([self = shared_from_this()](std::error_code ec) {
        if (ec || self->closed_) {
            return;
        }
        const auto now = Clock::now();
        if (now - self->lastReceived_ > kIdleLimit ||
            (!self->loggedIn_ && now - self->started_ > kLoginLimit)) {
            self->close();
            return;
        }
        self->armIdleCheck();
    });
}

void Session::readHeader() {
    asio::async_read(
        stream_, asio::buffer(rxHeader_),
        asio::bind_executor(strand_, [self = shared_from_this()](std::error_code ec, std::size_t) {
            if (ec || self->closed_) {
                self->close();
                return;
            }
            // A bad header, or a length above kMaxControlMessage, closes the connection before
            // rxPayload_ is sized from the length.
            if (proto::decodeHeader(self->rxHeader_, self->header_) != proto::HeaderError::None ||
                self->header_.length > proto::kMaxControlMessage) {
                self->close();
                return;
            }
            self->readPayload();
        }));
}

void Session::readPayload() {
    // lastReceived_ is updated only once a whole message has arrived, so a header alone does not
    // keep the connection alive.
    rxPayload_.resize(header_.length);
    if (header_.length == 0) {
        lastReceived_ = Clock::now();
        handle();
        return;
    }
    asio::async_read(
        stream_, asio::buffer(rxPayload_),
        asio::bind_executor(strand_, [self = shared_from_this()](std::error_code ec, std::size_t) {
            if (ec || self->closed_) {
                self->close();
                return;
            }
            self->lastReceived_ = Clock::now();
            self->handle();
        }));
}

void Session::handle() {
    switch (header_.type) {
    // Ping is answered even before login. Other requests sent before login are read and ignored.
    case proto::kPing:
        queue(makeMessage(proto::kPong, header_.tag));
        break;
    case proto::kLogin:
        // One login per connection: a second one is a guess too many, and ends the connection.
        if (loginTried_) {
            close();
            return;
        }
        loginTried_ = true;
        onLogin();
        return; // reading goes on once the login is answered
    default:
        if (loggedIn_) {
            onRequest();
        }
        break;
    }
    if (!closed_) {
        readHeader();
    }
}

void Session::onLogin() {
    // Every login waits the pause its address has earned before it is checked, right or wrong
    // alike, so that no quick answer tells a guess; nothing more is read until it is answered.
    const auto pause = device_.loginThrottle().begin(peerAddress_, Clock::now());
    if (!pause) {
        close(); // this address has its most logins in progress
        return;
    }
    loginTimer_.expires_after(*pause);
    // The payload is copied into the handler, so it stays the login's own while the timer waits.
    loginTimer_.async_wait([self = shared_from_this(), payload = rxPayload_](std::error_code ec) {
        if (ec || self->closed_) {
            // A cancelled wait (the connection closed) still ends the throttle entry, and is not
            // counted as a refusal.
            self->device_.loginThrottle().finished(self->peerAddress_, false, Clock::now());
            return;
        }
        const proto::LoginResultPayload result = self->checkLogin(payload);
        // Only kLoginRefused counts against the address; a bad version or a full device does not.
        self->device_.loginThrottle().finished(self->peerAddress_, result.result == proto::kLoginRefused,
                                               Clock::now());
        self->queue(makeMessage(proto::kLoginResult, 0, &result, sizeof result));
        if (self->closed_) {
            return;
        }
        if (result.result != proto::kLoginOk || self->device_.faults().hangup) {
            // The result is still written; writeNext closes the connection once the queue is
            // empty.
            self->closeAfterWrite_ = true; // (and nothing more is read)
            return;
        }
        self->loggedIn_ = true;
        self->readHeader();
    });
}

// The result always carries the stream mask, name and DID, whatever the outcome. Checks run in
// order: version first, then refusal (password fault or wrong user or proof), then full. For
// example, right credentials with maxClients 2 and two clients logged in give kLoginFull. user_ is
// set only on success and is later passed to getParam.
proto::LoginResultPayload Session::checkLogin(const std::vector<std::uint8_t>& payload) {
    const auto login = proto::readStruct<proto::LoginPayload>(payload.data());
    const std::string user = proto::text(login.user);
    const Faults faults = device_.faults();
    proto::LoginResultPayload result{};
    result.streamMask = device_.config().streamMask;
    proto::setText(result.name, device_.name());
    proto::setText(result.did, device_.config().did);
    // The user and the proof are both checked whatever either gives (no time tells which failed).
    std::uint8_t binding[proto::kBindingSize];
    // The binding ties the MAC to this TLS connection; if it cannot be obtained, the proof counts
    // as wrong and the login is refused.
    const bool bound = hl::tls::loginBinding(stream_.native_handle(), binding);
    const bool userRight = hl::auth::sameSecret(user, device_.config().user);
    const bool proofRight =
        bound && hl::auth::verifyLoginMac(binding, nonce_, user, device_.password(), login.mac);
    if (login.version != proto::kVersion) {
        result.result = proto::kLoginBadVersion;
    } else if (faults.password || !(userRight & proofRight)) {
        result.result = proto::kLoginRefused;
    } else if (faults.full || device_.loggedInCount() >= device_.config().maxClients) {
        result.result = proto::kLoginFull;
    } else {
        result.result = proto::kLoginOk;
        user_ = user;
    }
    return result;
}

void Session::onRequest() {
    const std::uint32_t tag = header_.tag;
    const std::uint8_t* data = rxPayload_.data();
    const std::size_t length = rxPayload_.size();
    switch (header_.type) {
    case proto::kStreamStart: {
        // The tag carries the stream type. Tag 7 fails the tag < 4 test and is answered
        // kStreamNotOffered, leaving the current subscription unchanged.
        const int type = static_cast<int>(tag);
        const bool offered = tag < 4 && device_.offers(type);
        const std::uint32_t result = offered ? proto::kStreamOk : proto::kStreamNotOffered;
        queue(makeMessage(proto::kStreamResult, tag, &result, 4));
        if (offered) {
            subscribeVideo(type);
        }
        break;
    }
    case proto::kStreamStop:
        subscribeVideo(-1);
        break;
    case proto::kAudioStart:
        // Subscribes only once; audioOn_ also makes deliverLive drop audio after a stop.
        if (!audioOn_) {
            audioOn_ = true;
            device_.audio().subscribe(shared_from_this());
        }
        break;
    case proto::kAudioStop:
        audioOn_ = false;
        device_.audio().unsubscribe(this);
        break;
    case proto::kTalkStart:
        talkOn_ = true;
        break;
    case proto::kTalkStop:
        talkOn_ = false;
        break;
    case proto::kTalkData:
        if (talkOn_ && length > 0) {
            device_.talk().append(data, length);
        }
        break;
    case proto::kPtz:
        device_.ptz(static_cast<int>(tag));
        break;
    // The answers carry the request's tag back: its code and the client's number for it.
    case proto::kParamGet:
        // The tag is remembered even when the mute fault suppresses the answer, so
        // sendUnaskedReplies can reuse its number.
        rememberParamTag(tag, false);
        if (!device_.faults().mute) {
            // The low 16 bits of the tag select the parameter; the whole tag goes back with the
            // reply.
            const auto reply = device_.getParam(static_cast<std::uint16_t>(tag & 0xFFFF), user_);
            queue(makeMessage(proto::kParamReply, tag, reply.data(), reply.size()));
        }
        break;
    case proto::kParamSet:
        rememberParamTag(tag, true);
        if (!device_.faults().mute) {
            const std::int32_t result =
                device_.setParam(static_cast<std::uint16_t>(tag & 0xFFFF), data, length);
            queue(makeMessage(proto::kParamSetResult, tag, &result, 4));
        }
        break;
    case proto::kRecordSearch: {
        const auto query = proto::readStruct<RecordQuery>(data);
        const auto found = device_.recordings().search(query);
        for (const Recording* r : found) {
            proto::RecordItemPayload item{};
            proto::setText(item.fileName, r->fileName);
            proto::setText(item.dateText, r->dateText);
            item.fileSize = r->size();
            queue(makeMessage(proto::kRecordItem, tag, &item, sizeof item));
        }
        const auto count = static_cast<std::uint32_t>(found.size());
        queue(makeMessage(proto::kRecordSearchEnd, tag, &count, 4));
        break;
    }
    case proto::kRecordStart: {
        const auto start = proto::readStruct<proto::RecordStartPayload>(data);
        // A new start always clears the previous play. If the file is not found, play_ stays
        // empty, so credits and seeks for that tag are ignored.
        play_ = RecordPlay{};
        const Recording* r = device_.recordings().find(proto::text(start.fileName));
        if (r == nullptr) {
            const std::uint32_t result = proto::kRecordNotFound;
            queue(makeMessage(proto::kRecordEnd, tag, &result, 4));
            break;
        }
        // The request's tag becomes the play id that tags every RecordData; the starting credit is
        // capped at kMaxCredit.
        play_ = RecordPlay{true, tag, r, 0, 0, std::min(start.credit, kMaxCredit)};
        pumpRecord();
        break;
    }
    // After the whole recording was sent the play stays known: its credit still counts, and a
    // seek sends from the new position again.
    case proto::kRecordCredit:
        if (play_.recording != nullptr && play_.playId == tag) {
            play_.credit = std::min(play_.credit + proto::readStruct<std::uint32_t>(data), kMaxCredit);
            pumpRecord();
        }
        break;
    case proto::kRecordSeek:
        if (play_.recording != nullptr && play_.playId == tag) {
            const auto seek = proto::readStruct<proto::RecordSeekPayload>(data);
            // The new epoch is written into each later RecordData, so frames sent before and after
            // the seek can be told apart. Sending restarts from the key frame at or before the
            // position.
            play_.epoch = seek.epoch;
            play_.index = play_.recording->clip->keyFrameAtOrBefore(seek.position);
            play_.active = true;
            pumpRecord();
        }
        break;
    case proto::kRecordStop:
        if (play_.playId == tag) {
            play_ = RecordPlay{};
        }
        break;
    default:
        break;
    }
}

// A session holds at most one video subscription; switching first unsubscribes the old type, and
// -1 only stops. waitKey_ makes the first frame delivered a key frame.
void Session::subscribeVideo(int streamType) {
    if (streamType_ >= 0) {
        device_.video(streamType_).unsubscribe(this);
    }
    streamType_ = streamType;
    waitKey_ = true;
    if (streamType >= 0) {
        device_.video(streamType).subscribe(shared_from_this());
    }
}

// Sends frames while credit remains, or without limit under the ignoreCredit fault, spending one
// credit per frame. Each RecordData payload is the 4-byte epoch, the frame header with its time
// shifted, then the frame body; f.length includes the header, so a 1000-byte stored frame becomes
// a 1004-byte payload.
void Session::pumpRecord() {
    if (!play_.active) {
        return;
    }
    const Clip& clip = *play_.recording->clip;
    const bool ignoreCredit = device_.faults().ignoreCredit;
    while ((play_.credit > 0 || ignoreCredit) && play_.index < clip.frames.size()) {
        const Clip::Frame& f = clip.frames[play_.index++];
        FrameHeader h;
        std::memcpy(&h, clip.bytes.data() + f.offset, sizeof h);
        // Adds the recording's start to the clip's frame time, so sent frames carry times within
        // that recording.
        h.frameSeconds += static_cast<std::uint32_t>(play_.recording->start);
        const std::size_t length = 4 + f.length;
        auto m = std::make_shared<std::vector<std::uint8_t>>(proto::kHeaderSize + length);
        proto::encodeHeader(m->data(), proto::kRecordData, static_cast<std::uint32_t>(length), play_.playId);
        std::memcpy(m->data() + proto::kHeaderSize, &play_.epoch, 4);
        std::memcpy(m->data() + proto::kHeaderSize + 4, &h, sizeof h);
        std::memcpy(m->data() + proto::kHeaderSize + 4 + sizeof h, clip.bytes.data() + f.offset + sizeof h,
                    f.length - sizeof h);
        queue(m);
        // Decrements only above zero, since the ignoreCredit fault lets the loop run with no
        // credit.
        play_.credit -= play_.credit > 0 ? 1 : 0;
    }
    if (play_.index >= clip.frames.size()) {
        const std::uint32_t result = proto::kRecordComplete;
        queue(makeMessage(proto::kRecordEnd, play_.playId, &result, 4));
        play_.active = false;
    }
}

void Session::deliverLive(const Message& message, bool audio, bool key) {
    // Called from the publishers' threads and moved onto the strand; frames are dropped once
    // closed, before login, or, for audio, while audio is off.
    asio::post(strand_, [self = shared_from_this(), message, audio, key] {
        if (self->closed_ || !self->loggedIn_ || (audio && !self->audioOn_)) {
            return;
        }
        if (self->device_.faults().timeJump) {
            self->queue(withJumpingTime(message), true, audio, key);
            return;
        }
        self->queue(message, true, audio, key);
    });
}

Message Session::withJumpingTime(const Message& message) {
    // Blocks of 50 frames: as they are, a day ahead, a month back; the sound in other blocks.
    auto copy = std::make_shared<std::vector<std::uint8_t>>(*message);
    if (copy->size() < proto::kHeaderSize + sizeof(FrameHeader)) {
        return message;
    }
    FrameHeader h;
    std::memcpy(&h, copy->data() + proto::kHeaderSize, sizeof h);
    static constexpr std::int64_t kShift[] = {0, 86400, -30 * 86400, 400 * 86400};
    // Video frame 120 is in block 120 / 50 = 2 and is shifted a month back; an audio frame with
    // the same sequence is in block 3 and is shifted 400 days ahead.
    const std::uint32_t block = (h.frameSequence / 50 + (h.frameType == FRAME_TYPE_AUDIO ? 1 : 0)) % 4;
    h.frameSeconds = static_cast<std::uint32_t>(static_cast<std::int64_t>(h.frameSeconds) + kShift[block]);
    std::memcpy(copy->data() + proto::kHeaderSize, &h, sizeof h);
    return copy;
}

void Session::sendEvent(std::uint16_t code) {
    asio::post(strand_, [self = shared_from_this(), code] { self->queue(makeMessage(proto::kEvent, code)); });
}

void Session::sendGarbage() {
    asio::post(strand_, [self = shared_from_this()] {
        std::vector<std::uint8_t> junk(200);
        // Seeded from the session's address, so each session's junk differs; it goes through the
        // normal non-live queue.
        std::mt19937 random(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(self.get())));
        for (auto& b : junk) {
            b = static_cast<std::uint8_t>(random());
        }
        junk[0] = 'X'; // never a valid magic
        self->queue(std::make_shared<std::vector<std::uint8_t>>(std::move(junk)));
    });
}

void Session::sendFlood() {
    asio::post(strand_, [self = shared_from_this()] {
        static constexpr std::uint16_t kCodes[] = {6, 0, 100, 1, 32, 101, 9};
        // All 20000 events are queued in one strand turn as non-live messages, so the 8 MiB limit
        // in queue still applies to them.
        for (int i = 0; i < 20000; ++i) {
            self->queue(makeMessage(proto::kEvent, kCodes[i % std::size(kCodes)]));
        }
    });
}

void Session::rememberParamTag(std::uint32_t tag, bool set) {
    // Keeps only the 16 most recent parameter requests, oldest first.
    recentParamTags_.emplace_back(tag, set);
    if (recentParamTags_.size() > 16) {
        recentParamTags_.pop_front();
    }
}

void Session::sendUnaskedReplies() {
    asio::post(strand_, [self = shared_from_this()] {
        const std::vector<std::uint8_t> reply(4096, 0x5A);
        const std::int32_t result = 0;
        // Answers to the requests the client sent, each with its number but another code or the
        // other kind; then a thousand of a code no client asks for (0x20FF), under every number.
        for (const auto& [tag, set] : self->recentParamTags_) {
            const auto code = static_cast<std::uint16_t>(tag & 0xFFFF);
            const auto number = static_cast<std::uint16_t>(tag >> 16);
            self->queue(makeMessage(proto::kParamReply,
                                    proto::paramTag(static_cast<std::uint16_t>(code + 1), number),
                                    reply.data(), reply.size()));
            self->queue(set ? makeMessage(proto::kParamReply, tag, reply.data(), reply.size())
                            : makeMessage(proto::kParamSetResult, tag, &result, 4));
        }
        for (int i = 0; i < 1000; ++i) {
            self->queue(makeMessage(proto::kParamReply,
                                    proto::paramTag(0x20FF, static_cast<std::uint16_t>(i + 1)), reply.data(),
                                    reply.size()));
        }
    });
}

// Trickle sends, one byte per second, the header of a media message of the largest size, then zero
// bytes. writeNext holds the normal queue back while the fault is set after login and while a
// trickle byte is being written; when the fault ends, the queue resumes.
void Session::startTrickle() {
    asio::post(strand_, [self = shared_from_this()] {
        if (self->closed_ || !self->device_.faults().trickle) {
            return;
        }
        if (self->writing_ || self->trickleWriting_) {
            // A message on its way goes first, whole: the trickle begins after it.
            self->trickleTimer_.expires_after(100ms);
            self->trickleTimer_.async_wait([self](std::error_code e) {
                if (!e) {
                    self->startTrickle();
                }
            });
            return;
        }
        // A media message of the largest size, a byte at a time: it never completes.
        std::uint8_t header[proto::kHeaderSize];
        proto::encodeHeader(header, proto::kMedia, proto::kMaxMediaMessage, 0);
        // trickled_ keeps counting across calls, so the header goes out only once and every later
        // byte is zero.
        auto byte =
            std::make_shared<std::uint8_t>(self->trickled_ < sizeof header ? header[self->trickled_] : 0);
        ++self->trickled_;
        self->trickleWriting_ = true; // (no other write on the TLS stream meanwhile)
        asio::async_write(self->stream_, asio::buffer(byte.get(), 1),
                          asio::bind_executor(self->strand_, [self, byte](std::error_code ec, std::size_t) {
                              self->trickleWriting_ = false;
                              if (ec) {
                                  self->close();
                                  return;
                              }
                              if (!self->device_.faults().trickle) {
                                  self->writeNext(); // (what waited behind the fault)
                                  return;
                              }
                              self->trickleTimer_.expires_after(1s);
                              self->trickleTimer_.async_wait([self](std::error_code e) {
                                  if (!e) {
                                      self->startTrickle();
                                  }
                              });
                          }));
    });
}

// Lets other threads close the session on its strand.
void Session::closeSoon() {
    asio::post(strand_, [self = shared_from_this()] { self->close(); });
}

// Restarts writing if it is idle, for instance after a stall fault has been lifted.
void Session::resumeWriting() {
    asio::post(strand_, [self = shared_from_this()] {
        if (!self->writing_) {
            self->writeNext();
        }
    });
}

// Live video waits for a key frame after subscribing or after falling behind, while audio never
// waits. Each limit is checked before the new message is added, so the queue can run one message
// past it. For example, with 4.5 MiB waiting, a video frame is dropped and later frames are
// dropped too until a key frame arrives with room.
void Session::queue(const Message& message, bool live, bool audio, bool key) {
    if (closed_) {
        return;
    }
    if (live) {
        if (!audio) {
            if (waitKey_ && !key) {
                return;
            }
            waitKey_ = false;
        }
        if (txBytes_ > kMaxQueuedLive) {
            if (!audio) {
                waitKey_ = true; // the client is behind: skip to the next key frame
            }
            return;
        }
    } else if (txBytes_ > kMaxQueued) {
        close(); // the client stopped reading
        return;
    }
    txBytes_ += message->size();
    txQueue_.push_back(message);
    if (!writing_) {
        writeNext();
    }
}

void Session::writeNext() {
    // While a trickle byte is being written, the trickle handler resumes the queue when it
    // finishes.
    if (trickleWriting_) {
        return; // its end goes on with the queue
    }
    // Writing stops with writing_ false; queued messages wait for resumeWriting, a new queue call
    // or the end of a trickle. An empty queue with closeAfterWrite_ set closes here, after a
    // refused login's answer has been sent.
    if (closed_ || !secured_ || txQueue_.empty() ||
        (loggedIn_ && (device_.faults().stall || device_.faults().trickle))) {
        writing_ = false;
        if (!closed_ && txQueue_.empty() && closeAfterWrite_) {
            close();
        }
        return;
    }
    writing_ = true;
    asio::async_write(
        stream_, asio::buffer(*txQueue_.front()),
        asio::bind_executor(strand_, [self = shared_from_this()](std::error_code ec, std::size_t) {
            if (ec || self->closed_) { // closed while the write was finishing: queue is gone
                self->close();
                return;
            }
            // txBytes_ drops only after the write completes, so the limits also count the message
            // being written.
            self->txBytes_ -= self->txQueue_.front()->size();
            self->txQueue_.pop_front();
            self->writeNext();
        }));
}

// Runs at most once. loggedIn_ is cleared so deliverLive drops frames, the timers are cancelled so
// their handlers return, and the pending write's handler sees closed_ and returns. The TCP socket
// is shut down directly, without a TLS close.
void Session::close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    loggedIn_ = false;
    std::error_code ignored;
    stream_.next_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    stream_.next_layer().close(ignored);
    idleTimer_.cancel();
    trickleTimer_.cancel();
    loginTimer_.cancel();
    txQueue_.clear();
    txBytes_ = 0;
    unsubscribeAll();
    device_.detach(this);
}

// Leaves every publisher and resets streamType_ and audioOn_, so a later subscribeVideo does not
// unsubscribe a type twice.
void Session::unsubscribeAll() {
    if (streamType_ >= 0) {
        device_.video(streamType_).unsubscribe(this);
        streamType_ = -1;
    }
    device_.audio().unsubscribe(this);
    audioOn_ = false;
}

} // namespace devsim
