/* The 32-byte header in front of every media frame that Haldenlink delivers and Ombrell takes.
 * Little-endian, packed. docs/protocol.md describes every byte. */
#ifndef VS_FRAME_HEADER_H
#define VS_FRAME_HEADER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* frameType */
#define FRAME_TYPE_VIDEO_KEY 1
#define FRAME_TYPE_VIDEO 2
#define FRAME_TYPE_AUDIO 6
#define FRAME_TYPE_UNPACED 16

/* codec */
#define FRAME_CODEC_H264 1
#define FRAME_CODEC_MJPEG 2
#define FRAME_CODEC_IMA_ADPCM 3
#define FRAME_CODEC_H265 4       /* video, Annex B, parameter sets in front of key frames */
#define FRAME_CODEC_G711_MULAW 5 /* audio, 8 kHz */
#define FRAME_CODEC_G711_ALAW 6  /* audio, 8 kHz */
#define FRAME_CODEC_AAC 7        /* audio, ADTS frames, sample rate in the header */

#pragma pack(push, 1)
typedef struct FrameHeader {
    uint8_t codec;          /*  0: FRAME_CODEC_* */
    uint8_t keyFrame;       /*  1: 1 for a video frame a decoder can start with */
    uint8_t streamType;     /*  2: stream type the frame belongs to (0 to 3), 0 for audio */
    uint8_t version;        /*  3: header version, 1 */
    uint8_t frameType;      /*  4: FRAME_TYPE_* */
    uint8_t reserved5;      /*  5: zero */
    uint16_t frameMillis;   /*  6: milliseconds part of the time stamp, 0 to 999 */
    uint32_t frameSeconds;  /*  8: seconds part of the time stamp (Unix time) */
    uint32_t frameSequence; /* 12: frame counter of the stream; consecutive frames differ by 1 */
    uint32_t payloadLength; /* 16: bytes of payload after the header */
    uint16_t width;         /* 20: picture width (video), 0 for audio */
    uint16_t height;        /* 22: picture height (video), 0 for audio */
    uint32_t sampleRate;    /* 24: audio samples per second (8000 but for AAC), 0 for video */
    uint32_t reserved28;    /* 28: zero */
} FrameHeader;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(FrameHeader) == 32, "FrameHeader is 32 bytes");
#else
_Static_assert(sizeof(FrameHeader) == 32, "FrameHeader is 32 bytes");
#endif

#ifdef __cplusplus
}
#endif

#endif
