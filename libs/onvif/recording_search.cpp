/*
 * Finds what a recorder holds over a time range and turns it into spans. searchSpans pages a
 * FindRecordings search within the first half of the time left. It then pages a FindEvents search
 * for DataPresent history until the deadline. dataSpans turns each recording's on and off events
 * per track into spans clipped to the range, merges a recording's overlaps, cuts spans into pieces
 * of a day at most and sorts them by start. motionSpans does the same for motion events.
 * Everything read is bounded per page, per search and in total.
 */
#include "recording_search.h"

#include "event_service.h"
#include "onvif_text.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

namespace onvif {

namespace {

// Keep-alive time sent with each Find request.
constexpr auto kKeepAlive = std::chrono::seconds(10);
// Wait time asked with each results page.
constexpr auto kPageWait = std::chrono::seconds(1);
// Pages asked of one search at most: a device that keeps saying it searches is not followed further.
constexpr int kMaxPages = 200;
// One day. split cuts a span of 200000 into 86400, 86400 and 27200.
constexpr std::int64_t kMaxSpanSeconds = 86400;

// The text is cut to 32 bytes, then trimmed. Queued and Unknown count as still searching, so
// another page is asked for. Any other text is an error.
std::optional<SearchState> readState(pugi::xml_node resultList, std::string* error) {
    const std::string state = trimmed(bounded(textAt(resultList, {"SearchState"}), 32));
    if (state == "Completed") {
        return SearchState::Completed;
    }
    if (state == "Searching" || state == "Queued" || state == "Unknown") {
        return SearchState::Searching;
    }
    fail(error, "the results have no search state");
    return std::nullopt;
}

// A results reply's list and the state of its search; an empty list (with the reason) for
// another reply.
std::pair<pugi::xml_node, SearchState> resultList(const Message& reply, std::string_view response,
                                                  std::string* error) {
    const pugi::xml_node list = child(replyElement(reply, response, error), "ResultList");
    if (!list) {
        if (!reply.fault) {
            fail(error, "the reply has no ResultList");
        }
        return {};
    }
    const auto state = readState(list, error);
    // When the state cannot be read, the list is dropped too, so the page is refused with
    // readState's reason.
    return state ? std::pair(list, *state) : std::pair(pugi::xml_node(), SearchState::Searching);
}

std::optional<std::int64_t> timeAt(pugi::xml_node node, std::string_view name) {
    return readXmlDateTime(bounded(textAt(node, {name}), 64));
}

void appendSpan(std::vector<RecordingSpan>& spans, const std::string& recording, std::int64_t start,
                std::int64_t end, std::int64_t from, std::int64_t to) {
    // Clips to from..to and drops whatever is left empty. For example, 50..150 with from 100 and
    // to 200 gives 100..150, while 250..300 gives nothing.
    start = std::max(start, from);
    end = std::min(end, to);
    if (start < end) {
        spans.push_back({recording, start, end});
    }
}

// The events of one kind, per recording and track, in time order (the device's order kept for
// equal times).
std::map<std::pair<std::string, std::string>, std::vector<const HistoryEvent*>>
byTrack(const std::vector<HistoryEvent>& history, HistoryKind kind) {
    // The map holds pointers into history, so it is valid only while history lives. Keys sort by
    // recording and then track, so all tracks of one recording sit next to each other.
    std::map<std::pair<std::string, std::string>, std::vector<const HistoryEvent*>> out;
    for (const HistoryEvent& e : history) {
        if (e.kind == kind) {
            out[{e.recording, e.track}].push_back(&e);
        }
    }
    for (auto& [key, events] : out) {
        std::stable_sort(events.begin(), events.end(),
                         [](const HistoryEvent* a, const HistoryEvent* b) { return a->time < b->time; });
    }
    return out;
}

// Spans of one recording that overlap or touch made one.
void merged(std::vector<RecordingSpan>& spans) {
    // Sorting by recording and then start means each span is compared only with the last one kept.
    // Touching spans join: (r, 10, 20) and (r, 20, 30) give (r, 10, 30).
    std::sort(spans.begin(), spans.end(), [](const RecordingSpan& a, const RecordingSpan& b) {
        return a.recording != b.recording ? a.recording < b.recording : a.start < b.start;
    });
    std::vector<RecordingSpan> out;
    for (RecordingSpan& s : spans) {
        if (!out.empty() && out.back().recording == s.recording && s.start <= out.back().end) {
            out.back().end = std::max(out.back().end, s.end);
        } else {
            out.push_back(std::move(s));
        }
    }
    spans = std::move(out);
}

// Spans from a recording's on and off events; one still on at the end closes at `open end`.
void spansOf(std::vector<RecordingSpan>& spans, const std::string& recording,
             const std::vector<const HistoryEvent*>& events, std::int64_t openEnd, std::int64_t from,
             std::int64_t to) {
    // An on while already open, or an off while closed, is ignored. For example, on 10, on 15, off
    // 20, off 25 gives a single span from 10 to 20.
    bool open = false;
    std::int64_t opened = 0;
    for (const HistoryEvent* e : events) {
        if (e->on && !open) {
            open = true;
            opened = e->time;
        } else if (!e->on && open) {
            appendSpan(spans, recording, opened, e->time, from, to);
            open = false;
        }
    }
    if (open) {
        // max stops the end from falling before the opening. When openEnd is earlier, the span is
        // empty and appendSpan drops it.
        appendSpan(spans, recording, opened, std::max(openEnd, opened), from, to);
    }
}

// Spans longer than a day made several, each of a day at most (a span's length in milliseconds
// stays far within what callers count).
void split(std::vector<RecordingSpan>& spans) {
    std::vector<RecordingSpan> out;
    for (const RecordingSpan& s : spans) {
        // No piece is added once kMaxSpans exist, so the output stays within that bound however
        // long the spans are.
        for (std::int64_t at = s.start; at < s.end && out.size() < kMaxSpans; at += kMaxSpanSeconds) {
            out.push_back({s.recording, at, std::min(s.end, at + kMaxSpanSeconds)});
        }
    }
    spans = std::move(out);
}

void ordered(std::vector<RecordingSpan>& spans) {
    split(spans);
    std::sort(spans.begin(), spans.end(), [](const RecordingSpan& a, const RecordingSpan& b) {
        return a.start != b.start ? a.start < b.start : a.recording < b.recording;
    });
    if (spans.size() > kMaxSpans) {
        spans.resize(kMaxSpans);
    }
}

} // namespace

std::string getServicesRequest(const UsernameToken* token) {
    // Only each service's namespace and address are read, so capabilities are not asked for.
    return request("tds:GetServices", token,
                   [](pugi::xml_node op) { op.append_child("tds:IncludeCapability").text() = "false"; });
}

std::optional<RecorderServices> readRecorderServices(const Message& reply, std::string* error) {
    const pugi::xml_node element = replyElement(reply, "GetServicesResponse", error);
    if (!element) {
        return std::nullopt;
    }
    RecorderServices r;
    int read = 0;
    // At most 64 children of any kind are looked at. For each namespace, the first usable address
    // is kept. An unusable address leaves the slot open for a later entry of the same namespace.
    for (pugi::xml_node s = element.first_child(); s && read < 64; s = s.next_sibling(), ++read) {
        if (localName(s.name()) != "Service") {
            continue;
        }
        const std::string ns = trimmed(bounded(textAt(s, {"Namespace"}), kMaxTextBytes));
        const std::string url = checkedUrl(textAt(s, {"XAddr"}), "http://");
        std::string* slot = ns == kSearchNs      ? &r.search
                            : ns == kReplayNs    ? &r.replay
                            : ns == kRecordingNs ? &r.recording
                                                 : nullptr;
        if (slot != nullptr && slot->empty()) {
            *slot = url;
        }
    }
    return r;
}

std::string findRecordingsRequest(std::chrono::seconds keepAlive, const UsernameToken* token) {
    return request("tse:FindRecordings", token, [&](pugi::xml_node op) {
        op.append_child("tse:Scope");
        // The same bound that searchSpans enforces while collecting recordings.
        op.append_child("tse:MaxMatches").text() = static_cast<unsigned>(kMaxRecordings);
        op.append_child("tse:KeepAliveTime").text() = durationText(keepAlive).c_str();
    });
}

std::string findEventsRequest(std::int64_t start, std::int64_t end, std::chrono::seconds keepAlive,
                              const UsernameToken* token) {
    return request("tse:FindEvents", token, [&](pugi::xml_node op) {
        op.append_child("tse:StartPoint").text() = xmlDateTimeText(start).c_str();
        op.append_child("tse:EndPoint").text() = xmlDateTimeText(end).c_str();
        op.append_child("tse:Scope");
        pugi::xml_node filter = op.append_child("tse:SearchFilter");
        pugi::xml_node topic = filter.append_child("wsnt:TopicExpression");
        topic.append_attribute("Dialect") = "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet";
        topic.text() = "tns1:RecordingHistory/Track/DataPresent";
        // Only DataPresent history is asked for, with each track's state at StartPoint included,
        // so a track already on at from can open a span there.
        op.append_child("tse:IncludeStartState").text() = "true";
        op.append_child("tse:MaxMatches").text() = static_cast<unsigned>(kMaxHistoryEvents);
        op.append_child("tse:KeepAliveTime").text() = durationText(keepAlive).c_str();
    });
}

std::optional<std::string> readSearchToken(const Message& reply, std::string* error) {
    // The FindRecordings response is tried first with no reason asked. When neither response
    // matches, the reason reported is the one for FindEventsResponse.
    pugi::xml_node element = replyElement(reply, "FindRecordingsResponse", nullptr);
    if (!element) {
        element = replyElement(reply, "FindEventsResponse", error);
    }
    if (!element) {
        return std::nullopt;
    }
    std::string token = trimmed(bounded(textAt(element, {"SearchToken"}), kMaxTextBytes));
    if (!usableRecordingToken(token)) {
        fail(error, "the reply has no usable search token");
        return std::nullopt;
    }
    return token;
}

std::string getRecordingSearchResultsRequest(const std::string& searchToken, std::chrono::seconds wait,
                                             const UsernameToken* token) {
    return request("tse:GetRecordingSearchResults", token, [&](pugi::xml_node op) {
        op.append_child("tse:SearchToken").text() = searchToken.c_str();
        op.append_child("tse:MaxResults").text() = static_cast<unsigned>(kResultsPerPage);
        op.append_child("tse:WaitTime").text() = durationText(wait).c_str();
    });
}

std::string getEventSearchResultsRequest(const std::string& searchToken, std::chrono::seconds wait,
                                         const UsernameToken* token) {
    return request("tse:GetEventSearchResults", token, [&](pugi::xml_node op) {
        op.append_child("tse:SearchToken").text() = searchToken.c_str();
        op.append_child("tse:MaxResults").text() = static_cast<unsigned>(kResultsPerPage);
        op.append_child("tse:WaitTime").text() = durationText(wait).c_str();
    });
}

std::string endSearchRequest(const std::string& searchToken, const UsernameToken* token) {
    return request("tse:EndSearch", token, [&](pugi::xml_node op) {
        op.append_child("tse:SearchToken").text() = searchToken.c_str();
    });
}

// A recording whose token fails usableRecordingToken is skipped and does not count toward
// kResultsPerPage. A missing or unreadable earliest or latest time becomes 0, which dataSpans
// reads as unknown.
std::optional<RecordingPage> readRecordingResults(const Message& reply, std::string* error) {
    const auto [list, state] = resultList(reply, "GetRecordingSearchResultsResponse", error);
    if (!list) {
        return std::nullopt;
    }
    RecordingPage page;
    page.state = state;
    for (pugi::xml_node r = list.first_child(); r && page.recordings.size() < kResultsPerPage;
         r = r.next_sibling()) {
        if (localName(r.name()) != "RecordingInformation") {
            continue;
        }
        RecordingInfo info;
        info.token = trimmed(bounded(textAt(r, {"RecordingToken"}), kMaxTextBytes));
        if (!usableRecordingToken(info.token)) {
            continue; // (a recording that cannot be named again is not offered)
        }
        info.sourceName = shownText(textAt(r, {"Source", "Name"}), kMaxTextBytes);
        info.earliest = timeAt(r, "EarliestRecording").value_or(0);
        info.latest = timeAt(r, "LatestRecording").value_or(0);
        page.recordings.push_back(std::move(info));
    }
    return page;
}

std::optional<EventPage> readEventResults(const Message& reply, std::string* error) {
    const auto [list, state] = resultList(reply, "GetEventSearchResultsResponse", error);
    if (!list) {
        return std::nullopt;
    }
    EventPage page;
    page.state = state;
    std::size_t read = 0;
    // read counts every Result element, used or not, so a page of unusable events still ends after
    // kResultsPerPage.
    for (pugi::xml_node r = list.first_child(); r && read < kResultsPerPage; r = r.next_sibling()) {
        if (localName(r.name()) != "Result") {
            continue;
        }
        ++read;
        HistoryEvent e;
        e.recording = trimmed(bounded(textAt(r, {"RecordingToken"}), kMaxTextBytes));
        e.track = trimmed(bounded(textAt(r, {"TrackToken"}), kMaxRecordingToken));
        const auto time = timeAt(r, "Time");
        if (!usableRecordingToken(e.recording) || !time) {
            continue;
        }
        e.time = *time;
        const pugi::xml_node event = child(r, "Event");
        // The topic, with its prefix removed by plainTopic, selects both the kind and the data
        // item that holds the state; any other topic is skipped.
        const std::string topic = plainTopic(trimmed(bounded(textAt(event, {"Topic"}), kMaxTextBytes)));
        const pugi::xml_node message = child(child(event, "Message"), "Message");
        const char* item = nullptr;
        if (topic == "RecordingHistory/Track/DataPresent") {
            e.kind = HistoryKind::DataPresent;
            item = "IsDataPresent";
        } else if (topic == "VideoSource/MotionAlarm") {
            e.kind = HistoryKind::Motion;
            item = "State";
        } else if (topic == "RuleEngine/CellMotionDetector/Motion") {
            e.kind = HistoryKind::Motion;
            item = "IsMotion";
        } else {
            continue;
        }
        const std::string value = trimmed(bounded(dataItem(message, item), 16));
        // Only true, 1, false or 0 are accepted; any other value drops the event, so its state is
        // not guessed.
        if (value != "true" && value != "1" && value != "false" && value != "0") {
            continue;
        }
        e.on = value == "true" || value == "1";
        page.events.push_back(std::move(e));
    }
    return page;
}

std::string getReplayUriRequest(const std::string& recordingToken, const UsernameToken* token) {
    return request("trp:GetReplayUri", token, [&](pugi::xml_node op) {
        pugi::xml_node setup = op.append_child("trp:StreamSetup");
        setup.append_child("tt:Stream").text() = "RTP-Unicast";
        setup.append_child("tt:Transport").append_child("tt:Protocol").text() = "RTSP";
        op.append_child("trp:RecordingToken").text() = recordingToken.c_str();
    });
}

std::optional<std::string> readReplayUri(const Message& reply, std::string* error) {
    const pugi::xml_node element = replyElement(reply, "GetReplayUriResponse", error);
    if (!element) {
        return std::nullopt;
    }
    std::string uri = checkedUrl(textAt(element, {"Uri"}), "rtsp://");
    if (uri.empty()) {
        fail(error, "the reply has no RTSP address");
        return std::nullopt;
    }
    return uri;
}

std::vector<RecordingSpan> dataSpans(const std::vector<RecordingInfo>& recordings,
                                     const std::vector<HistoryEvent>& history, std::int64_t from,
                                     std::int64_t to, std::optional<std::int64_t> historyEnd) {
    // Spans come from DataPresent events only. historyEnd is set only for a history cut short, and
    // then a recording with no events gets no span. With a complete or refused history, such a
    // recording spans whole from earliest to latest when both times are known.
    const auto events = byTrack(history, HistoryKind::DataPresent);
    std::vector<RecordingSpan> spans;
    for (const RecordingInfo& r : recordings) {
        bool any = false;
        // lower_bound at (token, "") finds the recording's first track, since no string sorts
        // before the empty one. The loop then runs over each track of that recording.
        for (auto it = events.lower_bound({r.token, std::string()});
             it != events.end() && it->first.first == r.token; ++it) {
            any = true;
            // Data still coming at the end of the history lasts until the recording's latest time
            // (or, when the device does not say, the end of the span asked); a history cut short
            // says nothing past its last event.
            const std::int64_t openEnd = historyEnd ? *historyEnd : r.latest > 0 ? r.latest : to;
            // Example with latest 5000, to 9000 and events on 1000, off 2000, on 3000. A complete
            // history gives 1000..2000 and 3000..5000. A history cut short at historyEnd 3000
            // makes the second span 3000..3000, and it is dropped.
            spansOf(spans, r.token, it->second, openEnd, from, to);
        }
        if (!any && !historyEnd && r.earliest > 0 && r.latest > r.earliest) {
            appendSpan(spans, r.token, r.earliest, r.latest, from, to);
        }
    }
    // The tracks of one recording are merged into one set of spans before splitting and ordering.
    merged(spans);
    ordered(spans);
    return spans;
}

std::vector<RecordingSpan> motionSpans(const std::vector<HistoryEvent>& history, std::int64_t from,
                                       std::int64_t to) {
    std::vector<RecordingSpan> spans;
    // Motion still on at the end runs to `to`. Output spans name only the recording, and merged
    // joins the spans of its tracks.
    for (const auto& [key, events] : byTrack(history, HistoryKind::Motion)) {
        spansOf(spans, key.first, events, to, from, to);
    }
    merged(spans);
    ordered(spans);
    return spans;
}

SpanSearch searchSpans(const ServiceCall& call, const std::string& url, std::int64_t from, std::int64_t to,
                       std::chrono::steady_clock::time_point deadline) {
    SpanSearch out;
    // The reason starts with the URL. A copy of out is returned with no data.
    const auto failed = [&](SetupFailure failure, std::string reason) {
        out.failure = failure;
        out.reason = url + ": " + std::move(reason);
        out.data.clear();
        return out;
    };
    // The pages of one search until `until`: `read` takes each reply and says whether the device
    // completed the search, and whether more is read (false: a bound was reached). `complete`
    // tells whether everything was read.
    const auto follow =
        [&](const std::function<std::string(const UsernameToken*)>& find,
            const std::function<std::string(const std::string&, const UsernameToken*)>& page,
            const std::function<std::optional<SearchState>(const Message&, bool&, std::string*)>& read,
            std::chrono::steady_clock::time_point until, bool& complete) -> Exchange {
        // complete is reset first, so every early return reports an incomplete search.
        complete = false;
        std::string error;
        Exchange e = call(url, find);
        if (e.failure != SetupFailure::None) {
            return e;
        }
        // A reply without a usable search token counts as NotOnvif, and no search exists to end.
        const auto token = readSearchToken(*e.reply, &error);
        if (!token) {
            e.failure = SetupFailure::NotOnvif;
            e.reason = error;
            return e;
        }
        bool deviceCompleted = false;
        // Pages are asked until the device reports Completed, the reader stops, a call fails,
        // kMaxPages pages are read, or until passes. complete needs both Completed from the device
        // and no bound reached while reading.
        for (int n = 0; n < kMaxPages && std::chrono::steady_clock::now() < until; ++n) {
            e = call(url, [&](const UsernameToken* t) { return page(*token, t); });
            if (e.failure != SetupFailure::None) {
                break;
            }
            bool more = true;
            const auto state = read(*e.reply, more, &error);
            if (!state) {
                e.failure = SetupFailure::NotOnvif;
                e.reason = error;
                break;
            }
            deviceCompleted = *state == SearchState::Completed;
            complete = deviceCompleted && more;
            if (deviceCompleted || !more) {
                break;
            }
        }
        // A search the device completed needs no EndSearch, and none is sent after a failed call.
        // Running out of pages or time, or a reader bound, lands here.
        if (!deviceCompleted && e.failure == SetupFailure::None) {
            // (the device's search is let go; whatever it answers, what was read stands)
            call(url, [&](const UsernameToken* t) { return endSearchRequest(*token, t); });
        }
        return e;
    };

    // The recordings within the first half of the time, their history within the rest.
    const auto now = std::chrono::steady_clock::now();
    // Example: with 10 seconds left to the deadline, the recordings search may run for 5 seconds.
    // The history search may run to the deadline, using whatever time the first search left.
    const auto half = now + (deadline - now) / 2;
    std::vector<RecordingInfo> recordings;
    bool recordingsComplete = false;
    Exchange e =
        follow([&](const UsernameToken* t) { return findRecordingsRequest(kKeepAlive, t); },
               [&](const std::string& s, const UsernameToken* t) {
                   return getRecordingSearchResultsRequest(s, kPageWait, t);
               },
               [&](const Message& reply, bool& more, std::string* err) -> std::optional<SearchState> {
                   auto page = readRecordingResults(reply, err);
                   if (!page) {
                       return std::nullopt;
                   }
                   for (auto& r : page->recordings) {
                       if (recordings.size() == kMaxRecordings) {
                           more = false; // (no more are read)
                           break;
                       }
                       const bool known =
                           std::any_of(recordings.begin(), recordings.end(),
                                       [&](const RecordingInfo& k) { return k.token == r.token; });
                       if (!known) { // (a device that repeats itself is not believed twice)
                           recordings.push_back(std::move(r));
                       }
                   }
                   return page->state;
               },
               half, recordingsComplete);
    // A failure after some recordings were read is not final. Those recordings go on to the
    // history search, and recordingsComplete is false.
    if (e.failure != SetupFailure::None && recordings.empty()) {
        return failed(e.failure, e.reason);
    }
    out.complete = recordingsComplete;
    if (recordings.empty()) {
        return out;
    }

    // The history: a device that keeps none (or refuses the search) leaves each recording whole
    // from its earliest to its latest time; one cut short says nothing past its last event.
    std::vector<HistoryEvent> history;
    bool historyComplete = false;
    e = follow([&](const UsernameToken* t) { return findEventsRequest(from, to, kKeepAlive, t); },
               [&](const std::string& s, const UsernameToken* t) {
                   return getEventSearchResultsRequest(s, kPageWait, t);
               },
               [&](const Message& reply, bool& more, std::string* err) -> std::optional<SearchState> {
                   auto page = readEventResults(reply, err);
                   if (!page) {
                       return std::nullopt;
                   }
                   for (auto& ev : page->events) {
                       // Reaching kMaxHistoryEvents stops the reading, and the history then counts
                       // as cut short.
                       if (history.size() == kMaxHistoryEvents) {
                           more = false;
                           break;
                       }
                       history.push_back(std::move(ev));
                   }
                   return page->state;
               },
               deadline, historyComplete);
    // NotOnvif with nothing read covers a device that answers FindEvents without a usable search
    // token, or with a page that cannot be read.
    const bool refused = history.empty() && e.failure == SetupFailure::NotOnvif; // (no history kept)
    std::optional<std::int64_t> historyEnd;
    // Any other unfinished history is cut short. historyEnd becomes the latest event time read, or
    // from when none was read, so a history that failed otherwise with nothing read yields no
    // spans.
    if (!historyComplete && !refused) {
        out.complete = false;
        historyEnd = from;
        for (const HistoryEvent& h : history) {
            historyEnd = std::max(*historyEnd, h.time);
        }
    }
    // A failure of the history search is not put in out.failure; it shows only in complete and in
    // the spans.
    out.data = dataSpans(recordings, history, from, to, historyEnd);
    return out;
}

} // namespace onvif
