/*
 * Serves a camera's recordings for ONVIF-style replay. makeReplayFactory sets up a GStreamer RTSP
 * media factory whose media type converts clock ranges. When each client's media is configured, it
 * gets the first recording's start stored as its base, an appsrc typed from the first clip, and a
 * ReplayFeeder. The feeder pushes video frames on need-data and repositions on seek-data.
 * Clock-to-NPT conversion and buffer time stamps both subtract the base, so pipeline time 0 is the
 * first recording's start. The feeder's mutex serialises the two appsrc callbacks, and the
 * appsrc's destroy notification deletes the feeder.
 */
#include "rtsp_replay.h"

#include "frame_header.h"
#include "recordings.h"

#include <cstring>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>
#include <mutex>

namespace devsim {

namespace {

// Stored as object data on each media, with the integer packed into the pointer; a media that
// never got it reads back as 0 through baseOf.
constexpr const char* kBaseKey = "devsim-replay-base"; // the media's first recording start, seconds

std::int64_t baseOf(GstRTSPMedia* media) {
    return static_cast<std::int64_t>(
        reinterpret_cast<std::intptr_t>(g_object_get_data(G_OBJECT(media), kBaseKey)));
}

// Days since 1970-01-01 of a civil date, and back (Howard Hinnant's algorithms).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Counts years from March so that the leap day falls at the end of a year; e.g. 1970-01-01
    // becomes year 1969, doy 306, doe 135080, era 4, and 4·146097 + 135080 − 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Adding 719468 moves the count to start in March, undoing the subtraction in daysFromCivil; day 0
// comes back as 1970, 1, 1.
void civilFromDays(std::int64_t z, int& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// One end of a range from clock time (UTC) to the pipeline's, or back.
void clockToNpt(GstRTSPTime& time, const GstRTSPTime2& date, std::int64_t base) {
    if (time.type != GST_RTSP_TIME_UTC) {
        return; // (now, end: kept)
    }
    // date holds the day and time.seconds the seconds into it; e.g. with base 1000, 1970-01-01 at
    // 1500 s gives NPT 500, and a moment before the first recording clamps to 0.
    const double utc =
        static_cast<double>(daysFromCivil(date.year, date.month, date.day) * 86400) + time.seconds;
    time.type = GST_RTSP_TIME_SECONDS;
    time.seconds = std::max(utc - static_cast<double>(base), 0.0);
}

void nptToClock(GstRTSPTime& time, GstRTSPTime2& date, std::int64_t base) {
    if (time.type != GST_RTSP_TIME_SECONDS) {
        return;
    }
    const double utc = static_cast<double>(base) + time.seconds;
    // Truncation splits UTC seconds into whole days and the rest; e.g. base 172900 and NPT 50 give
    // 172950, day 2 (1970-01-03), 150 s into it.
    const auto days = static_cast<std::int64_t>(utc / 86400);
    int y = 0;
    unsigned m = 0;
    unsigned d = 0;
    civilFromDays(days, y, m, d);
    date.year = y;
    date.month = static_cast<guint>(m);
    date.day = static_cast<guint>(d);
    time.type = GST_RTSP_TIME_UTC;
    time.seconds = utc - static_cast<double>(days * 86400);
}

// Installed as the media's convert_range. Only clock to or from NPT goes through the stored base,
// min and max separately; any other pair is left to GStreamer's own conversion.
gboolean convertRange(GstRTSPMedia* media, GstRTSPTimeRange* range, GstRTSPRangeUnit unit) {
    if (range->unit == unit) {
        return TRUE;
    }
    const std::int64_t base = baseOf(media);
    if (range->unit == GST_RTSP_RANGE_CLOCK && unit == GST_RTSP_RANGE_NPT) {
        clockToNpt(range->min, range->min2, base);
        clockToNpt(range->max, range->max2, base);
        range->unit = GST_RTSP_RANGE_NPT;
        return TRUE;
    }
    if (range->unit == GST_RTSP_RANGE_NPT && unit == GST_RTSP_RANGE_CLOCK) {
        nptToClock(range->min, range->min2, base);
        nptToClock(range->max, range->max2, base);
        range->unit = GST_RTSP_RANGE_CLOCK;
        return TRUE;
    }
    return gst_rtsp_range_convert_units(range, unit);
}

// The frames of the recordings from a moment on, one at a time, into the pipeline's appsrc.
struct ReplayFeeder {
    const RecordingList* recordings = nullptr;
    std::int64_t base = 0;
    // Both appsrc callbacks hold it around every use of recording and frame.
    std::mutex mutex;
    std::size_t recording = 0; // where the next frame comes from
    std::size_t frame = 0;

    // Milliseconds of the frame from its recording's start, read from the FrameHeader at the
    // frame's offset; the memcpy into a local avoids an unaligned read.
    static std::int64_t frameMillis(const Clip& clip, const Clip::Frame& f) {
        FrameHeader h{};
        std::memcpy(&h, clip.bytes.data() + f.offset, sizeof h);
        return static_cast<std::int64_t>(h.frameSeconds) * 1000 + h.frameMillis;
    }

    // Positions at the first key frame at or after `millis` (UTC); past the last: the end.
    void seek(std::int64_t millis) {
        const auto& all = recordings->all();
        // Starts at the end, so a moment with no key frame after it gives end-of-stream on the
        // next push. E.g. a recording starting at 1000 s with key frames at 0 and 2000 ms, sought
        // to 1000500 ms, lands on the 2000 ms frame.
        recording = all.size();
        frame = 0;
        for (std::size_t r = 0; r < all.size(); ++r) {
            const Clip& clip = *all[r].clip;
            const std::int64_t start = static_cast<std::int64_t>(all[r].start) * 1000;
            for (std::size_t f = 0; f < clip.frames.size(); ++f) {
                if (clip.frames[f].video && clip.frames[f].key &&
                    start + frameMillis(clip, clip.frames[f]) >= millis) {
                    recording = r;
                    frame = f;
                    return;
                }
            }
        }
    }

    // The next frame, or false at the end of the recording that plays.
    bool push(GstAppSrc* src) {
        const auto& all = recordings->all();
        if (recording >= all.size()) {
            return false;
        }
        const Recording& r = all[recording];
        const Clip& clip = *r.clip;
        // Frames not marked video are skipped, so only video reaches the appsrc.
        while (frame < clip.frames.size() && !clip.frames[frame].video) {
            ++frame;
        }
        if (frame >= clip.frames.size()) {
            recording = all.size(); // (one recording a reading: the next one is another span)
            return false;
        }
        const Clip::Frame& f = clip.frames[frame++];
        // Pipeline time in milliseconds; e.g. recording start 1060 s, frame at 500 ms, base 1000
        // give 60500 ms, clamped at 0 before becoming nanoseconds.
        const std::int64_t millis =
            static_cast<std::int64_t>(r.start) * 1000 + frameMillis(clip, f) - base * 1000;
        // Only the payload after the FrameHeader is copied; gst_app_src_push_buffer takes over the
        // new buffer.
        GstBuffer* buffer = gst_buffer_new_memdup(clip.bytes.data() + f.offset + sizeof(FrameHeader),
                                                  f.length - sizeof(FrameHeader));
        GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(std::max<std::int64_t>(millis, 0)) * GST_MSECOND;
        // A fixed 40 ms, i.e. 25 frames per second, the framerate the MJPEG caps announce.
        GST_BUFFER_DURATION(buffer) = 40 * GST_MSECOND;
        if (!f.key) {
            GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
        }
        gst_app_src_push_buffer(src, buffer);
        return true;
    }
};

void onNeedData(GstAppSrc* src, guint, gpointer user) {
    auto* feeder = static_cast<ReplayFeeder*>(user);
    std::lock_guard lock(feeder->mutex);
    if (!feeder->push(src)) {
        // Running out, either past the last key frame or at the end of the playing recording, ends
        // the stream.
        gst_app_src_end_of_stream(src);
    }
}

gboolean onSeekData(GstAppSrc*, guint64 offset, gpointer user) {
    auto* feeder = static_cast<ReplayFeeder*>(user);
    std::lock_guard lock(feeder->mutex);
    // With the appsrc in time format, offset is pipeline nanoseconds; adding the base makes UTC
    // milliseconds for seek. It returns TRUE even past the end, which then yields end-of-stream.
    feeder->seek(feeder->base * 1000 + static_cast<std::int64_t>(offset / GST_MSECOND));
    return TRUE;
}

void onMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer user) {
    const auto* recordings = static_cast<const RecordingList*>(user);
    const auto& all = recordings->all();
    // With no recordings the media gets no base, no caps and no feeder.
    if (all.empty()) {
        return;
    }
    const std::int64_t base = all.front().start;
    g_object_set_data(G_OBJECT(media), kBaseKey,
                      reinterpret_cast<gpointer>(static_cast<std::intptr_t>(base)));
    GstElement* pipeline = gst_rtsp_media_get_element(media);
    // "src" is the name the launch line gives the appsrc; the reference this returns is dropped
    // once the callbacks are set.
    GstElement* appsrc = gst_bin_get_by_name_recurse_up(GST_BIN(pipeline), "src");
    gst_object_unref(pipeline);
    if (appsrc == nullptr) {
        return;
    }
    // The first clip decides the caps, as it decides the launch line in makeReplayFactory.
    const bool mjpeg = all.front().clip->mjpeg;
    GstCaps* caps = mjpeg ? gst_caps_new_simple("image/jpeg", "framerate", GST_TYPE_FRACTION, 25, 1, nullptr)
                          : gst_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING, "byte-stream",
                                                "alignment", G_TYPE_STRING, "au", nullptr);
    // The duration runs from the first recording's start to the last one's end; e.g. first at 1000
    // s, last at 5000 s lasting 60 s gives 4060 s.
    const std::int64_t end = static_cast<std::int64_t>(all.back().start) + all.back().clip->seconds;
    // Not live and seekable, so the server's seeks reach onSeekData; max-bytes bounds the data
    // queued ahead of the pipeline at 256 KiB.
    g_object_set(appsrc, "caps", caps, "format", GST_FORMAT_TIME, "is-live", FALSE, "stream-type",
                 GST_APP_STREAM_TYPE_SEEKABLE, "duration", static_cast<guint64>(end - base) * GST_SECOND,
                 "max-bytes", guint64{256 * 1024}, nullptr);
    gst_caps_unref(caps);
    auto* feeder = new ReplayFeeder;
    feeder->recordings = recordings;
    feeder->base = base;
    // Until a seek arrives, replay starts at the first key frame of the first recording.
    feeder->seek(base * 1000);
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = &onNeedData;
    callbacks.seek_data = &onSeekData;
    // The destroy notification deletes the feeder when the appsrc releases its callbacks, so each
    // media owns its own feeder.
    gst_app_src_set_callbacks(GST_APP_SRC(appsrc), &callbacks, feeder,
                              [](gpointer f) { delete static_cast<ReplayFeeder*>(f); });
    gst_object_unref(appsrc);
}

} // namespace

} // namespace devsim

// The media kind whose ranges may be in clock time: GStreamer's ONVIF media with its range
// conversion taught the recordings' clock.
struct DevsimReplayMedia {
    GstRTSPOnvifMedia parent;
};
struct DevsimReplayMediaClass {
    GstRTSPOnvifMediaClass parent;
};
G_DEFINE_TYPE(DevsimReplayMedia, devsim_replay_media, GST_TYPE_RTSP_ONVIF_MEDIA)

static void devsim_replay_media_class_init(DevsimReplayMediaClass* klass) {
    // Only range conversion is replaced; everything else stays as the ONVIF media does it.
    GST_RTSP_MEDIA_CLASS(klass)->convert_range = &devsim::convertRange;
}

static void devsim_replay_media_init(DevsimReplayMedia*) {}

namespace devsim {

bool makeReplayFactory(GstRTSPMediaFactory* factory, const RecordingList& recordings) {
    if (recordings.all().empty()) {
        return false;
    }
    gst_rtsp_onvif_media_factory_set_replay_support(GST_RTSP_ONVIF_MEDIA_FACTORY(factory), TRUE);
    gst_rtsp_media_factory_set_media_gtype(factory, devsim_replay_media_get_type());
    // The appsrc must be named src for onMediaConfigure to find it, and the payloader pay0 for the
    // server to find the stream. config-interval=-1 repeats the H.264 parameter sets at every key
    // frame, so replay from any key frame can decode.
    gst_rtsp_media_factory_set_launch(factory,
                                      recordings.all().front().clip->mjpeg
                                          ? "( appsrc name=src ! jpegparse ! rtpjpegpay name=pay0 pt=26 )"
                                          : "( appsrc name=src ! h264parse config-interval=-1 ! rtph264pay "
                                            "name=pay0 pt=96 config-interval=-1 )");
    // Unshared, so each client gets its own pipeline and feeder, and one client's seek does not
    // move another's.
    gst_rtsp_media_factory_set_shared(factory, FALSE);
    // The recordings go in as plain user data and onMediaConfigure reads them back as const, so
    // they must outlive the factory.
    g_signal_connect(factory, "media-configure", G_CALLBACK(&onMediaConfigure),
                     const_cast<RecordingList*>(&recordings));
    return true;
}

} // namespace devsim
