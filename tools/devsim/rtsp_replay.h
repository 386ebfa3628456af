// Replay of a virtual camera's recordings through GStreamer's RTSP server, as an ONVIF recorder
// serves it: a client asks for a moment of the recording with "Range: clock=<UTC>-…" (and
// "Require: onvif-replay"), the server seeks its pipeline there, and the recording's frames are
// sent from the first key frame at or after that moment to the end of the recording that holds
// it, paced by their time stamps (or as fast as the client takes them, with "Rate-Control: no").
// The pipeline's own time counts from the camera's first recording, so a clock range is that
// time moved by the first recording's start.
#pragma once

typedef struct _GstRTSPMediaFactory GstRTSPMediaFactory;

namespace devsim {

class RecordingList;

// Makes a factory of the ONVIF kind serve the recordings (which outlive it): replay support on,
// its media of the clock-range kind, the pipeline fed from the recordings' clips. False when the
// camera keeps no recordings.
bool makeReplayFactory(GstRTSPMediaFactory* factory, const RecordingList& recordings);

} // namespace devsim
