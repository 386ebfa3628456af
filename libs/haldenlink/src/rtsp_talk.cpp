#include "rtsp_talk.h"

#include "rtsp_guard.h"
#include "rtsp_message.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtsp/gstrtspmessage.h>
#include <gst/rtsp/gstrtspurl.h>
#include <gst/sdp/gstsdpmessage.h>
#include <mutex>
#include <strings.h>

namespace hl {

namespace {

constexpr guint64 kHeldSoundBytes = 2 * 8000 * 2; // 2 s of 8000 Hz 16-bit PCM
constexpr auto kBusSlice = std::chrono::milliseconds(50);
constexpr guint64 kTeardownTime = 500 * GST_MSECOND;
constexpr auto kStuckPush = std::chrono::seconds(2);
constexpr GstClockTime kAheadAtMost = GST_SECOND; // of the present, in sound sent faster than it plays
constexpr guint kRtspNotAuthorized = 401;
constexpr guint kRtspOptionNotSupported = 551; // (a camera that does not know the back-channel)
// What of a camera's description is looked at: it cannot make us read without bound.
constexpr guint kMaxMedia = 16;
constexpr guint kMaxFormats = 32;
constexpr guint kMaxAttributes = 64;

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
    GstMessage* m =
        gst_bus_timed_pop_filtered(bus, static_cast<GstClockTime>(wait.count()) * GST_MSECOND,
                                   static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_WARNING |
                                                               GST_MESSAGE_EOS | GST_MESSAGE_PROGRESS));
    gst_object_unref(bus);
    return Message(m);
}

// An error's or a warning's domain and code, and the RTSP status the server answered (0: none).
struct Trouble {
    bool resource = false;
    bool notAuthorized = false;
    bool settings = false; // (how GStreamer 1.22 tells a DESCRIBE answered with an error status)
    guint status = 0;
};

Trouble troubleOf(GstMessage* m) {
    Trouble t;
    GError* error = nullptr;
    const GstStructure* details = nullptr;
    if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
        gst_message_parse_error(m, &error, nullptr);
        gst_message_parse_error_details(m, &details);
    } else if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_WARNING) {
        gst_message_parse_warning(m, &error, nullptr);
        gst_message_parse_warning_details(m, &details);
    }
    if (error != nullptr) {
        t.resource = error->domain == GST_RESOURCE_ERROR;
        t.notAuthorized = t.resource && error->code == GST_RESOURCE_ERROR_NOT_AUTHORIZED;
        t.settings = t.resource && error->code == GST_RESOURCE_ERROR_SETTINGS;
        g_error_free(error);
    }
    if (details != nullptr && !gst_structure_get_uint(details, "rtsp-status-code", &t.status)) {
        gint status = 0;
        t.status = gst_structure_get_int(details, "rtsp-status-code", &status) && status > 0
                       ? static_cast<guint>(status)
                       : 0;
    }
    t.notAuthorized = t.notAuthorized || t.status == kRtspNotAuthorized;
    return t;
}

// Whether the payload type of a send-only medium is G.711 at 8000 Hz: by its rtpmap, or the static
// types 0 (µ-law) and 8 (A-law) without one.
bool isG711(const GstSDPMedia* media, const char* format) {
    char* end = nullptr;
    const long payload = std::strtol(format, &end, 10);
    if (end == format || *end != '\0' || payload < 0 || payload > 127) {
        return false;
    }
    const std::string prefix = std::to_string(payload) + " ";
    const guint attributes = std::min(gst_sdp_media_attributes_len(media), kMaxAttributes);
    for (guint i = 0; i < attributes; ++i) {
        const GstSDPAttribute* a = gst_sdp_media_get_attribute(media, i);
        if (a->key == nullptr || a->value == nullptr || g_strcmp0(a->key, "rtpmap") != 0 ||
            std::strncmp(a->value, prefix.c_str(), prefix.size()) != 0) {
            continue;
        }
        const char* name = a->value + prefix.size();
        return g_ascii_strncasecmp(name, "PCMU/8000", 9) == 0 ||
               g_ascii_strncasecmp(name, "PCMA/8000", 9) == 0;
    }
    return payload == 0 || payload == 8;
}

} // namespace

struct RtspTalk::Pipelines {
    // The session's way to the camera, which holds the credentials (it goes last, after the
    // session's goodbye).
    std::unique_ptr<RtspGuard> guard;
    GstElement* receiver = nullptr; // the session: rtspsrc alone
    GstElement* rtspsrc = nullptr;  // (owned by receiver)
    GstElement* sender = nullptr;   // PCM in, RTP packets out to the session
    GstElement* pcmSrc = nullptr;   // a reference of ours
    std::string server;             // "host:port" the session was opened to
    std::mutex mutex;
    bool described = false; // the camera answered DESCRIBE
    bool offered = false;   // with a G.711 back-channel
    bool foreign = false;   // a request was to go to another server
    bool asked = false;     // DESCRIBE was sent
    bool found = false;     // the back-channel was chosen
    guint streamId = 0;
    int payload = 0;
    bool alaw = false;
    std::atomic<bool> closing{false};
    std::atomic<bool> broken{false};
    std::timed_mutex pushing;                // a push to the session, against the session's end
    std::atomic<std::int64_t> pushSince{0};  // when the push in progress began (steady ns), or 0
    GstClockTime next = GST_CLOCK_TIME_NONE; // the time stamp of the next sound (the sending thread's)

    ~Pipelines() {
        closing = true;
        // The session first: its end cancels a send to a camera that no longer reads, which the
        // sender's thread may be waiting in. A push that is not waiting is let finish before.
        const bool idle = pushing.try_lock_for(std::chrono::milliseconds(100));
        if (receiver != nullptr) {
            gst_element_set_state(receiver, GST_STATE_NULL);
        }
        if (idle) {
            pushing.unlock();
        }
        if (sender != nullptr) {
            gst_element_set_state(sender, GST_STATE_NULL);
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

    // The camera's description: its first G.711 format of a send-only medium is put first, where
    // the stream's choice looks.
    static void onSdp(GstElement*, GstSDPMessage* sdp, gpointer self) {
        auto* p = static_cast<Pipelines*>(self);
        bool offered = false;
        try {
            offered = offersG711(sdp);
        } catch (const std::exception&) {
            offered = false; // (out of memory: not talked to)
        }
        std::lock_guard lock(p->mutex);
        p->described = true;
        p->offered = offered;
    }

    // Whether a send-only medium has a G.711 format, which is then put first.
    static bool offersG711(GstSDPMessage* sdp) {
        bool offered = false;
        const guint media = std::min(gst_sdp_message_medias_len(sdp), kMaxMedia);
        for (guint m = 0; m < media && !offered; ++m) {
            auto* medium = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(sdp, m));
            if (gst_sdp_media_get_attribute_val(medium, "sendonly") == nullptr) {
                continue;
            }
            const guint formats = std::min(gst_sdp_media_formats_len(medium), kMaxFormats);
            for (guint f = 0; f < formats && !offered; ++f) {
                const std::string format = gst_sdp_media_get_format(medium, f);
                if (isG711(medium, format.c_str())) {
                    offered = true;
                    if (f > 0) {
                        gst_sdp_media_remove_format(medium, f);
                        gst_sdp_media_insert_format(medium, 0, format.c_str());
                    }
                }
            }
        }
        return offered;
    }

    // Only the back-channel is set up: the camera's picture and sound are not asked for.
    static gboolean onSelectStream(GstElement*, guint id, GstCaps* caps, gpointer self) {
        auto* p = static_cast<Pipelines*>(self);
        const GstStructure* s =
            caps != nullptr && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
        if (s == nullptr || !gst_structure_has_field(s, "a-sendonly")) {
            return FALSE;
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

    // A new connection (the opening's, or one after a redirect) goes only to the server the user
    // named: a camera that redirects elsewhere does not take our credentials there. (SETUP, PLAY
    // and TEARDOWN go on the connection that is open, whatever host their URL names.)
    static gboolean onBeforeSend(GstElement*, GstRTSPMessage* message, gpointer self) {
        auto* p = static_cast<Pipelines*>(self);
        GstRTSPMethod method{};
        const gchar* uri = nullptr;
        GstRTSPVersion version{};
        if (gst_rtsp_message_get_type(message) != GST_RTSP_MESSAGE_REQUEST ||
            gst_rtsp_message_parse_request(message, &method, &uri, &version) != GST_RTSP_OK ||
            (method != GST_RTSP_OPTIONS && method != GST_RTSP_DESCRIBE)) {
            return TRUE;
        }
        try {
            const bool elsewhere = rtsp::serverOf(uri != nullptr ? uri : "") != p->server;
            std::lock_guard lock(p->mutex);
            p->foreign = p->foreign || elsewhere;
            p->asked = p->asked || (method == GST_RTSP_DESCRIBE && !elsewhere);
            return elsewhere ? FALSE : TRUE;
        } catch (const std::exception&) {
            return FALSE; // (out of memory: nothing is sent)
        }
    }

    static GstFlowReturn onPacket(GstAppSink* sink, gpointer self) {
        auto* p = static_cast<Pipelines*>(self);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (sample == nullptr) {
            return GST_FLOW_EOS;
        }
        std::lock_guard lock(p->pushing);
        if (p->closing) {
            gst_sample_unref(sample);
            return GST_FLOW_OK;
        }
        GstFlowReturn result = GST_FLOW_OK;
        p->pushSince = std::chrono::steady_clock::now().time_since_epoch().count();
        // This action takes the sample, in every version of GStreamer (the newer "-sample" one
        // took it in some and not in others).
        g_signal_emit_by_name(p->rtspsrc, "push-backchannel-buffer", p->streamId, sample, &result);
        p->pushSince = 0;
        if (result != GST_FLOW_OK) {
            p->broken = true;
        }
        return GST_FLOW_OK;
    }

    bool makeSender() {
        const std::string line = "appsrc name=pcm is-live=true format=time block=false ! " +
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
    std::string problem;
    p.guard = RtspGuard::start(url, user, password, problem);
    if (!p.guard) {
        close();
        return Opened::Failed;
    }
    const std::string location = p.guard->url();
    p.server = rtsp::serverOf(location);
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
    g_object_set(p.rtspsrc, "location", location.c_str(), "tcp-timeout", micros, "teardown-timeout",
                 kTeardownTime, nullptr);
    gst_util_set_object_arg(G_OBJECT(p.rtspsrc), "protocols", "tcp");
    gst_util_set_object_arg(G_OBJECT(p.rtspsrc), "backchannel", "onvif");
    g_signal_connect(p.rtspsrc, "on-sdp", G_CALLBACK(&Pipelines::onSdp), &p);
    g_signal_connect(p.rtspsrc, "select-stream", G_CALLBACK(&Pipelines::onSelectStream), &p);
    g_signal_connect(p.rtspsrc, "before-send", G_CALLBACK(&Pipelines::onBeforeSend), &p);
    if (gst_element_set_state(p.receiver, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        close();
        return Opened::Failed;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto end = [&](Opened opened) {
        close();
        return opened;
    };
    while (!stop() && std::chrono::steady_clock::now() < deadline) {
        const Message m = nextMessage(p.receiver, kBusSlice);
        bool played = false;
        if (m && GST_MESSAGE_TYPE(m.get()) == GST_MESSAGE_PROGRESS) {
            GstProgressType type{};
            gchar* code = nullptr;
            gchar* text = nullptr;
            gst_message_parse_progress(m.get(), &type, &code, &text);
            // The session plays once the PLAY request is answered.
            played = type == GST_PROGRESS_TYPE_COMPLETE && code != nullptr && g_str_equal(code, "request");
            g_free(code);
            g_free(text);
        }
        bool lacking = false;
        bool ready = false;
        bool describing = false; // DESCRIBE asked, not yet answered with a description
        bool unchosen = false;   // described with a back-channel that the stream's choice did not take
        {
            std::lock_guard lock(p.mutex);
            lacking = p.foreign || (p.described && !p.offered);
            ready = played && p.found;
            describing = p.asked && !p.described;
            unchosen = p.described && !p.found;
        }
        if (lacking) {
            return end(Opened::NoBackChannel);
        }
        if (ready) {
            return p.makeSender() ? Opened::Yes : end(Opened::Failed);
        }
        if (m && GST_MESSAGE_TYPE(m.get()) != GST_MESSAGE_PROGRESS) {
            const Trouble t = troubleOf(m.get());
            if (GST_MESSAGE_TYPE(m.get()) == GST_MESSAGE_WARNING && !t.resource) {
                continue;
            }
            // A camera that answers the back-channel's DESCRIBE with an error (551, "option not
            // supported", where it does not know it) is not asked again until talk starts again.
            const bool refusedDescribe = t.status == kRtspOptionNotSupported ||
                                         (describing && t.settings && t.status == 0) || unchosen;
            switch (p.guard->refusal()) {
            case RtspGuard::Refusal::Redirect:
                return end(Opened::NoBackChannel); // (not followed with the credentials)
            case RtspGuard::Refusal::BasicOnly:
                return end(Opened::Refused); // (the password is not sent in the clear)
            case RtspGuard::Refusal::None:
                break;
            }
            return end(t.notAuthorized   ? Opened::Refused
                       : refusedDescribe ? Opened::NoBackChannel
                                         : Opened::Failed);
        }
    }
    return end(Opened::Failed);
}

bool RtspTalk::send(const std::int16_t* pcm, std::size_t samples) {
    if (!healthy()) {
        return false;
    }
    if (samples > 0) {
        // Time stamps run on with the sound (the RTP clock of the packets follows them), from the
        // present whenever the caller's sound falls behind it: pieces that come in bursts stay in
        // order and whole at the camera.
        const GstClockTime now = gst_element_get_current_running_time(p_->sender);
        if (!GST_CLOCK_TIME_IS_VALID(p_->next) || (GST_CLOCK_TIME_IS_VALID(now) && p_->next < now)) {
            p_->next = GST_CLOCK_TIME_IS_VALID(now) ? now : 0;
        }
        if (GST_CLOCK_TIME_IS_VALID(now) && p_->next > now + kAheadAtMost) {
            return true; // sound sent faster than it plays: the surplus goes
        }
        GstBuffer* buffer = gst_buffer_new_memdup(pcm, samples * sizeof pcm[0]);
        GST_BUFFER_PTS(buffer) = p_->next;
        GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(samples, GST_SECOND, 8000);
        p_->next += GST_BUFFER_DURATION(buffer);
        gst_app_src_push_buffer(GST_APP_SRC(p_->pcmSrc), buffer);
    }
    return true;
}

bool RtspTalk::healthy() {
    if (!p_ || p_->sender == nullptr || p_->broken) {
        return false;
    }
    // A camera that keeps the connection but no longer reads holds a push: the session is given up.
    const std::int64_t since = p_->pushSince;
    if (since != 0 && std::chrono::steady_clock::now().time_since_epoch().count() - since >
                          std::chrono::duration_cast<std::chrono::nanoseconds>(kStuckPush).count()) {
        p_->broken = true;
        return false;
    }
    // A session the camera closed is told by a warning of the RTSP client.
    for (GstElement* pipeline : {p_->receiver, p_->sender}) {
        for (int i = 0; i < 16; ++i) {
            const Message m = nextMessage(pipeline, std::chrono::milliseconds(0));
            if (!m) {
                break;
            }
            if (GST_MESSAGE_TYPE(m.get()) != GST_MESSAGE_PROGRESS &&
                (GST_MESSAGE_TYPE(m.get()) != GST_MESSAGE_WARNING || troubleOf(m.get()).resource)) {
                p_->broken = true;
            }
        }
    }
    return !p_->broken;
}

void RtspTalk::close() {
    p_.reset();
}

} // namespace hl
