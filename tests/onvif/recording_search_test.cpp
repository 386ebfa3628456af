// A recorder's recordings as the client finds them: the replies of its services read from
// devices' messages, the spans cut from their history, the names that carry a span, and the
// search followed page by page against devsim's recorder and against devices that never finish.
#include "camera_setup.h"
#include "event_service.h"
#include "onvif_face.h"
#include "onvif_recorder.h"
#include "recording_search.h"
#include "tests/onvif/fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using onvif::HistoryEvent;
using onvif::HistoryKind;
using onvif::RecordingSpan;
using vs::test::fixture;
using vs::test::parsed;

// Dereferences without checking, so it is only given well-formed timestamps; the result is in
// whole seconds.
std::int64_t at(const char* text) {
    return *onvif::readXmlDateTime(text);
}

TEST(RecorderMessages, ServicesRecordingsAndHistoryAreReadFromADevicesReplies) {
    const auto services = onvif::readRecorderServices(parsed(fixture("services.xml")));
    ASSERT_TRUE(services);
    // The search address is taken from the services reply, and the assertion's message says its
    // namespace is trimmed.
    EXPECT_EQ(services->search, "http://10.0.0.5/onvif/search_service") << "its namespace trimmed";
    // A service whose address is not plain HTTP is left empty rather than kept.
    EXPECT_EQ(services->replay, "") << "not an HTTP address";
    EXPECT_EQ(services->recording, "http://10.0.0.5/onvif/recording_service") << "the first one named";

    const auto recordings = onvif::readRecordingResults(parsed(fixture("recording_results.xml")));
    ASSERT_TRUE(recordings);
    EXPECT_EQ(recordings->state, onvif::SearchState::Searching);
    // Three recordings are not asserted; only two results are expected, and each has to carry a
    // token.
    ASSERT_EQ(recordings->recordings.size(), 2u) << "a token that could not be named again is passed over";
    EXPECT_EQ(recordings->recordings[0].token, "OnvifRecordingToken_1");
    EXPECT_EQ(recordings->recordings[0].sourceName, "Gate camera") << "printable";
    EXPECT_EQ(recordings->recordings[0].earliest, at("2026-12-14T23:00:00Z"));
    // Recording times are converted to UTC, so a timestamp written with an offset compares equal
    // to its `Z` form.
    EXPECT_EQ(recordings->recordings[0].latest, at("2026-12-15T08:30:00Z")) << "its offset applied";
    EXPECT_EQ(recordings->recordings[1].token, "SD_2");
    // An unreadable time is read as 0, which `dataSpans` treats as no time at all.
    EXPECT_EQ(recordings->recordings[1].earliest, 0) << "a time that is not one";

    const auto history = onvif::readEventResults(parsed(fixture("event_results.xml")));
    ASSERT_TRUE(history);
    EXPECT_EQ(history->state, onvif::SearchState::Completed);
    // Only data-present and motion changes of the recording are kept, in the order the reply gives
    // them, each with its on or off value.
    const std::vector<std::tuple<std::int64_t, HistoryKind, bool>> expected = {
        {at("2026-12-15T08:00:00Z"), HistoryKind::DataPresent, true},
        {at("2026-12-15T08:10:00Z"), HistoryKind::Motion, true},
        {at("2026-12-15T08:11:00Z"), HistoryKind::Motion, false},
        {at("2026-12-15T08:30:00Z"), HistoryKind::DataPresent, false},
    };
    ASSERT_EQ(history->events.size(), expected.size()) << "other topics, values and times are passed over";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const HistoryEvent& e = history->events[i];
        EXPECT_EQ(e.recording, "SD_2");
        EXPECT_EQ(std::tuple(e.time, e.kind, e.on), expected[i]) << i;
    }

    // A fault or another reply is no result.
    std::string error;
    // A fault is no result, and its code is copied into `error` for the caller.
    EXPECT_FALSE(onvif::readRecordingResults(parsed(fixture("fault_not_authorized.xml")), &error));
    EXPECT_NE(error.find("NotAuthorized"), std::string::npos) << error;
    // A reply to another operation is refused rather than read as an empty history.
    EXPECT_FALSE(onvif::readEventResults(parsed(fixture("recording_results.xml"))));
}

TEST(RecordingSpans, DataSpansComeFromTheHistoryCutToTheSpanAsked) {
    // Every case is cut to the span from 1000 to 2000.
    const std::int64_t from = 1000;
    const std::int64_t to = 2000;
    // The two empty strings in these helpers are the track name and, in `RecordingInfo` below, the
    // source name; a track name of "" puts every event on one track.
    const auto on = [](const char* r, std::int64_t t) {
        return HistoryEvent{r, "", t, HistoryKind::DataPresent, true};
    };
    const auto off = [](const char* r, std::int64_t t) {
        return HistoryEvent{r, "", t, HistoryKind::DataPresent, false};
    };
    const struct Case {
        const char* what;
        std::vector<onvif::RecordingInfo> recordings;
        std::vector<HistoryEvent> history;
        std::vector<RecordingSpan> spans;
    } cases[] = {
        {"no history: earliest to latest, cut", {{"a", "", 500, 1500}}, {}, {{"a", 1000, 1500}}},
        {"no history and no times: nothing", {{"a", "", 0, 0}}, {}, {}},
        {"outside the span", {{"a", "", 100, 900}}, {}, {}},
        {"on and off, cut at both ends",
         {{"a", "", 0, 0}},
         {on("a", 900), off("a", 1100), on("a", 1500), off("a", 2500)},
         {{"a", 1000, 1100}, {"a", 1500, 2000}}},
        {"still on at the end: until the latest time",
         {{"a", "", 0, 1700}},
         {on("a", 1200)},
         {{"a", 1200, 1700}}},
        {"still on, no latest time: until the end asked",
         {{"a", "", 0, 0}},
         {on("a", 1200)},
         {{"a", 1200, 2000}}},
        {"repeated on, lone off, events out of order",
         {{"a", "", 0, 0}},
         {off("a", 1050), on("a", 1300), on("a", 1100), off("a", 1400)},
         {{"a", 1100, 1400}}},
        {"an empty span is none", {{"a", "", 0, 0}}, {on("a", 1200), off("a", 1200)}, {}},
        {"a history of an unknown recording is passed over", {}, {on("x", 1200), off("x", 1300)}, {}},
        {"several recordings in order of start",
         {{"b", "", 1600, 1900}, {"a", "", 0, 0}},
         {on("a", 1200), off("a", 1300)},
         {{"a", 1200, 1300}, {"b", 1600, 1900}}},
    };
    // Each case checks the whole list of spans, so an extra or missing span fails as well.
    for (const Case& c : cases) {
        EXPECT_EQ(onvif::dataSpans(c.recordings, c.history, from, to), c.spans) << c.what;
    }
    // Tracks: data where any track holds it (video 1000-1900, sound 1100-1200 inside it, metadata
    // 1950-1990 after a gap).
    const auto track = [](const char* t, std::int64_t time, bool on) {
        return HistoryEvent{"a", t, time, HistoryKind::DataPresent, on};
    };
    const std::vector<HistoryEvent> tracks = {track("video", 1000, true),  track("audio", 1100, true),
                                              track("audio", 1200, false), track("video", 1900, false),
                                              track("meta", 1950, true),   track("meta", 1990, false)};
    EXPECT_EQ(onvif::dataSpans({{"a", "", 0, 0}}, tracks, from, to),
              (std::vector<RecordingSpan>{{"a", 1000, 1900}, {"a", 1950, 1990}}));
    // A span of more than a day is given a day at a time.
    EXPECT_EQ(onvif::dataSpans({{"a", "", 0, 0}}, {on("a", 0), off("a", 200000)}, 0, 300000),
              (std::vector<RecordingSpan>{{"a", 0, 86400}, {"a", 86400, 172800}, {"a", 172800, 200000}}));
    // A history cut short: what is still on ends at its last event, and a recording it never
    // reached is not guessed.
    EXPECT_EQ(onvif::dataSpans({{"a", "", 0, 1800}, {"b", "", 1000, 1800}}, {on("a", 1100), on("a", 1300)},
                               from, to, 1300),
              (std::vector<RecordingSpan>{{"a", 1100, 1300}}));
    // Motion: one still on ends at the end asked; data events do not count.
    const std::vector<HistoryEvent> motion = {{"a", "", 1100, HistoryKind::Motion, true},
                                              {"a", "", 1150, HistoryKind::Motion, false},
                                              on("a", 1160),
                                              {"a", "", 1900, HistoryKind::Motion, true}};
    EXPECT_EQ(onvif::motionSpans(motion, from, to),
              (std::vector<RecordingSpan>{{"a", 1100, 1150}, {"a", 1900, 2000}}));
}

TEST(RecordingSpans, ASpansNameCarriesItAndStrangeNamesAreRefused) {
    const RecordingSpan span{"Rec@1", at("2026-12-15T08:00:00Z"), at("2026-12-15T08:15:30Z")};
    // The name is the token, then `@`, then start and end as compact UTC timestamps joined by `-`.
    EXPECT_EQ(onvif::spanName(span), "Rec@1@20261215T080000Z-20261215T081530Z");
    EXPECT_EQ(onvif::readSpanName(onvif::spanName(span)), span);
    // Refused: an empty name, a name with no `@`, an empty token, a space in the token, an end
    // before the start, month 13, an end without `Z`, `+` in place of `-`, and trailing
    // characters.
    for (const char* bad :
         {"", "20261215120000.h264", "@20261215T080000Z-20261215T081530Z",
          "Rec 1@20261215T080000Z-20261215T081530Z", "Rec@20261215T081530Z-20261215T080000Z",
          "Rec@20261315T080000Z-20261215T081530Z", "Rec@20261215T080000Z-20261215T081530",
          "Rec@20261215T080000Z+20261215T081530Z", "Rec@20261215T080000Z-20261215T081530Z0"}) {
        EXPECT_FALSE(onvif::readSpanName(bad)) << bad;
    }
}

// A device's search service as a function: the recorder's answers, or a script's.
onvif::ServiceCall recorderCall(devsim::OnvifRecorder& recorder, int* calls) {
    // Captures the recorder by reference, so the recorder must outlive the returned call; the URL
    // is ignored and the request is built without a token.
    return [&recorder, calls](const std::string&,
                              const std::function<std::string(const onvif::UsernameToken*)>& request) {
        ++*calls;
        // The first child of the body is the operation, and its local name chooses the recorder's
        // answer.
        const onvif::Message m = parsed(request(nullptr));
        const pugi::xml_node op = m.body.first_child();
        const devsim::OnvifReply reply =
            recorder.answer("search", onvif::localName(op.name()), op, std::chrono::system_clock::now());
        onvif::Exchange e;
        e.reply = onvif::parseMessage(reply.body);
        // A reply that does not parse, or a fault, is reported as NotOnvif, so `searchSpans` sees
        // what it would see from a device answering the same over HTTP.
        if (!e.reply || e.reply->fault) {
            e.failure = onvif::SetupFailure::NotOnvif;
            e.reason = "fault";
        }
        return e;
    };
}

TEST(RecorderSearch, PagesAreFollowedUntilTheRecorderCompletes) {
    std::vector<devsim::RecordedSpan> kept;
    // Seven recordings of 20 seconds each, starting 1000 seconds apart from 100000.
    for (int i = 0; i < 7; ++i) {
        kept.push_back({static_cast<std::time_t>(100000 + i * 1000), 20});
    }
    devsim::OnvifRecorder recorder(
        "Gate", [&] { return kept; }, "", 2); // two results a page
    // Counts every call made through `recorderCall`, the second search's calls included.
    int calls = 0;
    // The search runs from 100500, so the recording from 100000 to 100020 ends before it and six
    // spans are left.
    const auto found = onvif::searchSpans(recorderCall(recorder, &calls), "search", 100500, 200000,
                                          std::chrono::steady_clock::now() + 5s);
    EXPECT_EQ(found.failure, onvif::SetupFailure::None) << found.reason;
    EXPECT_TRUE(found.complete);
    ASSERT_EQ(found.data.size(), 6u) << "the first recording ends before the span";
    EXPECT_EQ(found.data.front(), (RecordingSpan{devsim::OnvifRecorder::kRecordingToken, 101000, 101020}));
    EXPECT_EQ(found.data.back(), (RecordingSpan{devsim::OnvifRecorder::kRecordingToken, 106000, 106020}));
    // Only a lower bound, so the exact sequence of calls can change without this failing.
    EXPECT_GE(calls, 2 + 1 + 6) << "the events came in pages of two";
    // Every search the client opened on the recorder has been ended.
    EXPECT_EQ(recorder.openSearches(), 0u) << "completed searches are let go";

    // A span that began inside a recording: its state at the start is told.
    const auto inside = onvif::searchSpans(recorderCall(recorder, &calls), "search", 101010, 101500,
                                           std::chrono::steady_clock::now() + 5s);
    // From 101010, inside the recording from 101000 to 101020, the span starts at 101010 and ends
    // at the recording's end.
    EXPECT_EQ(inside.data,
              (std::vector<RecordingSpan>{{devsim::OnvifRecorder::kRecordingToken, 101010, 101020}}));
}

TEST(RecorderSearch, ADeviceThatNeverFinishesOrRefusesIsLeftWithinBounds) {
    // Always searching, the same recording on every page: read once, pages bounded, the search ended.
    int pages = 0;
    bool ended = false;
    // Answers FindRecordings with a search token and every results page with "Searching" and the
    // same recording; any other operation, the history search among them, gets a fault.
    const onvif::ServiceCall endless = [&](const std::string&, const auto& request) {
        const onvif::Message m = parsed(request(nullptr));
        const std::string_view name = onvif::localName(m.body.first_child().name());
        std::string body;
        if (name == "FindRecordings") {
            body = "<tse:FindRecordingsResponse><tse:SearchToken>s1</tse:SearchToken></"
                   "tse:FindRecordingsResponse>";
        } else if (name == "GetRecordingSearchResults") {
            // Each page says "Searching" again, so only the client's own bound on pages or time
            // ends the loop.
            ++pages;
            // The recording runs from twenty to thirty minutes after the epoch, 1200 to 1800
            // seconds, inside the asked span of 0 to 3600.
            body = "<tse:GetRecordingSearchResultsResponse><tse:ResultList><tt:SearchState>Searching</"
                   "tt:SearchState>"
                   "<tt:RecordingInformation><tt:RecordingToken>r</tt:RecordingToken>"
                   "<tt:EarliestRecording>1970-01-01T00:20:00Z</tt:EarliestRecording>"
                   "<tt:LatestRecording>1970-01-01T00:30:00Z</tt:LatestRecording>"
                   "</tt:RecordingInformation></tse:ResultList></tse:GetRecordingSearchResultsResponse>";
        } else if (name == "EndSearch") {
            ended = true;
            body = "<tse:EndSearchResponse/>";
        } else {
            body = "<s:Fault><s:Code><s:Value>s:Receiver</s:Value></s:Code><s:Reason><s:Text>no</s:Text></"
                   "s:Reason></s:Fault>";
        }
        onvif::Exchange e;
        // Wraps the body in an envelope that declares the SOAP, search and schema namespaces the
        // bodies use.
        e.reply = onvif::parseMessage("<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
                                      "xmlns:tse=\"http://www.onvif.org/ver10/search/wsdl\" "
                                      "xmlns:tt=\"http://www.onvif.org/ver10/schema\"><s:Body>" +
                                      body + "</s:Body></s:Envelope>");
        if (e.reply && e.reply->fault) {
            e.failure = onvif::SetupFailure::NotOnvif;
        }
        return e;
    };
    const auto found = onvif::searchSpans(endless, "search", 0, 3600, std::chrono::steady_clock::now() + 10s);
    // The history search is refused with a fault, yet the search as a whole succeeds, and the
    // recording's earliest and latest times give its one span.
    EXPECT_EQ(found.failure, onvif::SetupFailure::None) << "a history refused leaves the recording whole";
    EXPECT_EQ(found.data, (std::vector<RecordingSpan>{{"r", 1200, 1800}}));
    EXPECT_FALSE(found.complete) << "the device never said it had listed everything";
    EXPECT_LE(pages, 200);
    EXPECT_TRUE(ended) << "the device's search is let go";

    // A recorder that refuses the search: a failure, no spans.
    const onvif::ServiceCall refusing = [](const std::string&, const auto&) {
        // A transport failure with no reply at all; the failure kind and reason fill the remaining
        // fields of `Exchange`.
        return onvif::Exchange{std::nullopt, onvif::SetupFailure::NotAuthorized, "refused"};
    };
    const auto refused =
        onvif::searchSpans(refusing, "search", 0, 3600, std::chrono::steady_clock::now() + 5s);
    EXPECT_EQ(refused.failure, onvif::SetupFailure::NotAuthorized);
    EXPECT_TRUE(refused.data.empty());
}

// Over HTTP: the services found at setup, the recorder's spans searched, and its searches bounded.
TEST(RecorderSearch, AVirtualRecordersSpansAreFoundThroughItsFace) {
    const std::time_t now = std::time(nullptr);
    devsim::OnvifFaceConfig config;
    config.rtspBase = "rtsp://127.0.0.1:8554/cam1";
    // One recording two hours old for 60 seconds and one ten minutes old for 20 seconds; only the
    // second falls in the last hour searched below.
    config.camera.recordings = [now] {
        return std::vector<devsim::RecordedSpan>{{now - 7200, 60}, {now - 600, 20}};
    };
    devsim::OnvifFace face(config);
    ASSERT_TRUE(face.start());
    onvif::HttpOptions options;
    options.user = "admin";
    options.password = "admin";
    options.timeout = 5s;
    // Setup against a face with recordings must find search, replay and recording services on the
    // face's own port.
    const auto setup = onvif::setUpCamera(
        *onvif::parseDeviceAddress("onvif://127.0.0.1:" + std::to_string(face.port()), 0), options);
    ASSERT_TRUE(setup.setup) << setup.reason;
    const std::string base = "http://127.0.0.1:" + std::to_string(face.port());
    EXPECT_EQ(setup.setup->services.search, base + "/onvif/search");
    EXPECT_EQ(setup.setup->services.replay, base + "/onvif/replay");
    EXPECT_EQ(setup.setup->services.recording, base + "/onvif/recording");

    // One deadline for every HTTP call and for the search as a whole.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    const onvif::ServiceCall call = [&](const std::string& url, const auto& request) {
        onvif::HttpOptions o = options;
        o.deadline = deadline;
        // A fresh token for each request, dated by the camera's clock, using the offset learned at
        // setup.
        const onvif::UsernameToken token =
            onvif::makeUsernameToken("admin", "admin", setup.setup->clockOffset);
        // `request` builds the SOAP text with the token; `exchange` posts it to the service URL.
        return onvif::exchange(url, request(&token), o);
    };
    const auto found = onvif::searchSpans(call, setup.setup->services.search, now - 3600, now, deadline);
    EXPECT_EQ(found.failure, onvif::SetupFailure::None) << found.reason;
    // The face's recording token is "Recording_1", and the recent span keeps its full 20 seconds.
    EXPECT_EQ(found.data, (std::vector<RecordingSpan>{{"Recording_1", now - 600, now - 580}}));

    // A camera without recordings names no recorder services.
    devsim::OnvifFaceConfig plain;
    // No recordings are configured here, so the face names no search or replay service.
    plain.rtspBase = config.rtspBase;
    devsim::OnvifFace camera(plain);
    ASSERT_TRUE(camera.start());
    const auto cameraSetup = onvif::setUpCamera(
        *onvif::parseDeviceAddress("onvif://127.0.0.1:" + std::to_string(camera.port()), 0), options);
    ASSERT_TRUE(cameraSetup.setup);
    EXPECT_EQ(cameraSetup.setup->services.search, "");
    EXPECT_EQ(cameraSetup.setup->services.replay, "");
}

TEST(RecorderSearch, TheVirtualRecordersOpenSearchesAreBounded) {
    devsim::OnvifRecorder recorder(
        "Gate",
        [] {
            return std::vector<devsim::RecordedSpan>{{1000, 20}};
        },
        "");
    const auto find = [&] {
        // The request is parsed so the recorder can be given its operation element directly.
        const onvif::Message m = parsed(onvif::findRecordingsRequest(60s, nullptr));
        return recorder.answer("search", "FindRecordings", m.body.first_child(),
                               std::chrono::system_clock::now());
    };
    // Searches are never ended here, so each one stays open and the `kMaxSearches` accepted in
    // turn fill the recorder's table.
    for (std::size_t i = 0; i < devsim::OnvifRecorder::kMaxSearches; ++i) {
        EXPECT_EQ(find().status, 200) << i;
    }
    // One search more than the bound is refused with a 400 and a ResourceProblem fault.
    const devsim::OnvifReply refused = find();
    EXPECT_EQ(refused.status, 400);
    EXPECT_NE(refused.body.find("ResourceProblem"), std::string::npos);
    // A token the recorder never issued is refused; the empty time argument is the clock's epoch.
    const onvif::Message unknown = parsed(onvif::getRecordingSearchResultsRequest("search999", 1s, nullptr));
    EXPECT_EQ(recorder.answer("search", "GetRecordingSearchResults", unknown.body.first_child(), {}).status,
              400);
}

} // namespace
