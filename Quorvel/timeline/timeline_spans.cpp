/*
 * Turns one device's search results into spans of time for a lane and answers questions about
 * them: where playing from a moment begins, the first recorded moment over several lanes, and what
 * an export downloads. Recorder spans carry their times in their names and are positioned in
 * milliseconds. Recordings of ours start at their date text, last their size at an assumed rate,
 * and are positioned in bytes. playStart and exportParts take the spans in the time order that
 * laneSpans gives.
 */
#include "Quorvel/timeline/timeline_spans.h"

#include "platform/local_time.h"
#include "recording_span.h"

#include <algorithm>
#include <climits>

namespace quorvel {

namespace {

// Our devices' recordings are entered this long before the moment asked for: a reckoned byte
// position is seldom exact, and pictures before the moment are passed quickly, after it waited for.
constexpr std::int64_t kEarlyMs = 2000;

} // namespace

// Digits are read at the fixed offsets of YYYY-MM-DD hh:mm:ss once recordingStartText has accepted
// the text.
std::optional<std::int64_t> localDateTextMs(const std::string& dateText) {
    if (recordingStartText(dateText).empty()) {
        return std::nullopt; // not of the form the list's Time column reads either
    }
    // Each character is taken as a decimal digit; no separator is checked here.
    const auto number = [&](std::size_t at, std::size_t count) {
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            value = value * 10 + (dateText[i] - '0');
        }
        return value;
    };
    const auto t = platform::timeOfLocal(number(0, 4), number(5, 2), number(8, 2), number(11, 2),
                                         number(14, 2), number(17, 2));
    if (!t) {
        return std::nullopt;
    }
    // The local time comes back in seconds, and a failed conversion gives nothing.
    return std::int64_t{*t} * 1000;
}

std::vector<LaneSpan> laneSpans(const std::vector<FoundRecording>& found, double bytesPerMs,
                                std::int64_t dayStartMs, std::int64_t dayEndMs) {
    std::vector<LaneSpan> spans;
    for (const FoundRecording& f : found) {
        LaneSpan s;
        s.name = f.fileName;
        s.size = f.fileSize;
        if (const auto span = onvif::readSpanName(f.fileName)) {
            s.startMs = span->start * 1000;
            s.endMs = span->end * 1000;
            s.byTime = true;
        } else if (const auto start = localDateTextMs(f.dateText); start && f.fileSize > 0) {
            s.startMs = *start;
            // The rate is held at 1 byte per ms or more, and the length between 1 s and a day:
            // 1250000 bytes at 125 give 10000 ms, while 100 bytes give 1000 ms.
            const double ms = static_cast<double>(f.fileSize) / std::max(bytesPerMs, 1.0);
            s.endMs =
                s.startMs + std::max<std::int64_t>(1000, static_cast<std::int64_t>(std::min(ms, 86400000.0)));
        } else {
            continue;
        }
        // A span that only crosses the day's edge is kept whole.
        if (s.endMs <= dayStartMs || s.startMs >= dayEndMs) {
            continue;
        }
        spans.push_back(std::move(s));
    }
    // The sort is stable, so results with the same start keep the search's order.
    std::stable_sort(spans.begin(), spans.end(),
                     [](const LaneSpan& a, const LaneSpan& b) { return a.startMs < b.startMs; });
    for (std::size_t i = 0; i + 1 < spans.size(); ++i) {
        // An overlapping recording of ours ends at the next start, but only when that start is
        // later, so startMs < endMs still holds: [0, 10000) followed by a span at 6000 becomes [0,
        // 6000).
        if (!spans[i].byTime && spans[i].endMs > spans[i + 1].startMs &&
            spans[i + 1].startMs > spans[i].startMs) {
            spans[i].endMs = spans[i + 1].startMs;
        }
    }
    return spans;
}

std::optional<PlayStart> playStart(const std::vector<LaneSpan>& spans, std::int64_t ms) {
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const LaneSpan& s = spans[i];
        if (s.endMs <= ms) {
            continue;
        }
        PlayStart p;
        p.span = i;
        // A moment in a gap moves to the next span's start, so that span is entered at 0.
        p.atMs = std::max(ms, s.startMs);
        const std::int64_t into = p.atMs - s.startMs;
        if (s.byTime) {
            p.position = static_cast<int>(std::min<std::int64_t>(into, INT_MAX));
        } else {
            // Example: a span [0, 10000) of 1250000 bytes asked for at 6000 backs off to 4000, a
            // share of 0.4, which gives position 500000; any moment in its first 2000 ms gives 0.
            const double share = static_cast<double>(std::max<std::int64_t>(0, into - kEarlyMs)) /
                                 static_cast<double>(s.endMs - s.startMs);
            p.position = static_cast<int>(std::clamp<double>(std::floor(share * static_cast<double>(s.size)),
                                                             0, std::min<long long>(s.size, INT_MAX)));
        }
        return p;
    }
    return std::nullopt;
}

std::optional<std::int64_t> nextRecordedMoment(const std::vector<const std::vector<LaneSpan>*>& lanes,
                                               std::int64_t ms) {
    std::optional<std::int64_t> next;
    for (const std::vector<LaneSpan>* spans : lanes) {
        if (const auto start = playStart(*spans, ms)) {
            // The first lane with a start sets the value; later lanes can only lower it.
            next = std::min(next.value_or(start->atMs), start->atMs);
        }
    }
    return next;
}

std::vector<ExportPart> exportParts(const std::vector<LaneSpan>& spans, std::int64_t fromMs,
                                    std::int64_t toMs) {
    std::vector<ExportPart> parts;
    for (const LaneSpan& s : spans) {
        if (s.endMs <= fromMs || s.startMs >= toMs) {
            continue;
        }
        // A recording of ours cannot be cut, so its whole listed size is taken.
        if (!s.byTime) {
            parts.push_back({s.name, s.size});
            continue;
        }
        auto span = onvif::readSpanName(s.name);
        if (!span) {
            continue;
        }
        // Whole seconds that cover the chosen part.
        span->start = std::max<std::int64_t>(span->start, fromMs / 1000);
        // The start is floored and the end rounded up: fromMs 12999 and toMs 20001 give seconds 12
        // to 21.
        span->end = std::min<std::int64_t>(span->end, (toMs + 999) / 1000);
        if (span->start < span->end) {
            // The name is rebuilt for the trimmed seconds, and the size is their length in ms.
            parts.push_back({onvif::spanName(*span), (span->end - span->start) * 1000});
        }
    }
    return parts;
}

} // namespace quorvel
