// The playback program's work without a window: the pace of the video frames, the byte slider,
// the search span, search rows from the library's thread, and the orders of starting and stopping
// a playback against the recording double of the two libraries.
#include "Quorvel/playback/frame_pacer.h"
#include "Quorvel/playback/playback_devices.h"
#include "Quorvel/playback/record_query.h"
#include "Quorvel/playback/record_search.h"
#include "Quorvel/playback/remote_playback.h"
#include "Quorvel/playback/start_request.h"
#include "common/device_list_file.h"
#include "platform/qt/window_messages.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/library_double.h"
#include "tests/support/media_frames.h"
#include "tests/support/message_receiver.h"
#include "tests/support/qt_wait.h"
#include "tests/support/temp_folder.h"
#include "tests/support/todays_recordings.h"

#include <array>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace quorvel;
using namespace std::chrono_literals;

// Builds a 32-byte frame header with every other byte zero: the type in byte 4, then the
// milliseconds (bytes 6–7), seconds (8–11) and sequence (12–15), each stored low byte first.
std::array<unsigned char, 32> header(int type, std::uint32_t seconds, std::uint16_t millis,
                                     std::uint32_t sequence) {
    std::array<unsigned char, 32> h{};
    h[4] = static_cast<unsigned char>(type);
    for (int i = 0; i < 2; ++i) {
        h[6 + i] = static_cast<unsigned char>(millis >> (8 * i));
    }
    for (int i = 0; i < 4; ++i) {
        h[8 + i] = static_cast<unsigned char>(seconds >> (8 * i));
        h[12 + i] = static_cast<unsigned char>(sequence >> (8 * i));
    }
    return h;
}

// Each row gives the wait in ms the pacer returns for a header, measured from the last paced video
// frame. For example, going from 100 s 73 ms to 101 s 13 ms gives 101013 − 100073 = 940.
TEST(FramePacer, VideoFramesWaitTheirTimeStampDifferenceWithinBounds) {
    struct Frame {
        const char* what;
        int type;
        std::uint32_t seconds;
        std::uint16_t millis;
        std::uint32_t sequence;
        int wait;
    };
    // One playback, frame after frame.
    const Frame frames[] = {
        {"the first video frame", 1, 100, 0, 7, 40},
        {"the next in sequence, 40 ms later", 1, 100, 40, 8, 40},
        {"in sequence, 33 ms later", 1, 100, 73, 9, 33},
        {"across a second", 1, 101, 13, 10, 940},
        {"audio is not paced", 6, 0, 0, 0, 0},
        {"nor is type 16", 16, 0, 0, 0, 0},
        {"audio changed nothing", 1, 101, 53, 11, 40},
        {"a gap in the sequence", 1, 101, 93, 13, 40},
        {"the same time stamp", 1, 101, 93, 14, 0},
        {"after a wait of 0, the default", 1, 101, 133, 15, 40},
        {"backwards within a second: never below 0", 1, 101, 20, 16, 0},
        {"after 0 again the default", 1, 101, 60, 17, 40},
        {"seconds far ahead: +1000 at most", 1, 999999, 999, 18, 1000},
        {"a sequence that wraps is a gap", 1, 999999, 999, 0, 40},
    };
    // A single pacer keeps its state from row to row, so each expected wait depends on the rows
    // before it.
    FramePacer pacer;
    for (const Frame& f : frames) {
        // The full 32-byte header is passed, so every row is actually read by the pacer.
        const auto h = header(f.type, f.seconds, f.millis, f.sequence);
        // The row's text is printed when a wait differs, which names the case that failed.
        EXPECT_EQ(pacer.waitFor(h.data(), static_cast<int>(h.size())), f.wait) << f.what;
    }
    // A video frame with a later time stamp, which would give a wait if it were read.
    const auto h = header(1, 5, 0, 19);
    // One byte short of a full header gives 0, so the pacer never reads past the buffer it is
    // given.
    EXPECT_EQ(pacer.waitFor(h.data(), 31), 0) << "shorter than a header: not read";
    // A null buffer also gives 0, even with a length that looks valid.
    EXPECT_EQ(pacer.waitFor(nullptr, 100), 0);
    // After reset, the earlier frames no longer count as a previous frame.
    pacer.reset();
    const auto next = header(1, 999999, 999, 1);
    // This time stamp is the same as the last row's, so it would give 0 if the old state were
    // kept. The default 40 shows that reset cleared it.
    EXPECT_EQ(pacer.waitFor(next.data(), 32), 40) << "a new playback starts with the default";
}

// The first query fills all twelve fields from two valid date and time pairs. In the second, an
// invalid start date gives zeros for year, month and day, while an invalid time, either the null
// start time or 25:00 as the end, gives −1 for its fields.
TEST(RecordQuery, TheSpanComesFromThePickersAndInvalidOnesAreMarked) {
    const RecordQuery q =
        recordQuery(QDate(2026, 12, 12), QTime(0, 0, 0), QDate(2026, 12, 13), QTime(17, 5, 9));
    EXPECT_EQ(
        std::vector<int>({q.startYear, q.startMonth, q.startDay, q.startHour, q.startMinute, q.startSecond,
                          q.endYear, q.endMonth, q.endDay, q.endHour, q.endMinute, q.endSecond}),
        std::vector<int>({2026, 12, 12, 0, 0, 0, 2026, 12, 13, 17, 5, 9}));
    const RecordQuery bad = recordQuery(QDate(), QTime(), QDate(2026, 1, 1), QTime(25, 0));
    EXPECT_EQ(std::vector<int>({bad.startYear, bad.startMonth, bad.startDay, bad.startHour, bad.startMinute,
                                bad.startSecond, bad.endHour}),
              std::vector<int>({0, 0, 0, -1, -1, -1, -1}));
}

using Receiver = vs::test::MessageReceiver;

// The search posts one notice to the receiver while rows queue up, and take() hands over the
// waiting rows together with whether the search ended. Rows and the end that carry an earlier
// search's user pointer are dropped.
TEST(RecordSearch, RowsFromTheLibrarysThreadArriveInOrderWithinBounds) {
    vs::test::LibraryDouble libs;
    Receiver receiver;
    RecordSearch search(libs, &receiver);
    // The start passes handle 7 to the library and registers the row and end callbacks, checked
    // just below.
    search.start(7, RecordQuery{});
    ASSERT_NE(libs.recordCb, nullptr);
    EXPECT_EQ(libs.calls().back().handle, 7u);
    // A 300-character name, longer than a row keeps; the row holds its first 255 characters.
    std::string tooLong(300, 'n'); // a name longer than a row takes
    // The callbacks run on a separate thread, the same way the library calls them from its own
    // thread.
    std::thread library([&] {
        libs.recordCb("20261212100000.h264", "2026-12-12 10:00:00", 123456, libs.recordUser);
        // A null date text becomes an empty string, and a size of −1 is still accepted as a row.
        libs.recordCb(tooLong.c_str(), nullptr, -1, libs.recordUser);
        libs.recordCb("20261212110000.h264", "2026-12-12 11:00:00", 654321, libs.recordUser);
    });
    library.join();
    // The notice reaches the receiver only once the event loop runs, so it is pumped until a
    // message arrives or 2 s pass.
    ASSERT_TRUE(vs::test::pumpUntil([&] { return !receiver.messages.empty(); }, 2s));
    EXPECT_EQ(receiver.messages.size(), 1u) << "told once while rows wait";
    // take() empties the queue, so the rows counted later come only from calls made after this
    // point.
    auto batch = search.take();
    EXPECT_FALSE(batch.ended) << "still running";
    const auto rows = batch.rows;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].fileName, "20261212100000.h264");
    EXPECT_EQ(rows[0].fileSize, 123456);
    EXPECT_EQ(rows[1].fileName.size(), 255u);
    EXPECT_EQ(rows[1].dateText, "");
    EXPECT_EQ(rows[2].dateText, "2026-12-12 11:00:00");
    // Ten rows more than the queue holds are sent before any take().
    for (std::size_t i = 0; i < RecordSearch::kMaxWaiting + 10; ++i) {
        libs.recordCb("x", "y", 1, libs.recordUser);
    }
    // Only kMaxWaiting rows are kept and the extra ten are lost. This is the limit on what the
    // library thread can pile up.
    EXPECT_EQ(search.take().rows.size(), RecordSearch::kMaxWaiting);

    // A new search: rows the device still sends for the earlier one are not listed.
    void* earlier = libs.recordUser;
    // The new start registers a new user pointer, so the saved earlier one no longer matches the
    // current search.
    search.start(7, RecordQuery{});
    // A row sent with the earlier pointer is dropped and does not appear in the next batch.
    libs.recordCb("late.h264", "2026-12-12 09:00:00", 1, earlier);
    // An end sent with the earlier pointer does not end the current search.
    libs.recordEnd(0, earlier);
    libs.recordCb("new.h264", "2026-12-12 12:00:00", 2, libs.recordUser);
    batch = search.take();
    ASSERT_EQ(batch.rows.size(), 1u);
    EXPECT_EQ(batch.rows[0].fileName, "new.h264");
    EXPECT_FALSE(batch.ended) << "the end of the earlier search ends nothing";
    // The end's status is passed on exactly as the library gave it, here −2.
    libs.recordEnd(-2, libs.recordUser);
    batch = search.take();
    EXPECT_TRUE(batch.ended);
    EXPECT_EQ(batch.status, -2);

    // An instance that is not connected cannot be asked.
    libs.offline = true;
    // When the double reports the instance as offline, start returns false.
    EXPECT_FALSE(search.start(7, RecordQuery{}));
}

// The start request of a script or of the live client, and its one line to a running program.
TEST(StartRequest, ReadsDeviceAndTimeAndRefusesWhatItCannotRead) {
    // Each case gives the arguments, whether they parse, and the device and start time expected. A
    // date given alone means midnight, and times with minutes, or with seconds and a 'T', are read
    // too.
    const struct {
        QStringList arguments;
        bool ok;
        QString device;
        QDateTime from;
    } cases[] = {
        {{}, true, {}, {}},
        {{"--device", "Gate", "--from", "2026-12-14"},
         true,
         "Gate",
         QDateTime(QDate(2026, 12, 14), QTime(0, 0))},
        {{"--from", "2026-12-14 08:30"}, true, {}, QDateTime(QDate(2026, 12, 14), QTime(8, 30))},
        {{"--from", "2026-12-14T08:30:15"}, true, {}, QDateTime(QDate(2026, 12, 14), QTime(8, 30, 15))},
        {{"--from", "yesterday"}, false, {}, {}},
        {{"--from", "2026-02-30"}, false, {}, {}},
        {{"--device"}, false, {}, {}},
        {{"--delete-everything"}, false, {}, {}},
    };
    for (const auto& c : cases) {
        QString error;
        // On refusal, the error text is written through the pointer.
        const auto request = parseStartRequest(c.arguments, &error);
        // The arguments are printed with any failure so the failing case can be found.
        ASSERT_EQ(request.has_value(), c.ok) << c.arguments.join(' ').toStdString();
        if (!request) {
            // A refused request always comes with an error text for the user.
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_EQ(request->device, c.device);
        EXPECT_EQ(request->from, c.from);
        // Encoding to the one line and decoding it back must give the same device and time,
        // including the empty device of the cases without one.
        const auto back = StartRequest::decode(request->encode());
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->device, c.device);
        EXPECT_EQ(back->from, c.from);
    }
    // Lines of the wrong shape, length or content are refused by decode rather than turned into a
    // request.
    for (const QByteArray& bad : {QByteArray("R2F0ZQ== 2026"), QByteArray("*** x\n"),
                                  QByteArray(5000, 'A') + '\n', QByteArray("a b c\n")}) {
        // Only the first 20 bytes are printed, which keeps the 5000-byte case readable.
        EXPECT_FALSE(StartRequest::decode(bad).has_value()) << bad.left(20).toStdString();
    }
}

TEST(PlaybackDevices, TwoInstancesPerDeviceMadeAndReleasedInOrder) {
    vs::test::TempFolder dir;
    // Two records start zeroed, then get the same host and port and different names.
    std::vector<vs::DeviceRecord> records(2, vs::zeroRecord());
    for (auto& r : records) {
        std::snprintf(r.host, sizeof r.host, "127.0.0.1");
        r.port = 9000;
    }
    std::snprintf(records[0].name, sizeof records[0].name, "Gate");
    std::snprintf(records[1].name, sizeof records[1].name, "Yard");
    ASSERT_TRUE(vs::saveDeviceListFile(dir.file("list.dat"), records));
    vs::test::LibraryDouble libs;
    PlaybackDevices devices(libs);
    // Loading creates two instances for each device, so two devices give four netCreate calls.
    devices.load(dir.file("list.dat"));
    ASSERT_EQ(devices.devices().size(), 2u);
    EXPECT_EQ(libs.names(), (std::vector<std::string>{"netCreate", "netCreate", "netCreate", "netCreate"}));
    const PlaybackDevice* yard = devices.at(1);
    // The search instance and the download instance of one device have different handles.
    EXPECT_NE(yard->searchHandle, yard->downloadHandle);
    // Index 2 is past the two devices, so at() gives null.
    EXPECT_EQ(devices.at(2), nullptr);
    // The handles are collected in device order, search before download, to compare with the order
    // of the releases.
    std::vector<std::uint32_t> handles;
    for (const auto& d : devices.devices()) {
        handles.insert(handles.end(), {d.searchHandle, d.downloadHandle});
    }
    // Clearing the recorded calls leaves only the ones release makes.
    libs.clear();
    devices.release();
    std::vector<std::uint32_t> destroyed;
    for (const auto& c : libs.calls()) {
        EXPECT_EQ(c.name, "netDestroy");
        destroyed.push_back(c.handle);
    }
    EXPECT_EQ(destroyed, handles) << "device by device, the search instance first";
    PlaybackDevices none(libs);
    // A list file that does not exist gives no devices at all.
    none.load(dir.file("missing.dat"));
    EXPECT_TRUE(none.devices().empty());
}

// The orders of a playback, its slider and its pause, the library's side played by the test.
TEST(RemotePlayback, StartsPacesPausesSeeksAndStopsInOrder) {
    // The test plays the library's side by calling onFrame with the double's frame pointer, and
    // turns the receiver's posted messages into progress() calls, the same way the window would.
    vs::test::LibraryDouble libs;
    Receiver receiver;
    RemotePlayback playback(libs, &receiver);
    EXPECT_FALSE(playback.playEnabled()) << "nothing to play at start-up";
    x_player_surface surface{};
    // Handle 5, a size of 12345 bytes and video type 3 on a zeroed surface.
    playback.start(5, "20261212100000.h264", 12345, 3, &surface);
    EXPECT_EQ(libs.names(), (std::vector<std::string>{"playCreate", "playSetWindow", "playStart",
                                                      "playOpenSound", "recordStart", "recordSetPos"}));
    EXPECT_EQ(libs.calls()[0].value, 1) << "Motion JPEG mode for video type 3";
    EXPECT_EQ(libs.calls()[5].value, 0) << "read from the slider's position";
    const ByteSlider& s = playback.slider();
    EXPECT_EQ(s.maximum, 12345);
    // The page is one hundredth of the length: 12345 / 100 = 123.
    EXPECT_EQ(s.page, 123);
    EXPECT_TRUE(s.enabled);
    EXPECT_TRUE(playback.pauseEnabled());

    // Frames from the library's thread: video paced, everything fed and counted.
    std::vector<unsigned char> frame(1000);
    // A video header at 10 s with sequence 1, placed at the front of a 1000-byte frame.
    const auto h = header(1, 10, 0, 1);
    std::copy(h.begin(), h.end(), frame.begin());
    libs.clear();
    const auto began = std::chrono::steady_clock::now();
    // onFrame is static and finds the playback through the user pointer, as a library callback
    // would.
    std::thread library([&] { RemotePlayback::onFrame(frame.data(), 1000, libs.frameUser); });
    library.join();
    // The first video frame gets the pacer's default 40 ms wait. The bound is 35 ms, which leaves
    // room for clock slack.
    EXPECT_GE(std::chrono::steady_clock::now() - began, 35ms) << "the first video frame waits 40 ms";
    EXPECT_EQ(libs.names(), (std::vector<std::string>{"playInputFrame"}));
    // Pumps events for 20 ms, then feeds each posted byte count and position to progress(). The
    // messages are cleared so none is counted twice.
    const auto handleProgress = [&] {
        vs::test::pumpFor(20ms);
        for (const auto& m : receiver.messages) {
            playback.progress(static_cast<int>(m.first), m.second);
        }
        receiver.messages.clear();
    };
    handleProgress();
    // The position moves by the 1000 bytes fed.
    EXPECT_EQ(s.position, 1000);

    // Paused: the frame on its way is held, and with it the library's thread (so the device gets
    // no credit and sends nothing more); Play shows it, with no reposition needed.
    playback.pause();
    EXPECT_FALSE(s.enabled);
    EXPECT_TRUE(playback.playEnabled());
    libs.clear();
    std::atomic<bool> returned{false};
    const auto audioFrame = header(6, 0, 0, 0);
    std::thread held([&] {
        // The audio frame itself is not paced, but pause holds this call, so the thread does not
        // return.
        RemotePlayback::onFrame(audioFrame.data(), 32, libs.frameUser);
        returned = true;
    });
    vs::test::pumpFor(100ms);
    // After 100 ms the call is still held, nothing has reached the player, and the slider has not
    // moved.
    EXPECT_FALSE(returned) << "held while paused";
    EXPECT_TRUE(libs.names().empty());
    EXPECT_EQ(s.position, 1000);
    playback.play();
    // Play releases the held call, so the join returns.
    held.join();
    EXPECT_EQ(libs.names(), (std::vector<std::string>{"playInputFrame"}));
    handleProgress();
    // The position is now 1000 + 32 = 1032.
    EXPECT_EQ(s.position, 1032);

    // The connection lost and back while paused: the frame the old reading holds is let go (not
    // shown) before the recording is read again from where it was.
    playback.pause();
    // A frame held by the reading that the lost connection ends.
    std::thread stale([&] { RemotePlayback::onFrame(audioFrame.data(), 32, libs.frameUser); });
    vs::test::pumpFor(50ms);
    playback.connectionLost();
    EXPECT_TRUE(playback.lost());
    libs.clear();
    const auto back = std::chrono::steady_clock::now();
    // Coming back releases the held frame without feeding it, then starts reading again at the
    // slider's 1032.
    playback.connectionBack();
    stale.join();
    // The thread calling connectionBack is not kept waiting by the held frame.
    EXPECT_LT(std::chrono::steady_clock::now() - back, 1s) << "the held frame did not hold the window";
    EXPECT_EQ(libs.names(), (std::vector<std::string>{"recordStop", "recordStart", "recordSetPos"}));
    EXPECT_EQ(libs.calls().back().value, 1032);
    EXPECT_FALSE(playback.lost());
    playback.play();

    // Dragging: frames play on without moving the slider; the device is moved on release.
    playback.sliderPressed();
    receiver.messages.clear();
    const auto audio = header(6, 0, 0, 0);
    RemotePlayback::onFrame(audio.data(), 32, libs.frameUser);
    vs::test::pumpFor(20ms);
    EXPECT_TRUE(receiver.messages.empty());
    // A release past the end is clamped to the maximum, both for the slider and for the device's
    // position.
    playback.sliderReleased(20000);
    EXPECT_EQ(s.position, 12345) << "within the range";
    EXPECT_EQ(libs.calls().back().value, 12345);
    RemotePlayback::onFrame(audio.data(), 32, libs.frameUser);
    handleProgress();
    // The 32 bytes read at the end leave the position at 12345.
    EXPECT_EQ(s.position, 12345) << "the end of the recording is the end of the slider";

    // Bytes counted for a position that is no longer the one shown move nothing.
    RemotePlayback::onFrame(audio.data(), 32, libs.frameUser);
    playback.sliderReleased(100);
    handleProgress();
    // The stale progress is ignored, so the position is 100 rather than 132.
    EXPECT_EQ(s.position, 100);

    // Stop: the reading ends before the player goes.
    libs.clear();
    // Stop ends the reading before the sound, the player and its destruction, then resets the
    // slider and disables it.
    playback.stop();
    EXPECT_EQ(libs.names(),
              (std::vector<std::string>{"recordStop", "playCloseSound", "playStop", "playDestroy"}));
    EXPECT_EQ(s.position, 0);
    EXPECT_FALSE(s.enabled);
    EXPECT_FALSE(playback.active());
    libs.clear();
    // Play after stop makes no library call, because nothing is there to reposition.
    playback.play();
    EXPECT_TRUE(libs.names().empty()) << "no reading to reposition";
    playback.progress(100, 0);
    EXPECT_EQ(s.position, 0) << "a late progress of a stopped playback moves nothing";
}

// A recorder's span: the slider counts its milliseconds, and the progress is the time of the
// last picture (sound moves nothing); the device is repositioned in milliseconds too.
TEST(RemotePlayback, ARecordersSpanIsPlayedByTime) {
    // The name holds a start and an end, so the slider counts milliseconds, and the span 08:00:00
    // to 08:15:00 gives 15 × 60000 = 900000.
    vs::test::LibraryDouble libs;
    Receiver receiver;
    RemotePlayback playback(libs, &receiver);
    x_player_surface surface{};
    // 2026-12-15 08:00:00 UTC to 08:15:00: 900,000 ms.
    playback.start(5, "Recording_1@20261215T080000Z-20261215T081500Z", 900000, 0, &surface);
    EXPECT_TRUE(playback.timeSlider());
    const ByteSlider& s = playback.slider();
    EXPECT_EQ(s.maximum, 900000);
    const auto handleProgress = [&] {
        vs::test::pumpFor(20ms);
        for (const auto& m : receiver.messages) {
            playback.progress(static_cast<int>(m.first), m.second);
        }
        receiver.messages.clear();
    };
    const std::uint32_t start = 1797321600; // 2026-12-15 08:00:00 UTC
    // A video frame 12 s 480 ms into the span sets 12480. An audio frame 500 s in leaves it there.
    for (const auto& [type, seconds, millis] :
         {std::tuple{1, start + 12, 480}, std::tuple{6, start + 500, 0}}) {
        std::vector<unsigned char> frame(200);
        const auto h = header(type, seconds, static_cast<std::uint16_t>(millis), 1);
        std::copy(h.begin(), h.end(), frame.begin());
        RemotePlayback::onFrame(frame.data(), 200, libs.frameUser);
        handleProgress();
        EXPECT_EQ(s.position, 12480) << "the picture's time in the span, not bytes";
    }
    libs.clear();
    // The release passes 600000 to the device as milliseconds, with no conversion to bytes.
    playback.sliderReleased(600000);
    EXPECT_EQ(libs.calls().back().name, "recordSetPos");
    EXPECT_EQ(libs.calls().back().value, 600000);
    // Play after a pause reads again from the slider's moment (a replay session may have lapsed).
    playback.pause();
    libs.clear();
    // With a time slider, Play after a pause repositions the device, here to the slider's 600000.
    playback.play();
    EXPECT_EQ(libs.names(), (std::vector<std::string>{"recordSetPos"}));
    EXPECT_EQ(libs.calls().back().value, 600000);
    // A plain file name gives a byte slider again.
    playback.start(5, "20261212100000.h264", 12345, 0, &surface);
    EXPECT_FALSE(playback.timeSlider()) << "our devices' recordings count bytes";
}

TEST(RemotePlayback, ANewStartStopsTheOldAndAStopWakesAWaitingFrame) {
    vs::test::LibraryDouble libs;
    Receiver receiver;
    RemotePlayback playback(libs, &receiver);
    x_player_surface surface{};
    // 99 / 100 is 0 in integer division.
    playback.start(5, "a.h264", 99, 0, &surface);
    EXPECT_EQ(playback.slider().page, 0) << "a length below 100 gives a page of 0";
    libs.clear();
    // A start while another playback runs first stops it, in the same order as stop, before
    // creating the new player.
    playback.start(6, "b.h264", 1000, 0, &surface);
    const auto names = libs.names();
    ASSERT_GE(names.size(), 5u);
    EXPECT_EQ(
        std::vector<std::string>(names.begin(), names.begin() + 5),
        (std::vector<std::string>{"recordStop", "playCloseSound", "playStop", "playDestroy", "playCreate"}));

    // A frame that waits its (bounded) time is woken by the stop at once.
    const auto first = header(1, 10, 0, 1);
    // The first video frame waits the default time on this thread and sets the pacer's reference.
    RemotePlayback::onFrame(first.data(), 32, libs.frameUser);
    // 11.999 s − 10 s would be 1999 ms, which the pacer caps at 1000.
    const auto later = header(1, 11, 999, 2); // 1000 ms later
    std::thread library([&] { RemotePlayback::onFrame(later.data(), 32, libs.frameUser); });
    std::this_thread::sleep_for(50ms);
    const auto began = std::chrono::steady_clock::now();
    // Stop wakes the waiting frame, so the join is well under the 1000 ms wait.
    playback.stop();
    library.join();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 500ms);
}

// The real libraries against devsim, the dialog's part played by the test: today's recordings
// found, one played, paused, sought, stopped, started again and then dropped while its frames
// arrive (the ThreadSanitizer build runs this too).
class WithDevsim : public vs::test::DevsimTest {};

TEST_F(WithDevsim, ARecordingPlaysAndEndsCleanlyWhileItsFramesArrive) {
    // devsim runs a single camera for these real libraries.
    startDevsim(vs::test::devsimOptions(1));
    vs::SystemLibraries libs;
    // The player library is initialised before any playback is created, and uninitialised last.
    libs.playInit();
    const std::uint32_t handle = libs.netCreate(params(0), 0);
    Receiver receiver;
    RecordSearch search(libs, &receiver);
    // The search runs against the device's instance, and the last recording found is the one
    // played.
    const std::vector<FoundRecording> found = vs::test::todaysRecordings(search, handle);
    ASSERT_FALSE(found.empty());
    const FoundRecording newest = found.back();
    ASSERT_GT(newest.fileSize, 0);

    // Held by a unique pointer so it can be destroyed mid-stream below.
    auto playback = std::make_unique<RemotePlayback>(libs, &receiver);
    // Only playback progress messages are passed on, because the receiver may also get other
    // messages.
    const auto progress = [&] {
        for (const auto& m : receiver.messages) {
            if (m.id == kMsgPlaybackProgress) {
                playback->progress(static_cast<int>(m.first), m.second);
            }
        }
        receiver.messages.clear();
    };
    vs::test::TestSurface surface(176, 144);
    // Video type 2, drawn on a 176×144 test surface.
    playback->start(handle, newest.fileName, newest.fileSize, 2, surface.surface());
    ASSERT_TRUE(surface.waitForPictures(3));
    // Progress arrives through posted messages, so the loop pumps until the slider has moved.
    ASSERT_TRUE(vs::test::pumpUntil(
        [&] {
            progress();
            return playback->slider().position > 0;
        },
        5s));
    playback->pause();
    vs::test::pumpFor(300ms);
    progress();
    // After 300 ms any frame already read has been counted, and the held position must stay the
    // same for another 300 ms.
    const int held = playback->slider().position;
    vs::test::pumpFor(300ms);
    progress();
    EXPECT_EQ(playback->slider().position, held) << "paused";
    playback->play();
    // Seeks to the start, and at least three more pictures must be shown after it.
    playback->sliderReleased(0);
    const int shown = surface.presented();
    EXPECT_TRUE(surface.waitForPictures(shown + 3));
    playback->stop();
    // After stop no player is left.
    EXPECT_EQ(playback->player(), 0u);
    playback->start(handle, newest.fileName, newest.fileSize, 2, surface.surface());
    EXPECT_TRUE(surface.waitForPictures(surface.presented() + 2));
    const auto began = std::chrono::steady_clock::now();
    // Destroying the playback stops it while frames keep coming from the library's thread, and
    // this must take less than 2 s.
    playback.reset(); // stops while frames arrive
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
    // Progress posted before the stop is delivered after the playback is gone and reaches no
    // receiver.
    vs::test::pumpFor(100ms); // progress posted before the stop reaches nothing
    // The device instance is destroyed before the player library is uninitialised.
    libs.netDestroy(handle);
    libs.playUninit();
}

} // namespace
