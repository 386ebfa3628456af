// The video codecs the suite carries, and what a frame of one says about itself: the codec of a
// frame header's codec value, and whether an Annex B frame of H.264 or H.265 holds a picture a
// decoder can start from and the parameter sets it needs.
#pragma once

#include "frame_header.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace media {

enum class VideoCodec { H264, H265, Mjpeg };

// The video codec of a frame header's codec value; nothing for audio or an unknown value.
inline std::optional<VideoCodec> videoCodecOf(std::uint8_t headerCodec) {
    switch (headerCodec) {
    case FRAME_CODEC_H264:
        return VideoCodec::H264;
    case FRAME_CODEC_H265:
        return VideoCodec::H265;
    case FRAME_CODEC_MJPEG:
        return VideoCodec::Mjpeg;
    default:
        return std::nullopt;
    }
}

// Whether a frame header's codec value is one of sound.
inline bool isAudioCodec(std::uint8_t headerCodec) {
    return headerCodec == FRAME_CODEC_IMA_ADPCM || headerCodec == FRAME_CODEC_G711_MULAW ||
           headerCodec == FRAME_CODEC_G711_ALAW || headerCodec == FRAME_CODEC_AAC;
}

inline std::uint8_t headerCodecOf(VideoCodec codec) {
    switch (codec) {
    case VideoCodec::H265:
        return FRAME_CODEC_H265;
    case VideoCodec::Mjpeg:
        return FRAME_CODEC_MJPEG;
    case VideoCodec::H264:
        break;
    }
    return FRAME_CODEC_H264;
}

struct NalScan {
    bool randomAccess = false;  // an IDR picture (H.264) or an IRAP picture (H.265)
    bool parameterSets = false; // a sequence parameter set (with H.265 the VPS and SPS come together)
};

// The NAL units of an Annex B frame (start codes 00 00 01, the four-byte form included), up to
// the first slice: parameter sets come before the slices of their access unit, and the first
// slice tells whether the picture is one a decoder can start at. (So only the frame's first bytes
// are read, not the whole picture.)
inline NalScan scanNals(const std::uint8_t* d, std::size_t n, VideoCodec codec) {
    NalScan s;
    for (std::size_t i = 0; i + 3 < n; ++i) {
        if (d[i + 2] > 1) {
            i += 2; // no start code ends at i + 2, nor at i + 1
            continue;
        }
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1) {
            continue;
        }
        bool slice = false;
        if (codec == VideoCodec::H265) {
            const int type = (d[i + 3] >> 1) & 0x3f;
            s.randomAccess = s.randomAccess || (type >= 16 && type <= 21);
            s.parameterSets = s.parameterSets || type == 32 || type == 33;
            slice = type < 32;
        } else {
            const int type = d[i + 3] & 0x1f;
            s.randomAccess = s.randomAccess || type == 5;
            s.parameterSets = s.parameterSets || type == 7;
            slice = type >= 1 && type <= 5;
        }
        if (slice) {
            break;
        }
        i += 2;
    }
    return s;
}

} // namespace media
