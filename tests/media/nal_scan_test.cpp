// What the NAL scan of a frame tells (a picture a decoder can start at, parameter sets inside),
// read only up to the frame's first slice.
#include "video_codec.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using media::VideoCodec;

TEST(NalScan, TellsKeyPicturesAndParameterSetsUpToTheFirstSlice) {
    using Bytes = std::vector<std::uint8_t>;
    const struct {
        const char* name;
        VideoCodec codec;
        Bytes frame;
        bool randomAccess;
        bool parameterSets;
    } cases[] = {
        {"H.264 SPS, PPS, IDR", VideoCodec::H264, {0, 0, 0, 1, 0x67, 9, 0, 0, 1, 0x68, 9, 0, 0, 1, 0x65, 7}, true, true},
        {"H.264 IDR alone, three-byte start code", VideoCodec::H264, {0, 0, 1, 0x65, 0x88, 0x84}, true, false},
        {"H.264 P slice", VideoCodec::H264, {0, 0, 0, 1, 0x41, 0x9a, 0x02, 0x03}, false, false},
        {"H.264 SEI and AUD before a P slice", VideoCodec::H264, {0, 0, 1, 0x09, 0xf0, 0, 0, 1, 0x06, 5, 0, 0, 1, 0x41, 1},
         false, false},
        // After the first slice nothing counts: the bytes of a slice may look like anything.
        {"H.264 P slice whose data holds a start code", VideoCodec::H264, {0, 0, 1, 0x41, 0, 0, 1, 0x65, 0, 0, 1, 0x67},
         false, false},
        {"H.265 VPS, SPS, IDR", VideoCodec::H265, {0, 0, 0, 1, 0x40, 1, 0, 0, 1, 0x42, 1, 0, 0, 1, 0x26, 1}, true, true},
        {"H.265 trailing picture", VideoCodec::H265, {0, 0, 0, 1, 0x02, 1, 0xd0}, false, false},
        {"no start code", VideoCodec::H264, {0x65, 0x67, 0xff, 0, 0}, false, false},
        {"a start code at the very end", VideoCodec::H264, {7, 7, 0, 0, 1}, false, false},
    };
    for (const auto& c : cases) {
        const media::NalScan s = media::scanNals(c.frame.data(), c.frame.size(), c.codec);
        EXPECT_EQ(s.randomAccess, c.randomAccess) << c.name;
        EXPECT_EQ(s.parameterSets, c.parameterSets) << c.name;
    }
}

} // namespace
