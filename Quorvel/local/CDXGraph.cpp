#include "Quorvel/local/CDXGraph.h"

#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <mutex>
#include <string_view>
#include <sys/stat.h>

GST_DEBUG_CATEGORY_STATIC(quorvel_graph_debug);
#define GST_CAT_DEFAULT quorvel_graph_debug

namespace quorvel {
namespace {

// Pictures larger than this are not asked for, whatever a surface says.
constexpr int kLargestSide = 8192;

// GStreamer once per process; false (with the reason) when it cannot start.
bool initialiseGStreamer(std::string& why) {
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            failure =
                std::string("GStreamer cannot start: ") + (error != nullptr ? error->message : "unknown");
            g_clear_error(&error);
            return;
        }
        GST_DEBUG_CATEGORY_INIT(quorvel_graph_debug, "quorvel-graph", 0, "Quorvel local playback");
    });
    why = failure;
    return failure.empty();
}

bool startsWith(const gchar* text, std::string_view prefix) {
    return text != nullptr && std::string_view(text).substr(0, prefix.size()) == prefix;
}

// An element that never went into a bin.
void discard(GstElement* element) {
    if (element != nullptr) {
        gst_element_set_state(element, GST_STATE_NULL);
        gst_object_unref(gst_object_ref_sink(element));
    }
}

// The pipeline starts when every sink has its first buffer. Sound and picture lie interleaved in
// the file, loosely: a queue bounded by time or count could fill with one before the other's
// first buffer comes, and the start would wait for ever. Bounded by bytes alone (16 MB) it holds
// far more than that spread.
void unboundedButBytes(GstElement* queue) {
    g_object_set(queue, "max-size-buffers", 0u, "max-size-time", guint64{0}, "max-size-bytes", 16u << 20,
                 nullptr);
}

GstElement* silentSink() {
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (sink != nullptr) {
        g_object_set(sink, "sync", TRUE, nullptr);
    }
    return sink;
}

} // namespace

// Carries bus messages to the owner's thread. Shared by the graph and the bus handler; events on
// their way hold it weakly and are delivered only while their epoch is still the current one.
struct CDXGraph::Notifier : std::enable_shared_from_this<CDXGraph::Notifier> {
    std::mutex mutex;
    QObject* receiver = nullptr; // under mutex
    std::atomic<unsigned> epoch{0};
    std::atomic<bool> errorSent{false}; // one error per run: the first says the most
    EventHandler handler;               // on the owner's thread only
    std::atomic<bool> seekWaits{false}; // a seek waits for the pipeline to settle
    std::function<void()> settled;      // on the owner's thread only: does that seek

    // Any thread.
    void postSettled() {
        std::lock_guard lock(mutex);
        if (receiver == nullptr || !seekWaits) {
            return;
        }
        QMetaObject::invokeMethod(
            receiver,
            [weak = weak_from_this(), sent = epoch.load()] {
                const std::shared_ptr<Notifier> self = weak.lock();
                if (self == nullptr || self->epoch.load() != sent) {
                    return;
                }
                const std::function<void()> settled = self->settled;
                if (settled) {
                    settled();
                }
            },
            Qt::QueuedConnection);
    }

    // Any thread.
    void post(GraphEvent event) {
        std::lock_guard lock(mutex);
        if (receiver == nullptr) {
            return;
        }
        if (event.kind == GraphEvent::Error && errorSent.exchange(true)) {
            return;
        }
        QMetaObject::invokeMethod(
            receiver,
            [weak = weak_from_this(), sent = epoch.load(), event = std::move(event)] {
                const std::shared_ptr<Notifier> self = weak.lock();
                if (self == nullptr || self->epoch.load() != sent) {
                    return;
                }
                // A copy: the handler may replace or clear the notification, or end the graph.
                const EventHandler handler = self->handler;
                if (handler) {
                    handler(event);
                }
            },
            Qt::QueuedConnection);
    }

    static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer user) {
        Notifier& self = **static_cast<std::shared_ptr<Notifier>*>(user);
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            self.post({GraphEvent::Complete, {}});
            break;
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gchar* debug = nullptr;
            gst_message_parse_error(message, &error, &debug);
            GST_WARNING("error from %s: %s (%s)", GST_MESSAGE_SRC_NAME(message),
                        error != nullptr ? error->message : "?", debug != nullptr ? debug : "");
            std::string text = error != nullptr && error->message != nullptr ? error->message : "";
            g_clear_error(&error);
            g_free(debug);
            self.post({GraphEvent::Error, text.empty() ? std::string("The file cannot be played.") : text});
            break;
        }
        case GST_MESSAGE_ASYNC_DONE:
            if (GST_IS_PIPELINE(GST_MESSAGE_SRC(message))) {
                self.postSettled();
            }
            break;
        default:
            break;
        }
        return GST_BUS_DROP; // nothing waits on the bus's queue
    }

    static void release(gpointer user) { delete static_cast<std::shared_ptr<Notifier>*>(user); }
};

// What the streaming threads use: the pads that appear while the file is read, the pictures.
struct CDXGraph::Streaming {
    GraphOptions options;
    std::shared_ptr<Notifier> notifier;
    GstElement* pipeline = nullptr;   // borrowed: the graph's
    GstElement* videoQueue = nullptr; // borrowed: elements of that pipeline
    GstElement* scale = nullptr;

    std::mutex linkMutex;
    bool closing = false;
    bool videoLinked = false;
    bool audioLinked = false;
    bool pictureLinked = false;

    std::mutex presentMutex;
    x_player_surface* surface = nullptr; // under presentMutex; none once the graph is released

    static void release(gpointer user) { delete static_cast<std::shared_ptr<Streaming>*>(user); }
    static void releaseClosure(gpointer user, GClosure*) { release(user); }
    static Streaming& of(gpointer user) { return **static_cast<std::shared_ptr<Streaming>*>(user); }

    // The demuxer's streams: the first video stream to the decoder, the first audio stream to the
    // sound output.
    static void onDemuxPad(GstElement*, GstPad* pad, gpointer user) {
        Streaming& self = of(user);
        gchar* name = gst_pad_get_name(pad);
        std::lock_guard lock(self.linkMutex);
        if (!self.closing) {
            if (startsWith(name, "video_") && !self.videoLinked) {
                GstPad* sink = gst_element_get_static_pad(self.videoQueue, "sink");
                self.videoLinked = gst_pad_link(pad, sink) == GST_PAD_LINK_OK;
                gst_object_unref(sink);
                if (!self.videoLinked) {
                    self.notifier->post({GraphEvent::Error, "The video of the file cannot be decoded."});
                }
            } else if (startsWith(name, "audio_") && !self.audioLinked) {
                self.audioLinked = self.linkAudio(pad);
            }
        }
        g_free(name);
    }

    static void onDemuxPadsComplete(GstElement*, gpointer user) {
        Streaming& self = of(user);
        std::lock_guard lock(self.linkMutex);
        if (!self.closing && !self.videoLinked) {
            self.notifier->post({GraphEvent::Error, "The file has no video stream."});
        }
    }

    // The decoder's output (raw video) to the scaler.
    static void onDecodedPad(GstElement*, GstPad* pad, gpointer user) {
        Streaming& self = of(user);
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (caps == nullptr) {
            caps = gst_pad_query_caps(pad, nullptr);
        }
        const bool video = caps != nullptr && gst_caps_get_size(caps) > 0 &&
                           startsWith(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "video/");
        if (caps != nullptr) {
            gst_caps_unref(caps);
        }
        std::lock_guard lock(self.linkMutex);
        if (self.closing || !video || self.pictureLinked) {
            return;
        }
        GstPad* sink = gst_element_get_static_pad(self.scale, "sink");
        self.pictureLinked = gst_pad_link(pad, sink) == GST_PAD_LINK_OK;
        gst_object_unref(sink);
        if (!self.pictureLinked) {
            self.notifier->post({GraphEvent::Error, "The video of the file cannot be shown."});
        }
    }

    // queue ! audioconvert ! audioresample ! sink, added while the pipeline starts (the demuxer
    // adds its pads before it sends any data). The sound output is opened before it joins, so that one that
    // cannot play is replaced by a silent sink instead of failing the pipeline. False leaves the audio
    // unlinked: the video plays alone.
    bool linkAudio(GstPad* pad) {
        GstElement* sink = nullptr;
        if (!options.silentAudio) {
            sink = gst_element_factory_make("autoaudiosink", nullptr);
            if (sink != nullptr && gst_element_set_state(sink, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
                GST_WARNING("no sound output can be opened; the sound is dropped");
                discard(sink);
                sink = nullptr;
            }
        }
        if (sink == nullptr) {
            sink = silentSink();
        }
        GstElement* chain[] = {gst_element_factory_make("queue", nullptr),
                               gst_element_factory_make("audioconvert", nullptr),
                               gst_element_factory_make("audioresample", nullptr), sink};
        if (std::any_of(std::begin(chain), std::end(chain), [](GstElement* e) { return e == nullptr; })) {
            GST_WARNING("an element of the sound chain is missing; the sound is dropped");
            for (GstElement* e : chain) {
                discard(e);
            }
            return false;
        }
        unboundedButBytes(chain[0]);
        for (GstElement* e : chain) {
            gst_bin_add(GST_BIN(pipeline), e);
        }
        bool linked = gst_element_link_many(chain[0], chain[1], chain[2], chain[3], nullptr);
        if (linked) {
            // The pipeline is on its way to PAUSED (no data has flowed yet): the chain goes there
            // too, and the sink's start is waited for with the picture's. The pipeline then takes
            // every element to PLAYING with its clock. (Taken to the pipeline's target at once,
            // the sink would play before it has a clock, unpaced.) Downstream first.
            for (auto e = std::rbegin(chain); e != std::rend(chain); ++e) {
                gst_element_set_state(*e, GST_STATE_PAUSED);
            }
            GstPad* input = gst_element_get_static_pad(chain[0], "sink");
            linked = gst_pad_link(pad, input) == GST_PAD_LINK_OK;
            gst_object_unref(input);
        }
        if (!linked) {
            GST_WARNING("the sound chain cannot be linked; the sound is dropped");
            for (GstElement* e : chain) {
                gst_element_set_locked_state(e, TRUE);
                gst_element_set_state(e, GST_STATE_NULL);
                gst_bin_remove(GST_BIN(pipeline), e);
            }
        }
        return linked;
    }

    void present(GstSample* sample) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstCaps* caps = gst_sample_get_caps(sample);
        GstVideoInfo info;
        if (buffer == nullptr || caps == nullptr || !gst_video_info_from_caps(&info, caps)) {
            return;
        }
        GstVideoFrame frame;
        if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
            return;
        }
        {
            std::lock_guard lock(presentMutex);
            if (surface != nullptr && surface->present != nullptr) {
                surface->present(surface->ctx,
                                 static_cast<const unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                                 GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame),
                                 GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
            }
        }
        gst_video_frame_unmap(&frame);
    }

    static GstFlowReturn onSample(GstAppSink* sink, gpointer user) {
        if (GstSample* sample = gst_app_sink_pull_sample(sink); sample != nullptr) {
            of(user).present(sample);
            gst_sample_unref(sample);
        }
        return GST_FLOW_OK;
    }

    // The picture a paused graph stops at (also after a seek while paused).
    static GstFlowReturn onPreroll(GstAppSink* sink, gpointer user) {
        if (GstSample* sample = gst_app_sink_pull_preroll(sink); sample != nullptr) {
            of(user).present(sample);
            gst_sample_unref(sample);
        }
        return GST_FLOW_OK;
    }
};

CDXGraph::CDXGraph(GraphOptions options) : options_(options), notifier_(std::make_shared<Notifier>()) {
    notifier_->settled = [this] { seekWhenSettled(); };
}

CDXGraph::~CDXGraph() {
    release();
    clearNotify();
    notifier_->settled = nullptr;
}

bool CDXGraph::fail(const std::string& why) {
    failure_ = why;
    GST_WARNING("%s", why.c_str());
    release();
    return false;
}

bool CDXGraph::create(const std::string& path, x_player_surface* surface) {
    release();
    failure_.clear();
    path_ = path;
    if (std::string why; !initialiseGStreamer(why)) {
        failure_ = why;
        return false;
    }
    // Only a regular file is opened: a pipe or a device in a recording's place would hold the
    // state change (on the caller's thread) for as long as it likes.
    // (A missing file is reported by the source when the graph runs.)
    if (struct stat st{}; ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        failure_ = "The file cannot be read.";
        return false;
    }
    GST_INFO("building the graph for %s", path.c_str());
    pipeline_ = gst_pipeline_new(nullptr);
    if (pipeline_ != nullptr) {
        gst_object_ref_sink(pipeline_); // owned here, not floating
    }
    if (pipeline_ == nullptr) {
        return fail("The playback pipeline cannot be made.");
    }
    // Each element joins the pipeline as it is made: the pipeline owns it from then on.
    const auto make = [this](const char* factory) -> GstElement* {
        GstElement* element = gst_element_factory_make(factory, nullptr);
        if (element != nullptr) {
            gst_bin_add(GST_BIN(pipeline_), element);
        }
        return element;
    };
    GstElement* source = make("filesrc");
    GstElement* demux = make("avidemux");
    GstElement* queue = make("queue");
    // The recordings' kinds of video only: no other decoder is ever given a file's bytes.
    GstElement* kinds = make("capsfilter");
    GstElement* decoder = make("decodebin");
    // Scaled before the conversion: a recording is mostly larger than its area, and scaling the
    // decoder's YUV costs less than scaling BGRA.
    GstElement* scale = make("videoscale");
    GstElement* convert = make("videoconvert");
    sizeFilter_ = make("capsfilter");
    GstElement* sink = make("appsink");
    const std::pair<GstElement*, const char*> needed[] = {
        {source, "filesrc"},       {demux, "avidemux"},         {queue, "queue"},
        {kinds, "capsfilter"},     {decoder, "decodebin"},      {scale, "videoscale"},
        {convert, "videoconvert"}, {sizeFilter_, "capsfilter"}, {sink, "appsink"}};
    for (const auto& [element, factory] : needed) {
        if (element == nullptr) {
            return fail(std::string("The GStreamer element \"") + factory + "\" is not installed.");
        }
    }
    GstCaps* videoKinds = gst_caps_from_string("video/x-h264; video/x-h265; image/jpeg");
    g_object_set(kinds, "caps", videoKinds, nullptr);
    gst_caps_unref(videoKinds);
    if (!gst_element_link(source, demux) || !gst_element_link_many(queue, kinds, decoder, nullptr) ||
        !gst_element_link_many(scale, convert, sizeFilter_, sink, nullptr)) {
        return fail("The elements of the playback pipeline cannot be linked.");
    }
    g_object_set(source, "location", path.c_str(), nullptr);
    unboundedButBytes(queue);
    g_object_set(sink, "sync", TRUE, "qos", TRUE, "enable-last-sample", FALSE, nullptr);

    streaming_ = std::make_shared<Streaming>();
    streaming_->options = options_;
    streaming_->notifier = notifier_;
    streaming_->pipeline = pipeline_;
    streaming_->videoQueue = queue;
    streaming_->scale = scale;
    streaming_->surface = surface;
    applyTargetSize();

    // Every callback keeps the streaming state alive for as long as the element can call it.
    const auto hold = [this] { return new std::shared_ptr<Streaming>(streaming_); };
    const GClosureNotify closure = &Streaming::releaseClosure;
    g_signal_connect_data(demux, "pad-added", G_CALLBACK(&Streaming::onDemuxPad), hold(), closure,
                          GConnectFlags{});
    g_signal_connect_data(demux, "no-more-pads", G_CALLBACK(&Streaming::onDemuxPadsComplete), hold(), closure,
                          GConnectFlags{});
    g_signal_connect_data(decoder, "pad-added", G_CALLBACK(&Streaming::onDecodedPad), hold(), closure,
                          GConnectFlags{});
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Streaming::onSample;
    callbacks.new_preroll = &Streaming::onPreroll;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, hold(), &Streaming::release);

    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, &Notifier::onBusMessage, new std::shared_ptr<Notifier>(notifier_),
                             &Notifier::release);
    gst_object_unref(bus);
    return true;
}

void CDXGraph::release() {
    if (pipeline_ == nullptr) {
        return;
    }
    if (streaming_ != nullptr) {
        {
            std::lock_guard lock(streaming_->linkMutex);
            streaming_->closing = true;
        }
        // A picture being presented ends first; none starts after this.
        std::lock_guard lock(streaming_->presentMutex);
        streaming_->surface = nullptr;
    }
    // Returns when the streaming threads have ended.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline_);
    pipeline_ = nullptr;
    sizeFilter_ = nullptr;
    streaming_.reset();
    ++notifier_->epoch; // what was posted before is for a pipeline that is gone
    notifier_->errorSent = false;
    forgetSeek();
    lastPosition_.reset();
}

void CDXGraph::forgetSeek() {
    waitingSeek_.reset();
    notifier_->seekWaits = false;
}

void CDXGraph::setNotify(QObject* receiver, EventHandler handler) {
    {
        std::lock_guard lock(notifier_->mutex);
        notifier_->receiver = receiver;
    }
    notifier_->handler = std::move(handler);
}

void CDXGraph::clearNotify() {
    {
        std::lock_guard lock(notifier_->mutex);
        notifier_->receiver = nullptr;
    }
    notifier_->handler = nullptr;
    ++notifier_->epoch;
}

void CDXGraph::applyTargetSize() {
    int width = 0;
    int height = 0;
    {
        std::lock_guard lock(streaming_->presentMutex);
        x_player_surface* surface = streaming_->surface;
        if (surface != nullptr && surface->target_size != nullptr) {
            surface->target_size(surface->ctx, &width, &height);
        }
    }
    GstCaps* caps = nullptr;
    if (width > 0 && height > 0) {
        caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", "width", G_TYPE_INT,
                                   std::min(width, kLargestSide), "height", G_TYPE_INT,
                                   std::min(height, kLargestSide), nullptr);
    } else {
        caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", nullptr);
    }
    GstCaps* current = nullptr;
    g_object_get(sizeFilter_, "caps", &current, nullptr);
    if (current == nullptr || !gst_caps_is_equal(current, caps)) {
        g_object_set(sizeFilter_, "caps", caps, nullptr); // renegotiated at the next picture
    }
    if (current != nullptr) {
        gst_caps_unref(current);
    }
    gst_caps_unref(caps);
}

bool CDXGraph::run() {
    if (pipeline_ == nullptr) {
        return false;
    }
    applyTargetSize();
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // Mostly an element said why already; then this one is not sent.
        notifier_->post({GraphEvent::Error, "The file cannot be played."});
        return false;
    }
    return true;
}

bool CDXGraph::pause() {
    return pipeline_ != nullptr &&
           gst_element_set_state(pipeline_, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
}

bool CDXGraph::stop() {
    if (pipeline_ == nullptr) {
        return false;
    }
    // The streaming threads have ended when this returns; nothing is posted after it but what
    // the change itself says.
    const bool ok = gst_element_set_state(pipeline_, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    ++notifier_->epoch;
    notifier_->errorSent = false;
    forgetSeek();
    lastPosition_.reset();
    return ok;
}

GraphState CDXGraph::state() const {
    if (pipeline_ == nullptr) {
        return GraphState::Unknown;
    }
    GstState current = GST_STATE_VOID_PENDING;
    GstState pending = GST_STATE_VOID_PENDING;
    const GstStateChangeReturn r = gst_element_get_state(pipeline_, &current, &pending, 10 * GST_MSECOND);
    if (r == GST_STATE_CHANGE_FAILURE) {
        return GraphState::Unknown;
    }
    const GstState s = r == GST_STATE_CHANGE_ASYNC && pending != GST_STATE_VOID_PENDING ? pending : current;
    switch (s) {
    case GST_STATE_PLAYING:
        return GraphState::Running;
    case GST_STATE_PAUSED:
        return GraphState::Paused;
    case GST_STATE_READY:
    case GST_STATE_NULL:
        return GraphState::Stopped;
    default:
        return GraphState::Unknown;
    }
}

std::optional<double> CDXGraph::duration() const {
    gint64 ns = 0;
    if (pipeline_ == nullptr || !gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &ns) || ns < 0) {
        return std::nullopt;
    }
    return static_cast<double>(ns) / GST_SECOND;
}

std::optional<double> CDXGraph::position() const {
    gint64 ns = 0;
    if (pipeline_ == nullptr) {
        return std::nullopt;
    }
    // Right after a seek the sinks cannot tell for a moment: the last position known (or the
    // seek's target) stands in for it until they can.
    if (gst_element_query_position(pipeline_, GST_FORMAT_TIME, &ns) && ns >= 0) {
        lastPosition_ = static_cast<double>(ns) / GST_SECOND;
    }
    return lastPosition_;
}

bool CDXGraph::seek(double seconds) {
    if (pipeline_ == nullptr || !std::isfinite(seconds)) {
        return false;
    }
    // Asked before the state, so that the pipeline settling right after it is told.
    notifier_->seekWaits = true;
    GstState current = GST_STATE_VOID_PENDING;
    const GstStateChangeReturn r = gst_element_get_state(pipeline_, &current, nullptr, 0);
    if (r == GST_STATE_CHANGE_ASYNC) {
        // Starting, or a seek before this one still under way: a seek now may be lost or wait
        // for the demuxer, so the latest one is done when the pipeline has settled.
        waitingSeek_ = seconds;
        lastPosition_ = std::clamp(seconds, 0.0, 9.0e9);
        return true;
    }
    forgetSeek();
    if (r == GST_STATE_CHANGE_FAILURE || current < GST_STATE_PAUSED) {
        return false;
    }
    // Up to about 290 years: beyond any file, within the nanoseconds of a 64-bit count.
    seconds = std::clamp(seconds, 0.0, 9.0e9);
    lastPosition_ = seconds;
    const auto ns = static_cast<gint64>(seconds * GST_SECOND);
    return gst_element_seek_simple(pipeline_, GST_FORMAT_TIME,
                                   static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                                   ns);
}

void CDXGraph::seekWhenSettled() {
    if (const std::optional<double> seconds = waitingSeek_; seconds) {
        forgetSeek();
        seek(*seconds);
    }
}

} // namespace quorvel
