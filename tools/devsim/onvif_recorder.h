// The recorder side of a virtual camera's ONVIF face: its recordings (those the device keeps for
// our protocol) as one ONVIF recording, found through the search service (FindRecordings,
// FindEvents with the data-present history, their results page by page while the search is
// open, GetRecordingSummary), listed by the recording service, and the replay service's address.
// Searches are bounded in number and end when not asked for during their keep-alive time.
#pragma once

#include "onvif_reply.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

struct RecordedSpan {
    std::time_t start = 0;
    int seconds = 0;
};

class OnvifRecorder {
public:
    using Source = std::function<std::vector<RecordedSpan>()>;
    static constexpr const char* kRecordingToken = "Recording_1";
    static constexpr std::size_t kMaxSearches = 16;

    // `replayUri`: where the recording is replayed (empty: GetReplayUri is refused);
    // `resultsPerPage`: the most results one page gives, whatever the client asks.
    OnvifRecorder(std::string sourceName, Source source, std::string replayUri,
                  std::size_t resultsPerPage = 100);

    // An operation of the search ("search"), recording ("recording") or replay ("replay")
    // service; now is the camera's clock.
    OnvifReply answer(std::string_view service, std::string_view name, pugi::xml_node operation,
                      std::chrono::system_clock::time_point now);

    std::size_t openSearches() const;

private:
    struct Event {
        std::time_t time = 0;
        bool on = false;
        bool startState = false;
    };
    struct Search {
        bool events = false;
        std::vector<Event> results; // events; a recordings search has 1 or 0 results, as `count`
        std::size_t count = 0;
        std::size_t next = 0;
        std::chrono::seconds keepAlive{10};
        std::chrono::steady_clock::time_point expires;
    };

    OnvifReply answerSearch(std::string_view name, pugi::xml_node operation);
    OnvifReply startSearch(Search search);
    void recordingInformation(pugi::xml_node parent, const std::vector<RecordedSpan>& spans) const;
    void expire();

    const std::string sourceName_;
    const Source source_;
    const std::string replayUri_;
    const std::size_t resultsPerPage_;
    mutable std::mutex mutex_;
    std::map<std::string, Search> searches_; // under mutex_
    std::uint64_t nextSearch_ = 1;
};

} // namespace devsim
