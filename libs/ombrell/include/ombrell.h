/* Ombrell: the stream player library. C interface; handles are uint32_t, 0 means none; results
 * are 0 for success and -1 for failure unless a function says otherwise.
 *
 * A player takes frames that start with the 32-byte FrameHeader (frame_header.h) from any thread,
 * decodes them on the decoding workers the library's players share and presents the pictures to a surface
 * that the caller provides; it also plays the audio, takes snapshots, draws two lines of on-screen text and
 * records the stream into AVI files. A talk instance captures the microphone (or a WAV file named
 * by OMBRELL_TALK_SOURCE) and hands IMA ADPCM pieces of 40 ms to a callback. */
#ifndef OMBRELL_H
#define OMBRELL_H

#include "frame_header.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OMBRELL_API __attribute__((visibility("default")))

#pragma pack(push, 1)

/* A local recording request; texts are UTF-8, NUL-terminated in their field. */
typedef struct RecordParams {
    char folder[512];      /*   0: record folder; files go below <folder>/RecordFiles */
    char deviceName[256];  /* 512: device name, the folder of the device's recordings */
    int32_t fileLengthMB;  /* 768: a new file begins at this size; 0 = no limit */
    int32_t timeLengthMin; /* 772: a new file begins after this many minutes; 0 = no limit */
    int32_t reserveMB;     /* 776: free space the recording keeps on the disk; 0 = none */
    int32_t overwrite;     /* 780: 1 = delete the oldest recordings to keep the reserve, 0 = stop */
} RecordParams;

/* One line of on-screen text. */
typedef struct OsdText {
    char fontName[24]; /*   0: font face, code page 936 ("SimSun" as CB CE CC E5) */
    uint8_t zero[8];   /*  24 */
    uint8_t colour[3]; /*  32: red, green, blue */
    uint8_t zero2;     /*  35 */
    int32_t left;      /*  36: text rectangle in pixels of the presented picture */
    int32_t top;       /*  40 */
    int32_t right;     /*  44 */
    int32_t bottom;    /*  48 */
    char text[128];    /*  52: UTF-8 */
    int32_t line;      /* 180: 0 or 1 */
    int32_t style;     /* 184: kept; the text is drawn the same for every style */
} OsdText;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(RecordParams) == 784, "RecordParams is 784 bytes");
static_assert(sizeof(OsdText) == 188, "OsdText is 188 bytes");
#else
_Static_assert(sizeof(RecordParams) == 784, "RecordParams is 784 bytes");
_Static_assert(sizeof(OsdText) == 188, "OsdText is 188 bytes");
#endif

/* The "window" a player renders into: a surface the caller provides. target_size may be called
 * on any thread; present is called on a decoding worker with a BGRA picture of the target size
 * that is valid only during the call (copy it). A surface may instead lend the player its own
 * buffer, which saves that copy: lend (on the decoding worker) returns a buffer for a picture of
 * width × height with its line stride (at least OMBRELL_LEND_STRIDE(width), and
 * OMBRELL_LEND_SLACK bytes to spare after the last line), or NULL; the player renders into it and
 * calls present_lent with 1 when it holds a new picture, 0 when it does not (then it is unchanged).
 * Every lend that returns a buffer is followed by a present_lent on the same thread before the
 * next lend (a surface may hold a lock from one to the other, one presenter at a time); a NULL
 * lend is not. Both are NULL for a surface that
 * does not lend. No call follows once setPlayWnd (another surface or NULL), stopPlay or
 * destroyPlayInstance has returned. */
#define OMBRELL_LEND_STRIDE(width) ((((width)*4 + 63) / 64) * 64 + 64)
#define OMBRELL_LEND_SLACK 256
typedef struct x_player_surface {
    void* ctx;
    void (*target_size)(void* ctx, int* width, int* height);
    void (*present)(void* ctx, const unsigned char* bgra, int width, int height, int stride);
    unsigned char* (*lend)(void* ctx, int width, int height, int* stride);
    void (*present_lent)(void* ctx, int shown);
} x_player_surface;

/* How a player is doing, for an information line or a statistics file. Versioned: the caller sets
 * structSize to the size it knows; the player fills that many bytes at most (and at least the
 * first two fields) and sets version. Frame counts are of video frames since the player began. */
#define OMBRELL_STATS_VERSION 3
typedef struct x_player_stats {
    uint32_t structSize; /* set by the caller: sizeof(x_player_stats) */
    uint32_t version;    /* OMBRELL_STATS_VERSION */
    int32_t width;       /* the last decoded picture; 0 before the first */
    int32_t height;
    int32_t codec;             /* FRAME_CODEC_* of the last video frame received */
    int32_t visible;           /* 1 while shown (x_player_setVisible) */
    int32_t decodeThreads;     /* threads of the decoder now */
    uint32_t bitRateKbps;      /* bytes received (video and sound) over the last 4 s, in kbit/s */
    uint64_t received;         /* video frames handed in */
    uint64_t decoded;          /* video frames through the decoder (also those not presented) */
    uint64_t presented;        /* pictures given to the surface */
    uint64_t droppedQueueFull; /* waiting frames dropped because the picture fell behind */
    uint64_t droppedToKey;     /* frames refused after such a drop until the next key frame */
    uint64_t decodeErrors;     /* frames the decoder refused */
    uint64_t hiddenSkipped;    /* frames not decoded while hidden (not drops: nobody saw them),
                                  and until the key frame that a hidden time or a change of the
                                  stream's picture size needs */
    uint32_t latencyP50Us;     /* from handing in to presenting, over the last 128 pictures */
    uint32_t latencyP99Us;
    /* version 2 */
    uint64_t notPresented; /* decoded but not shown: a newer picture of the same burst waited */
    uint64_t modeSkipped;  /* frames not decoded in key-frame mode (not drops: an overload mode) */
    int32_t decodeMode;    /* OMBRELL_DECODE_*: what the player decodes now */
    int32_t urgent;        /* 1 when set with x_player_setUrgent */
    /* version 3 */
    int64_t pictureTimeMs; /* the time stamp (ms since 1970) of the frame presented last; 0: none */
} x_player_stats;

/* What a player decodes (x_player_stats.decodeMode). When decoding cannot keep up, a window that
 * is not urgent steps down in this order and comes back when the decoding workers have room:
 * without the loop filter (only when shown at half the stream's size or less), then only the key
 * frames (a new picture per key-frame interval). */
#define OMBRELL_DECODE_FULL 0
#define OMBRELL_DECODE_NO_LOOP_FILTER 1
#define OMBRELL_DECODE_KEY_FRAMES 2

typedef int (*X_TALK_CB)(const unsigned char* data, int length, void* user);

OMBRELL_API int x_player_initPlayLib(void);
OMBRELL_API int x_player_uninitPlayLib(void);
OMBRELL_API uint32_t x_player_createPlayInstance(int mode); /* 1: Motion JPEG, 0: H.264 */
OMBRELL_API int x_player_destroyPlayInstance(uint32_t p);
OMBRELL_API int x_player_setPlayWnd(uint32_t p, x_player_surface* surface);
OMBRELL_API int x_player_startPlay(uint32_t p);
OMBRELL_API int x_player_stopPlay(uint32_t p);
OMBRELL_API int x_player_inputNetFrame(uint32_t p, const unsigned char* data, int length);
/* Fills the player's statistics (see x_player_stats); -1 for a bad handle or structSize < 8. */
OMBRELL_API int x_player_getStats(uint32_t p, x_player_stats* stats);
/* Whether anyone sees the player's pictures (a player begins visible). A hidden player goes on
 * recording and playing sound but converts and presents nothing and decodes nothing: it keeps the
 * newest key frame and the frames after it (bounded) and decodes them when it is shown again, so
 * that the first picture shown is the current one. */
OMBRELL_API int x_player_setVisible(uint32_t p, int visible);
/* A window that must not wait (the enlarged or selected one), 1, or an ordinary one, 0 (default):
 * an urgent player's decoding turns come first (at most eight in a row before another player's)
 * and it always decodes its whole stream. */
OMBRELL_API int x_player_setUrgent(uint32_t p, int urgent);
/* The decoding workers all players share, 1 to 16 (default: one per core, or
 * OMBRELL_DECODE_WORKERS); -1 outside that range. */
OMBRELL_API int x_player_setDecodeWorkers(int workers);
/* Decoder threads, 1 to 4 (default 1), taken at the next key frame. More than one decodes frames
 * in parallel, each picture one frame later per extra thread: for large pictures shown alone. */
OMBRELL_API int x_player_setDecodeThreads(uint32_t p, int threads);
OMBRELL_API int x_player_openSound(uint32_t p);
OMBRELL_API int x_player_closeSound(uint32_t p);
OMBRELL_API int x_player_renderActualProportion(uint32_t p, int keep);
OMBRELL_API int x_player_capturePicture(uint32_t p, const char* utf8Path);
OMBRELL_API int x_player_startlocalrecord(uint32_t p, RecordParams params);
OMBRELL_API int x_player_stoplocalrecord(uint32_t p);
OMBRELL_API int x_player_getrecordstatus(uint32_t p); /* 1 while recording, else 0 */
/* Finishes the local recordings below <utf8Folder>/RecordFiles that a program left unfinished (it
 * was killed, crashed or lost its power while recording): each is written again, with its index,
 * under its closed name. Recordings that a player still writes are left alone. It reads and writes
 * whole files on the caller's thread (call it from a worker); a non-zero *cancel (cancel may be
 * NULL) stops it between frames, leaving the file at hand as it was. Returns the number of
 * recordings finished, or -1 without a folder. */
OMBRELL_API int x_player_recoverlocalrecords(const char* utf8Folder, const int* cancel);
OMBRELL_API int x_player_setOsdString(uint32_t p, int line, OsdText text);
OMBRELL_API int x_player_removeOsdstring(uint32_t p, int line);
/* Sounds a short alert chime on the default output device, on a thread of the library's own (the
 * call returns at once; a chime asked for while one sounds is that chime). Returns 0 when it
 * sounds, -1 without an output device or before x_player_initPlayLib. */
OMBRELL_API int x_player_playAlert(void);
OMBRELL_API uint32_t x_player_createDualtalkInstance(void);
OMBRELL_API int x_player_destroyDualtalkInstance(uint32_t t);
OMBRELL_API int x_player_StartDualTalk(uint32_t t, X_TALK_CB cb, void* user);
OMBRELL_API int x_player_StopDualTalk(uint32_t t);

#ifdef __cplusplus
}
#endif

#endif
