// The live sources of a device: one video source per stream type, rendering and encoding the
// device's view at 25 frames per second (or, in load mode, replaying a pre-encoded loop), and one
// audio source sending a tone as IMA ADPCM every 40 ms.
#pragma once

#include "publisher.h"
#include "scene.h"
#include "video_encoder.h"

#include <cstdint>
#include <memory>

namespace devsim {

class VirtualDevice;

class VideoSource : public Publisher {
public:
    VideoSource(VirtualDevice& device, int streamType, bool load);
    ~VideoSource() override;
    const StreamFormat& format() const { return format_; }

private:
    Message produce(bool newSubscriber, bool& key) override;
    bool isAudio() const override { return false; }

    VirtualDevice& device_;
    const StreamFormat format_;
    const bool load_;
    std::unique_ptr<VideoEncoder> encoder_;
    std::unique_ptr<SceneRenderer> renderer_;
    YuvImage picture_;
    std::uint32_t sequence_ = 0;
    std::size_t loopIndex_ = 0;
    double seconds_ = 0;
};

class AudioSource : public Publisher {
public:
    AudioSource();
    ~AudioSource() override;

private:
    Message produce(bool newSubscriber, bool& key) override;
    bool isAudio() const override { return true; }

    std::uint32_t sequence_ = 0;
    std::uint64_t sample_ = 0;
};

} // namespace devsim
