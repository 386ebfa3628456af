// Talk from a WAV source and sound output through a null ALSA device.
#include "adpcm/ima_adpcm.h"
#include "alert_chime.h"
#include "audio_system.h"
#include "ombrell.h"
#include "sound_output.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tone_wav.h"
#include "wav_source.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

using vs::test::toneWav;

// Collects each talk callback's bytes under the mutex; the atomics let the test see, without
// locking, whether a callback ran after it marked the stop.
struct Pieces {
    std::mutex mutex;
    std::vector<std::vector<unsigned char>> pieces;
    std::atomic<bool> stopped{false};
    std::atomic<bool> afterStop{false};
    // The shape x_player_StartDualTalk takes; user is the Pieces passed as its third argument.
    static int callback(const unsigned char* data, int length, void* user) {
        auto* p = static_cast<Pieces*>(user);
        // stopped is set only after StopDualTalk has returned, so a callback that sees it true
        // came after the stop.
        if (p->stopped) {
            p->afterStop = true;
        }
        std::lock_guard lock(p->mutex);
        p->pieces.emplace_back(data, data + length);
        return 1;
    }
};

TEST(Talk, AWavSourceGivesFortyMillisecondAdpcmPiecesInRealTime) {
    vs::test::TempFolder dir;
    vs::test::writeBytes(dir.file("tone.wav"), toneWav());
    // The talk source path is read from this variable, so it is set before the start; the last
    // argument 1 overwrites any value already there.
    setenv("OMBRELL_TALK_SOURCE", dir.file("tone.wav").c_str(), 1);
    x_player_initPlayLib();
    const auto t = x_player_createDualtalkInstance();
    Pieces pieces;
    ASSERT_EQ(x_player_StartDualTalk(t, &Pieces::callback, &pieces), 0);
    // One second at 40 ms a piece is about 25 pieces; the 20 to 28 bounds allow for start-up and
    // scheduling slack.
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(x_player_StopDualTalk(t), 0);
    pieces.stopped = true;
    // A late callback gets 100 ms to arrive before afterStop is checked.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(pieces.afterStop) << "no piece after the stop returned";
    std::lock_guard lock(pieces.mutex);
    EXPECT_GE(pieces.pieces.size(), 20u) << "about 25 a second";
    EXPECT_LE(pieces.pieces.size(), 28u);
    // Every piece decodes to 320 samples of the tone (1 kHz at 8 kHz: 8 samples a period).
    for (const auto& piece : pieces.pieces) {
        // 160 bytes of two 4-bit codes each are 320 samples, 40 ms at 8000 Hz.
        ASSERT_EQ(piece.size(), 160u);
        std::int16_t pcm[320];
        adpcm::decode(piece.data(), 160, pcm);
        int crossings = 0;
        int peak = 0;
        // From sample 40 on, the ramp from a zero predictor and the smallest step is past; 1 kHz
        // at 8 kHz crosses zero twice every 8 samples, so the 280 samples give about 70 crossings.
        for (int i = 40; i < 320; ++i) {
            crossings += (pcm[i - 1] < 0) != (pcm[i] < 0) ? 1 : 0;
            peak = std::max(peak, std::abs(static_cast<int>(pcm[i])));
        }
        EXPECT_NEAR(crossings, 70, 6);
        EXPECT_GT(peak, 8000);
    }
    x_player_destroyDualtalkInstance(t);
    x_player_uninitPlayLib();
    // Cleared so that later tests do not read this WAV.
    unsetenv("OMBRELL_TALK_SOURCE");
}

TEST(Talk, ABrokenSourceFailsToStart) {
    vs::test::TempFolder dir;
    vs::test::writeBytes(dir.file("bad.wav"), "RIFF1234WAVEjunk");
    setenv("OMBRELL_TALK_SOURCE", dir.file("bad.wav").c_str(), 1);
    const auto t = x_player_createDualtalkInstance();
    Pieces pieces;
    // A RIFF/WAVE start followed by junk makes the start return -1, and a stop on the instance
    // that never started still returns 0.
    EXPECT_EQ(x_player_StartDualTalk(t, &Pieces::callback, &pieces), -1);
    EXPECT_EQ(x_player_StopDualTalk(t), 0);
    x_player_destroyDualtalkInstance(t);
    unsetenv("OMBRELL_TALK_SOURCE");
}

// A float WAV whose samples are not numbers gives silence for them (never an undefined cast).
TEST(Talk, AFloatSourceWithoutNumbersIsSilence) {
    std::string data;
    // 2000 samples each of NaN, +inf, -inf and 0.5, so samples 0 to 5999 are not numbers and 6000
    // to 7999 are 0.5.
    for (float x : {std::nanf(""), INFINITY, -INFINITY, 0.5f}) {
        for (int i = 0; i < 2000; ++i) {
            data.append(reinterpret_cast<const char*>(&x), 4);
        }
    }
    const std::string wav = vs::test::wavFile(3, 1, 8000, 32, data); // IEEE float, mono
    std::string error;
    const auto samples = ombrell::decodeWavAt8k(wav, error);
    ASSERT_GE(samples.size(), 7000u) << error;
    // The range keeps away from the first samples and from the boundary with the 0.5 run.
    for (std::size_t i = 100; i < 5900; ++i) {
        ASSERT_EQ(samples[i], 0) << i;
    }
    // 0.5 of full scale is about 16383 (0.5 * 32767), within 200.
    EXPECT_NEAR(samples[7000], 16383, 200);
}

TEST(Sound, PlaysThroughTheDefaultDeviceOrStaysSilent) {
    // A null ALSA device as the default: a device exists, sound goes nowhere.
    vs::test::TempFolder home;
    // ALSA reads the user's .asoundrc from HOME, so this file makes the default PCM a null device;
    // HOME is set before AudioSystem::start.
    vs::test::writeBytes(home.file(".asoundrc"),
                         "pcm.!default { type null }\nctl.!default { type hw card 0 }\n");
    setenv("HOME", home.path().c_str(), 1);
    ASSERT_TRUE(ombrell::AudioSystem::start());
    {
        ombrell::SoundOutput sound;
        ASSERT_TRUE(sound.open());
        std::int16_t tone[320] = {};
        // 25 blocks of 320 silent samples, 40 ms apart, feed about one second in real time.
        for (int i = 0; i < 25; ++i) {
            sound.play(tone, 320);
            std::this_thread::sleep_for(40ms);
        }
        EXPECT_GT(sound.samplesPlayed(), 0u) << "the device took samples";
        sound.close();
    }
    ombrell::AudioSystem::stop();
    // Without the sound system a player's sound is silent, not an error.
    const auto p = x_player_createPlayInstance(0);
    // After AudioSystem::stop, opening and closing a player's sound still return 0.
    EXPECT_EQ(x_player_openSound(p), 0);
    EXPECT_EQ(x_player_closeSound(p), 0);
    x_player_destroyPlayInstance(p);
}

// The alert chime: a short sound through the default device, on the library's own thread; a
// chime asked for while one sounds is that one; without the sound system nothing sounds.
TEST(Sound, TheAlertChimeSoundsOnceAtATime) {
    EXPECT_EQ(x_player_playAlert(), -1) << "before the library starts";
    const auto chime = ombrell::AlertChime::samples();
    // At 8000 Hz, 2400 samples are 0.3 s and 8000 are one second; the chime must lie between.
    EXPECT_GT(chime.size(), 8000u * 3 / 10) << "long enough to be heard";
    EXPECT_LT(chime.size(), 8000u) << "short enough not to be in the way";
    vs::test::TempFolder home;
    vs::test::writeBytes(home.file(".asoundrc"),
                         "pcm.!default { type null }\nctl.!default { type hw card 0 }\n");
    setenv("HOME", home.path().c_str(), 1);
    ASSERT_TRUE(ombrell::AudioSystem::start());
    {
        ombrell::AlertChime alert;
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(alert.ring());
        // A second ring while the first sounds joins that chime; both return within 200 ms because
        // the chime plays on another thread.
        ASSERT_TRUE(alert.ring()) << "the same chime";
        EXPECT_LT(std::chrono::steady_clock::now() - started, 200ms) << "the caller does not wait for it";
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        // Polls every 20 ms for up to 3 s; exactly 1 afterwards shows that the two rings gave one
        // chime.
        while (alert.played() == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(alert.played(), 1) << "one chime reached the device";
        // A further ring starts a chime that stop cuts short, before alert is destroyed at the end
        // of the block.
        ASSERT_TRUE(alert.ring());
        alert.stop(); // at once
    }
    ombrell::AudioSystem::stop();
}

} // namespace
