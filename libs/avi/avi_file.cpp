/*
 * Writes one AVI through libavformat. open() builds the muxer with video as stream 0 and PCM audio
 * as stream 1. The write calls then hand it packets through one reused AVPacket, and close()
 * writes the trailer. Video time counts frame periods in lastVideoPts_, and audio time counts
 * samples in audioEnd_. failed_ remembers any write that failed, so close() can report it.
 */
#include "avi_file.h"

#include <algorithm>
#include <iterator>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace avi {
namespace {

// A chunk's size is a 32-bit field, and a packet's an int.
constexpr std::size_t kMaxChunkBytes = 256 * 1024 * 1024;

} // namespace

AviFile::~AviFile() {
    close();
}

bool AviFile::open(const std::string& path, const VideoFormat& format) {
    // Closing first means a second open() finishes the earlier file before its members are reused.
    close();
    format_ = format;
    if (format.width <= 0 || format.height <= 0 || format.framesPerSecond <= 0) {
        return false;
    }
    if (avformat_alloc_output_context2(&context_, nullptr, "avi", path.c_str()) < 0 || context_ == nullptr) {
        context_ = nullptr;
        return false;
    }
    video_ = avformat_new_stream(context_, nullptr);
    audio_ = avformat_new_stream(context_, nullptr);
    packet_ = av_packet_alloc();
    if (video_ == nullptr || audio_ == nullptr || packet_ == nullptr) {
        release();
        return false;
    }
    AVCodecParameters* v = video_->codecpar;
    v->codec_type = AVMEDIA_TYPE_VIDEO;
    switch (format.codec) {
    case media::VideoCodec::Mjpeg:
        v->codec_id = AV_CODEC_ID_MJPEG;
        v->codec_tag = MKTAG('M', 'J', 'P', 'G');
        break;
    case media::VideoCodec::H265:
        v->codec_id = AV_CODEC_ID_HEVC;
        v->codec_tag = MKTAG('H', '2', '6', '5'); // (the tag GStreamer's AVI reader knows too)
        break;
    case media::VideoCodec::H264:
        v->codec_id = AV_CODEC_ID_H264;
        v->codec_tag = MKTAG('h', '2', '6', '4');
        break;
    }
    v->width = format.width;
    v->height = format.height;
    // The time bases are set before the header is written, and the muxer may change them there.
    // Each write therefore rescales into the stream's time_base instead of assuming it.
    video_->time_base = AVRational{1, format.framesPerSecond};
    video_->avg_frame_rate = AVRational{format.framesPerSecond, 1};

    AVCodecParameters* a = audio_->codecpar;
    a->codec_type = AVMEDIA_TYPE_AUDIO;
    a->codec_id = AV_CODEC_ID_PCM_S16LE;
    a->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    a->sample_rate = 8000;
    a->bits_per_coded_sample = 16;
    a->block_align = 2;
    a->bit_rate = 128000;
    audio_->time_base = AVRational{1, 8000};

    // Frames wait for the other stream at most a second, so little is held back from the disk.
    context_->max_interleave_delta = AV_TIME_BASE;
    if (avio_open(&context_->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
        release();
        return false;
    }
    if (avformat_write_header(context_, nullptr) < 0) {
        // release() does not close pb, so the AVIO handle opened above is closed here first.
        avio_closep(&context_->pb);
        release();
        return false;
    }
    lastVideoPts_ = -1;
    audioEnd_ = 0;
    failed_ = false;
    return true;
}

bool AviFile::writeVideo(const std::uint8_t* data, std::size_t length, std::int64_t pts, bool key) {
    if (context_ == nullptr || data == nullptr || length == 0 || length > kMaxChunkBytes) {
        return false;
    }
    // Time stamps must rise: with a last pts of 9, a new pts of 7 makes this frame 10.
    if (pts <= lastVideoPts_) {
        pts = lastVideoPts_ + 1;
    }
    lastVideoPts_ = pts;
    av_packet_unref(packet_);
    // The packet borrows the caller's bytes with no buffer reference. libavformat copies such a
    // packet, so data need not outlive the call.
    packet_->data = const_cast<std::uint8_t*>(data);
    packet_->size = static_cast<int>(length);
    packet_->stream_index = video_->index;
    packet_->pts = packet_->dts =
        av_rescale_q(pts, AVRational{1, format_.framesPerSecond}, video_->time_base);
    packet_->duration = av_rescale_q(1, AVRational{1, format_.framesPerSecond}, video_->time_base);
    packet_->flags = key ? AV_PKT_FLAG_KEY : 0;
    const bool ok = av_interleaved_write_frame(context_, packet_) >= 0;
    failed_ = failed_ || !ok;
    return ok;
}

bool AviFile::writeAudio(const std::int16_t* samples, std::size_t count, std::int64_t pts) {
    if (context_ == nullptr || samples == nullptr || count == 0 || count > kMaxChunkBytes / 2) {
        return false;
    }
    // PCM has no time stamps of its own in the file: a gap is written as silence, so that the
    // sound after it stays at its time.
    if (pts > audioEnd_ &&
        !writeSilence(static_cast<std::size_t>(std::min<std::int64_t>(pts - audioEnd_, kMaxSilence)))) {
        return false;
    }
    return writePcm(samples, count);
}

bool AviFile::writeSilence(std::size_t count) {
    static const std::int16_t zeros[8000] = {};
    // The count is capped again for callers that come here directly. The zeros go out from the one
    // shared block in pieces of at most 8000 samples.
    for (std::size_t left = std::min<std::size_t>(count, kMaxSilence); left > 0;) {
        const std::size_t piece = std::min<std::size_t>(left, std::size(zeros));
        if (!writePcm(zeros, piece)) {
            return false;
        }
        left -= piece;
    }
    return true;
}

bool AviFile::writePcm(const std::int16_t* samples, std::size_t count) {
    if (context_ == nullptr) {
        return false;
    }
    // An audio packet's pts is the sample count so far, and audioEnd_ grows by count before the
    // write is tried.
    const std::int64_t pts = audioEnd_;
    audioEnd_ = pts + static_cast<std::int64_t>(count);
    av_packet_unref(packet_);
    packet_->data = reinterpret_cast<std::uint8_t*>(const_cast<std::int16_t*>(samples));
    // count * 2 fits an int because writeAudio caps count at kMaxChunkBytes / 2 and writeSilence
    // sends at most 8000 samples at a time.
    packet_->size = static_cast<int>(count * 2);
    packet_->stream_index = audio_->index;
    packet_->pts = packet_->dts = av_rescale_q(pts, AVRational{1, 8000}, audio_->time_base);
    packet_->duration =
        av_rescale_q(static_cast<std::int64_t>(count), AVRational{1, 8000}, audio_->time_base);
    packet_->flags = AV_PKT_FLAG_KEY;
    const bool ok = av_interleaved_write_frame(context_, packet_) >= 0;
    failed_ = failed_ || !ok;
    return ok;
}

bool AviFile::flush() {
    if (context_ == nullptr) {
        return false;
    }
    avio_flush(context_->pb);
    // avio_flush leaves a write error in pb->error instead of returning it.
    return context_->pb->error == 0;
}

std::int64_t AviFile::bytesWritten() const {
    return context_ != nullptr && context_->pb != nullptr ? avio_tell(context_->pb) : 0;
}

bool AviFile::close() {
    if (context_ == nullptr) {
        return true;
    }
    // The trailer (the index) must go out while pb is still open. Each later step runs even when
    // an earlier one failed, so the handle is always closed and released.
    bool ok = av_write_trailer(context_) >= 0 && !failed_;
    avio_flush(context_->pb);
    ok = context_->pb->error == 0 && ok;
    ok = avio_closep(&context_->pb) >= 0 && ok;
    release();
    return ok;
}

void AviFile::release() {
    // avformat_free_context frees the streams together with the context, so video_ and audio_ are
    // only set to null.
    av_packet_free(&packet_);
    if (context_ != nullptr) {
        avformat_free_context(context_);
    }
    context_ = nullptr;
    video_ = nullptr;
    audio_ = nullptr;
}

} // namespace avi
