/*
 * Derives display and log text from player statistics samples. streamFigures compares two samples,
 * infoLine formats the figures for a window, and statsRecord builds one JSON line, escaping free
 * text with jsonString. No state is kept between calls.
 */
#include "Vistrel/engine/stream_stats.h"

#include "frame_header.h"
#include "platform/local_time.h"
#include "platform/text_convert.h"

#include <cinttypes>
#include <cstdio>

namespace vistrel {
namespace {

const char* codecName(int codec) {
    switch (codec) {
    case FRAME_CODEC_H264:
        return "H.264";
    case FRAME_CODEC_H265:
        return "H.265";
    case FRAME_CODEC_MJPEG:
        return "MJPEG";
    default:
        return "?";
    }
}

// A JSON string of text: bytes that are not UTF-8 become U+FFFD (a device name may come from a
// damaged file or a device), quotes, backslashes and control characters are escaped.
std::string jsonString(std::string_view text) {
    std::string out = "\"";
    // The round trip through UTF-16 replaces invalid byte sequences before escaping. Bytes of 0x80
    // and above then pass through unchanged as UTF-8.
    for (const char c : platform::utf16ToUtf8(platform::utf8ToUtf16(text))) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// What a window decodes when decoding cannot keep up, before its figures (a narrow tile cuts the
// line's end).
const char* modeText(int decodeMode) {
    switch (decodeMode) {
    case OMBRELL_DECODE_NO_LOOP_FILTER:
        return "[no loop filter] ";
    case OMBRELL_DECODE_KEY_FRAMES:
        return "[key frames only] ";
    default:
        return "";
    }
}

} // namespace

StreamFigures streamFigures(const StatsSample& before, const StatsSample& now) {
    StreamFigures f;
    f.width = now.stats.width;
    f.height = now.stats.height;
    f.codec = now.stats.codec;
    f.kbps = now.stats.bitRateKbps;
    // The counters come from the newer sample alone, not as a difference, so drops is a running
    // total.
    f.drops = now.stats.droppedQueueFull + now.stats.droppedToKey + now.stats.decodeErrors;
    f.decodeMode = now.stats.decodeMode;
    const std::int64_t ms = now.atMs - before.atMs;
    // The rate is presented pictures over elapsed time: 50 more over 2000 ms gives 25.0. A zero or
    // negative interval, or a counter lower than before, leaves it at 0.
    if (ms > 0 && now.stats.presented >= before.stats.presented) {
        f.framesPerSecond = static_cast<double>(now.stats.presented - before.stats.presented) * 1000.0 /
                            static_cast<double>(ms);
    }
    return f;
}

std::string infoLine(const StreamFigures& f) {
    // A zero size is taken as no picture yet.
    if (f.width <= 0 || f.height <= 0) {
        return "waiting for video";
    }
    char line[160];
    // %.0f rounds the rate to whole frames, and snprintf cuts a line longer than 159 bytes.
    std::snprintf(line, sizeof line, "%s%d\u00d7%d %s %.0f fps %u kb/s drops %" PRIu64,
                  modeText(f.decodeMode), f.width, f.height, codecName(f.codec), f.framesPerSecond, f.kbps,
                  f.drops);
    return line;
}

std::string statsRecord(std::time_t now, int window, std::string_view deviceName, const StatsSample& sample,
                        const StreamFigures& f, std::int64_t uiStallMaxMs) {
    const x_player_stats& s = sample.stats;
    char figures[1024];
    // This part starts with a comma and ends with the closing brace and newline, continuing the
    // object opened in the return below. Codec names are fixed strings, so they need no escaping.
    // Latency is given in microseconds and written in milliseconds to one decimal: 12345 becomes
    // 12.3.
    std::snprintf(figures, sizeof figures,
                  ",\"width\":%d,\"height\":%d,\"codec\":\"%s\",\"visible\":%d,\"decodeThreads\":%d,"
                  "\"fps\":%.2f,\"kbps\":%u,\"received\":%" PRIu64 ",\"decoded\":%" PRIu64
                  ",\"presented\":%" PRIu64 ",\"droppedQueueFull\":%" PRIu64 ",\"droppedToKey\":%" PRIu64
                  ",\"decodeErrors\":%" PRIu64 ",\"hiddenSkipped\":%" PRIu64 ",\"notPresented\":%" PRIu64
                  ",\"modeSkipped\":%" PRIu64 ",\"decodeMode\":%d,\"urgent\":%d"
                  ",\"latencyP50Ms\":%.1f,\"latencyP99Ms\":%.1f,\"uiStallMaxMs\":%lld}\n",
                  f.width, f.height, codecName(f.codec), s.visible, s.decodeThreads, f.framesPerSecond,
                  f.kbps, s.received, s.decoded, s.presented, s.droppedQueueFull, s.droppedToKey,
                  s.decodeErrors, s.hiddenSkipped, s.notPresented, s.modeSkipped, s.decodeMode, s.urgent,
                  s.latencyP50Us / 1000.0, s.latencyP99Us / 1000.0, static_cast<long long>(uiStallMaxMs));
    // The window index is 0-based here and written 1-based. The device name and the local time go
    // through jsonString.
    return "{\"epoch\":" + std::to_string(static_cast<long long>(now)) +
           ",\"time\":" + jsonString(platform::timeStamp(platform::localTimeOf(now))) +
           ",\"window\":" + std::to_string(window + 1) + ",\"device\":" + jsonString(deviceName) + figures;
}

} // namespace vistrel
