// The recorder side of an ONVIF device as a client asks it: where its search, replay and
// recording services are (GetServices), the recordings it keeps (FindRecordings, whose results
// are fetched page by page while the device searches), the spans of them that hold data
// (FindEvents over the recording history), and the RTSP address a recording is replayed from
// (GetReplayUri). A span found is named for the network library's callers as
// "<recording token>@<start>-<end>" (UTC, "20261215T080000Z"), which is all a later replay needs.
#pragma once

#include "camera_setup.h"
#include "recording_span.h"
#include "soap.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace onvif {

// What is read in all from one search, whatever a device reports.
constexpr std::size_t kMaxRecordings = 256;
constexpr std::size_t kMaxHistoryEvents = 4096;
constexpr std::size_t kMaxSpans = 1000;
// Asked for per page of results.
constexpr std::size_t kResultsPerPage = 100;

struct RecorderServices {
    std::string search; // HTTP URLs; empty when the device has none
    std::string replay;
    std::string recording;
};

std::string getServicesRequest(const UsernameToken* token);
// The recorder's services of a GetServices reply (as the device names them: the caller moves them
// to the user's host); nothing for a fault or another reply.
std::optional<RecorderServices> readRecorderServices(const Message& reply, std::string* error = nullptr);

enum class SearchState { Searching, Completed };

// A search of recordings or events lives on the device until it ends or is not asked for during
// keepAlive.
std::string findRecordingsRequest(std::chrono::seconds keepAlive, const UsernameToken* token);
// The data-present history of every recording's tracks, from `start` to `end` (seconds since
// 1970), with the state at the start.
std::string findEventsRequest(std::int64_t start, std::int64_t end, std::chrono::seconds keepAlive,
                              const UsernameToken* token);
// The token of a FindRecordings or FindEvents reply (bounded, printable).
std::optional<std::string> readSearchToken(const Message& reply, std::string* error = nullptr);
std::string getRecordingSearchResultsRequest(const std::string& searchToken, std::chrono::seconds wait,
                                             const UsernameToken* token);
std::string getEventSearchResultsRequest(const std::string& searchToken, std::chrono::seconds wait,
                                         const UsernameToken* token);
std::string endSearchRequest(const std::string& searchToken, const UsernameToken* token);

struct RecordingInfo {
    std::string token;
    std::string sourceName;    // printable, for showing
    std::int64_t earliest = 0; // seconds since 1970; 0 when the device does not say
    std::int64_t latest = 0;
};
struct RecordingPage {
    SearchState state = SearchState::Searching;
    std::vector<RecordingInfo> recordings; // at most kResultsPerPage
};
std::optional<RecordingPage> readRecordingResults(const Message& reply, std::string* error = nullptr);

enum class HistoryKind { DataPresent, Motion };
struct HistoryEvent {
    std::string recording;
    std::string track; // empty when the device does not say
    std::int64_t time = 0;
    HistoryKind kind = HistoryKind::DataPresent;
    bool on = false;
};
struct EventPage {
    SearchState state = SearchState::Searching;
    std::vector<HistoryEvent> events; // at most kResultsPerPage
};
std::optional<EventPage> readEventResults(const Message& reply, std::string* error = nullptr);

std::string getReplayUriRequest(const std::string& recordingToken, const UsernameToken* token);
std::optional<std::string> readReplayUri(const Message& reply, std::string* error = nullptr);

// The spans with data of each recording within [from, to): from its data-present history, where
// any of its tracks holds data (a recording without a history counts as holding data from its
// earliest to its latest time; a history cut short by `historyEnd` closes what is still on there),
// cut to the span asked; in order of start, at most kMaxSpans.
std::vector<RecordingSpan> dataSpans(const std::vector<RecordingInfo>& recordings,
                                     const std::vector<HistoryEvent>& history, std::int64_t from,
                                     std::int64_t to, std::optional<std::int64_t> historyEnd = std::nullopt);
// The spans with motion within [from, to), the same way (a motion still on ends at `to`).
std::vector<RecordingSpan> motionSpans(const std::vector<HistoryEvent>& history, std::int64_t from,
                                       std::int64_t to);

// One signed request to a service of the device: the caller makes the token and keeps the time.
using ServiceCall =
    std::function<Exchange(const std::string& url, const std::function<std::string(const UsernameToken*)>&)>;

struct SpanSearch {
    std::vector<RecordingSpan> data;
    bool complete = true; // false: the device did not list everything in time (or beyond a bound)
    SetupFailure failure = SetupFailure::None;
    std::string reason;
};

// The recordings' spans within [from, to) as the search service at `url` knows them: the
// recordings (within the first half of the time left), then their history, page after page until
// the device completes each search, a bound is reached or `deadline` passes (a search the device
// did not complete is ended, and the result is not complete).
SpanSearch searchSpans(const ServiceCall& call, const std::string& url, std::int64_t from, std::int64_t to,
                       std::chrono::steady_clock::time_point deadline);

} // namespace onvif
