/* Haldenlink: the device network library. C interface; handles are uint32_t, 0 means none.
 * Blocks are packed and little-endian. Callbacks may come on any library thread; after a stop,
 * destroy or record-file stop returns, no callback of that kind follows: the call waits for one
 * that is running, but for 2 s at the most (a caller's callback that never returns must not hang
 * the caller). When a callback still ran after that, the call returns 1: no other callback
 * starts, but the running one may still use its user data, which the caller then keeps.
 * docs/protocol.md describes what travels on the wire. */
#ifndef HALDENLINK_H
#define HALDENLINK_H

#include "frame_header.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define HL_API
#else
#define HL_API __attribute__((visibility("default")))
#endif

#pragma pack(push, 1)

/* Connection parameters, zero-filled; texts are copied without their NUL, so a slot may be full. */
typedef struct ConnectParams {
    char user[64];     /*   0 */
    char password[64]; /*  64 */
    char host[64];     /* 128 */
    uint32_t port;     /* 192 */
    char did[64];      /* 196 */
} ConnectParams;

/* One device that answered a LAN search. Texts are UTF-8 and NUL-terminated inside their field. */
typedef struct SearchResult {
    char ip[86];    /*   0: IPv4 address as text */
    uint16_t port;  /*  86 */
    char did[32];   /*  88: device ID */
    char name[128]; /* 120: device name */
} SearchResult;

/* Time span of a record search: twelve signed 32-bit integers. */
typedef struct RecordQuery {
    int32_t startYear, startMonth, startDay, startHour, startMinute, startSecond;
    int32_t endYear, endMonth, endDay, endHour, endMinute, endSecond;
} RecordQuery;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ConnectParams) == 260, "ConnectParams is 260 bytes");
static_assert(sizeof(SearchResult) == 248, "SearchResult is 248 bytes");
static_assert(sizeof(RecordQuery) == 48, "RecordQuery is 48 bytes");
#else
_Static_assert(sizeof(ConnectParams) == 260, "ConnectParams is 260 bytes");
_Static_assert(sizeof(SearchResult) == 248, "SearchResult is 248 bytes");
_Static_assert(sizeof(RecordQuery) == 48, "RecordQuery is 48 bytes");
#endif

typedef int (*HL_FRAME_CB)(const unsigned char* data, int length, void* user);
typedef void (*HL_EVENT_CB)(unsigned short code, void* user);
typedef void (*HL_PARAM_CB)(unsigned short code, const unsigned char* data, unsigned short length,
                            void* user);
typedef void (*HL_SET_RESULT_CB)(unsigned short code, int result, void* user);
typedef void (*HL_SEARCH_CB)(const SearchResult* result, void* user);
typedef void (*HL_RECORD_CB)(const char* fileName, const char* dateText, int fileSize, void* user);
/* The end of a record search, after its last HL_RECORD_CB: status 0 the device has listed every
 * recording of the span, -2 the connection was lost first (or the device did not finish listing in
 * time, or beyond what is read of one search). */
typedef void (*HL_RECORD_END_CB)(int status, void* user);
/* The answer of one parameter request: status 0 answered (a get: the reply in data; a set: the
 * device's result, 0 done, 1 unknown code, 2 bad value), -1 no answer within the request's time,
 * -2 the connection was lost first. */
typedef void (*HL_REQUEST_CB)(int status, unsigned short code, int result, const unsigned char* data,
                              unsigned short length, void* user);

HL_API int device_net_work_init(const char* config); /* NULL or "" = defaults */
HL_API int device_net_work_deInit(void);
/* A host written as a URL chooses the standard transport: "onvif://host[:port][/path]" for an ONVIF
 * camera (port 80 and /onvif/device_service unless given), "rtsp://host[:port]/path" for a plain
 * RTSP stream (both stream types); the user and password are the camera's. A plain host keeps our
 * protocol. Returns 0 before init, or for a URL that names no camera. */
HL_API uint32_t device_net_work_createInstance(ConnectParams params, int p2p);
HL_API int device_net_work_destroyInstance(uint32_t h);
HL_API int device_net_work_set_event_callback(uint32_t h, HL_EVENT_CB cb, void* user);
HL_API int device_net_work_startStream(uint32_t h, int streamType, HL_FRAME_CB cb, void* user, int videoType);
HL_API int device_net_work_stopStream(uint32_t h);
HL_API int device_net_work_startAudio(uint32_t h, int audioType, HL_FRAME_CB cb, void* user);
HL_API int device_net_work_stopAudio(uint32_t h);
HL_API int device_net_work_startTalk(uint32_t h);
HL_API int device_net_work_stopTalk(uint32_t h);
HL_API int device_net_work_sendTalkData(uint32_t h, const unsigned char* data, int length);
HL_API int device_net_work_ptz(uint32_t h, int command);
HL_API int device_net_work_param_callback(uint32_t h, HL_PARAM_CB reply, HL_SET_RESULT_CB setResult,
                                          void* user);
HL_API int device_net_work_get_param(uint32_t h, int code);
HL_API int device_net_work_set_param(uint32_t h, int code, const void* data, int length);
/* A parameter request with an answer of its own, beside (and never taking away) the handlers of
 * device_net_work_param_callback: length < 0 reads the parameter, otherwise sets it to the bytes.
 * The callback comes once, on the library's callback thread, within timeoutMs (100 to 60000) and
 * the next second; destroying the instance ends its requests without a callback. Returns the
 * request's id, or 0 when it cannot be sent (not connected, bad arguments, 64 requests of the
 * instance waiting). */
HL_API uint32_t device_net_work_request_param(uint32_t h, int code, const void* data, int length,
                                              int timeoutMs, HL_REQUEST_CB cb, void* user);
/* No callback of the request follows once this returns (one that runs is waited for, as a stop). */
HL_API int device_net_work_cancel_request(uint32_t h, uint32_t request);
/* Forgets the key pinned for the device of these parameters (our protocol: the device ID of a P2P
 * device, host and port otherwise), so that its next connection pins the key it shows then; for a
 * device whose key changed (event 7), after the operator has made sure it is the same device.
 * 0 forgotten, 1 none was pinned, -1 before init or when the file of known devices cannot be
 * written. */
HL_API int device_net_work_forgetDeviceKey(ConnectParams params, int p2p);
HL_API int device_broadcast_Initialization(void);
HL_API int device_broadcast_unInitialization(void);
HL_API int device_broadcast_search(HL_SEARCH_CB cb, void* user);
HL_API int device_record_file_search_list(uint32_t h, RecordQuery query, HL_RECORD_CB cb, void* user);
/* The same, with end called once when the search ended. -1 (and no callback) when the instance is
 * not connected, or the device cannot search recordings (a plain RTSP stream, an ONVIF camera
 * without a search service, or one whose search service refused a search). An ONVIF recorder's
 * results are the stretches of its recordings that hold data: named "<token>@<UTC start>-<UTC
 * end>" ("20261215T080000Z"), dated by their start in local time, sized in milliseconds. */
HL_API int device_record_file_search(uint32_t h, RecordQuery query, HL_RECORD_CB cb, HL_RECORD_END_CB end,
                                     void* user);
/* Reads a recording found by the search, frame by frame into cb on a thread of the library (the
 * callback may wait: the reading waits with it). For an ONVIF recorder's span the frames carry
 * their recording time, the position of device_record_file_set_pos is milliseconds from the
 * span's start (a new reading from the key frame at or after it), and a reading that reached the
 * span's end stays open for a new position. No callback follows once device_record_file_stop has
 * returned (a stop from inside the callback is allowed). */
HL_API int device_record_file_start(uint32_t h, const char* fileName, HL_FRAME_CB cb, void* user);
HL_API int device_record_file_set_pos(uint32_t h, int pos);
HL_API int device_record_file_stop(uint32_t h);

#ifdef __cplusplus
}
#endif

#endif
