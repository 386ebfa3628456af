// Record search and record streaming (order, pacing, seeking, stopping), against devsim.
#include "control_client.h"
#include "haldenlink.h"
#include "tests/support/callback_recorder.h"
#include "tests/support/devsim_fixture.h"

#include <atomic>
#include <gtest/gtest.h>
#include <regex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using vs::test::EventRecorder;
using vs::test::FrameRecorder;

// One search hit as the callback reports it: file name, start time text and size in bytes.
struct Found {
    std::string name;
    std::string date;
    int size;
};

// Gathers search hits from the callback thread under the mutex.
struct SearchRecorder {
    std::mutex mutex;
    std::vector<Found> found;
    // The strings are copied into std::string during the call.
    static void callback(const char* name, const char* date, int size, void* user) {
        auto* r = static_cast<SearchRecorder*>(user);
        std::lock_guard lock(r->mutex);
        r->found.push_back({name, date, size});
    }
    // Returns once the count is unchanged between two polls 50 ms apart, or after 50 polls (2.5
    // s). The -1 sentinel keeps the first poll from matching: counts 0, 4, 4 return at the third
    // poll, and an empty result returns after two polls of 0.
    std::vector<Found> settle() {
        std::size_t last = static_cast<std::size_t>(-1);
        for (int i = 0; i < 50; ++i) {
            std::this_thread::sleep_for(50ms);
            std::lock_guard lock(mutex);
            if (found.size() == last && last != static_cast<std::size_t>(-1)) {
                break;
            }
            last = found.size();
        }
        std::lock_guard lock(mutex);
        return found;
    }
};

// Converts two epoch times to local calendar fields, start then end. tm_year counts from 1900 and
// tm_mon from 0, hence the +1900 and +1.
RecordQuery span(std::time_t from, std::time_t to) {
    struct tm a {};
    struct tm b {};
    localtime_r(&from, &a);
    localtime_r(&to, &b);
    return RecordQuery{a.tm_year + 1900, a.tm_mon + 1, a.tm_mday, a.tm_hour, a.tm_min, a.tm_sec,
                       b.tm_year + 1900, b.tm_mon + 1, b.tm_mday, b.tm_hour, b.tm_min, b.tm_sec};
}

class Records : public vs::test::ConnectedDevsimTest {
protected:
    void SetUp() override { connectFirst(vs::test::devsimOptions(1)); }
    std::vector<Found> search(const RecordQuery& q) {
        SearchRecorder r;
        // The search returns 0 at once and hits arrive through the callback, so settle decides
        // when the list is complete.
        EXPECT_EQ(device_record_file_search_list(handle_, q, &SearchRecorder::callback, &r), 0);
        return r.settle();
    }
    // The last hit of the past four days. Hits come in time order, as the first test checks, so
    // this is the newest recording. An empty list fails the test and yields a default Found.
    Found newest() {
        const std::time_t now = std::time(nullptr);
        const auto all = search(span(now - 4 * 86400, now));
        EXPECT_FALSE(all.empty());
        return all.empty() ? Found{} : all.back();
    }
};

TEST_F(Records, SearchListsOverlappingRecordingsInTimeOrderNamedByTheirStart) {
    const std::time_t now = std::time(nullptr);
    const auto all = search(span(now - 4 * 86400, now));
    // At least two recordings, so the order check compares something.
    ASSERT_GE(all.size(), 2u);
    const std::regex name(R"(\d{14}\.h264)");
    const std::regex date(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_TRUE(std::regex_match(all[i].name, name)) << all[i].name;
        EXPECT_TRUE(std::regex_match(all[i].date, date)) << all[i].date;
        // The name's digits are the date text's.
        const std::string digits = all[i].date.substr(0, 4) + all[i].date.substr(5, 2) +
                                   all[i].date.substr(8, 2) + all[i].date.substr(11, 2) +
                                   all[i].date.substr(14, 2) + all[i].date.substr(17, 2);
        EXPECT_EQ(all[i].name.substr(0, 14), digits);
        EXPECT_GT(all[i].size, 0);
        if (i > 0) {
            // Names begin with fourteen date digits, so string order is time order.
            EXPECT_LT(all[i - 1].name, all[i].name) << "time order";
        }
    }
    // The recording made ten minutes before the device's first start, found by a span that only
    // overlaps its end.
    const auto last = all.back();
    struct tm tm {};
    strptime(last.date.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
    // -1 lets mktime work out daylight saving itself, since the date text carries none.
    tm.tm_isdst = -1;
    const std::time_t start = mktime(&tm);
    // Two to three seconds after its start lies within that recording only, so exactly one hit is
    // expected.
    EXPECT_EQ(search(span(start + 2, start + 3)).size(), 1u);
    // A span starting an hour ahead of now can hold no recording.
    EXPECT_TRUE(search(span(now + 3600, now + 7200)).empty());
}

TEST_F(Records, StreamingDeliversTheWholeRecordingInOrderAtTheCallersPace) {
    const Found r = newest();
    struct Paced {
        FrameRecorder frames;
        // inside counts callbacks currently running, and overlap counts each entry made while
        // another call was inside.
        std::atomic<int> inside{0};
        std::atomic<int> overlap{0};
    } paced;
    ASSERT_EQ(device_record_file_start(
                  handle_, r.name.c_str(),
                  [](const unsigned char* data, int length, void* user) {
                      auto* p = static_cast<Paced*>(user);
                      if (p->inside++ != 0) {
                          ++p->overlap;
                      }
                      p->frames.add(data, length);
                      // 1 ms per frame widens each call, so overlapping calls would be caught.
                      std::this_thread::sleep_for(1ms);
                      --p->inside;
                      return 0;
                  },
                  &paced),
              0);
    // The whole recording: its size in bytes, headers included.
    for (int wait = 0; wait < 200 && paced.frames.bytes() < static_cast<std::size_t>(r.size); ++wait) {
        std::this_thread::sleep_for(50ms);
    }
    // Polled up to 200 times at 50 ms, 10 s in all, and stopped only once the byte count reached
    // the size or the wait ran out.
    device_record_file_stop(handle_);
    // The byte total equals the search size exactly: nothing lost and nothing extra.
    EXPECT_EQ(paced.frames.bytes(), static_cast<std::size_t>(r.size));
    EXPECT_EQ(paced.overlap, 0) << "one callback at a time";
    const auto headers = paced.frames.headers();
    ASSERT_FALSE(headers.empty());
    EXPECT_EQ(headers.front().frameType, FRAME_TYPE_VIDEO_KEY);
    std::uint32_t videoSequence = 0;
    for (const auto& h : headers) {
        // Audio frames are skipped, and video sequence numbers must run 0, 1, 2 and on in file
        // order.
        if (h.frameType != FRAME_TYPE_AUDIO) {
            EXPECT_EQ(h.frameSequence, videoSequence++) << "file order";
        }
    }
}

// After the device sent the whole recording the stream stays open, doing nothing: a seek plays
// again from there (a player that paused past the end goes back), and a stop ends it at once.
TEST_F(Records, AfterTheEndASeekPlaysAgainAndAStopEndsAtOnce) {
    const Found r = newest();
    FrameRecorder frames;
    ASSERT_EQ(device_record_file_start(handle_, r.name.c_str(), &FrameRecorder::callback, &frames), 0);
    for (int wait = 0; wait < 200 && frames.bytes() < static_cast<std::size_t>(r.size); ++wait) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(frames.bytes(), static_cast<std::size_t>(r.size));
    // 200 ms of quiet shows the stream stays open without sending past the end.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(frames.bytes(), static_cast<std::size_t>(r.size)) << "nothing after the end";
    // Seeking to byte 0 restarts playback on the same stream, so the total must reach twice the
    // size.
    ASSERT_EQ(device_record_file_set_pos(handle_, 0), 0);
    for (int wait = 0; wait < 200 && frames.bytes() < 2 * static_cast<std::size_t>(r.size); ++wait) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(frames.bytes(), 2 * static_cast<std::size_t>(r.size)) << "the whole recording again";
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(device_record_file_stop(handle_), 0);
    // Stop on the idle stream must return within 500 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 500ms);
}

TEST_F(Records, ASlowCallbackIsNeverBufferedBehindWithoutBound) {
    const Found r = newest();
    struct Slow {
        std::atomic<int> calls{0};
    } slow;
    device_record_file_start(
        handle_, r.name.c_str(),
        [](const unsigned char*, int, void* user) {
            // 100 ms per call allows at most about 10 calls a second.
            ++static_cast<Slow*>(user)->calls;
            std::this_thread::sleep_for(100ms);
            return 0;
        },
        &slow);
    std::this_thread::sleep_for(1s);
    const int delivered = slow.calls;
    device_record_file_stop(handle_);
    // About 10 calls fit in 1 s; 5 to 12 leaves room for timing.
    EXPECT_GE(delivered, 5);
    EXPECT_LE(delivered, 12) << "the callback's pace is the playback's pace";
}

// A device that ignores the credit it was given: the client holds no more than that credit of
// frames (a frame beyond it ends the connection as a protocol error).
TEST_F(Records, ADeviceThatIgnoresItsCreditIsCutOffAtTheCredit) {
    const Found r = newest();
    std::string message;
    // Tells the simulated device through its control port to ignore its credit. message carries
    // the reply shown on failure.
    ASSERT_EQ(devsim::sendControl(port(0), "fault credit", message), 0) << message;
    struct Held {
        EventRecorder* events;
        std::atomic<int> calls{0};
    } held{&events_};
    device_record_file_start(
        handle_, r.name.c_str(),
        [](const unsigned char*, int, void* user) {
            auto* h = static_cast<Held*>(user);
            if (h->calls++ == 0) {
                // Blocking the first callback lets frames pile up in the client while the device
                // keeps sending past its credit.
                h->events->waitFor(101, 5s); // the first frame is held until the connection ends
            }
            return 0;
        },
        &held);
    // Event 101 is expected once the connection ends on the frame beyond the credit.
    EXPECT_TRUE(events_.waitFor(101, 5s));
    std::this_thread::sleep_for(300ms);
    // The held frame plus a credit of 8 is the most that can reach the callback.
    EXPECT_LE(held.calls, 1 + 8) << "the frame in the callback and the credit's worth that waited";
    device_record_file_stop(handle_);
    // Turns the fault off again.
    devsim::sendControl(port(0), "fault none", message);
}

TEST_F(Records, SeekingGoesToTheKeyFrameAtOrBeforeTheOffset) {
    const Found r = newest();
    FrameRecorder all;
    device_record_file_start(handle_, r.name.c_str(), &FrameRecorder::callback, &all);
    for (int wait = 0; wait < 200 && all.bytes() < static_cast<std::size_t>(r.size); ++wait) {
        std::this_thread::sleep_for(20ms);
    }
    device_record_file_stop(handle_);
    const auto headers = all.headers();
    const auto lengths = all.lengths();
    // Byte offsets of every frame, and the key frame at or before the middle of the recording.
    std::vector<int> offsets;
    int offset = 0;
    // Offsets are running sums of the lengths: lengths 100, 50, 70 give offsets 0, 100, 150.
    for (int length : lengths) {
        offsets.push_back(offset);
        offset += length;
    }
    // The seek target in bytes. expected becomes the index of the last key frame whose offset is
    // at most this.
    const int middle = r.size / 2 + 100;
    std::size_t expected = 0;
    for (std::size_t i = 0; i < headers.size() && offsets[i] <= middle; ++i) {
        if (headers[i].frameType == FRAME_TYPE_VIDEO_KEY) {
            expected = i;
        }
    }
    // Index 0 would not tell a seek apart from a restart.
    ASSERT_GT(expected, 0u) << "the clip has a key frame after its start";

    struct Seeker {
        FrameRecorder frames;
        std::atomic<bool> seeked{false};
    } seeker;
    device_record_file_start(
        handle_, r.name.c_str(),
        [](const unsigned char* data, int length, void* user) {
            auto* s = static_cast<Seeker*>(user);
            // Frames before the seek are ignored. The 5 ms sleep slows playback so it is still
            // running when the seek comes at 100 ms.
            if (s->seeked) {
                s->frames.add(data, length);
            }
            std::this_thread::sleep_for(5ms);
            return 0;
        },
        &seeker);
    std::this_thread::sleep_for(100ms);
    seeker.seeked = true;
    // set_pos takes a byte offset, the same measure as the offsets computed above.
    ASSERT_EQ(device_record_file_set_pos(handle_, middle), 0);
    std::this_thread::sleep_for(200ms);
    device_record_file_stop(handle_);
    const auto after = seeker.frames.headers();
    // Frames of the old position still on the way may come first; then the key frame.
    const auto first = std::find_if(after.begin(), after.end(), [&](const FrameHeader& h) {
        return h.frameType == FRAME_TYPE_VIDEO_KEY && h.frameSequence == headers[expected].frameSequence;
    });
    ASSERT_NE(first, after.end());
    EXPECT_LE(first - after.begin(), 1) << "at most the frame being delivered comes from the old position";
}

TEST_F(Records, StopWaitsForASleepingCallbackAndNothingFollows) {
    const Found r = newest();
    struct Sleeper {
        std::atomic<int> calls{0};
        std::atomic<bool> inside{false};
        std::atomic<bool> afterStop{false};
        std::atomic<bool> stopped{false};
    } sleeper;
    device_record_file_start(
        handle_, r.name.c_str(),
        [](const unsigned char*, int, void* user) {
            auto* s = static_cast<Sleeper*>(user);
            if (s->stopped) {
                s->afterStop = true;
            }
            ++s->calls;
            // inside brackets the 300 ms sleep, so the test can see a callback in progress.
            s->inside = true;
            std::this_thread::sleep_for(300ms);
            s->inside = false;
            return 0;
        },
        &sleeper);
    while (sleeper.calls == 0) {
        std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(50ms); // inside the sleeping callback now
    ASSERT_TRUE(sleeper.inside);
    // stop must block until the running callback returns; inside still true afterwards would mean
    // it did not wait.
    EXPECT_EQ(device_record_file_stop(handle_), 0);
    EXPECT_FALSE(sleeper.inside) << "stop returned while the callback was still running";
    // Set after stop returned, so any callback that sees it marks delivery after stop. It is
    // checked after 400 ms, longer than one callback.
    sleeper.stopped = true;
    std::this_thread::sleep_for(400ms);
    EXPECT_FALSE(sleeper.afterStop);
}

TEST_F(Records, AnUnknownRecordingDeliversNothing) {
    FrameRecorder frames;
    // An unknown name still starts with 0, and the failure shows only as no frames.
    EXPECT_EQ(device_record_file_start(handle_, "19990101000000.h264", &FrameRecorder::callback, &frames), 0);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(frames.count(), 0u);
    EXPECT_EQ(device_record_file_stop(handle_), 0);
    EXPECT_EQ(device_record_file_stop(handle_), 0) << "harmless twice";
    EXPECT_EQ(device_record_file_set_pos(handle_, 10), -1) << "nothing is being streamed";
}

} // namespace
