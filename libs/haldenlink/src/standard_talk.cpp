// Talk of the standard transport: the caller's IMA ADPCM pieces, decoded to PCM, to the camera's
// ONVIF audio back-channel.
#include "ima_adpcm.h"
#include "standard_instance.h"

#include <array>

namespace hl {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kWaitingPieces = 32; // (a piece is some 100 ms of sound from the client)
constexpr auto kTalkOpenTime = 5000ms;
constexpr std::array<std::chrono::milliseconds, 3> kTalkRetry = {2000ms, 5000ms, 10000ms};
constexpr auto kTalkWait = 200ms;
constexpr auto kTalkLasted = 30000ms; // a session this long starts the pauses again from the first

} // namespace

int StandardInstance::startTalk() {
    {
        std::lock_guard lock(talkMutex_);
        if (!talkOn_) {
            talkOn_ = true;
            ++talkAsk_;
            talkPieces_.clear();
        }
        talkChanged_.notify_all();
    }
    // An ONVIF camera is talked to once it is set up; a plain RTSP stream is tried at once.
    return address_.transport != onvif::Transport::Onvif || camera() ? 0 : -1;
}

int StandardInstance::stopTalk() {
    std::lock_guard lock(talkMutex_);
    if (talkOn_) {
        talkOn_ = false;
        ++talkAsk_;
        talkPieces_.clear();
    }
    talkChanged_.notify_all();
    return 0;
}

int StandardInstance::sendTalkData(const unsigned char* data, int length) {
    if (data == nullptr || length <= 0 || length > kMaxTalkCall) {
        return -1;
    }
    std::lock_guard lock(talkMutex_);
    if (!talkOn_) {
        return -1;
    }
    if (talkPieces_.size() == kWaitingPieces) {
        talkPieces_.pop_front(); // a session that is slow to open does not make the talk late
    }
    talkPieces_.emplace_back(data, data + length);
    talkChanged_.notify_all();
    return 0;
}

void StandardInstance::runTalk() {
    std::size_t failures = 0; // of one start of talk, for the growing pauses
    std::uint64_t failedAsk = 0;
    while (!closing_) {
        std::uint64_t ask = 0;
        {
            std::unique_lock lock(talkMutex_);
            talkChanged_.wait(lock, [&] { return closing_.load() || talkOn_; });
            ask = talkAsk_;
        }
        if (closing_) {
            break;
        }
        if (ask != failedAsk) {
            failures = 0;
            failedAsk = ask;
        }
        const auto stopped = [&] {
            std::lock_guard lock(talkMutex_);
            return closing_.load() || talkAsk_ != ask;
        };
        const auto waitTalk = [&](std::chrono::milliseconds wait) {
            std::unique_lock lock(talkMutex_);
            talkChanged_.wait_for(lock, wait, [&] { return closing_.load() || talkAsk_ != ask; });
        };
        const auto retry = [&] { waitTalk(kTalkRetry[std::min(failures++, kTalkRetry.size() - 1)]); };
        try {
            std::string url = address_.serviceUrl();
            if (address_.transport == onvif::Transport::Onvif) {
                const auto setup = camera();
                if (!setup || setup->mainUri.empty()) {
                    retry(); // (not set up yet)
                    continue;
                }
                url = setup->mainUri;
            }
            RtspTalk talk;
            switch (talk.open(url, user_, password_, kTalkOpenTime, stopped)) {
            case RtspTalk::Opened::Yes: {
                const auto began = std::chrono::steady_clock::now();
                talkThrough(talk, ask);
                if (std::chrono::steady_clock::now() - began >= kTalkLasted) {
                    failures = 0; // (a camera that drops every session at once is not reopened ever faster)
                }
                if (!stopped()) {
                    retry(); // the session broke
                }
                break;
            }
            case RtspTalk::Opened::NoBackChannel:
            case RtspTalk::Opened::Refused:
                waitTalk(std::chrono::hours(24)); // until talk is started again
                break;
            case RtspTalk::Opened::Failed:
                retry();
                break;
            }
        } catch (const std::exception&) {
            retry(); // (out of memory: talk waits, the program goes on)
        }
    }
}

void StandardInstance::talkThrough(RtspTalk& talk, std::uint64_t ask) {
    std::vector<std::int16_t> pcm;
    while (true) {
        std::vector<std::uint8_t> piece;
        {
            std::unique_lock lock(talkMutex_);
            talkChanged_.wait_for(lock, kTalkWait,
                                  [&] { return closing_.load() || talkAsk_ != ask || !talkPieces_.empty(); });
            if (closing_ || talkAsk_ != ask) {
                return;
            }
            if (!talkPieces_.empty()) {
                piece = std::move(talkPieces_.front());
                talkPieces_.pop_front();
            }
        }
        pcm.resize(piece.size() * 2);
        const std::size_t samples = adpcm::decodeBounded(piece.data(), piece.size(), pcm.data(), pcm.size());
        if (!talk.send(pcm.data(), samples)) {
            return;
        }
    }
}

} // namespace hl
