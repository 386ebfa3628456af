/*
 * Produces the media a device publishes. VideoSource and AudioSource are Publishers ticking at
 * kVideoPeriod and kAudioPeriod, and each tick's produce returns one framed media message, or null
 * when there is nothing to send. A VideoSource either renders and encodes the device's current
 * picture state, or, in load mode, cycles through a pre-encoded loop kept once per stream type and
 * codec for all devices. Its encoder, renderer and picture are created on the first non-load call.
 * AudioSource synthesizes a tone and encodes it as IMA ADPCM.
 */
#include "live_sources.h"

#include "adpcm/ima_adpcm.h"
#include "virtual_device.h"

#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace devsim {
namespace {

// Whole milliseconds: the division truncates, so the real frame rate can come out a little above
// kFramesPerSecond.
constexpr auto kVideoPeriod = std::chrono::milliseconds(1000 / kFramesPerSecond);
constexpr auto kAudioPeriod = std::chrono::milliseconds(40);
constexpr int kAudioSamples = 320; // 40 ms at 8000 Hz

// Pre-encoded two-second loops (one key frame each) per stream type, shared by every device.
const std::vector<EncodedFrame>& loopFor(const StreamFormat& format) {
    // The mutex guards the shared map across devices; the first caller for a format builds its
    // loop under the lock, and others wait.
    static std::mutex mutex;
    static std::map<std::pair<int, bool>, std::vector<EncodedFrame>> loops;
    std::lock_guard lock(mutex);
    auto& loop = loops[{format.streamType, format.h265}];
    if (loop.empty()) {
        VideoEncoder encoder(format);
        SceneRenderer renderer;
        YuvImage picture(format.width, format.height);
        // The loop is keyInterval frames long, fifty times that for MJPEG; frames that encode to
        // nothing are left out, so it can be shorter.
        for (int i = 0; i < format.keyInterval * (format.mjpeg ? 50 : 1); ++i) {
            Overlay overlay;
            overlay.name = "load loop";
            overlay.seconds = static_cast<double>(i) / kFramesPerSecond;
            // A fixed view and default picture settings, so the loop does not depend on any
            // device's state.
            renderer.render(View{960, 560, 1}, PictureSettings{}, overlay, picture);
            EncodedFrame frame = encoder.encode(picture);
            if (!frame.data.empty()) {
                loop.push_back(std::move(frame));
            }
        }
    }
    return loop;
}

} // namespace

VideoSource::VideoSource(VirtualDevice& device, int streamType, bool load)
    : Publisher(kVideoPeriod), device_(device), format_(streamFormat(streamType, device.config().h265)),
      load_(load) {}

VideoSource::~VideoSource() {
    stop();
}

Message VideoSource::produce(bool newSubscriber, bool& key) {
    const FrameTime now = frameTimeNow();
    const EncodedFrame* frame = nullptr;
    EncodedFrame fresh;
    if (load_) {
        const auto& loop = loopFor(format_);
        if (loop.empty()) {
            return nullptr;
        }
        if (newSubscriber) {
            loopIndex_ = 0; // the loop's key frame: a new subscriber starts at once, as a camera's does
        }
        // The index wraps through the loop: with 50 frames, index 50 plays frame 0 again.
        frame = &loop[loopIndex_++ % loop.size()];
    } else {
        if (!encoder_) {
            encoder_ = std::make_unique<VideoEncoder>(format_);
            renderer_ = std::make_unique<SceneRenderer>();
            picture_ = YuvImage(format_.width, format_.height);
        }
        const auto state = device_.pictureState(format_.streamType, seconds_);
        // Advances one frame period per tick whatever the wall clock does, so the picture's time
        // follows the frame count.
        seconds_ += 1.0 / kFramesPerSecond;
        renderer_->render(state.view, state.picture, state.overlay, picture_);
        fresh = encoder_->encode(picture_, newSubscriber); // a new subscriber starts with a key frame
        frame = &fresh;
    }
    // The encoder can give no data for a frame; the tick then sends nothing.
    if (frame->data.empty()) {
        return nullptr;
    }
    key = frame->key;
    const FrameHeader header =
        videoHeader(format_.streamType, media::headerCodecOf(format_.codec()), frame->key, sequence_++, now,
                    format_.width, format_.height, frame->data.size());
    return makeMediaMessage(false, header, frame->data.data());
}

AudioSource::AudioSource() : Publisher(kAudioPeriod) {}

AudioSource::~AudioSource() {
    stop();
}

Message AudioSource::produce(bool, bool& key) {
    key = true;
    // A soft 440 Hz tone with a brighter 880 Hz beep at the start of every second.
    std::int16_t samples[kAudioSamples];
    for (auto& s : samples) {
        // sample_ keeps counting across calls, so the wave runs on without a jump between
        // messages.
        const double t = static_cast<double>(sample_++) / 8000.0;
        // The fractional second under 0.12 gives the beep the first 960 of every 8000 samples.
        const bool beep = std::fmod(t, 1.0) < 0.12;
        s = static_cast<std::int16_t>(beep ? 6000 * std::sin(2 * M_PI * 880 * t)
                                           : 2500 * std::sin(2 * M_PI * 440 * t));
    }
    // Four bits per sample: 320 samples pack into 160 bytes.
    std::uint8_t adpcm[kAudioSamples / 2];
    adpcm::encode(samples, kAudioSamples, adpcm);
    return makeMediaMessage(true, audioHeader(sequence_++, frameTimeNow(), sizeof adpcm), adpcm);
}

} // namespace devsim
