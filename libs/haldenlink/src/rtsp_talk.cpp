#include "rtsp_talk.h"

#include <atomic>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <mutex>

namespace hl {

namespace {

constexpr guint64 kHeldSoundBytes = 2 * 8000 * 2; // 2 s of 8000 Hz 16-bit PCM
constexpr auto kBusSlice = std::chrono::milliseconds(50);

void initGStreamer() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

struct MessageDeleter {
    void operator()(GstMessage* m) const { gst_message_unref(m); }
};
using Message = std::unique_ptr<GstMessage, MessageDeleter>;

Message nextMessage(GstElement* pipeline, std::chrono::milliseconds wait) {
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* m = gst_bus_timed_pop_filtered(
        bus, static_cast<GstClockTime>(wait.count()) * GST_MSECOND,
        static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS | GST_MESSAGE_PROGRESS));
    gst_object_unref(bus);
    return Message(m);
}

} // namespace

struct RtspTalk::Pipelines {
    GstElement* receiver = nullptr; // the session: rtspsrc alone
    GstElement* rtspsrc = nullptr;  // (owned by receiver)
    GstElement* sender = nullptr;   // PCM in, RTP packets out to the session
    GstElement* pcmSrc = nullptr;   // a reference of ours
    std::mutex mutex;
    bool described = false; // the camera answered DESCRIBE
    bool found = false;     // its back-channel was chosen
    guint streamId = 0;
    int payload = 0;
    bool alaw = false;
    std::atomic<bool> broken{false};

    ~Pipelines() {
        for (GstElement* pipeline : {sender, receiver}) {
            if (pipeline != nullptr) {
                gst_element_set_state(pipeline, GST_STATE_NULL);
            }
        }
        if (pcmSrc != nullptr) {
            gst_object_unref(pcmSrc);
        }
        for (GstElement* pipeline : {sender, receiver}) {
            if (pipeline != nullptr) {
                gst_object_unref(pipeline);
            }
        }
    }

    static void onSdp(GstElement*, gpointer, gpointer self) {
        auto* p = static_cast<Pipelines*>(self);
        std::lock_guard lock(p->mutex);
        p->described = true;
    }

    // The camera's first send-only G.711 stream at 8000 Hz is the back-channel. Its other streams are
    // set up too and thrown away: a camera may not play a session without them.
    static gboolean onSelectStream(GstElement*, guint id, GstCaps* caps, gpointer self) {
        auto* p = static_cast<Pipelines*>(self);
        const GstStructure* s =
            caps != nullptr && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
        if (s == nullptr || !gst_structure_has_field(s, "a-sendonly")) {
            return TRUE;
        }
        const gchar* encoding = gst_structure_get_string(s, "encoding-name");
        gint rate = 0;
        gint payload = -1;
        if (encoding == nullptr || !gst_structure_get_int(s, "clock-rate", &rate) || rate != 8000 ||
            !gst_structure_get_int(s, "payload", &payload) || payload < 0 || payload > 127) {
            return FALSE;
        }
        const bool ulaw = g_ascii_strcasecmp(encoding, "PCMU") == 0;
        if (!ulaw && g_ascii_strcasecmp(encoding, "PCMA") != 0) {
            return FALSE;
        }
        std::lock_guard lock(p->mutex);
        if (p->found) {
            return FALSE;
        }
        p->found = true;
        p->streamId = id;
        p->payload = payload;
        p->alaw = !ulaw;
        return TRUE;
    }

    // What the camera sends on the session goes nowhere.
    static void onPad(GstElement*, GstPad* pad, gpointer self) {
        auto* p = static_cast<Pipelines*>(self);
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) {
            return;
        }
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        if (sink == nullptr) {
            return;
        }
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        gst_bin_add(GST_BIN(p->receiver), sink);
        gst_element_sync_state_with_parent(sink);
        GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
        gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);
    }

    static GstFlowReturn onPacket(GstAppSink* sink, gpointer self) {
        auto* p = static_cast<Pipelines*>(self);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (sample == nullptr) {
            return GST_FLOW_EOS;
        }
        GstFlowReturn result = GST_FLOW_OK;
        // This action takes the sample, in every version of GStreamer (the newer "-sample" one
        // took it in some and not in others).
        g_signal_emit_by_name(p->rtspsrc, "push-backchannel-buffer", p->streamId, sample, &result);
        if (result != GST_FLOW_OK) {
            p->broken = true;
        }
        return GST_FLOW_OK;
    }

    bool makeSender() {
        const std::string line = "appsrc name=pcm is-live=true do-timestamp=true format=time block=false ! " +
                                 std::string(alaw ? "alawenc ! rtppcmapay" : "mulawenc ! rtppcmupay") +
                                 " pt=" + std::to_string(payload) +
                                 " ! appsink name=rtp sync=false max-buffers=64 drop=true";
        GError* error = nullptr;
        sender = gst_parse_launch(line.c_str(), &error);
        if (error != nullptr) {
            g_error_free(error);
            return false; // (a plugin is missing)
        }
        if (sender == nullptr) {
            return false;
        }
        pcmSrc = gst_bin_get_by_name(GST_BIN(sender), "pcm");
        GstElement* rtp = gst_bin_get_by_name(GST_BIN(sender), "rtp");
        if (pcmSrc == nullptr || rtp == nullptr) {
            if (rtp != nullptr) {
                gst_object_unref(rtp);
            }
            return false;
        }
        GstCaps* caps =
            gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
                                "interleaved", "rate", G_TYPE_INT, 8000, "channels", G_TYPE_INT, 1, nullptr);
        g_object_set(pcmSrc, "caps", caps, "max-bytes", kHeldSoundBytes, nullptr);
        gst_caps_unref(caps);
        gst_app_src_set_leaky_type(GST_APP_SRC(pcmSrc), GST_APP_LEAKY_TYPE_UPSTREAM);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &Pipelines::onPacket;
        gst_app_sink_set_callbacks(GST_APP_SINK(rtp), &callbacks, this, nullptr);
        gst_object_unref(rtp);
        return gst_element_set_state(sender, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }
};

RtspTalk::RtspTalk() = default;

RtspTalk::~RtspTalk() {
    close();
}

RtspTalk::Opened RtspTalk::open(const std::string& url, const std::string& user, const std::string& password,
                                std::chrono::milliseconds timeout, const std::function<bool()>& stop) {
    close();
    initGStreamer();
    p_ = std::make_unique<Pipelines>();
    Pipelines& p = *p_;
    p.receiver = gst_pipeline_new("talk");
    p.rtspsrc = gst_element_factory_make("rtspsrc", nullptr);
    if (p.receiver == nullptr || p.rtspsrc == nullptr) {
        if (p.rtspsrc != nullptr) {
            gst_object_unref(p.rtspsrc);
        }
        close();
        return Opened::Failed;
    }
    gst_bin_add(GST_BIN(p.receiver), p.rtspsrc);
    const auto micros =
        static_cast<guint64>(std::chrono::duration_cast<std::chrono::microseconds>(timeout).count());
    g_object_set(p.rtspsrc, "location", url.c_str(), "tcp-timeout", micros, "teardown-timeout",
                 guint64{1000000}, nullptr);
    if (!user.empty()) {
        g_object_set(p.rtspsrc, "user-id", user.c_str(), "user-pw", password.c_str(), nullptr);
    }
    gst_util_set_object_arg(G_OBJECT(p.rtspsrc), "protocols", "tcp");
    gst_util_set_object_arg(G_OBJECT(p.rtspsrc), "backchannel", "onvif");
    g_signal_connect(p.rtspsrc, "on-sdp", G_CALLBACK(&Pipelines::onSdp), &p);
    g_signal_connect(p.rtspsrc, "select-stream", G_CALLBACK(&Pipelines::onSelectStream), &p);
    g_signal_connect(p.rtspsrc, "pad-added", G_CALLBACK(&Pipelines::onPad), &p);
    if (gst_element_set_state(p.receiver, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        close();
        return Opened::Failed;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!stop() && std::chrono::steady_clock::now() < deadline) {
        const Message m = nextMessage(p.receiver, kBusSlice);
        if (!m) {
            continue;
        }
        if (GST_MESSAGE_TYPE(m.get()) == GST_MESSAGE_PROGRESS) {
            GstProgressType type{};
            gchar* code = nullptr;
            gchar* text = nullptr;
            gst_message_parse_progress(m.get(), &type, &code, &text);
            // The session plays once the PLAY request is answered.
            const bool played =
                type == GST_PROGRESS_TYPE_COMPLETE && code != nullptr && g_str_equal(code, "request");
            g_free(code);
            g_free(text);
            std::lock_guard lock(p.mutex);
            if (played && p.found) {
                break;
            }
            continue;
        }
        bool refused = false;
        if (GST_MESSAGE_TYPE(m.get()) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(m.get(), &error, nullptr);
            refused = error != nullptr && error->domain == GST_RESOURCE_ERROR &&
                      error->code == GST_RESOURCE_ERROR_NOT_AUTHORIZED;
            if (error != nullptr) {
                g_error_free(error);
            }
        }
        bool lacking = false;
        {
            std::lock_guard lock(p.mutex);
            lacking = p.described && !p.found;
        }
        close();
        return refused ? Opened::Refused : lacking ? Opened::NoBackChannel : Opened::Failed;
    }
    bool ready = false;
    {
        std::lock_guard lock(p.mutex);
        ready = p.found && !stop() && std::chrono::steady_clock::now() < deadline;
    }
    if (!ready || !p.makeSender()) {
        close();
        return Opened::Failed;
    }
    return Opened::Yes;
}

bool RtspTalk::send(const std::int16_t* pcm, std::size_t samples) {
    if (!healthy()) {
        return false;
    }
    if (samples > 0) {
        gst_app_src_push_buffer(GST_APP_SRC(p_->pcmSrc), gst_buffer_new_memdup(pcm, samples * sizeof pcm[0]));
    }
    return true;
}

bool RtspTalk::healthy() {
    if (!p_ || p_->sender == nullptr || p_->broken) {
        return false;
    }
    for (GstElement* pipeline : {p_->receiver, p_->sender}) {
        if (const Message m = nextMessage(pipeline, std::chrono::milliseconds(0));
            m && GST_MESSAGE_TYPE(m.get()) != GST_MESSAGE_PROGRESS) {
            p_->broken = true;
        }
    }
    return !p_->broken;
}

void RtspTalk::close() {
    p_.reset();
}

} // namespace hl
