// Live streams, audio, talk, PTZ and parameters, against devsim on loopback.
#include "adpcm/ima_adpcm.h"
#include "haldenlink.h"
#include "protocol.h"
#include "tests/support/callback_recorder.h"
#include "tests/support/devsim_fixture.h"
#include "virtual_device.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using vs::test::EventRecorder;
using vs::test::FrameRecorder;
namespace proto = hl::proto;

// Collects parameter replies and set results that arrive on the library's callback thread. The
// mutex guards both containers, and the condition variable wakes the waiting test thread on each
// arrival.
struct ParamRecorder {
    std::mutex mutex;
    std::condition_variable changed;
    // Keyed by parameter code, so a second reply for the same code overwrites an earlier one that
    // waitReply has not taken yet.
    std::map<unsigned short, std::vector<unsigned char>> replies;
    std::vector<std::pair<unsigned short, int>> results;

    // Stores a copy of the length bytes under code and wakes every waiter.
    static void reply(unsigned short code, const unsigned char* data, unsigned short length, void* user) {
        auto* r = static_cast<ParamRecorder*>(user);
        std::lock_guard lock(r->mutex);
        r->replies[code].assign(data, data + length);
        r->changed.notify_all();
    }
    // Appends in arrival order, so results[i] is the i-th result received.
    static void result(unsigned short code, int value, void* user) {
        auto* r = static_cast<ParamRecorder*>(user);
        std::lock_guard lock(r->mutex);
        r->results.emplace_back(code, value);
        r->changed.notify_all();
    }
    // Waits at most 5 seconds. On timeout, operator[] inserts an empty vector, so the caller gets
    // an empty reply and the erase removes it again. Taking the reply out lets the same code be
    // awaited again later.
    std::vector<unsigned char> waitReply(unsigned short code) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 5s, [&] { return replies.count(code) != 0; });
        auto out = replies[code];
        replies.erase(code);
        return out;
    }
    // Returns the count reached, which stays below n after a 5 second timeout, so callers compare
    // it with n.
    std::size_t waitResults(std::size_t n) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 5s, [&] { return results.size() >= n; });
        return results.size();
    }
};

class Media : public vs::test::ConnectedDevsimTest {
protected:
    void SetUp() override {
        // Two simulated devices: the fixture's handle_ connects to the first, and params(1)
        // reaches the second.
        auto options = vs::test::devsimOptions(2);
        options.devices[1].streamMask = 0b0011; // the second device offers main and sub only
        connectFirst(options);
    }
};

TEST_F(Media, EveryStreamTypeDeliversFramesWithTheirHeader) {
    const struct {
        int type;
        int codec;
        int width;
        int height;
    } streams[] = {{0, FRAME_CODEC_H264, 1280, 720},
                   {1, FRAME_CODEC_H264, 640, 360},
                   {2, FRAME_CODEC_H264, 352, 288},
                   {3, FRAME_CODEC_MJPEG, 640, 480}};
    for (const auto& s : streams) {
        FrameRecorder frames;
        // Each pass gets a fresh recorder, so headers and lengths belong to this stream type only.
        ASSERT_EQ(device_net_work_startStream(handle_, s.type, &FrameRecorder::callback, &frames, s.type), 0);
        // Twelve frames give eleven intervals for the rate check below.
        ASSERT_TRUE(frames.waitForCount(12)) << "stream type " << s.type;
        ASSERT_EQ(device_net_work_stopStream(handle_), 0);
        const auto headers = frames.headers();
        const auto lengths = frames.lengths();
        EXPECT_EQ(headers.front().frameType, FRAME_TYPE_VIDEO_KEY) << "a stream starts with a key frame";
        for (std::size_t i = 0; i < headers.size(); ++i) {
            const auto& h = headers[i];
            EXPECT_EQ(h.codec, s.codec);
            EXPECT_EQ(h.streamType, s.type);
            EXPECT_EQ(h.width, s.width);
            EXPECT_EQ(h.height, s.height);
            EXPECT_TRUE(h.frameType == FRAME_TYPE_VIDEO_KEY || h.frameType == FRAME_TYPE_VIDEO);
            // Each delivered buffer is a FrameHeader followed by payloadLength bytes. For example,
            // a 5000-byte payload arrives as 5000 + sizeof(FrameHeader) bytes.
            EXPECT_EQ(h.payloadLength + sizeof(FrameHeader), static_cast<std::size_t>(lengths[i]));
            if (i > 0) {
                // Sequence numbers rise by exactly one, so a dropped or repeated frame fails here.
                EXPECT_EQ(h.frameSequence, headers[i - 1].frameSequence + 1);
            }
        }
        // Milliseconds from the first frame to the last, built from the seconds and millisecond
        // fields. At 40 ms per frame, 11 intervals span 440 ms and average 40. The 35 ms floor
        // allows jitter but fails a stream delivered faster.
        const auto elapsed = (headers.back().frameSeconds - headers.front().frameSeconds) * 1000.0 +
                             headers.back().frameMillis - headers.front().frameMillis;
        // 25 frames per second at most (a loaded machine may render fewer).
        EXPECT_GE(elapsed / (headers.size() - 1), 35) << "stream type " << s.type;
    }
}

TEST_F(Media, NoFrameFollowsStopStream) {
    FrameRecorder frames;
    device_net_work_startStream(handle_, 2, &FrameRecorder::callback, &frames, 2);
    // Three frames show the stream is running before it is stopped.
    ASSERT_TRUE(frames.waitForCount(3));
    device_net_work_stopStream(handle_);
    // Any frame counted in the 300 ms after stopStream returned would mean delivery outlived the
    // stop.
    const auto stopped = frames.count();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(frames.count(), stopped);
}

TEST_F(Media, AStreamTypeTheDeviceLacksIsEvent3) {
    EventRecorder events;
    // A second handle, on the device whose streamMask 0b0011 has no bit for type 3.
    const auto h = device_net_work_createInstance(params(1), 0);
    device_net_work_set_event_callback(h, &EventRecorder::callback, &events);
    FrameRecorder frames;
    device_net_work_startStream(h, 3, &FrameRecorder::callback, &frames, 3);
    // The refusal arrives as event 3, and no frame reaches the recorder.
    EXPECT_TRUE(events.waitFor(3));
    EXPECT_EQ(frames.count(), 0u);
    device_net_work_destroyInstance(h);
}

TEST_F(Media, AudioIsAdpcmAtEightKilohertz) {
    FrameRecorder audio;
    // Keeps each frame's bytes so the header and ADPCM payload can be decoded below.
    audio.keepPayloads();
    ASSERT_EQ(device_net_work_startAudio(handle_, 1, &FrameRecorder::callback, &audio), 0);
    ASSERT_TRUE(audio.waitForCount(10));
    device_net_work_stopAudio(handle_);
    for (const auto& frame : audio.frames()) {
        FrameHeader h;
        std::memcpy(&h, frame.data(), sizeof h);
        EXPECT_EQ(h.frameType, FRAME_TYPE_AUDIO);
        EXPECT_EQ(h.codec, FRAME_CODEC_IMA_ADPCM);
        EXPECT_EQ(h.sampleRate, 8000u);
        // IMA ADPCM packs two 4-bit samples per byte: 160 bytes decode to 320 samples, which last
        // 40 ms at 8000 Hz.
        ASSERT_EQ(h.payloadLength, 160u) << "40 ms per frame";
        std::int16_t pcm[320];
        adpcm::decode(frame.data() + sizeof h, 160, pcm);
        // The largest absolute sample of the decoded frame.
        int peak = 0;
        for (auto s : pcm) {
            peak = std::max(peak, std::abs(static_cast<int>(s)));
        }
        EXPECT_GT(peak, 1000) << "a tone, not silence";
    }
}

TEST_F(Media, TalkAudioArrivesAtTheDevice) {
    ASSERT_EQ(device_net_work_startTalk(handle_), 0);
    std::int16_t pcm[320];
    // A square wave of period 40 samples, 20 at +4000 then 20 at -4000, which is 200 Hz at 8000
    // Hz.
    for (int i = 0; i < 320; ++i) {
        pcm[i] = static_cast<std::int16_t>(i % 40 < 20 ? 4000 : -4000);
    }
    std::uint8_t adpcm[160];
    // 320 samples encode to 160 bytes, one 40 ms packet.
    adpcm::encode(pcm, 320, adpcm);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(device_net_work_sendTalkData(handle_, adpcm, sizeof adpcm), 0);
    }
    // The simulated device's own count of the talk samples it received.
    auto& talk = server().device(0).talk();
    // Ten packets of 320 samples make 3200. This polls every 20 ms for about one second at most.
    for (int wait = 0; wait < 50 && talk.samples() < 3200; ++wait) {
        std::this_thread::sleep_for(20ms);
    }
    // Exactly 3200 means no sample was lost and none was counted twice.
    EXPECT_EQ(talk.samples(), 3200u);
    device_net_work_stopTalk(handle_);
    // Once talk is stopped, sending is refused with -1.
    EXPECT_EQ(device_net_work_sendTalkData(handle_, adpcm, sizeof adpcm), -1) << "talk is off";
}

TEST_F(Media, PresetsUserAndPictureParameters) {
    ParamRecorder params;
    // Both handlers share one user pointer, so every later get and set on this handle reports
    // here.
    device_net_work_param_callback(handle_, &ParamRecorder::reply, &ParamRecorder::result, &params);

    ASSERT_EQ(device_net_work_get_param(handle_, proto::kParamUserInfo), 0);
    const auto user = params.waitReply(proto::kParamUserInfo);
    // The whole block has a fixed size, and the user name sits at byte 256 as a terminated string.
    ASSERT_EQ(user.size(), proto::kUserInfoSize);
    EXPECT_STREQ(reinterpret_cast<const char*>(user.data() + 256), "admin");

    // Store commands follow 28 + 2p for preset p: 34 for preset 3, 60 for preset 16, and 30 for
    // preset 1 as in the PTZ test.
    device_net_work_ptz(handle_, 30 + 2 * 2);  // store preset 3
    device_net_work_ptz(handle_, 28 + 2 * 16); // store preset 16
    device_net_work_get_param(handle_, proto::kParamPresets);
    const auto presets = params.waitReply(proto::kParamPresets);
    // Each preset has one flag byte at 39 + p: preset 1 is byte 40 and preset 16 is byte 55, the
    // last of the 56.
    ASSERT_EQ(presets.size(), 56u);
    for (int p = 1; p <= 16; ++p) {
        EXPECT_EQ(presets[39 + p] != 0, p == 3 || p == 16) << "preset " << p;
    }

    // Each picture set sends an 8-byte block of two 32-bit ints: the setting number, then its
    // value.
    const auto set = [&](int setting, int value) {
        const std::int32_t block[2] = {setting, value};
        ASSERT_EQ(device_net_work_set_param(handle_, proto::kParamPictureSet, block, 8), 0);
    };
    set(1, 200);
    set(2, 64);
    set(9, 10);
    set(8, 99);
    set(5, 3);
    // Waiting for all five results before the get makes the read follow every set.
    ASSERT_EQ(params.waitResults(5), 5u);
    device_net_work_get_param(handle_, proto::kParamPicture);
    auto picture = params.waitReply(proto::kParamPicture);
    ASSERT_EQ(picture.size(), 48u);
    // Reads a 32-bit int at a byte offset of the 48-byte block. Settings 1, 2, 9, 8 and 5 land at
    // offsets 4, 8, 12, 16 and 20.
    const auto at = [&](std::size_t offset) {
        std::int32_t v;
        std::memcpy(&v, picture.data() + offset, 4);
        return v;
    };
    EXPECT_EQ(at(4), 200);
    EXPECT_EQ(at(8), 64);
    EXPECT_EQ(at(12), 10);
    EXPECT_EQ(at(16), 99);
    EXPECT_EQ(at(20), 3);

    set(7, 125);
    device_net_work_get_param(handle_, proto::kParamPicture);
    picture = params.waitReply(proto::kParamPicture);
    // After setting 7, offset 4 reads 128 and offset 20 reads 0, not the 200 and 3 set before.
    EXPECT_EQ(at(4), 128);
    EXPECT_EQ(at(20), 0);
    {
        // Locked because result callbacks run on the library's thread. All six sets must have
        // reported 0.
        std::lock_guard lock(params.mutex);
        for (const auto& [code, result] : params.results) {
            EXPECT_EQ(code, proto::kParamPictureSet);
            EXPECT_EQ(result, 0);
        }
    }
}

TEST_F(Media, ReplacingTheHandlersStopsTheOldOnes) {
    ParamRecorder first;
    ParamRecorder second;
    // A reply handler only, with no result handler.
    device_net_work_param_callback(handle_, &ParamRecorder::reply, nullptr, &first);
    device_net_work_get_param(handle_, proto::kParamPresets);
    EXPECT_EQ(first.waitReply(proto::kParamPresets).size(), 56u);
    // The replacement has a null reply handler, so the second get's reply must reach no recorder,
    // the first included.
    device_net_work_param_callback(handle_, nullptr, &ParamRecorder::result, &second);
    device_net_work_get_param(handle_, proto::kParamPresets);
    const std::int32_t zoom[2] = {20, 1};
    device_net_work_set_param(handle_, proto::kParamPictureSet, zoom, 8);
    // The set went out after the second get, so once its result is in, the get's reply is taken to
    // have had its chance to arrive.
    ASSERT_EQ(second.waitResults(1), 1u);
    {
        std::lock_guard lock(first.mutex);
        EXPECT_TRUE(first.replies.empty()) << "the reply handler was removed";
    }
    const std::int32_t unknown = 0;
    // An unassigned code is still answered through the result handler, with kParamUnknown as the
    // value.
    device_net_work_set_param(handle_, 0x2999, &unknown, 4);
    ASSERT_EQ(second.waitResults(2), 2u);
    std::lock_guard lock(second.mutex);
    EXPECT_EQ(second.results[1].second, proto::kParamUnknown);
}

TEST_F(Media, PtzMovesTheDevicesView) {
    auto& device = server().device(0);
    // Read straight from the simulated device, so the test sees the effect itself rather than an
    // acknowledgement.
    const auto before = device.pictureState(1, 0).view;
    device_net_work_ptz(handle_, 6); // right
    // 400 ms of moving right, then command 7. The short sleeps let the device apply each command
    // before it is read.
    std::this_thread::sleep_for(400ms);
    device_net_work_ptz(handle_, 7);
    std::this_thread::sleep_for(100ms);
    const auto moved = device.pictureState(1, 0).view;
    // Pan must have grown by more than 50 units.
    EXPECT_GT(moved.pan, before.pan + 50);
    device_net_work_ptz(handle_, 30); // store preset 1 here
    device_net_work_ptz(handle_, 25); // centre
    std::this_thread::sleep_for(100ms);
    // Centre brings pan back to its starting value, within 1.
    EXPECT_NEAR(device.pictureState(1, 0).view.pan, before.pan, 1);
    device_net_work_ptz(handle_, 31); // back to preset 1
    std::this_thread::sleep_for(100ms);
    // Recalling preset 1 returns to the stored pan, within 5.
    EXPECT_NEAR(device.pictureState(1, 0).view.pan, moved.pan, 5);
}

} // namespace
