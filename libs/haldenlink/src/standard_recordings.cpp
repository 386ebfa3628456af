// The recordings of an ONVIF recorder (or a camera with a card) for a StandardInstance: the record
// search through the device's search service, on the parameters' thread, and the replay of a span
// found, on a thread of its own. Each span of a recording
// that holds data within the asked time is one result: its name tells the recording and the span
// (what a replay needs), its date text the span's start in local time, its size the span's length
// in milliseconds (a standard recorder's recordings have no byte length; players place them by time).
#include "frame_header.h"
#include "platform/local_time.h"
#include "recording_search.h"
#include "rtsp_reader.h"
#include "runtime.h"
#include "standard_instance.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

namespace hl {

namespace {

using Clock = std::chrono::steady_clock;
// One search, its pages together (within Quorvel's wait for it).
constexpr auto kSearchTime = std::chrono::seconds(12);
constexpr auto kReplayUriTime = std::chrono::seconds(10);
constexpr auto kReplayIdleWait = std::chrono::milliseconds(50); // between looks for a new position
// A reading that ends more than this before its span's end broke off: it goes on from its last
// frame after a pause, a few times.
constexpr std::int64_t kReplayEndSlackMs = 1000;
constexpr int kReplayRetries = 3;
constexpr auto kReplayRetryWait = std::chrono::milliseconds(2000);

} // namespace

int StandardInstance::searchRecords(const RecordQuery& query, HL_RECORD_CB cb, HL_RECORD_END_CB end,
                                    void* user) {
    const auto cam = camera();
    if (cb == nullptr || !online_ || !cam || cam->services.search.empty() || searchRefused_) {
        return -1; // (not connected, or a camera that keeps no recordings it can search)
    }
    const std::uint64_t ask = ++searchAsk_;
    const auto from = platform::timeOfLocal(query.startYear, query.startMonth, query.startDay,
                                            query.startHour, query.startMinute, query.startSecond);
    const auto to = platform::timeOfLocal(query.endYear, query.endMonth, query.endDay, query.endHour,
                                          query.endMinute, query.endSecond);
    const bool posted = jobs_.post([this, cam, cb, end, user, from, to, ask] {
        onvif::SpanSearch found;
        if (ask != searchAsk_) {
            found.complete = false; // (replaced by a later search before it began)
        } else if (from && to && *from < *to) {
            const auto deadline = Clock::now() + kSearchTime;
            found = onvif::searchSpans(
                [&](const std::string& url,
                    const std::function<std::string(const onvif::UsernameToken*)>& request) {
                    return call(*cam, url, request, deadline);
                },
                cam->services.search, *from, *to, deadline);
        }
        if (closing_) {
            return;
        }
        if (found.failure == onvif::SetupFailure::NotOnvif) {
            searchRefused_ = true; // (a fault: the device does not search its recordings for us)
        }
        const int status = found.failure == onvif::SetupFailure::None && found.complete ? 0 : -2;
        runtime_.dispatcher().post(
            handle_,
            [cb, end, user, status, spans = std::move(found.data)] {
                for (const onvif::RecordingSpan& s : spans) {
                    const std::int64_t millis = (s.end - s.start) * 1000;
                    cb(onvif::spanName(s).c_str(),
                       platform::timeStamp(platform::localTimeOf(static_cast<std::time_t>(s.start))).c_str(),
                       static_cast<int>(std::min<std::int64_t>(millis, 0x7FFFFFFF)), user);
                }
                if (end != nullptr) {
                    end(status, user);
                }
            },
            Dispatcher::Origin::Library);
    });
    return posted ? 0 : -1;
}

int StandardInstance::startRecord(const char* fileName, HL_FRAME_CB cb, void* user) {
    const auto span = fileName != nullptr
                          ? onvif::readSpanName(std::string_view(fileName, strnlen(fileName, 256)))
                          : std::nullopt;
    const auto cam = camera();
    if (!span || cb == nullptr || !online_ || !cam || cam->services.replay.empty()) {
        return -1;
    }
    stopRecord();
    auto replay = std::make_unique<Replay>();
    replay->span = *span;
    replay->cb = cb;
    replay->user = user;
    Replay& r = *replay;
    std::unique_ptr<Replay> replaced;
    {
        std::lock_guard lock(replayMutex_);
        if (closing_) {
            return -1;
        }
        replaced = std::exchange(replay_, std::move(replay)); // (a start that raced this one)
        r.thread = std::thread([this, cam, &r] { runReplay(cam, r); });
    }
    if (replaced) {
        replaced->stop = true;
        replaced->thread.join();
    }
    return 0;
}

int StandardInstance::setRecordPosition(int position) {
    std::lock_guard lock(replayMutex_);
    if (!replay_ || position < 0) {
        return -1;
    }
    replay_->positionMs = position;
    ++replay_->seeks; // (the reading that runs ends, and a new one begins there)
    return 0;
}

int StandardInstance::stopRecord() {
    std::unique_ptr<Replay> r;
    {
        std::lock_guard lock(replayMutex_);
        r = std::move(replay_);
    }
    if (!r) {
        return 0;
    }
    r->stop = true;
    if (r->thread.joinable()) {
        if (r->thread.get_id() == std::this_thread::get_id()) {
            r->thread.detach(); // (stopped from its own frame callback: it ends when that returns)
            r.release();        // (its thread still reads it; a stop from the callback is rare)
        } else {
            r->thread.join();
        }
    }
    return 0;
}

void StandardInstance::runReplay(const std::shared_ptr<const onvif::CameraSetup>& cam, Replay& r) {
    // The recording's replay address, asked each time (a recorder may move it).
    const onvif::Exchange e = call(
        *cam, cam->services.replay,
        [&](const onvif::UsernameToken* t) { return onvif::getReplayUriRequest(r.span.recording, t); },
        Clock::now() + kReplayUriTime, true, &r.stop); // (a stop, or the close through it, cuts it short)
    const auto uri = e.reply ? onvif::readReplayUri(*e.reply) : std::nullopt;
    const std::string url = uri ? onvif::atUserHost(*uri, address_) : std::string();
    if (url.empty()) {
        return; // (no frames: as a recording the device does not send)
    }
    const std::int64_t spanStart = r.span.start * 1000;
    const std::int64_t spanEnd = r.span.end * 1000;
    std::int64_t reached = 0; // the time of the last frame delivered (ms since 1970); 0: none yet
    int retries = 0;
    while (!r.stop && !closing_) {
        const std::uint64_t seek = r.seeks;
        // A reading that broke off before the end goes on from its last frame.
        const std::int64_t from = retries > 0 && reached > 0 ? reached + 1 : spanStart + r.positionMs;
        RtspReader::End end = RtspReader::End::Finished;
        if (from < spanEnd) {
            std::string error;
            end = RtspReader::replay(
                url, user_, password_, from, spanEnd, [&] { return r.stop || closing_ || r.seeks != seek; },
                [&](const std::uint8_t* frame, std::size_t length) {
                    FrameHeader h;
                    std::memcpy(&h, frame, sizeof h);
                    reached = std::int64_t{h.frameSeconds} * 1000 + h.frameMillis;
                    r.cb(frame, static_cast<int>(length), r.user);
                },
                error);
        }
        if (r.seeks != seek) {
            retries = 0;
            continue; // (a new position)
        }
        const bool cutShort =
            end != RtspReader::End::Stopped && reached > 0 && reached < spanEnd - kReplayEndSlackMs;
        if (cutShort && retries < kReplayRetries) {
            ++retries;
        } else {
            retries = 0;
            // The end of the span (or a reading that could not go on): the replay stays open, and
            // a new position reads again from there.
            while (r.seeks == seek && !r.stop && !closing_) {
                std::this_thread::sleep_for(kReplayIdleWait);
            }
            continue;
        }
        for (auto waited = std::chrono::milliseconds(0);
             waited < kReplayRetryWait && r.seeks == seek && !r.stop && !closing_;
             waited += kReplayIdleWait) {
            std::this_thread::sleep_for(kReplayIdleWait);
        }
    }
}

} // namespace hl
