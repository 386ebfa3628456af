#include "rtsp_face.h"

#include "adpcm/ima_adpcm.h"
#include "live_sources.h"
#include "protocol.h"
#include "publisher.h"
#include "rtsp_replay.h"
#include "video_encoder.h"

#include <cstring>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>
#include <mutex>

namespace devsim {

namespace {

// Frames a mount's pipeline may hold before the oldest go: about 2 s of the main stream.
constexpr guint64 kMaxQueuedBytes = 1024 * 1024;
// Upper bound on the threads of each server's client pool.
constexpr int kClientThreads = 32;
// The back-channel takes G.711 µ-law at 8000 Hz, decoded for the camera's talk recording.
constexpr const char* kBackChannel =
    "( capsfilter caps=\"application/x-rtp, media=audio, payload=0, clock-rate=8000, encoding-name=PCMU\" "
    "name=depay_backchannel ! rtppcmudepay ! mulawdec ! appsink name=talk sync=false async=false "
    "max-buffers=64 drop=true )";
// 8000 samples a second at 8 bits per µ-law sample.
constexpr guint kBackChannelBitsPerSecond = 64000;
constexpr const char* kRole = "camera"; // what a logged-in client may do: play the camera's streams

// A mount's pipeline: the video's payloader pay0, the sound's (when the camera has it) pay1.
std::string launchLine(media::VideoCodec codec, bool audio) {
    // onMediaConfigure finds the sources by the names "src" and "asrc". For example, H.264 with
    // sound gives "( appsrc name=src ! h264parse config-interval=-1 ! rtph264pay name=pay0 pt=96
    // config-interval=-1 appsrc name=asrc ! mulawenc ! rtppcmupay name=pay1 pt=0 )".
    std::string line = "( appsrc name=src ! ";
    switch (codec) {
    case media::VideoCodec::Mjpeg:
        line += "jpegparse ! rtpjpegpay name=pay0 pt=26";
        break;
    case media::VideoCodec::H265:
        line += "h265parse config-interval=-1 ! rtph265pay name=pay0 pt=96 config-interval=-1";
        break;
    case media::VideoCodec::H264:
        line += "h264parse config-interval=-1 ! rtph264pay name=pay0 pt=96 config-interval=-1";
        break;
    }
    // asrc is given 16-bit mono PCM at 8000 Hz in onMediaConfigure, which mulawenc turns into
    // G.711.
    if (audio) {
        line += " appsrc name=asrc ! mulawenc ! rtppcmupay name=pay1 pt=0";
    }
    return line + " )";
}

// rtpbin and its pads exist once a media is prepared. A stream that no client set up (the picture
// of a back-channel-only session, say) has nothing after rtpbin's output: once the server unblocks
// the streams, its packets would fail there as not linked and stop the whole pipeline, the
// back-channel with it. They are dropped at that pad while it is unlinked; a pad's blocking probes
// run before this one, so the server's own block still sees each packet.
void dropUnsetStreams(GstRTSPMedia* media, gpointer) {
    const guint streams = gst_rtsp_media_n_streams(media);
    for (guint i = 0; i < streams; ++i) {
        GstRTSPStream* stream = gst_rtsp_media_get_stream(media, i);
        GstPad* streamPad = stream != nullptr ? gst_rtsp_stream_get_srcpad(stream) : nullptr;
        if (streamPad == nullptr) { // (the back-channel receives)
            continue;
        }
        // The stream's source pad is linked to one of rtpbin's send_rtp_sink pads; each reference
        // taken on this walk is released as soon as the next one is in hand.
        GstPad* sessionInput = gst_pad_get_peer(streamPad);
        gst_object_unref(streamPad);
        if (sessionInput == nullptr) {
            continue;
        }
        GstElement* rtpbin = gst_pad_get_parent_element(sessionInput);
        gst_object_unref(sessionInput);
        if (rtpbin == nullptr) {
            continue;
        }
        // For example, stream index 1 gives "send_rtp_src_1".
        const std::string name = "send_rtp_src_" + std::to_string(gst_rtsp_stream_get_index(stream));
        GstPad* sessionOutput = gst_element_get_static_pad(rtpbin, name.c_str());
        gst_object_unref(rtpbin);
        if (sessionOutput == nullptr) {
            continue;
        }
        gst_pad_add_probe(
            sessionOutput,
            static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            [](GstPad* pad, GstPadProbeInfo*, gpointer) {
                // The link is checked on every packet, so a stream starts passing packets as soon
                // as a client's transport is linked to it.
                return gst_pad_is_linked(pad) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
            },
            nullptr, nullptr);
        gst_object_unref(sessionOutput);
    }
}

// Used with gst_rtsp_server_client_filter to remove every client of a server.
GstRTSPFilterResult removeClient(GstRTSPServer*, GstRTSPClient*, gpointer) {
    return GST_RTSP_FILTER_REMOVE;
}

} // namespace

// Carries a camera's frames into one mount's pipeline, while it runs: the video as it is, the
// sound decoded to PCM for the pipeline's G.711 encoder.
struct RtspFace::Feeder : Subscriber {
    // Guards the element references and the talk callback against unsubscribe, which can run on
    // another thread while the pipeline is still delivering.
    std::mutex mutex;
    GstElement* appsrc = nullptr; // references of ours; null once the pipeline has gone
    GstElement* audioSrc = nullptr;
    Publisher* source = nullptr;
    Publisher* audioSource = nullptr;
    TalkOf talk; // where its back-channel's sound goes, while the pipeline runs
    int camera = 0;

    // Called from the back-channel appsink's streaming thread. A null appsrc marks a feeder that
    // has been unsubscribed, so no sound reaches talk after that.
    void deliverTalk(const std::int16_t* pcm, std::size_t samples) {
        std::lock_guard lock(mutex);
        if (appsrc != nullptr && talk) {
            talk(camera, pcm, samples);
        }
    }

    void deliverLive(const Message& message, bool audio, bool) override {
        // Skips the protocol header and the FrameHeader. A message no longer than both carries no
        // payload and is ignored.
        const std::size_t start = hl::proto::kHeaderSize + sizeof(FrameHeader);
        if (message->size() <= start) {
            return;
        }
        const std::uint8_t* payload = message->data() + start;
        const std::size_t length = message->size() - start;
        std::lock_guard lock(mutex);
        if (!audio && appsrc != nullptr) {
            // The payload is copied because the message belongs to the publisher; the appsrc takes
            // ownership of the new buffer.
            gst_app_src_push_buffer(GST_APP_SRC(appsrc), gst_buffer_new_memdup(payload, length));
        } else if (audio && audioSrc != nullptr && length <= 4096) {
            std::int16_t pcm[8192];
            const std::size_t samples = adpcm::decodeBounded(payload, length, pcm, 8192);
            gst_app_src_push_buffer(GST_APP_SRC(audioSrc),
                                    gst_buffer_new_memdup(pcm, samples * sizeof pcm[0]));
        }
    }
    // Takes the feeder off its sources and lets go of the pipeline's sources.
    void unsubscribe() {
        // The publishers are left first. Then the references are released under the mutex, so a
        // delivery already running either finishes its push before this point or finds null
        // afterwards.
        source->unsubscribe(this);
        if (audioSource != nullptr) {
            audioSource->unsubscribe(this);
        }
        std::lock_guard lock(mutex);
        for (GstElement** src : {&appsrc, &audioSrc}) {
            if (*src != nullptr) {
                gst_object_unref(*src);
                *src = nullptr;
            }
        }
    }
};

RtspFace::RtspFace(int cameras, SourceOf sourceOf, AudioOf audioOf, TalkOf talkOf, AccountOf accountOf)
    : cameras_(cameras), sourceOf_(std::move(sourceOf)), audioOf_(std::move(audioOf)),
      talkOf_(std::move(talkOf)), accountOf_(std::move(accountOf)) {}

RtspFace::~RtspFace() {
    // Every step of stop checks that what it releases still exists, so it also runs after a failed
    // start or after an earlier stop.
    stop();
}

bool RtspFace::start(std::uint16_t port) {
    gst_init(nullptr, nullptr);
    // Cameras take consecutive ports from port. For example, port 65530 with 8 cameras would need
    // 65537 and is refused; port 0 lets each server bind any free port, which is read back below.
    if (port != 0 && port + cameras_ - 1 > 65535) {
        return false;
    }
    // A context of its own, so the servers' sources are dispatched only on thread_.
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    for (int camera = 0; camera < cameras_; ++camera) {
        servers_.emplace_back();
        CameraServer& c = servers_.back();
        c.server = gst_rtsp_onvif_server_new(); // (it answers the ONVIF Require header of the back-channel)
        gst_rtsp_server_set_address(c.server, "127.0.0.1");
        gst_rtsp_server_set_service(c.server, std::to_string(port == 0 ? 0 : port + camera).c_str());
        // Clients on threads of their own: a pipeline waiting for its first key frame (a second or two)
        // holds up only its own client, not every other one.
        GstRTSPThreadPool* pool = gst_rtsp_server_get_thread_pool(c.server);
        gst_rtsp_thread_pool_set_max_threads(pool, kClientThreads);
        g_object_unref(pool);
        // Digest login is set up only for a camera whose account has a non-empty user name.
        // setRefusing then registers that user with the kRole token.
        if (accountOf_ && !accountOf_(camera).first.empty()) {
            c.auth = gst_rtsp_auth_new();
            gst_rtsp_auth_set_supported_methods(c.auth, GST_RTSP_AUTH_DIGEST);
            gst_rtsp_server_set_auth(c.server, c.auth);
            setRefusing(camera, false);
        }
        GstRTSPMountPoints* points = gst_rtsp_server_get_mount_points(c.server);
        // Stream types 0 to 3; a type without a source gets no mount.
        for (int type = 0; type < 4; ++type) {
            const VideoSource* source = sourceOf_(camera, type);
            if (source == nullptr) {
                continue;
            }
            GstRTSPMediaFactory* factory = gst_rtsp_onvif_media_factory_new();
            gst_rtsp_media_factory_set_media_gtype(factory, GST_TYPE_RTSP_ONVIF_MEDIA);
            // Sound is mounted when the camera has an audio publisher; the back-channel is offered
            // only when talkOf_ is also set.
            const bool audio = audioOf_ && audioOf_(camera) != nullptr;
            if (audio && talkOf_) {
                auto* onvif = GST_RTSP_ONVIF_MEDIA_FACTORY(factory);
                gst_rtsp_onvif_media_factory_set_backchannel_launch(onvif, kBackChannel);
                gst_rtsp_onvif_media_factory_set_backchannel_bandwidth(onvif, kBackChannelBitsPerSecond);
            }
            gst_rtsp_media_factory_set_launch(factory, launchLine(source->format().codec(), audio).c_str());
            // A pipeline per client: a shared one that its last client left is unprepared while the
            // next client may already be given it, which then never plays.
            gst_rtsp_media_factory_set_shared(factory, FALSE);
            // Lets a token carrying kRole open and build this factory's media; on a server with
            // auth, that is the only way in.
            if (c.auth != nullptr) {
                gst_rtsp_media_factory_add_role(factory, kRole, GST_RTSP_PERM_MEDIA_FACTORY_ACCESS,
                                                G_TYPE_BOOLEAN, TRUE, GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT,
                                                G_TYPE_BOOLEAN, TRUE, nullptr);
            }
            // The Mount keeps its own factory reference because the mount points take the
            // original. It is heap-held so the pointer given as signal data stays valid as mounts_
            // grows.
            mounts_.push_back(std::make_unique<Mount>(
                Mount{this, camera, type, static_cast<GstRTSPMediaFactory*>(g_object_ref(factory))}));
            g_signal_connect(factory, "media-configure", G_CALLBACK(&RtspFace::onMediaConfigure),
                             mounts_.back().get());
            // For example, camera 0 and type 2 give "/cam1/2".
            const std::string path = "/cam" + std::to_string(camera + 1) + "/" + std::to_string(type);
            gst_rtsp_mount_points_add_factory(points, path.c_str(), factory); // (takes the factory)
        }
        const RecordingList* recordings = recordingsOf_ ? recordingsOf_(camera) : nullptr;
        GstRTSPMediaFactory* replay = gst_rtsp_onvif_media_factory_new();
        // replays_ holds one flag per camera, true only when its replay factory was built;
        // replayUri reads it.
        replays_.push_back(recordings != nullptr && makeReplayFactory(replay, *recordings));
        if (replays_.back()) {
            if (c.auth != nullptr) {
                gst_rtsp_media_factory_add_role(replay, kRole, GST_RTSP_PERM_MEDIA_FACTORY_ACCESS,
                                                G_TYPE_BOOLEAN, TRUE, GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT,
                                                G_TYPE_BOOLEAN, TRUE, nullptr);
            }
            // This reference lets stop disconnect the replay factory's handlers later.
            replayFactories_.push_back(static_cast<GstRTSPMediaFactory*>(g_object_ref(replay)));
            const std::string path = "/cam" + std::to_string(camera + 1) + "/replay";
            gst_rtsp_mount_points_add_factory(points, path.c_str(), replay); // (takes the factory)
        } else {
            g_object_unref(replay);
        }
        g_object_unref(points);
        // gst_rtsp_server_attach returns 0 on failure; stop then releases everything made so far.
        c.sourceId = gst_rtsp_server_attach(c.server, context_);
        if (c.sourceId == 0) {
            stop();
            return false;
        }
        // The port actually bound, which matters when port was 0.
        c.port = static_cast<std::uint16_t>(gst_rtsp_server_get_bound_port(c.server));
    }
    // The loop runs with context_ as this thread's default, so the servers and their clients are
    // dispatched here.
    thread_ = std::thread([this] {
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
    return true;
}

void RtspFace::stop() {
    // No new client, and no new pipeline for one that is there; then the clients go, and with them
    // their pipelines, which call into the face.
    for (CameraServer& c : servers_) {
        // Destroying the attach source stops the server from accepting connections.
        if (c.sourceId != 0) {
            if (GSource* source = g_main_context_find_source_by_id(context_, c.sourceId)) {
                g_source_destroy(source);
            }
            c.sourceId = 0;
        }
    }
    for (auto& mount : mounts_) {
        if (mount->factory != nullptr) {
            // With no media-configure handler left, a remaining client can build no new feeder.
            g_signal_handlers_disconnect_by_data(mount->factory, mount.get());
            g_object_unref(mount->factory);
            mount->factory = nullptr;
        }
    }
    for (GstRTSPMediaFactory* factory : replayFactories_) {
        g_signal_handlers_disconnect_matched(factory, G_SIGNAL_MATCH_ID,
                                             g_signal_lookup("media-configure", G_OBJECT_TYPE(factory)), 0,
                                             nullptr, nullptr, nullptr);
        g_object_unref(factory);
    }
    replayFactories_.clear();
    // Two rounds of removing clients and waiting, up to 3 s and then 1 s, for onMediaUnprepared to
    // empty feeders_. The second round also removes clients that connected during the first.
    for (const auto wait : {std::chrono::seconds(3), std::chrono::seconds(1)}) {
        for (CameraServer& c : servers_) {
            if (c.server != nullptr) {
                gst_rtsp_server_client_filter(c.server, &removeClient, nullptr);
            }
        }
        std::unique_lock lock(mutex_);
        unprepared_.wait_for(lock, wait, [&] { return feeders_.empty(); });
    }
    // The loop is quit and its thread joined before the remaining feeders are touched, so no
    // callback from the loop runs alongside what follows.
    if (loop_ != nullptr) {
        g_main_loop_quit(loop_);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    std::map<GstRTSPMedia*, std::shared_ptr<Feeder>> feeders;
    {
        std::lock_guard lock(mutex_);
        // The leftover feeders are taken out under the lock and dealt with without it.
        feeders.swap(feeders_);
    }
    for (auto& [media, feeder] : feeders) { // (a pipeline that outlived the wait: it no longer calls us)
        // Removes the unprepared handler, which was connected with this face as data, then drops
        // the media reference taken in onMediaConfigure.
        g_signal_handlers_disconnect_by_data(media, this);
        feeder->unsubscribe();
        g_object_unref(media);
    }
    for (CameraServer& c : servers_) {
        if (c.server != nullptr) {
            // The session pool is cleaned up before the last server reference is dropped.
            GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(c.server);
            gst_rtsp_session_pool_cleanup(pool);
            g_object_unref(pool);
            g_object_unref(c.server);
        }
        if (c.auth != nullptr) {
            g_object_unref(c.auth);
        }
    }
    servers_.clear();
    if (loop_ != nullptr) {
        g_main_loop_unref(loop_);
        loop_ = nullptr;
    }
    if (context_ != nullptr) {
        g_main_context_unref(context_);
        context_ = nullptr;
    }
}

std::uint16_t RtspFace::port(int camera) const {
    // Returns 0 for a camera outside the range.
    return camera >= 0 && camera < static_cast<int>(servers_.size())
               ? servers_[static_cast<std::size_t>(camera)].port
               : 0;
}

std::string RtspFace::replayUri(int camera) const {
    // Empty when the camera has no replay mount.
    return camera >= 0 && static_cast<std::size_t>(camera) < replays_.size() &&
                   replays_[static_cast<std::size_t>(camera)]
               ? cameraBase(camera) + "/replay"
               : std::string();
}

std::string RtspFace::cameraBase(int camera) const {
    return "rtsp://127.0.0.1:" + std::to_string(port(camera)) + "/cam" + std::to_string(camera + 1);
}

void RtspFace::setRefusing(int camera, bool refusing) {
    // Does nothing for a camera without auth.
    if (camera < 0 || camera >= static_cast<int>(servers_.size()) ||
        servers_[static_cast<std::size_t>(camera)].auth == nullptr) {
        return;
    }
    GstRTSPAuth* auth = servers_[static_cast<std::size_t>(camera)].auth;
    // The account is fetched again on every call, so re-enabling also picks up a changed password.
    const auto [user, password] = accountOf_(camera);
    // While refusing, no digest user is left, so every login to this camera fails.
    gst_rtsp_auth_remove_digest(auth, user.c_str());
    if (!refusing) {
        GstRTSPToken* token =
            gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, kRole, nullptr);
        gst_rtsp_auth_add_digest(auth, user.c_str(), password.c_str(), token);
        gst_rtsp_token_unref(token);
    }
}

int RtspFace::playing() const {
    // Counts the pipelines that have a feeder, one for each prepared client media.
    std::lock_guard lock(mutex_);
    return static_cast<int>(feeders_.size());
}

void RtspFace::onMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, void* mountPointer) {
    // Runs on the server's thread for each new media built by a live mount; the source is looked
    // up again, so one that has gone leaves the media unfed.
    const Mount& mount = *static_cast<Mount*>(mountPointer);
    VideoSource* source = mount.face->sourceOf_(mount.camera, mount.streamType);
    GstElement* pipeline = gst_rtsp_media_get_element(media);
    GstElement* appsrc = gst_bin_get_by_name_recurse_up(GST_BIN(pipeline), "src");
    GstElement* audioSrc = gst_bin_get_by_name_recurse_up(GST_BIN(pipeline), "asrc");
    if (source == nullptr || appsrc == nullptr) {
        for (GstElement* src : {appsrc, audioSrc}) {
            if (src != nullptr) {
                gst_object_unref(src);
            }
        }
        gst_object_unref(pipeline);
        return;
    }
    const media::VideoCodec codec = source->format().codec();
    // MJPEG is declared at kFramesPerSecond; H.264 and H.265 as byte-stream with access-unit
    // alignment, so each pushed buffer is one whole frame.
    GstCaps* caps =
        codec == media::VideoCodec::Mjpeg
            ? gst_caps_new_simple("image/jpeg", "framerate", GST_TYPE_FRACTION, kFramesPerSecond, 1, nullptr)
            : gst_caps_new_simple(codec == media::VideoCodec::H265 ? "video/x-h265" : "video/x-h264",
                                  "stream-format", G_TYPE_STRING, "byte-stream", "alignment", G_TYPE_STRING,
                                  "au", nullptr);
    // Buffers are stamped with the pipeline clock as they arrive. At 1 MiB queued, the leaky
    // downstream setting drops the oldest buffers instead of blocking deliverLive.
    g_object_set(appsrc, "caps", caps, "is-live", TRUE, "do-timestamp", TRUE, "format", GST_FORMAT_TIME,
                 "max-bytes", kMaxQueuedBytes, nullptr);
    gst_caps_unref(caps);
    gst_app_src_set_leaky_type(GST_APP_SRC(appsrc), GST_APP_LEAKY_TYPE_DOWNSTREAM);
    // Shared between feeders_, the publishers' subscriptions and the talk appsink's callback data.
    auto feeder = std::make_shared<Feeder>();
    feeder->appsrc = appsrc;
    feeder->source = source;
    feeder->talk = mount.face->talkOf_;
    feeder->camera = mount.camera;
    connectTalk(pipeline, feeder);
    gst_object_unref(pipeline);
    Publisher* audioSource = mount.face->audioOf_ ? mount.face->audioOf_(mount.camera) : nullptr;
    // Sound is fed only when the pipeline has asrc and the camera has an audio publisher. 64 KiB
    // of PCM is 32768 samples, about 4 s at 8000 Hz.
    if (audioSrc != nullptr && audioSource != nullptr) {
        GstCaps* pcm =
            gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
                                "interleaved", "rate", G_TYPE_INT, 8000, "channels", G_TYPE_INT, 1, nullptr);
        g_object_set(audioSrc, "caps", pcm, "is-live", TRUE, "do-timestamp", TRUE, "format", GST_FORMAT_TIME,
                     "max-bytes", guint64{64 * 1024}, nullptr);
        gst_caps_unref(pcm);
        gst_app_src_set_leaky_type(GST_APP_SRC(audioSrc), GST_APP_LEAKY_TYPE_DOWNSTREAM);
        feeder->audioSrc = audioSrc;
        feeder->audioSource = audioSource;
    } else if (audioSrc != nullptr) {
        gst_object_unref(audioSrc);
    }
    {
        std::lock_guard lock(mount.face->mutex_);
        // The media is the key, and the extra reference keeps that pointer valid until
        // onMediaUnprepared or stop releases it.
        mount.face->feeders_[media] = feeder;
        g_object_ref(media); // (until it is unprepared, or the face stops)
    }
    // Once prepared, dropUnsetStreams guards the streams that no client set up.
    g_signal_connect(media, "prepared", G_CALLBACK(&dropUnsetStreams), nullptr);
    g_signal_connect(media, "unprepared", G_CALLBACK(&RtspFace::onMediaUnprepared), mount.face);
    // Subscribing comes last, after the feeder is complete and registered, so the first delivery
    // finds everything in place.
    source->subscribe(feeder);
    if (feeder->audioSource != nullptr) {
        feeder->audioSource->subscribe(feeder);
    }
}

void RtspFace::connectTalk(GstElement* pipeline, const std::shared_ptr<Feeder>& feeder) {
    // The appsink exists only in a media whose client set up the back-channel.
    GstElement* talk = gst_bin_get_by_name(GST_BIN(pipeline), "talk"); // (only when a client asked for it)
    if (talk == nullptr) {
        return;
    }
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* sink, gpointer feederPointer) {
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (sample == nullptr) {
            // Returning EOS when no sample can be pulled ends the sink's flow.
            return GST_FLOW_EOS;
        }
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            (*static_cast<std::shared_ptr<Feeder>*>(feederPointer))
                ->deliverTalk(reinterpret_cast<const std::int16_t*>(map.data), map.size / 2);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(
        GST_APP_SINK(talk), &callbacks, new std::shared_ptr<Feeder>(feeder),
        [](gpointer feederPointer) { delete static_cast<std::shared_ptr<Feeder>*>(feederPointer); });
    gst_object_unref(talk);
}

void RtspFace::dropClients(int camera) {
    // Removing a camera's clients ends their sessions; since each has its own pipeline, those
    // pipelines are unprepared too.
    if (camera >= 0 && camera < static_cast<int>(servers_.size())) {
        gst_rtsp_server_client_filter(servers_[static_cast<std::size_t>(camera)].server, &removeClient,
                                      nullptr);
    }
}

void RtspFace::onMediaUnprepared(GstRTSPMedia* media, void* facePointer) {
    auto* face = static_cast<RtspFace*>(facePointer);
    std::shared_ptr<Feeder> feeder;
    {
        std::lock_guard lock(face->mutex_);
        const auto it = face->feeders_.find(media);
        // A media without an entry has nothing left to release; stop may already have taken it.
        if (it == face->feeders_.end()) {
            return;
        }
        feeder = it->second;
        face->feeders_.erase(it);
        // Wakes stop, which waits for feeders_ to empty.
        face->unprepared_.notify_all();
    }
    // Unsubscribing happens outside mutex_, and the unref matches the reference taken in
    // onMediaConfigure.
    feeder->unsubscribe();
    g_object_unref(media);
}

} // namespace devsim
