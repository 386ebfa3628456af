// The channel engine without windows: opening and closing orders, device events to lines, window
// texts and the alarm log, relay waits, window actions and the PTZ command dispatcher.
#include "Vistrel/engine/channel_engine.h"
#include "Vistrel/engine/event_text.h"
#include "Vistrel/engine/window_blocks.h"
#include "Vistrel/ptz/ptz_commands.h"
#include "platform/file_system.h"
#include "platform/local_time.h"
#include "platform/text_convert.h"
#include "tests/support/library_double.h"
#include "tests/support/qt_wait.h"
#include "tests/support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>

namespace {

using namespace std::chrono_literals;
using namespace vistrel;
using vs::test::LibraryDouble;
using vs::test::pumpUntil;

// What the engine did to the windows around it.
class WindowsDouble : public ChannelWindows {
public:
    // The engine is given this one surface for every window.
    x_player_surface* pictureSurface(int) override { return &surface; }
    void selectWindow(int window) override {
        selected = window;
        log.push_back("select " + std::to_string(window));
    }
    // Tests set selected directly to stand for the operator choosing a window.
    int selectedWindow() override { return selected; }
    void showSession(int window, const std::string& name) override {
        log.push_back("show " + std::to_string(window) + " " + name);
    }
    void hideSession(int window) override {
        // Hiding also clears the window's status text.
        status.erase(window);
        log.push_back("hide " + std::to_string(window));
    }
    void showStatusText(int window, const std::string& text) override { status[window] = text; }
    void clearStatusText(int window) override { status.erase(window); }
    // A window with no entry gives 0 through the map's default.
    std::int64_t lastPictureMs(int window) override { return lastPicture[window]; }
    void showHealthText(int window, const std::string& text) override { health[window] = text; }
    bool showsStatusText(int window) override { return status.count(window) != 0; }
    void pressRecord(int window) override { log.push_back("press record " + std::to_string(window)); }
    void flipRecordButton(int window) override { log.push_back("flip record " + std::to_string(window)); }
    void repaintWindow(int) override {}
    void talkButtonOff(int window) override { log.push_back("talk off " + std::to_string(window)); }
    void showAlarm(int window, const std::string& text) override { alarm[window] = text; }
    void showNote(int window, const std::string& text) override { notes[window] = text; }
    void showRecordMark(int window, const std::string& text) override { recordMark[window] = text; }
    void treeItemClosed(void* item) override { closedItems.push_back(item); }
    void treeItemState(void* item, vs::LinkState state) override { states[item].push_back(state); }
    void treeItemAlarm(void* item, bool on) override { treeAlarm[item] = on; }
    void selectTreeItem(void*) override {}
    void resetPictureSliders() override { log.push_back("sliders 0"); }
    // Windows are visible unless listed in hidden.
    bool pictureVisible(int window) override { return hidden.count(window) == 0; }
    // Only the window in alone is enlarged; -1 means none is.
    bool enlarged(int window) override { return window == alone; }
    bool infoShown(int window) override { return infoOn.count(window) != 0; }
    void showInfoText(int window, const std::string& text) override { info[window] = text; }

    x_player_surface surface{};
    int selected = 0;
    std::vector<std::string> log;
    std::map<int, std::string> alarm;
    std::map<int, std::string> notes;
    std::map<int, std::string> recordMark;
    std::map<void*, std::vector<vs::LinkState>> states;
    std::map<void*, bool> treeAlarm;
    std::map<int, std::string> status;
    std::map<int, std::int64_t> lastPicture;
    std::map<int, std::string> health;
    std::vector<void*> closedItems;
    std::set<int> hidden;
    int alone = -1; // the window shown alone
    std::set<int> infoOn;
    std::map<int, std::string> info;
};

// Keeps what the engine did to the PTZ panel; toggles holds the last state shown for each toggle.
class PanelDouble : public PtzPanel {
public:
    void enable() override { enabled = true; }
    void attach(ChannelSession* s) override { attachedTo = s; }
    ChannelSession* attached() const override { return attachedTo; }
    void clearPresets() override { ++presetsCleared; }
    void showToggle(PtzToggle t, bool on) override { toggles[t] = on; }
    bool enabled = false;
    ChannelSession* attachedTo = nullptr;
    int presetsCleared = 0;
    std::map<PtzToggle, bool> toggles;
};

// Every record has id 7, port 9000 and user admin; the rest comes from the arguments, with video
// type 1 unless given.
vs::DeviceRecord device(const char* name, const char* host, int p2p = 0, const char* did = "VSIM0001",
                        int videoType = 1) {
    vs::DeviceRecord r = vs::zeroRecord();
    r.id = 7;
    platform::copyUtf8ToField(r.name, name);
    platform::copyUtf8ToField(r.host, host);
    r.port = 9000;
    platform::copyUtf8ToField(r.user, "admin");
    platform::copyUtf8ToField(r.did, did);
    r.p2p = p2p;
    r.videoType = videoType;
    return r;
}

class Engine : public testing::Test {
protected:
    void SetUp() override {
        // Each test works in its own folder, with a copy of the i18n files and the picture and
        // record folders inside it.
        std::filesystem::copy(std::string(VS_SOURCE_DIR) + "/i18n", folder.file("i18n"));
        settings.pictureFolder = folder.file("Picture");
        settings.recordFolder = folder.file("Record");
        engine = std::make_unique<ChannelEngine>(libs, windows, settings, folder.folders());
        engine->setPtzPanel(&panel);
    }
    // Plays the library's side: an event on the session of a window.
    void event(int window, unsigned short code) { ChannelEngine::onEvent(code, &engine->session(window)); }
    void pump() { vs::test::pumpFor(30ms); }
    // The event list's rows as lines, oldest first.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const EventRow& r : engine->events().rows()) {
            // Rows come newest first, so inserting each at the front gives oldest first.
            out.insert(out.begin(), r.line());
        }
        return out;
    }
    void clearLines() { engine->events().clear(); }

    vs::test::TempFolder folder;
    LibraryDouble libs;
    WindowsDouble windows;
    PanelDouble panel;
    vs::SystemSettings settings;
    std::unique_ptr<ChannelEngine> engine;
    // Its address is the tree entry handed to open and told back in the window calls.
    int treeItem = 0;
};

TEST_F(Engine, OpensAndClosesInTheirOrders) {
    // keepProportions adds playKeepProportions to the open's calls.
    settings.keepProportions = 1;
    // open returns the network handle, 101 for the first connection here.
    ASSERT_EQ(engine->open(&treeItem, 3, device("Gate", "127.0.0.1", 0, "", 3)), 101u);
    // The network side is created and its event callback set before its stream starts; then the
    // player and talk are made, and the window and urgency come last.
    EXPECT_EQ(libs.names(), (std::vector<std::string>{"netCreate", "netSetEventCallback", "netStartStream",
                                                      "playCreate", "talkCreate", "playSetWindow",
                                                      "playStart", "playKeepProportions", "playSetUrgent"}))
        << "(the window opened is selected: its decoding comes first)";
    const auto calls = libs.calls();
    // calls[2] is netStartStream, and its value is the record's video type, 3.
    EXPECT_EQ(calls[2].value, 3) << "the stream type is the record's video type";
    // calls[3] is playCreate, which gets 1 for video type 3.
    EXPECT_EQ(calls[3].value, 1) << "video type 3 plays Motion JPEG";
    EXPECT_EQ(windows.log, (std::vector<std::string>{"select 3", "show 3 Gate"}));
    EXPECT_TRUE(engine->session(3).active);

    libs.clear();
    engine->closeWindow(3);
    // Closing runs talk, then the network side, then the player, so the stream stops before the
    // player is destroyed.
    EXPECT_EQ(libs.names(),
              (std::vector<std::string>{"talkStop", "talkDestroy", "netStopAudio", "netStopStream",
                                        "netDestroy", "playStopRecord", "playStop", "playDestroy"}));
    EXPECT_FALSE(engine->session(3).active);
    ASSERT_EQ(lines().size(), 1u);
    // One disconnect line: date and time, then name(host : port).
    EXPECT_TRUE(std::regex_match(
        lines()[0],
        std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Gate\(127\.0\.0\.1 : 9000\)---> disconnect!)")))
        << lines()[0];
    EXPECT_EQ(windows.closedItems, (std::vector<void*>{&treeItem}));

    libs.clear();
    engine->closeWindow(3);
    // A second close of the same window calls nothing and adds no line.
    EXPECT_TRUE(libs.names().empty()) << "an idle window closes nothing";
}

TEST_F(Engine, OpeningOnABusyWindowClosesItsDeviceFirstAndDevicesCloseEverywhere) {
    int other = 0;
    engine->open(&treeItem, 0, device("Gate", "h"));
    engine->open(&treeItem, 1, device("Gate", "h"));
    // Yard replacing Gate on window 0 first closes Gate there, which writes its disconnect line.
    engine->open(&other, 0, device("Yard", "h"));
    EXPECT_EQ(lines().size(), 1u) << "one disconnect line for the device replaced";
    // closeDevice closes every window showing this tree entry, now only window 1.
    engine->closeDevice(&treeItem);
    EXPECT_FALSE(engine->session(1).active);
    EXPECT_TRUE(engine->session(0).active) << "the other device stays";
    EXPECT_EQ(lines().size(), 2u);
}

TEST_F(Engine, AFailedNetworkInstanceLeavesTheWindowIdle) {
    // netCreate fails. open returns 0, makes no further calls and leaves the window idle.
    libs.failNextCreate();
    EXPECT_EQ(engine->open(&treeItem, 0, device("Gate", "h")), 0u);
    EXPECT_FALSE(engine->session(0).active);
    EXPECT_EQ(libs.names(), (std::vector<std::string>{"netCreate"}));
    vs::DeviceRecord tooLong = device("Gate", "");
    // 80 bytes is more than the connection block's host can hold, so open refuses it with 0.
    platform::copyUtf8ToField(tooLong.host, std::string(80, 'h'));
    EXPECT_EQ(engine->open(&treeItem, 0, tooLong), 0u) << "a host the connection block cannot hold";
}

TEST_F(Engine, EventsBecomeLinesAndWindowTexts) {
    // A P2P device, so its lines show the device ID where the host would be.
    engine->open(&treeItem, 2, device("Yard", "10.1.1.1", 1, "VSIM0002"));
    const struct {
        unsigned short code;
        const char* line;
        const char* windowText;
    } cases[] = {
        {0, "connecting !", nullptr},
        {1, "user/password error !", "User or Password Error"},
        {2, "max connect !", "Max user count!"},
        {3, "error stream !", "Error stream type"},
        {4, "video loss !", "Video loss"},
        {5, "invalid id !", "Invalid ID"},
        {9, "device is offline!", "This device is NOT online"},
        {7, "device key changed, connection refused !",
         "The device's key has changed: it may be another machine. If the device was replaced, forget "
         "its key in Modify"},
        {8, "device key cannot be checked, connection refused !",
         "The device's key cannot be checked: the file of known devices cannot be read"},
        {102, "stream sent to another server, not followed !",
         "The camera sent its stream to another server: not followed, the password stays here"},
        {103, "password asked in the clear (basic authentication), not sent !",
         "The camera asks for its password in the clear (basic authentication): never sent. Set the camera "
         "to digest authentication"},
        {101, "connect error!", nullptr},
        {100, "connect!", nullptr}};
    // Each code is sent alone, with lines and texts cleared first: one line each, and a window
    // text only where the table has one.
    for (const auto& c : cases) {
        clearLines();
        windows.status.clear();
        event(2, c.code);
        pump();
        ASSERT_EQ(lines().size(), 1u) << c.code;
        // A P2P device shows its device ID and still its port.
        EXPECT_NE(lines()[0].find(" Yard(VSIM0002 : 9000)---> " + std::string(c.line)), std::string::npos)
            << lines()[0];
        if (c.windowText != nullptr) {
            EXPECT_EQ(windows.status[2], c.windowText);
        } else {
            EXPECT_TRUE(windows.status.empty()) << c.code;
        }
    }
    // Code 100 came last, so the panel is attached to this session and enabled.
    EXPECT_TRUE(panel.enabled) << "connect! enables the presets";
    EXPECT_EQ(panel.attachedTo, &engine->session(2));
    clearLines();
    // These codes have no entry; none of them adds a line.
    for (unsigned short code : {10, 24, 26, 31, 38, 99, 104}) {
        event(2, code);
    }
    pump();
    EXPECT_TRUE(lines().empty()) << "codes without meaning give nothing";
}

TEST_F(Engine, AConnectionClearsTheTextOfAnEarlierFailure) {
    engine->open(&treeItem, 1, device("Gate", "h"));
    event(1, 1);
    pump();
    EXPECT_EQ(windows.status[1], "User or Password Error");
    // Code 100 clears the text that code 1 left.
    event(1, 100);
    pump();
    EXPECT_EQ(windows.status.count(1), 0u);
}

// A window whose picture is not live says why, over its last picture, until the next one comes.
TEST_F(Engine, AWindowThatIsNotLiveSaysWhy) {
    engine->open(&treeItem, 0, device("Gate", "10.0.0.5"));
    const std::int64_t t0 = platform::monotonicMs();
    const std::time_t wall0 = std::time(nullptr);
    // shown moves both clocks by the same delay after the open: the monotonic one for timing and
    // the wall one for the "since" time.
    const auto shown = [&](std::int64_t ms) {
        engine->checkHealth(t0 + ms, wall0 + static_cast<std::time_t>(ms / 1000));
        return windows.health[0];
    };
    EXPECT_EQ(shown(1000), "") << "a young open is given its time";
    // Nothing at 1 s after the open; by 4 s without a picture it says Connecting.
    EXPECT_EQ(shown(4000), "Connecting…");
    // Code 101, connect error, turns the text into the address that could not be reached.
    event(0, 101);
    pump();
    EXPECT_EQ(shown(5000), "Cannot reach 10.0.0.5:9000");
    // A retry (code 0) after that failure keeps the failure text.
    event(0, 0);
    pump();
    EXPECT_EQ(shown(5500), "Cannot reach 10.0.0.5:9000") << "until a connection succeeds";
    event(0, 100);
    pump();
    // A picture at 6 s makes the window live at 8 s. At 9.5 s, 3.5 s without one, it says no video
    // since the picture's wall time, wall0 + 6.
    windows.lastPicture[0] = t0 + 6000;
    EXPECT_EQ(shown(8000), "");
    const platform::LocalTime at = platform::localTimeOf(wall0 + 6);
    char since[32];
    std::snprintf(since, sizeof since, "No video since %02d:%02d:%02d", at.hour, at.minute, at.second);
    EXPECT_EQ(shown(9500), since);
    // Code 0 after a connection reads as reconnecting.
    event(0, 0);
    pump();
    EXPECT_EQ(shown(10000), "Reconnecting…");
    event(0, 1);
    pump();
    // Code 1 set the status text, so the health text stays empty rather than saying it twice.
    EXPECT_EQ(shown(11000), "") << "the event table's text says it already";
    EXPECT_EQ(windows.status[0], "User or Password Error");
    engine->closeWindow(0);
    windows.health.clear();
    // After closing, no health text is given at all.
    engine->checkHealth(t0 + 20000, wall0 + 20);
    EXPECT_TRUE(windows.health.empty()) << "an idle window says nothing";
}

TEST_F(Engine, ThePanelDescribesTheSelectedWindowOnly) {
    int other = 0;
    engine->open(&treeItem, 0, device("Gate", "h"));
    // Opening Yard selects window 1.
    engine->open(&other, 1, device("Yard", "h")); // selected
    ChannelSession& gate = engine->session(0);
    ChannelSession& yard = engine->session(1);
    event(1, 100);
    pump();
    ASSERT_EQ(panel.attachedTo, &yard);
    // mirrorOn lets the checks below show that the panel's toggles follow the attached session.
    yard.mirrorOn = true;
    engine->onMessage({kMsgSelected, 1, 0});
    libs.clear();
    event(0, 100); // the other window's device connects
    pump();
    EXPECT_EQ(panel.attachedTo, &yard) << "a connection elsewhere does not take the panel";
    // Its replies are still heard: the user name confirms its tree entry.
    std::vector<std::pair<std::string, int>> requests;
    // rfind(prefix, 0) == 0 is a prefix test, so every netParamCallback variant counts.
    for (const auto& c : libs.calls()) {
        if (c.name.rfind("netParamCallback", 0) == 0 || c.name == "netGetParam") {
            EXPECT_EQ(c.handle, gate.netHandle.load());
            requests.emplace_back(c.name, c.value);
        }
    }
    // Gate's connection still sets its reply handler and asks the one request, both on Gate's
    // handle, but no preset request since it is not selected.
    EXPECT_EQ(requests, (std::vector<std::pair<std::string, int>>{{"netParamCallback(reply)", 0},
                                                                  {"netGetParam", 0x2003}}))
        << "no preset request for a window not selected";
    EXPECT_EQ(gate.ptzPanel.load(), &panel);

    // Closing the unselected window leaves the panel and its mirror toggle.
    engine->closeWindow(0);
    EXPECT_EQ(panel.attachedTo, &yard);
    EXPECT_TRUE(panel.toggles[PtzToggle::Mirror]) << "closing another window leaves the panel";
    // Closing the attached window detaches the panel and clears its toggles.
    engine->closeWindow(1);
    EXPECT_EQ(panel.attachedTo, nullptr);
    EXPECT_FALSE(panel.toggles[PtzToggle::Mirror]);
}

TEST_F(Engine, TheInvalidIdAndOfflineLinesShowTheDeviceIdAlways) {
    engine->open(&treeItem, 0, device("Gate", "10.1.1.1", 0, "VSIM0009"));
    // The ID appears for codes 5 and 9 even on a device reached at its host; code 1 shows the
    // host.
    for (const auto& [code, address] :
         {std::pair{5, "VSIM0009"}, std::pair{9, "VSIM0009"}, std::pair{1, "10.1.1.1"}}) {
        clearLines();
        event(0, static_cast<unsigned short>(code));
        pump();
        ASSERT_EQ(lines().size(), 1u);
        EXPECT_NE(lines()[0].find("Gate(" + std::string(address) + " : 9000)"), std::string::npos)
            << lines()[0];
    }
}

TEST_F(Engine, AlarmsGoToTheEventListAndTheAlarmLog) {
    engine->open(&treeItem, 0, device("Gate", "10.1.1.1"));
    // Code 32 is Motion detected and 36 Sound alarm started. Code 0 in between goes to the event
    // list but not to the log.
    event(0, 32);
    event(0, 0); // connection lines are not alarms
    event(0, 36);
    pump();
    const std::string log = vs::test::readBytes(engine->alarmLogPath());
    const std::regex expected(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Gate\(10\.1\.1\.1 : 9000\)---> Motion detected\r\n)"
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Gate\(10\.1\.1\.1 : 9000\)---> Sound alarm started\r\n)");
    EXPECT_TRUE(std::regex_match(log, expected)) << log;
    // Three lines in the list, two in the log.
    EXPECT_EQ(lines().size(), 3u);
    // A code with no alarm text gets the unknown key, spelled as the key is.
    EXPECT_STREQ(alarmTextKey(30), "IDS_ALARM_UNKOWN");

    // A name (from a file or a device) that would forge a line of its own stays in its line.
    engine->open(&treeItem, 1, device("Ga\nte\r\xe2\x80\xae", "10.1.1.1"));
    event(1, 32);
    pump();
    const std::string after = vs::test::readBytes(engine->alarmLogPath());
    // The two earlier lines plus this one.
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 3) << after;
    EXPECT_NE(after.find("Ga te (10.1.1.1 : 9000)---> Motion detected\r\n"), std::string::npos) << after;
}

// A device that floods its events: one relay time limit per open, a bounded number of its events
// waiting for the window's thread, and identical alarms counted instead of written one by one.
TEST_F(Engine, AFloodingDeviceCannotFloodTheClient) {
    engine->open(&treeItem, 0, device("Gate", "10.1.1.1"));
    ChannelSession& s = engine->session(0);
    // 5000 each of codes 6 (relay) and 32 (motion). The queue for the window's thread never passes
    // its bound.
    for (int i = 0; i < 5000; ++i) {
        event(0, 6);
        event(0, 32);
        EXPECT_LE(s.queuedDeviceEvents.load(), kMaxQueuedDeviceEvents);
    }
    pump();
    // However many relay events arrive, one open starts one time limit.
    EXPECT_EQ(engine->relayWaitsRunning(), 1u) << "one relay time limit for the open";
    EXPECT_EQ(s.queuedDeviceEvents.load(), 0);
    const std::regex first(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Gate\(10\.1\.1\.1 : 9000\)---> Motion detected\r\n)");
    // Only the first motion line is written; the repeats are held for a count.
    EXPECT_TRUE(std::regex_match(vs::test::readBytes(engine->alarmLogPath()), first))
        << vs::test::readBytes(engine->alarmLogPath());
    // The window of repeats closes: one line tells how many there were.
    engine->checkHealth(platform::monotonicMs() + AlarmThrottle::kWindowMs + 1000, std::time(nullptr));
    const std::string log = vs::test::readBytes(engine->alarmLogPath());
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex(R"(Motion detected, repeated (\d+) times\r\n$)")))
        << log;
    EXPECT_GE(std::stoi(m[1]), 1);
    EXPECT_LT(std::stoi(m[1]), kMaxQueuedDeviceEvents);
    // The same one later is written again; alternating codes are counted code by code.
    for (int i = 0; i < 40; ++i) {
        // 40 events, 20 each of 32 and 34. Each code writes one line again, four in all, and
        // counts its other 19.
        event(0, i % 2 == 0 ? 32 : 34);
    }
    pump();
    const std::string after = vs::test::readBytes(engine->alarmLogPath());
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 4) << after;
    engine->closeWindow(0);
    const std::string closed = vs::test::readBytes(engine->alarmLogPath());
    // Closing writes the two counts, six lines: for example Motion ended is 20 - 1 = 19 repeats.
    EXPECT_EQ(std::count(closed.begin(), closed.end(), '\n'), 6) << "the counts are written when it closes";
    EXPECT_NE(closed.find("Motion ended, repeated 19 times"), std::string::npos) << closed;
}

// Events still queued when their device leaves the window belong to that device alone: the device
// opened next in the window gets no line, no recording and no alarm from them.
TEST_F(Engine, EventsLeftBehindByAReplacedDeviceAreDropped) {
    settings.autoStartRecord = true;
    engine->open(&treeItem, 0, device("Gate", "h"));
    event(0, 100);
    event(0, 32);
    // Gate's connect, motion and relay events wait in the queue when Yard replaces it.
    event(0, 6);
    engine->open(&treeItem, 0, device("Yard", "h"));
    clearLines();
    windows.log.clear();
    libs.clear();
    // Pumping delivers them, and they are dropped: no line, no record press (autoStartRecord would
    // press on connect), no library call and no alarm log file.
    pump();
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(windows.log.empty()) << "no record press for the new device";
    EXPECT_TRUE(libs.names().empty()) << "no request and no relay notice on the new connection";
    EXPECT_FALSE(std::filesystem::exists(engine->alarmLogPath()));
    // Yard's own connect still makes its line.
    event(0, 100);
    pump();
    ASSERT_EQ(lines().size(), 1u) << "the new device's own events still count";
    EXPECT_NE(lines()[0].find(" Yard(h : 9000)---> connect!"), std::string::npos);
}

TEST_F(Engine, ConnectingStopsARecordingAndConnectedStartsOneWhenAsked) {
    settings.autoStartRecord = true;
    engine->open(&treeItem, 4, device("Gate", "h"));
    // recording = 1 makes the player report that it is recording.
    libs.recording = 1;
    // Code 0 while recording flips the record button off.
    event(4, 0);
    pump();
    EXPECT_NE(std::find(windows.log.begin(), windows.log.end(), "flip record 4"), windows.log.end());
    libs.recording = 0;
    engine->session(4).soundOn = true;
    windows.log.clear();
    windows.selected = 2; // the operator works on another window meanwhile
    libs.clear();
    // Connect with autoStartRecord presses record for window 4, even though window 2 is selected.
    // Sound is restarted by calls, network then player.
    event(4, 100);
    pump();
    EXPECT_EQ(windows.log, (std::vector<std::string>{"press record 4"}))
        << "sound comes back without pressing the window's button, which would select it";
    std::vector<std::string> audio;
    for (const auto& name : libs.names()) {
        if (name.find("Audio") != std::string::npos || name.find("Sound") != std::string::npos) {
            audio.push_back(name);
        }
    }
    EXPECT_EQ(audio,
              (std::vector<std::string>{"netStopAudio", "playCloseSound", "netStartAudio", "playOpenSound"}));
    EXPECT_TRUE(engine->session(4).soundOn);
    windows.log.clear();
    libs.recording = 1;
    // A second connect while the player records presses nothing.
    event(4, 100);
    pump();
    EXPECT_EQ(std::count(windows.log.begin(), windows.log.end(), "press record 4"), 0)
        << "a player that records already is left alone";
}

TEST_F(Engine, ARelayConnectionIsClosedAfterTheTimeLimitButNeverALaterDevice) {
    engine->setRelayTimeLimit(200ms);
    engine->open(&treeItem, 0, device("Gate", "h"));
    // Event 6 marks the relay and puts "Relay" on the picture.
    event(0, 6);
    EXPECT_TRUE(engine->session(0).relayActive);
    pump();
    const auto osd = libs.calls().back();
    ASSERT_EQ(osd.name, "playSetOsd");
    OsdText text;
    std::memcpy(&text, osd.data.data(), sizeof text);
    EXPECT_STREQ(text.text, "Relay");
    EXPECT_EQ(text.colour[0], 255);
    // The window closes once the 200 ms limit runs out.
    ASSERT_TRUE(pumpUntil([&] { return !engine->session(0).active; }, 3s));

    // A wait started for one open does not close the device opened afterwards in that window.
    engine->setRelayTimeLimit(300ms);
    engine->open(&treeItem, 1, device("Gate", "h"));
    event(1, 6);
    pump();
    // Yard replaces Gate on window 1 before Gate's 300 ms wait ends. Yard is still open after 600
    // ms, twice the limit.
    engine->open(&treeItem, 1, device("Yard", "h"));
    vs::test::pumpFor(600ms);
    EXPECT_TRUE(engine->session(1).active);
}

TEST_F(Engine, SoundTalkRecordAndSnapshotActOnTheSession) {
    // A name with "/.." shows where path text ends up.
    engine->open(&treeItem, 0, device("Gate/..", "h"));
    libs.clear();
    engine->onMessage({kMsgSound, 0, 1});
    engine->onMessage({kMsgTalk, 0, 1});
    engine->onMessage({kMsgTalk, 0, 0});
    engine->onMessage({kMsgSound, 0, 0});
    // Starting goes network side then player; stopping goes player then network.
    EXPECT_EQ(libs.names(),
              (std::vector<std::string>{"netStartAudio", "playOpenSound", "netStartTalk", "talkStart",
                                        "talkStop", "netStopTalk", "netStopAudio", "playCloseSound"}));
    EXPECT_FALSE(engine->session(0).soundOn);

    // The limits are text: "500" gives 500 MB, "30x" gives 30 from its leading digits, and empty
    // gives the 1000 MB default.
    settings.fileLength = "500";
    settings.timeLength = "30x";
    settings.reserveSpace = "";
    settings.overwrite = true;
    libs.clear();
    engine->onMessage({kMsgRecord, 0, 1});
    auto calls = libs.calls();
    ASSERT_EQ(calls.back().name, "playStartRecord");
    RecordParams params;
    std::memcpy(&params, calls.back().data.data(), sizeof params);
    EXPECT_EQ(std::string(params.folder), settings.recordFolder);
    EXPECT_STREQ(params.deviceName, "Gate/..");
    EXPECT_EQ(params.fileLengthMB, 500);
    EXPECT_EQ(params.timeLengthMin, 30);
    EXPECT_EQ(params.reserveMB, 1000) << "an empty limit is the default, not none";
    EXPECT_EQ(params.overwrite, 1);
    // With the player recording, the same message stops instead of starting; the player's state
    // decides, not the value sent.
    libs.recording = 1;
    libs.clear();
    engine->onMessage({kMsgRecord, 0, 1});
    EXPECT_EQ(libs.names().back(), "playStopRecord") << "the player's own state decides";

    engine->onMessage({kMsgSnapshot, 0, 0});
    // The snapshot is written on another thread, so wait for playCapture.
    ASSERT_TRUE(pumpUntil([&] { return libs.names().back() == "playCapture"; }, 3s))
        << "written by the taker";
    calls = libs.calls();
    const std::string path(calls.back().data.begin(), calls.back().data.end());
    // The "/" in the name becomes "_", so "Gate/.." gives the folder "Gate_..", a single name
    // inside the picture folder. The file name is date_time_ms.
    EXPECT_TRUE(
        std::regex_match(path, std::regex(settings.pictureFolder + R"(/Gate_\.\./\d{8}_\d{6}_\d{1,3}\.bmp)")))
        << path << ": the device name stays inside the picture folder";
    EXPECT_TRUE(platform::isFolder(settings.pictureFolder + "/Gate_.."));
}

// What the operator is told when an action cannot be done, and where a snapshot went.
TEST_F(Engine, ActionsThatCannotBeDoneSaySoAndASnapshotSaysWhereItWent) {
    engine->open(&treeItem, 0, device("Gate", "h"));
    // Talk fails at the player after the network side started, so network talk is stopped again
    // and the button is turned off.
    libs.talkStartResult = -1; // no microphone
    libs.clear();
    engine->onMessage({kMsgTalk, 0, 1});
    EXPECT_EQ(libs.names(), (std::vector<std::string>{"netStartTalk", "talkStart", "netStopTalk"}));
    EXPECT_EQ(windows.log.back(), "talk off 0") << "talk is not shown as on";
    EXPECT_EQ(windows.notes[0], "Talk is not available: this computer has no microphone");
    libs.talkStartResult = 0;
    // netStartTalk fails, so the player is not started and network talk is stopped.
    libs.netStartTalkResult = -1; // a device without a way back
    libs.clear();
    engine->onMessage({kMsgTalk, 0, 1});
    EXPECT_EQ(libs.names(), (std::vector<std::string>{"netStartTalk", "netStopTalk"}))
        << "no talk left to start by itself at the next connection";
    EXPECT_EQ(windows.notes[0], "Talk is not available: the device is not connected, or does not take talk");

    engine->onMessage({kMsgSnapshot, 0, 0});
    // The note comes once the taker has written the file.
    ASSERT_TRUE(pumpUntil([&] { return windows.notes[0].rfind("Snapshot saved", 0) == 0; }, 3s))
        << "told once the taker wrote it";
    const auto calls = libs.calls();
    const std::string path(calls.back().data.begin(), calls.back().data.end());
    EXPECT_EQ(windows.notes[0], "Snapshot saved: " + path);
    EXPECT_NE(lines().back().find("Snapshot saved: " + path), std::string::npos) << "and in the event list";
    // A failed capture gives its own note.
    libs.captureResult = -1;
    engine->onMessage({kMsgSnapshot, 0, 0});
    EXPECT_TRUE(pumpUntil([&] { return windows.notes[0].rfind("No snapshot was taken", 0) == 0; }, 3s))
        << windows.notes[0];

    // A failed record start flips the button back, names the record folder in the note and shows
    // no REC mark.
    libs.startRecordResult = -1;
    engine->onMessage({kMsgRecord, 0, 1});
    EXPECT_EQ(windows.log.back(), "flip record 0") << "the button goes back to off";
    EXPECT_NE(windows.notes[0].find(settings.recordFolder), std::string::npos) << windows.notes[0];
    EXPECT_TRUE(windows.recordMark[0].empty());
}

// A window that records says so, with the running time, until the recording ends (also when the
// recorder stops by itself).
TEST_F(Engine, ARecordingWindowShowsItsRunningTime) {
    engine->open(&treeItem, 0, device("Gate", "h"));
    // The mark shows at once at zero, then ticks each second while the player reports recording.
    engine->onMessage({kMsgRecord, 0, 1});
    EXPECT_EQ(windows.recordMark[0], "REC 00:00:00");
    libs.recording = 1;
    EXPECT_TRUE(pumpUntil([&] { return windows.recordMark[0] == "REC 00:00:01"; }, 3s))
        << windows.recordMark[0];
    // The recorder stopping by itself is noticed by polling: the mark clears, the button flips and
    // a note and a line are given.
    libs.recording = 0; // the disk filled up
    EXPECT_TRUE(pumpUntil([&] { return windows.recordMark[0].empty(); }, 3s));
    EXPECT_EQ(windows.log.back(), "flip record 0") << "the button is off again";
    EXPECT_EQ(windows.notes[0].rfind("Recording stopped", 0), 0u) << windows.notes[0];
    EXPECT_NE(lines().back().find("Recording stopped"), std::string::npos) << "and in the event list";
    // Started again and then stopped by hand, the mark clears.
    libs.recording = 0;
    engine->onMessage({kMsgRecord, 0, 1});
    libs.recording = 1;
    engine->onMessage({kMsgRecord, 0, 0});
    EXPECT_TRUE(windows.recordMark[0].empty()) << "stopped by hand";
}

// A connection that keeps failing is one row in the event list, with a count, and its device's
// tree entry says why until it connects; offline goes to the alarm log once per failure.
TEST_F(Engine, AFailingConnectionIsOneRowAndItsTreeEntrySaysWhy) {
    engine->open(&treeItem, 0, device("Gate", "10.1.1.1"));
    // Three retries and three offline failures fold into one row of six, whose text is the
    // failure.
    for (int i = 0; i < 3; ++i) {
        event(0, 0);
        event(0, 9);
    }
    pump();
    ASSERT_EQ(engine->events().size(), 1u);
    const EventRow& row = engine->events().at(0);
    EXPECT_EQ(row.text, "device is offline!") << "the failure, not the retry";
    EXPECT_EQ(row.repeats, 6);
    EXPECT_TRUE(row.alarm);
    EXPECT_NE(row.line().find("(6 times since " + row.firstTime + ")"), std::string::npos) << row.line();
    // The tree entry goes to Unreachable once; the retries add no Connecting.
    EXPECT_EQ(windows.states[&treeItem], (std::vector<vs::LinkState>{vs::LinkState::Unreachable}))
        << "the retries do not make it look like it is merely connecting";
    const std::string log = vs::test::readBytes(engine->alarmLogPath());
    // The three offline failures of the row give one log line.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    // Acknowledged, the row stays so through the retries of the same failure.
    engine->acknowledgeAlarms(7);
    event(0, 0);
    event(0, 9);
    pump();
    EXPECT_TRUE(engine->events().at(0).alarm);
    EXPECT_TRUE(engine->events().at(0).acknowledged);
    EXPECT_EQ(engine->events().unacknowledged(), 0u);
    // The row keeps the device text it began with.
    EXPECT_EQ(engine->events().at(0).device, "Gate(10.1.1.1 : 9000)") << "the device as the row began";

    event(0, 100);
    event(0, 0);
    event(0, 1);
    event(0, 0);
    event(0, 1);
    pump();
    // Connect is a row, and two retries plus two refusals fold into a third row of four. The tree
    // goes Online, Connecting at the first retry, then Refused.
    ASSERT_EQ(engine->events().size(), 3u)
        << "connect! ends the fold; the next failures are a row of their own";
    EXPECT_EQ(engine->events().at(0).text, "user/password error !");
    EXPECT_EQ(engine->events().at(0).repeats, 4);
    EXPECT_FALSE(engine->events().at(0).alarm) << "a refusal is not an alarm";
    EXPECT_EQ(windows.states[&treeItem],
              (std::vector<vs::LinkState>{vs::LinkState::Unreachable, vs::LinkState::Online,
                                          vs::LinkState::Connecting, vs::LinkState::Refused}));
    // Video loss starts an alarm row and writes its log line.
    event(0, 4); // video loss: an alarm row and a line in the alarm log
    pump();
    EXPECT_TRUE(engine->events().at(0).alarm);
    const std::string after = vs::test::readBytes(engine->alarmLogPath());
    EXPECT_NE(after.find("---> video loss !\r\n"), std::string::npos) << after;
}

// An alarm marks its window and its tree entry until the operator acknowledges it, and sounds the
// chime when the settings ask for it.
TEST_F(Engine, AnAlarmStaysMarkedUntilAcknowledged) {
    settings.alarmSound = true;
    engine->open(&treeItem, 1, device("Gate", "h"));
    vs::DeviceRecord yard = device("Yard", "h");
    // Yard gets its own id, 8, unlike Gate's 7.
    yard.id = 8;
    int yardItem = 0;
    engine->open(&yardItem, 2, yard);
    libs.clear();
    event(1, 32);
    event(1, 34); // the end of the motion: nothing more to acknowledge
    pump();
    EXPECT_NE(windows.alarm[1].find("Motion detected"), std::string::npos) << windows.alarm[1];
    EXPECT_TRUE(windows.treeAlarm[&treeItem]);
    EXPECT_EQ(engine->events().unacknowledged(), 2u);
    // Motion detected and Motion ended are two unacknowledged rows; the chime plays once.
    EXPECT_EQ(libs.names(), (std::vector<std::string>{"playAlert"}));
    // The message names window 2, Yard's, so Gate's alarm in window 1 stays.
    engine->onMessage({kMsgAcknowledge, 2, 0});
    EXPECT_FALSE(windows.alarm[1].empty()) << "another device's acknowledgement leaves it";
    engine->onMessage({kMsgAcknowledge, 1, 0});
    EXPECT_TRUE(windows.alarm[1].empty());
    EXPECT_FALSE(windows.treeAlarm[&treeItem]);
    EXPECT_EQ(engine->events().unacknowledged(), 0u);
    settings.alarmSound = false;
    libs.clear();
    // Code 33 marks the window but sounds no chime.
    event(1, 33);
    pump();
    EXPECT_FALSE(windows.alarm[1].empty());
    EXPECT_TRUE(libs.names().empty()) << "no chime unless asked for";
}

TEST_F(Engine, OnScreenTextTogglesAndOpensWithTheSetting) {
    settings.openOsdOnStart = true;
    engine->open(&treeItem, 5, device("Gate", "h"));
    windows.selected = 5;
    auto calls = libs.calls();
    // Only OSD calls are kept: two at open, the name line and an empty second line.
    std::erase_if(calls, [](const auto& c) { return c.name != "playSetOsd"; });
    ASSERT_EQ(calls.size(), 2u);
    OsdText name;
    OsdText second;
    std::memcpy(&name, calls[calls.size() - 2].data.data(), sizeof name);
    std::memcpy(&second, calls.back().data.data(), sizeof second);
    const unsigned char simsun[] = {0xCB, 0xCE, 0xCC, 0xE5, 0};
    EXPECT_EQ(std::memcmp(name.fontName, simsun, 5), 0);
    EXPECT_EQ(name.left, 5);
    EXPECT_EQ(name.top, 5);
    EXPECT_EQ(name.right, 325);
    EXPECT_EQ(name.bottom, 35);
    EXPECT_STREQ(name.text, "Gate");
    EXPECT_EQ(name.line, 0);
    EXPECT_EQ(name.style, 10);
    EXPECT_EQ(second.top, 25);
    EXPECT_EQ(second.bottom, 55);
    EXPECT_STREQ(second.text, "");
    EXPECT_EQ(second.line, 1);
    EXPECT_EQ(second.style, 13);
    EXPECT_TRUE(panel.toggles[PtzToggle::Osd]);
    libs.clear();
    engine->toggleOsd(engine->session(5));
    // Toggling off removes both lines.
    EXPECT_EQ(libs.names(), (std::vector<std::string>{"playRemoveOsd", "playRemoveOsd"}));
    libs.clear();
    // Window 6 has no session open.
    engine->toggleOsd(engine->session(6));
    EXPECT_TRUE(libs.names().empty()) << "a window without player does nothing";
}

TEST_F(Engine, SelectingAWindowAttachesThePanelsToItsSession) {
    engine->open(&treeItem, 1, device("Gate", "h"));
    engine->session(1).mirrorOn = true;
    libs.clear();
    engine->onMessage({kMsgSelected, 1, 0});
    EXPECT_EQ(panel.attachedTo, &engine->session(1));
    EXPECT_TRUE(panel.toggles[PtzToggle::Mirror]);
    // Selecting attaches the panel and asks the device for 0x2025.
    EXPECT_EQ(libs.calls().back().name, "netGetParam");
    EXPECT_EQ(libs.calls().back().value, 0x2025);
    libs.clear();
    // Window 9 has nothing open.
    engine->onMessage({kMsgSelected, 9, 0});
    EXPECT_TRUE(libs.names().empty()) << "an empty window asks nothing";
    EXPECT_EQ(panel.attachedTo, nullptr) << "the panel describes no device";
    EXPECT_FALSE(panel.toggles[PtzToggle::Mirror]);
}

TEST_F(Engine, SwappedWindowsKeepTheirSessions) {
    engine->open(&treeItem, 2, device("Gate", "h"));
    ChannelSession* gate = &engine->session(2);
    engine->swapWindows(2, 5);
    EXPECT_EQ(&engine->session(5), gate);
    EXPECT_EQ(gate->windowIndex, 5);
    windows.status.clear();
    // The event comes in by session pointer and reaches window 5, where the session now is.
    ChannelEngine::onEvent(4, gate);
    pump();
    EXPECT_EQ(windows.status.count(5), 1u) << "the event reaches the window that now shows the session";
}

TEST_F(Engine, ShutdownReleasesEveryActiveSession) {
    engine->open(&treeItem, 0, device("Gate", "h"));
    engine->open(&treeItem, 7, device("Yard", "h"));
    libs.clear();
    engine->shutdown();
    const auto names = libs.names();
    // Both windows share one tree entry and each is released.
    EXPECT_EQ(std::count(names.begin(), names.end(), "netDestroy"), 2);
    EXPECT_EQ(std::count(names.begin(), names.end(), "playDestroy"), 2);
}

// ---------------------------------------------------------------------------------------------

TEST_F(Engine, PtzButtonsSendTheirPressAndReleaseCodes) {
    const struct {
        int press;
        int release;
    } buttons[] = {{0, 1},   {2, 3},   {4, 5},   {6, 7},       {90, 1},      {91, 1},    {92, 1}, {93, 1},
                   {25, -1}, {26, -1}, {28, -1}, {1005, 1005}, {1006, 1006}, {1003, -1}, {94, -1}};
    for (const auto& b : buttons) {
        EXPECT_EQ(releaseCode(b.press), b.release) << b.press;
    }
    // Preset 3 gives 34 to set and 35 to call.
    EXPECT_EQ(setPresetCode(3), 34);
    EXPECT_EQ(callPresetCode(3), 35);
    // In a 56-byte table, byte 40 marks preset 1 and byte 55 marks preset 16, as byte 39 + p
    // would.
    std::uint8_t table[56] = {};
    table[40] = 1;
    table[55] = 9;
    for (int p = 1; p <= 16; ++p) {
        EXPECT_EQ(presetStored(table, p), p == 1 || p == 16) << p;
    }
}

TEST_F(Engine, TheDispatcherTurnsCodesIntoDeviceCalls) {
    engine->open(&treeItem, 0, device("Gate", "h"));
    ChannelSession& s = engine->session(0);
    // Clears the calls, dispatches each code and lists what reached the device: PTZ codes as "ptz
    // N", parameter blocks as their first two 32-bit values.
    const auto run = [&](std::initializer_list<int> codes) {
        libs.clear();
        for (int code : codes) {
            dispatchCommand(code, s, *engine, &panel);
        }
        std::vector<std::string> sent;
        for (const auto& c : libs.calls()) {
            if (c.name == "netPtz") {
                sent.push_back("ptz " + std::to_string(c.value));
            } else if (c.name == "netSetParam") {
                std::int32_t block[2];
                std::memcpy(block, c.data.data(), 8);
                sent.push_back("set " + std::to_string(block[0]) + "," + std::to_string(block[1]));
            }
        }
        return sent;
    };
    EXPECT_EQ(run({0, 1, 92, 1, 25}),
              (std::vector<std::string>{"ptz 0", "ptz 1", "ptz 92", "ptz 1", "ptz 25"}));
    // The second 26 sends 27, so a repeated press does not send the same code twice.
    EXPECT_EQ(run({26, 26, 28}), (std::vector<std::string>{"ptz 26", "ptz 27", "ptz 28"}));
    EXPECT_TRUE(panel.toggles[PtzToggle::CruiseHorizontal]);
    // 1005 and 1006 send block 20 with 1 or -1 on press and 0 on release.
    EXPECT_EQ(run({1005, 1005, 1006, 1006}),
              (std::vector<std::string>{"set 20,1", "set 20,0", "set 20,-1", "set 20,0"}));
    // 1003 sends 5,2 the first time and 5,1 after 1004, so the value depends on what came before.
    EXPECT_EQ(run({1003, 1004, 1003}), (std::vector<std::string>{"set 5,2", "set 5,3", "set 5,1"}));
    for (const auto& name : libs.names()) {
        EXPECT_EQ(name.find("netParamCallback"), std::string::npos)
            << "a setting leaves the reply handlers as they are, so replies on their way arrive";
    }
    EXPECT_EQ(run({34, 35}), (std::vector<std::string>{"ptz 34", "ptz 35"}));
    // Infrared is the auxiliary switch: on sends 94, off 95; the switch's buttons show on it.
    EXPECT_EQ(run({1002}), (std::vector<std::string>{"ptz 94"}));
    // 1002 turns infrared on with 94, then off with 95.
    EXPECT_TRUE(s.irOn);
    EXPECT_TRUE(panel.toggles[PtzToggle::Infrared]);
    EXPECT_EQ(run({1002}), (std::vector<std::string>{"ptz 95"}));
    // 94 sent on its own also sets irOn and the toggle.
    EXPECT_EQ(run({94}), (std::vector<std::string>{"ptz 94"}));
    EXPECT_TRUE(s.irOn);
    EXPECT_TRUE(panel.toggles[PtzToggle::Infrared]);
    libs.clear();
    // kCmdOsd returns false because nothing was sent, but it still toggles the OSD.
    EXPECT_FALSE(dispatchCommand(kCmdOsd, s, *engine, &panel)) << "on-screen text sends nothing";
    EXPECT_TRUE(s.osdOn);
    EXPECT_TRUE(panel.toggles[PtzToggle::Osd]);

    // A session with a connection but no player: presets send nothing, directions still go. The
    // result says whether the device was told (the set buttons turn gold by it).
    s.playerHandle = 0;
    EXPECT_EQ(run({34, 0, 26}), (std::vector<std::string>{"ptz 0"}));
    EXPECT_FALSE(dispatchCommand(34, s, *engine, &panel));
    // A device whose connection is being made takes nothing: nothing to show as sent or switched.
    s.playerHandle = 777;
    // While offline every code returns false, and irOn keeps its value.
    libs.offline = true;
    const bool ir = s.irOn;
    EXPECT_FALSE(dispatchCommand(34, s, *engine, &panel));
    EXPECT_FALSE(dispatchCommand(1002, s, *engine, &panel));
    EXPECT_EQ(s.irOn, ir);
    libs.offline = false;
    // No session: nothing at all.
    ChannelSession& idle = engine->session(9);
    libs.clear();
    for (int code : {0, 26, 34, 1002, 1003}) {
        EXPECT_FALSE(dispatchCommand(code, idle, *engine, &panel)) << code;
    }
    EXPECT_TRUE(libs.names().empty());
}

TEST(WindowBlocks, SnapshotPathsCarryTheUnpaddedMillisecond) {
    vs::DeviceRecord r = device("Gate", "h");
    const platform::LocalTime t{2024, 3, 2, 9, 5, 3, 7};
    // The millisecond is unpadded: 7 gives "_7", 999 gives "_999".
    EXPECT_EQ(snapshotPath("/data/Pic", r, t), "/data/Pic/Gate/20240302_090503_7.bmp");
    const platform::LocalTime late{2024, 12, 31, 23, 59, 59, 999};
    EXPECT_EQ(snapshotPath("/data/Pic", r, late), "/data/Pic/Gate/20241231_235959_999.bmp");
}

TEST(WindowBlocks, RecordParamsBytes) {
    vs::SystemSettings s;
    // A 300-byte folder is cut to 255 bytes.
    s.recordFolder = std::string(300, 'r');
    s.fileLength = "100";
    s.timeLength = "abc";
    s.reserveSpace = " 200MB";
    const RecordParams p = buildRecordParams(s, device("\xE5\xA4\xA7\xE9\x97\xA8", "h"));
    EXPECT_EQ(std::strlen(p.folder), 255u) << "the folder field holds at most 255 bytes";
    EXPECT_STREQ(p.deviceName, "\xE5\xA4\xA7\xE9\x97\xA8");
    EXPECT_EQ(p.fileLengthMB, 100);
    // "abc" gives 0, and " 200MB" gives 200 after its leading space.
    EXPECT_EQ(p.timeLengthMin, 0);
    EXPECT_EQ(p.reserveMB, 200);
    EXPECT_EQ(p.overwrite, 0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&p);
    // Pins the fields' offsets: file length starts at byte 768 and the reserve at byte 776.
    EXPECT_EQ(bytes[768], 100);
    EXPECT_EQ(bytes[776], 200);
}

// The calls of one name, each as "name handle value".
std::vector<std::string> callsOf(LibraryDouble& libs, std::initializer_list<std::string_view> names) {
    // Each call named in the list, in call order, as name, handle and value.
    std::vector<std::string> out;
    for (const auto& c : libs.calls()) {
        for (const auto n : names) {
            if (c.name == n) {
                out.push_back(c.name + " " + std::to_string(c.handle) + " " + std::to_string(c.value));
            }
        }
    }
    return out;
}

TEST_F(Engine, HiddenWindowsStopTheirPicturesAndAWindowShownAloneGetsTheMainStream) {
    // The first connection is network handle 101 and player 201.
    engine->open(&treeItem, 0, device("Gate", "h")); // the sub stream
    libs.clear();
    // Hidden, shown, then updated again with no change: exactly two visibility calls.
    windows.hidden = {0};
    engine->updateViews();
    windows.hidden.clear();
    engine->updateViews();
    engine->updateViews();
    EXPECT_EQ(callsOf(libs, {"playSetVisible"}),
              (std::vector<std::string>{"playSetVisible 201 0", "playSetVisible 201 1"}))
        << "told once per change";

    // Alone: the main stream on two decoder threads, and back when the grid returns.
    libs.clear();
    // Alone: stream 0 with two decoder threads. Back in the grid: stream 1 with one. Each switch
    // stops the stream first.
    windows.alone = 0;
    engine->updateViews();
    windows.alone = -1;
    engine->updateViews();
    const auto streams = [&] {
        return callsOf(libs, {"netStopStream", "netStartStream", "playSetDecodeThreads"});
    };
    EXPECT_EQ(streams(), (std::vector<std::string>{"netStopStream 101 0", "netStartStream 101 0",
                                                   "playSetDecodeThreads 201 2", "netStopStream 101 0",
                                                   "netStartStream 101 1", "playSetDecodeThreads 201 1"}));

    // A recording keeps its stream: none while it records, and back before it begins.
    libs.clear();
    // While recording, being alone switches nothing.
    libs.recording = 1;
    windows.alone = 0;
    engine->updateViews();
    EXPECT_TRUE(streams().empty());
    libs.recording = 0;
    engine->updateViews();
    libs.clear();
    // A record start while alone on the main stream first puts the window back on stream 1. The
    // three calls below come from this message; the update after it adds none.
    platform::sendMessage(engine.get(), kMsgRecord, 0, 1);
    EXPECT_EQ(libs.names().back(), "playStartRecord");
    libs.recording = 1;
    engine->updateViews();
    EXPECT_EQ(streams(), (std::vector<std::string>{"netStopStream 101 0", "netStartStream 101 1",
                                                   "playSetDecodeThreads 201 1"}));
    libs.recording = 0;
}

TEST_F(Engine, ADeviceWithoutAMainStreamKeepsItsOwnWithoutAWord) {
    const auto streams = [&] { // the stream types asked for
        std::vector<int> types;
        for (const auto& call : libs.calls()) {
            if (call.name == "netStartStream") {
                types.push_back(call.value);
            }
        }
        return types;
    };
    const struct {
        const char* how;
        bool backFirst; // the window went back to the grid before the answer came
        bool silent;    // the device answers nothing on the main stream
    } cases[] = {{"refused while alone", false, false},
                 {"refused after the grid returned", true, false},
                 {"nothing on the main stream", false, true}};
    for (const auto& c : cases) {
        engine->open(&treeItem, 0, device("Gate", "h")); // the sub stream
        windows.alone = 0;
        const std::int64_t asked = platform::monotonicMs();
        engine->updateViews();
        ASSERT_TRUE(engine->session(0).sharp) << c.how;
        if (c.backFirst) {
            windows.alone = -1;
            engine->updateViews();
        }
        libs.clear();
        if (c.silent) {
            // No frames arrived within kSharpAnswerMs, so the window gives up the main stream.
            engine->sampleStats(asked + kSharpAnswerMs + 1000, 1700000000); // received stays 0
        } else {
            // Code 3 while sharp reads as the main stream being refused.
            event(0, 3);
            pump();
        }
        EXPECT_FALSE(engine->session(0).sharp) << c.how;
        // Back to stream 1, unless the window had already gone back to the grid.
        EXPECT_EQ(streams(), c.backFirst ? std::vector<int>{} : std::vector<int>{1}) << c.how;
        EXPECT_TRUE(windows.status.empty()) << c.how << ": nothing said";
        windows.alone = 0;
        libs.clear();
        engine->updateViews();
        EXPECT_TRUE(streams().empty()) << c.how << ": not asked again in this open";
        // Now code 3 is the device's own stream failing, and it is shown.
        event(0, 3);
        pump();
        EXPECT_EQ(windows.status[0], "Error stream type")
            << c.how << ": the device's own stream failing is told";
        windows.status.clear();
        windows.alone = -1;
        engine->closeWindow(0);
    }
}

TEST_F(Engine, AMainStreamThatComesIsKeptAndAHiddenWindowIsNotCalledDead) {
    engine->open(&treeItem, 0, device("Gate", "h"));
    windows.alone = 0;
    const std::int64_t asked = platform::monotonicMs();
    engine->updateViews();
    // Five frames received keep the main stream.
    libs.stats.received = 5; // frames of the main stream
    engine->sampleStats(asked + kSharpAnswerMs + 1000, 1700000000);
    EXPECT_TRUE(engine->session(0).sharp);
    event(0, 3); // a later failure is the stream's own
    pump();
    EXPECT_EQ(windows.status[0], "Error stream type");

    // Hidden for a long while without a picture: no "no video" when it is seen again.
    engine->open(&treeItem, 1, device("Yard", "h"));
    event(1, 100);
    pump();
    windows.hidden = {1};
    engine->updateViews();
    const std::int64_t later = platform::monotonicMs() + 60000;
    // Not judged while hidden, even after 60 s.
    engine->checkHealth(later, std::time(nullptr) + 60);
    EXPECT_TRUE(windows.health[1].empty()) << "not judged while hidden";
    windows.hidden.clear();
    engine->updateViews();
    // On being shown again it gets a few seconds; by 10 s it is judged.
    engine->checkHealth(platform::monotonicMs() + 1000, std::time(nullptr) + 1);
    EXPECT_TRUE(windows.health[1].empty()) << "a few seconds for its first picture";
    engine->checkHealth(platform::monotonicMs() + 10000, std::time(nullptr) + 10);
    EXPECT_FALSE(windows.health[1].empty()) << "then told as any window";
}

TEST_F(Engine, TheMainStreamShownAloneDecodesOnTwoThreads) {
    // Video type 0 is the main stream already, so only the thread count changes.
    engine->open(&treeItem, 0, device("Gate", "h", 0, "", 0)); // the main stream itself
    libs.clear();
    windows.alone = 0;
    engine->updateViews();
    windows.alone = -1;
    engine->updateViews();
    EXPECT_EQ(callsOf(libs, {"netStartStream", "playSetDecodeThreads"}),
              (std::vector<std::string>{"playSetDecodeThreads 201 2", "playSetDecodeThreads 201 1"}));
}

// The window the operator looks at (selected, or shown alone) decodes first and whole; the one
// before it goes back to sharing the decoding workers.
TEST_F(Engine, TheSelectedOrEnlargedWindowIsUrgent) {
    // Which players are urgent now, from the calls so far.
    const auto urgent = [&] {
        // The last urgency value sent for each player handle.
        std::map<std::uint32_t, int> state;
        for (const auto& c : libs.calls()) {
            if (c.name == "playSetUrgent") {
                state[c.handle] = c.value;
            }
        }
        return state;
    };
    engine->open(&treeItem, 0, device("Gate", "h"));
    engine->open(&treeItem, 1, device("Yard", "h")); // (selected as it opens)
    // Gate (201) was urgent until Yard (202) opened selected.
    EXPECT_EQ(urgent(), (std::map<std::uint32_t, int>{{201, 0}, {202, 1}}));
    windows.selected = 0;
    engine->onMessage({kMsgSelected, 0, 0});
    EXPECT_EQ(urgent(), (std::map<std::uint32_t, int>{{201, 1}, {202, 0}}));
    windows.selected = 1;
    engine->onMessage({kMsgSelected, 1, 0});
    windows.alone = 0;
    windows.hidden = {1};
    // Window 0 shown alone is urgent, even though window 1 is selected.
    engine->updateViews();
    EXPECT_EQ(urgent(), (std::map<std::uint32_t, int>{{201, 1}, {202, 0}}))
        << "shown alone; the selected one hidden behind it";
}

TEST_F(Engine, OnlySubStreamsOfDevicesThatWantItBecomeSharp) {
    const struct {
        int videoType;
        bool setting;
        bool switched;
    } cases[] = {{1, true, true}, {2, true, true}, {0, true, false}, {3, true, false}, {1, false, false}};
    for (const auto& c : cases) {
        settings.sharpSingleView = c.setting;
        engine->open(&treeItem, 5, device("Gate", "h", 0, "", c.videoType));
        windows.alone = 5;
        libs.clear();
        engine->updateViews();
        EXPECT_EQ(engine->session(5).sharp, c.switched) << c.videoType << " " << c.setting;
        EXPECT_EQ(callsOf(libs, {"netStartStream"}).size(), c.switched ? 1u : 0u);
        windows.alone = -1;
        engine->closeWindow(5);
    }
}

TEST_F(Engine, StatisticsFillTheInformationLineAndTheStatisticsFile) {
    engine->open(&treeItem, 0, device("Gate \"north\"", "h"));
    // The quoted name must come out as a JSON string, and the 0xFF byte as U+FFFD.
    engine->open(&treeItem, 1, device("Yard\xff", "h")); // a byte that is no UTF-8
    const std::string file = folder.file("stats.jsonl");
    engine->setStatsFile(file);
    windows.infoOn = {0};
    const std::int64_t t0 = platform::monotonicMs();
    engine->sampleStats(t0, 1700000000);
    // With no frames: "waiting for video"; window 1 shows no info line.
    EXPECT_EQ(windows.info[0], "waiting for video");
    EXPECT_EQ(windows.info.count(1), 0u) << "only the windows that show the line";

    libs.stats.width = 352;
    libs.stats.height = 288;
    libs.stats.codec = FRAME_CODEC_H264;
    libs.stats.bitRateKbps = 498;
    libs.stats.presented = 250;
    libs.stats.droppedQueueFull = 2;
    libs.stats.droppedToKey = 3;
    libs.stats.decodeErrors = 1;
    // 250 pictures in 10 s is 25 fps, and the drops are 2 + 3 + 1 = 6.
    engine->sampleStats(t0 + 10000, 1700000010);
    EXPECT_EQ(windows.info[0], "352\u00d7288 H.264 25 fps 498 kb/s drops 6");
    const auto text = platform::readWholeFile(file);
    ASSERT_TRUE(text.has_value());
    const std::regex line(
        R"(\{"epoch":1700000010,"time":"[-0-9: ]+","window":(\d),"device":("[^\n]*"),"width":352,"height":288,)"
        R"("codec":"H.264","visible":0,"decodeThreads":0,"fps":(\d+\.\d\d),"kbps":498,"received":0,)"
        R"("decoded":0,"presented":250,"droppedQueueFull":2,"droppedToKey":3,"decodeErrors":1,)"
        R"("hiddenSkipped":0,"notPresented":0,"modeSkipped":0,"decodeMode":0,"urgent":0,)"
        R"("latencyP50Ms":0.0,"latencyP99Ms":0.0,"uiStallMaxMs":\d+\}\n)");
    std::smatch m;
    const std::string first = text->substr(0, text->find('\n') + 1);
    ASSERT_TRUE(std::regex_match(first, m, line)) << *text;
    // Window 0 is written as 1.
    EXPECT_EQ(m[1], "1");
    EXPECT_EQ(m[2], R"("Gate \"north\"")") << "the name as a JSON string";
    // The first span runs from the window's open, a few milliseconds before t0 on a slow machine.
    EXPECT_NEAR(std::stod(m[3]), 25.0, 0.5);
    EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 2) << "one line per open window";
    EXPECT_NE(text->find("\"device\":\"Yard\xEF\xBF\xBD\""), std::string::npos) << "made U+FFFD";
    engine->sampleStats(t0 + 15000, 1700000015);
    // 5 s after the last write, nothing is added.
    EXPECT_EQ(platform::readWholeFile(file)->size(), text->size()) << "every 10 s";
    libs.stats.decodeMode = OMBRELL_DECODE_KEY_FRAMES;
    engine->sampleStats(t0 + 20000, 1700000020);
    // Key-frames mode prefixes the line, and no new pictures give 0 fps.
    EXPECT_EQ(windows.info[0], "[key frames only] 352\u00d7288 H.264 0 fps 498 kb/s drops 6");
}

} // namespace
