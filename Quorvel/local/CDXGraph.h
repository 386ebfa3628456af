// CDXGraph: the player of one local recording, a GStreamer pipeline
//
//   filesrc ! avidemux ─ video_0 ! queue ! decodebin ! videoscale ! videoconvert ! BGRA ! appsink
//                     └ audio_0 ! queue ! audioconvert ! audioresample ! autoaudiosink
//
// The AVI's first video stream is decoded (H.264 "h264" or Motion JPEG "MJPG", whichever decoder
// the installation has) and scaled to the surface's size; every picture is handed to the surface's
// present on the pipeline's streaming thread, paced by the pipeline's clock. The first audio
// stream goes to the sound output; when that output cannot be made or opened, the sound is
// dropped (by a clock-paced sink that plays nothing) and the video plays on.
//
// Control (create, run, pause, stop, seek, the queries) belongs to one thread, the one the owner
// lives on; none of it waits for long: run, pause and seek are asynchronous, stop and release
// wait only for the streaming threads to end, a state is asked with a wait of 10 ms at most.
// End of stream and errors come to the owner as events on the receiver's thread. Once release()
// (or the destructor) returns, no picture is presented and no event is delivered any more, even
// one that was already on its way.
#pragma once

#include "ombrell.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QObject;
typedef struct _GstElement GstElement;

namespace quorvel {

enum class GraphState {
    Unknown, // no pipeline, or the state could not be asked
    Stopped,
    Paused,
    Running,
};

struct GraphEvent {
    enum Kind {
        Complete, // the end of the file was played
        Error,    // playback ended on an error (text says which)
    };
    Kind kind = Complete;
    std::string text;
};

struct GraphOptions {
    // The sound goes to a sink that plays nothing, paced by the clock (machines without sound).
    bool silentAudio = false;
};

class CDXGraph {
public:
    using EventHandler = std::function<void(const GraphEvent&)>;

    explicit CDXGraph(GraphOptions options = {});
    virtual ~CDXGraph(); // release()
    CDXGraph(const CDXGraph&) = delete;
    CDXGraph& operator=(const CDXGraph&) = delete;

    // Builds the pipeline for the file, with pictures for the surface (its target size is asked
    // now and at every run; 0 × 0 means the file's own size). False, with failure() saying why,
    // when an element cannot be made (a plug-in missing) or linked. A file that cannot be read or
    // decoded is found out only while it plays, and reported by an Error event.
    bool create(const std::string& path, x_player_surface* surface);
    // Stops the pipeline and lets it go (its threads have ended when this returns); no present
    // and no event follows. Also done by create() and the destructor.
    void release();
    bool created() const { return pipeline_ != nullptr; }
    const std::string& failure() const { return failure_; }
    const std::string& path() const { return path_; }

    // Events are delivered through the receiver's event queue to the handler, on the receiver's
    // thread. The receiver must outlive this graph, or the next setNotify/clearNotify.
    void setNotify(QObject* receiver, EventHandler handler);
    // Events not yet delivered are dropped.
    void clearNotify();

    // Start or resume playing. False when the pipeline refused at once (an Error event follows).
    bool run();
    // Pause (a paused graph shows its current picture).
    bool pause();
    // Back to the beginning, nothing playing; events still on their way are dropped.
    bool stop();
    // The state, waiting 10 ms at most; a state change under way counts as its target.
    GraphState state() const;

    // Seconds; nothing while they cannot be told (not yet known, or stopped). While a seek is
    // under way the position is the last one known, or the seek's target.
    std::optional<double> duration() const;
    std::optional<double> position() const;
    // Continues from the key frame at (or before) that time. A seek asked for while the graph
    // starts or is still seeking is done once it has settled (told through the notification's
    // receiver); the latest such seek wins. False when the pipeline refused (stopped, failed).
    bool seek(double seconds);

private:
    struct Notifier;
    struct Streaming;

    bool fail(const std::string& why);
    void applyTargetSize();
    void seekWhenSettled();
    void forgetSeek();

    GraphOptions options_;
    GstElement* pipeline_ = nullptr;
    GstElement* sizeFilter_ = nullptr; // caps of the pictures: BGRA at the surface's size
    std::shared_ptr<Notifier> notifier_;
    std::shared_ptr<Streaming> streaming_; // what the streaming threads work with
    std::optional<double> waitingSeek_;    // seconds, until the pipeline has settled
    mutable std::optional<double> lastPosition_;
    std::string path_;
    std::string failure_;
};

} // namespace quorvel
