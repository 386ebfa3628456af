/*
 * Answers the search, recording and replay services over a single recording built from the spans
 * the source gives, asked afresh on each request. FindRecordings and FindEvents open a search
 * under a numbered token with a keep-alive. GetRecordingSearchResults or GetEventSearchResults
 * then pages through it, and each page renews the keep-alive until the last page or EndSearch
 * removes the search. Open searches live in one map under mutex_, and expired ones are purged
 * before a search is opened or looked up.
 */
#include "onvif_recorder.h"

#include "event_service.h"
#include "onvif_text.h"
#include "platform/text_convert.h"

#include <algorithm>
#include <cstdint>

namespace devsim {

namespace {

constexpr auto kMaxKeepAlive = std::chrono::seconds(60);
constexpr auto kDefaultKeepAlive = std::chrono::seconds(10);
constexpr const char* kTrackToken = "VIDEO001";
constexpr const char* kDataPresentTopic = "tns1:RecordingHistory/Track/DataPresent";
constexpr const char* kTopicDialect = "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet";

std::string timeText(std::time_t t) {
    return onvif::xmlDateTimeText(static_cast<std::int64_t>(t));
}

// kMaxKeepAlive is passed to the read as its limit; a missing or unreadable KeepAliveTime, or one
// of zero or less, gives 10 seconds.
std::chrono::seconds keepAliveOf(pugi::xml_node operation) {
    const auto asked = onvif::readDuration(onvif::textAt(operation, {"KeepAliveTime"}), kMaxKeepAlive);
    return asked && asked->count() > 0 ? *asked : kDefaultKeepAlive;
}

// Serves both an unknown or expired token and a token of the other kind of search, so a client
// gets the same fault for either.
OnvifReply noSuchSearch() {
    return fault(400, "s:Sender", "ter:InvalidArgVal", "No such search");
}

} // namespace

OnvifRecorder::OnvifRecorder(std::string sourceName, Source source, std::string replayUri,
                             std::size_t resultsPerPage)
    : sourceName_(std::move(sourceName)), source_(std::move(source)), replayUri_(std::move(replayUri)),
      resultsPerPage_(std::max<std::size_t>(resultsPerPage, 1)) {}

std::size_t OnvifRecorder::openSearches() const {
    std::lock_guard lock(mutex_);
    return searches_.size();
}

OnvifReply OnvifRecorder::answer(std::string_view service, std::string_view name, pugi::xml_node operation,
                                 std::chrono::system_clock::time_point) {
    if (service == "search") {
        return answerSearch(name, operation);
    }
    if (service == "recording" && name == "GetRecordings") {
        // Lists one recording under kRecordingToken whenever the source has any span, and an empty
        // response when it has none.
        const auto spans = source_();
        return {200, replyText([&](onvif::Envelope& e) {
                    pugi::xml_node r = e.body().append_child("trc:GetRecordingsResponse");
                    if (spans.empty()) {
                        return;
                    }
                    pugi::xml_node item = r.append_child("trc:RecordingItem");
                    item.append_child("tt:RecordingToken").text() = kRecordingToken;
                    pugi::xml_node config = item.append_child("tt:Configuration");
                    pugi::xml_node source = config.append_child("tt:Source");
                    source.append_child("tt:SourceId").text() = "video_source";
                    source.append_child("tt:Name").text() = sourceName_.c_str();
                    config.append_child("tt:Content").text() = "continuous";
                    config.append_child("tt:MaximumRetentionTime").text() = "P3D";
                    pugi::xml_node track = item.append_child("tt:Tracks").append_child("tt:Track");
                    track.append_child("tt:TrackToken").text() = kTrackToken;
                    track.append_child("tt:Configuration").append_child("tt:TrackType").text() = "Video";
                })};
    }
    if (service == "replay" && name == "GetReplayUri") {
        if (replayUri_.empty()) {
            return fault(400, "s:Sender", "ter:ActionNotSupported", "Replay is not served");
        }
        // The token is bounded to 128 characters and trimmed before the comparison, so only the
        // single recording's token is accepted.
        if (onvif::trimmed(onvif::bounded(onvif::textAt(operation, {"RecordingToken"}), 128)) !=
            kRecordingToken) {
            return fault(400, "s:Sender", "ter:InvalidArgVal", "No such recording");
        }
        return {200, replyText([&](onvif::Envelope& e) {
                    e.body().append_child("trp:GetReplayUriResponse").append_child("trp:Uri").text() =
                        replayUri_.c_str();
                })};
    }
    return fault(400, "s:Sender", "ter:ActionNotSupported", "Not an operation of this service");
}

// Needs spans that are non-empty and in time order, since it reads front() and back(). For
// example, spans at 1000 for 60 s and at 2000 for 30 s give data from 1000 to 2030.
void OnvifRecorder::recordingInformation(pugi::xml_node parent,
                                         const std::vector<RecordedSpan>& spans) const {
    const std::time_t from = spans.front().start;
    const std::time_t until = spans.back().start + spans.back().seconds;
    pugi::xml_node r = parent.append_child("tt:RecordingInformation");
    r.append_child("tt:RecordingToken").text() = kRecordingToken;
    pugi::xml_node source = r.append_child("tt:Source");
    source.append_child("tt:SourceId").text() = "video_source";
    source.append_child("tt:Name").text() = sourceName_.c_str();
    source.append_child("tt:Location").text() = "devsim";
    source.append_child("tt:Description").text() = "virtual camera";
    source.append_child("tt:Address").text() = "video_source";
    r.append_child("tt:EarliestRecording").text() = timeText(from).c_str();
    r.append_child("tt:LatestRecording").text() = timeText(until).c_str();
    r.append_child("tt:Content").text() = "continuous";
    pugi::xml_node track = r.append_child("tt:Track");
    track.append_child("tt:TrackToken").text() = kTrackToken;
    track.append_child("tt:TrackType").text() = "Video";
    track.append_child("tt:Description").text() = "video";
    track.append_child("tt:DataFrom").text() = timeText(from).c_str();
    track.append_child("tt:DataTo").text() = timeText(until).c_str();
    r.append_child("tt:RecordingStatus").text() = "Recording";
}

// Called with mutex_ held; a search with no request within its keep-alive is dropped.
void OnvifRecorder::expire() {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(searches_, [&](const auto& s) { return s.second.expires <= now; });
}

OnvifReply OnvifRecorder::startSearch(Search search) {
    std::lock_guard lock(mutex_);
    expire();
    // Refused only after expired searches are purged, so abandoned searches free their places once
    // their keep-alive runs out.
    if (searches_.size() >= kMaxSearches) {
        return fault(400, "s:Receiver", "ter:ResourceProblem", "Too many searches open");
    }
    // The counter never goes back, so an ended search's token is not handed out again; the first
    // search gets "search1".
    const std::string token = "search" + std::to_string(nextSearch_++);
    search.expires = std::chrono::steady_clock::now() + search.keepAlive;
    // Read before the move below, after which search can no longer be used.
    const bool events = search.events;
    searches_.emplace(token, std::move(search));
    return {200, replyText([&](onvif::Envelope& e) {
                e.body()
                    .append_child(events ? "tse:FindEventsResponse" : "tse:FindRecordingsResponse")
                    .append_child("tse:SearchToken")
                    .text() = token.c_str();
            })};
}

OnvifReply OnvifRecorder::answerSearch(std::string_view name, pugi::xml_node operation) {
    if (name == "GetRecordingSummary") {
        const auto spans = source_();
        return {200, replyText([&](onvif::Envelope& e) {
                    pugi::xml_node s =
                        e.body().append_child("tse:GetRecordingSummaryResponse").append_child("tse:Summary");
                    // With no span, the summary reports both bounds at time 0 and no recording.
                    const std::time_t from = spans.empty() ? 0 : spans.front().start;
                    const std::time_t until = spans.empty() ? 0 : spans.back().start + spans.back().seconds;
                    s.append_child("tt:DataFrom").text() = timeText(from).c_str();
                    s.append_child("tt:DataUntil").text() = timeText(until).c_str();
                    s.append_child("tt:NumberRecordings").text() = spans.empty() ? 0 : 1;
                })};
    }
    if (name == "FindRecordings") {
        Search search;
        // A recording search has one result (the single recording) or none when nothing is kept.
        // results stays empty, because its page is built from the spans at fetch time.
        search.count = source_().empty() ? 0 : 1;
        search.keepAlive = keepAliveOf(operation);
        return startSearch(std::move(search));
    }
    if (name == "FindEvents") {
        const auto start =
            onvif::readXmlDateTime(onvif::bounded(onvif::textAt(operation, {"StartPoint"}), 64));
        const std::string endText = onvif::bounded(onvif::textAt(operation, {"EndPoint"}), 64);
        // A missing EndPoint means no upper bound. A StartPoint that is missing or unreadable, or
        // an end before the start, is refused.
        const auto end =
            endText.empty() ? std::optional<std::int64_t>(INT64_MAX) : onvif::readXmlDateTime(endText);
        if (!start || !end || *end < *start) {
            return fault(400, "s:Sender", "ter:InvalidArgVal", "Not a span this recorder searches");
        }
        const std::string includeStart =
            onvif::trimmed(onvif::bounded(onvif::textAt(operation, {"IncludeStartState"}), 16));
        Search search;
        search.events = true;
        search.keepAlive = keepAliveOf(operation);
        // Each span gives up to three events. Spans [100,160) and [200,230) with StartPoint 150,
        // no EndPoint and IncludeStartState true give: a start-state on at 150, off at 160, on at
        // 200 and off at 230, so count is 4.
        for (const RecordedSpan& s : source_()) {
            const std::int64_t begins = s.start;
            const std::int64_t ends = begins + s.seconds;
            if ((includeStart == "true" || includeStart == "1") && begins < *start && *start < ends) {
                search.results.push_back({static_cast<std::time_t>(*start), true, true});
            }
            if (begins >= *start && begins < *end) {
                search.results.push_back({s.start, true, false});
            }
            if (ends >= *start && ends < *end) {
                search.results.push_back({static_cast<std::time_t>(ends), false, false});
            }
        }
        // A stable sort keeps the order of generation for equal times. When one span ends in the
        // second the next begins, its off therefore stays before the next span's on.
        std::stable_sort(search.results.begin(), search.results.end(),
                         [](const Event& a, const Event& b) { return a.time < b.time; });
        search.count = search.results.size();
        return startSearch(std::move(search));
    }
    const bool recordingResults = name == "GetRecordingSearchResults";
    const bool eventResults = name == "GetEventSearchResults";
    if (recordingResults || eventResults || name == "EndSearch") {
        const std::string token =
            onvif::trimmed(onvif::bounded(onvif::textAt(operation, {"SearchToken"}), 64));
        // The lock covers the lookup, the page built from search and the erase, so a concurrent
        // request cannot remove the search while this one uses it.
        std::lock_guard lock(mutex_);
        expire();
        const auto found = searches_.find(token);
        if (found == searches_.end()) {
            return noSuchSearch();
        }
        Search& search = found->second;
        if (name == "EndSearch") {
            searches_.erase(found);
            return {200, replyText([&](onvif::Envelope& e) {
                        // The endpoint reported is the machine's clock at this moment, not the
                        // camera's clock.
                        e.body().append_child("tse:EndSearchResponse").append_child("tse:Endpoint").text() =
                            timeText(std::time(nullptr)).c_str();
                    })};
        }
        // A token of the other kind of search gets the same answer as an unknown token.
        if (search.events != eventResults) {
            return noSuchSearch();
        }
        // MaxResults is read as 1 to 100000, and the page is the smaller of it and
        // resultsPerPage_. With 100 per page, MaxResults 40 gives 40; MaxResults 500, or none,
        // gives 100.
        const auto asked = platform::wholeNumber(
            onvif::trimmed(onvif::bounded(onvif::textAt(operation, {"MaxResults"}), 16)), 1, 100000);
        const std::size_t page =
            std::min(resultsPerPage_, asked ? static_cast<std::size_t>(*asked) : resultsPerPage_);
        const std::size_t first = search.next;
        const std::size_t last = std::min(search.count, first + page);
        search.next = last;
        // With count 250 and pages of 100, three calls give 0–100, 100–200 and 200–250, and only
        // the last is Completed. An empty search completes on its first request.
        const bool completed = last == search.count;
        // A recording search takes the spans again here, so its result shows the recording as it
        // is now, not as it was when the search opened.
        const auto spans = eventResults ? std::vector<RecordedSpan>() : source_();
        OnvifReply reply{
            200, replyText([&](onvif::Envelope& e) {
                pugi::xml_node list =
                    e.body()
                        .append_child(eventResults ? "tse:GetEventSearchResultsResponse"
                                                   : "tse:GetRecordingSearchResultsResponse")
                        .append_child("tse:ResultList");
                list.append_child("tt:SearchState").text() = completed ? "Completed" : "Searching";
                // For a recording search this range holds at most the one result. If the spans are
                // gone by now, the list carries only the search state.
                for (std::size_t i = first; i < last; ++i) {
                    if (!eventResults) {
                        if (!spans.empty()) {
                            recordingInformation(list, spans);
                        }
                        continue;
                    }
                    const Event& ev = search.results[i];
                    pugi::xml_node r = list.append_child("tt:Result");
                    r.append_child("tt:RecordingToken").text() = kRecordingToken;
                    r.append_child("tt:TrackToken").text() = kTrackToken;
                    r.append_child("tt:Time").text() = timeText(ev.time).c_str();
                    pugi::xml_node event = r.append_child("tt:Event");
                    pugi::xml_node topic = event.append_child("wsnt:Topic");
                    topic.append_attribute("Dialect") = kTopicDialect;
                    topic.text() = kDataPresentTopic;
                    pugi::xml_node message = event.append_child("wsnt:Message").append_child("tt:Message");
                    message.append_attribute("UtcTime") = timeText(ev.time).c_str();
                    // A start-state event is marked Initialized; one at the start or end of a span
                    // is marked Changed.
                    message.append_attribute("PropertyOperation") = ev.startState ? "Initialized" : "Changed";
                    pugi::xml_node item = message.append_child("tt:Data").append_child("tt:SimpleItem");
                    item.append_attribute("Name") = "IsDataPresent";
                    item.append_attribute("Value") = ev.on ? "true" : "false";
                    r.append_child("tt:StartStateEvent").text() = ev.startState ? "true" : "false";
                }
            })};
        // The erase has to come after the reply is built, because the lambda reads search.results
        // through the reference. Once the search is completed, the next request with its token
        // gets the no-such-search fault.
        if (completed) {
            searches_.erase(found);
        } else {
            search.expires = std::chrono::steady_clock::now() + search.keepAlive;
        }
        return reply;
    }
    return fault(400, "s:Sender", "ter:ActionNotSupported", "Not an operation of the search service");
}

} // namespace devsim
