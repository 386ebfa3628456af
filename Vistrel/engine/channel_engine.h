// The live view's channel engine: the 64 channel sessions with their opening and closing orders,
// the device events that the network library reports (event list lines, window texts, alarm log,
// reconnection and relay handling), and the per-window actions (close, snapshot, record, talk,
// sound, on-screen text). It runs on the user-interface thread; the library threads reach it only
// by posted messages.
#pragma once

#include "Vistrel/engine/channel_session.h"
#include "Vistrel/engine/channel_windows.h"
#include "Vistrel/engine/event_list.h"
#include "Vistrel/engine/ptz_panel.h"
#include "Vistrel/engine/relay_waiter.h"
#include "Vistrel/engine/snapshot_taker.h"
#include "Vistrel/settings/system_settings.h"
#include "common/language.h"
#include "common/library_api.h"
#include "platform/qt/window_messages.h"

#include <QObject>
#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace vistrel {

// Messages handled by the engine (the live view's window). The device events carry, beside their
// session, the session's open they belong to (ChannelSession::openCount).
enum ViewMessage : unsigned {
    kMsgCloseWindow = 1824, // first: window index
    kMsgSound = 1825,       // first: window index, second: new state
    kMsgTalk = 1826,        // first: window index, second: new state
    kMsgRecord = 1827,      // first: window index, second: new state
    kMsgSnapshot = 1828,    // first: window index
    kMsgSelected = 1829,    // first: window index
    kMsgAcknowledge = 2030, // first: window index: its device's alarms are acknowledged
    kMsgConnecting = 1830,  // first: session, second: open
    kMsgLoginError = 1831,  // 1831 to 1836: first: session, second: open
    kMsgMaxConnect = 1832,
    kMsgStreamError = 1833,
    kMsgVideoLoss = 1834,
    kMsgInvalidId = 1835,
    kMsgOffline = 1836,
    kMsgAfterConnect = 1837,    // first: session, second: open
    kMsgAlarm = 1842,           // first: event code, the open above bit 16; second: session
    kMsgRelay = 1843,           // first: session, second: open
    kMsgConnected = 2024,       // first: session, second: open
    kMsgConnectError = 2025,    // first: session, second: open
    kMsgRelayExpired = 2026,    // first: session, second: the open the wait was started for
    kMsgKeyChanged = 2027,      // first: session, second: open
    kMsgKeyUnchecked = 2028,    // first: session, second: open
    kMsgRedirectRefused = 2031, // first: session, second: open
    kMsgBasicRefused = 2032,    // first: session, second: open
    kMsgSnapshotTaken = 2033,   // snapshots were written (or not): the taker has their results
};

constexpr std::chrono::milliseconds kRelayTimeLimit{180000};
constexpr int kMaxQueuedDeviceEvents = 64;    // per session, waiting for the user-interface thread
constexpr std::int64_t kStatsFileMs = 10000;  // one line per window in the statistics file
constexpr int kStallTickMs = 25;              // the event loop's stalls are watched at this period
constexpr std::int64_t kSharpAnswerMs = 5000; // for the main stream's first frame, or its refusal

class ChannelEngine : public QObject, public platform::MessageHandler {
public:
    ChannelEngine(vs::LibraryApi& libs, ChannelWindows& windows, const vs::SystemSettings& settings,
                  const platform::AppFolders& folders);
    ~ChannelEngine() override;

    // The session of the window that now sits in a slot (windows keep their sessions when they
    // trade places).
    ChannelSession& session(int window) { return *slots_[static_cast<std::size_t>(window)]; }
    // Two windows traded places: each session answers to its window's new index.
    void swapWindows(int a, int b);
    vs::LibraryApi& libs() { return libs_; }
    void setPtzPanel(PtzPanel* panel) { ptz_ = panel; }
    void setRelayTimeLimit(std::chrono::milliseconds limit) { relay_.setTimeout(limit); }
    std::size_t relayWaitsRunning() { return relay_.running(); }
    const std::string& alarmLogPath() const { return alarmLogPath_; }
    // The event list (newest first); the view shows it, and may hold it longer than the engine
    // lives (the windows go after the engine when the program ends).
    EventList& events() { return *events_; }
    std::shared_ptr<EventList> sharedEvents() { return events_; }
    // The alarms of a device (by record id) are acknowledged: their rows, the windows' marks and
    // the tree's; all of them without an id.
    void acknowledgeAlarms(std::optional<std::uint32_t> deviceId);
    // The window that shows a device (by record id), -1 when none does.
    int windowOfDevice(std::uint32_t deviceId);

    // Opens the device in the window (closing what it showed); the network handle, 0 on failure.
    std::uint32_t open(void* treeItem, int window, const vs::DeviceRecord& device);
    void closeWindow(int window);
    // Closes every window that shows the tree entry.
    void closeDevice(void* treeItem);
    // The view's end: relay waits released, every active session's instances released, the
    // recovery of unfinished recordings stopped.
    void shutdown();
    // Finishes, on a thread of its own, the recordings below the folder that an earlier run left
    // unfinished (killed, crashed, power lost). Once, at start.
    void recoverRecordings(const std::string& recordFolder);

    // The settings' display mode (fill the window or keep the proportions) on every open window.
    void applyDisplayMode();

    // Tells each open window's player whether its pictures are seen, and gives a window shown alone
    // its device's main stream (and back). After every change of the grid or the main window, and
    // every second.
    void updateViews();
    // Every second: the information lines of the windows that show one; every 10 s, one line per
    // open window in the statistics file when there is one (empty: none).
    void sampleStats(std::int64_t nowMs, std::time_t now);
    // The statistics file's lines also carry the event loop's longest stall of their period,
    // watched by a 25 ms timer while the file is written.
    void setStatsFile(std::string path);

    // Command 1001: the two on-screen text lines of the selected window on or off.
    void toggleOsd(ChannelSession& session);

    // Tells every open window that is not live why (its last picture dimmed under the text), and
    // takes the text away from those that are. nowMs: platform::monotonicMs(); now: wall clock.
    // Runs every second; tests call it with their own clocks.
    void checkHealth(std::int64_t nowMs, std::time_t now);
    std::string healthText(const ChannelSession& session, const LinkReport& report, std::int64_t nowMs,
                           std::time_t now) const;

    std::intptr_t onMessage(const platform::WindowMessage& message) override;
    bool event(QEvent* event) override;

    // The library callbacks (any thread); user is the session.
    static int onFrame(const unsigned char* data, int length, void* user);
    static int onTalk(const unsigned char* data, int length, void* user);
    static void onEvent(unsigned short code, void* user);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void release(ChannelSession& s); // the instances of an active session, in their order
    void closeSteps(ChannelSession& s);
    // A row of the event list for the session's device; true when it made a new row (not folded).
    bool addLine(const ChannelSession& s, const std::string& text, bool alwaysDid = false, bool alarm = false,
                 std::uint64_t foldKey = 0);
    // An alarm row in the event list, and its line in the alarm log.
    void writeAlarm(const ChannelSession& s, const std::string& text, bool alwaysDid = false);
    // A line of the connection: connecting, connected and the failures. The lines of a connection
    // that keeps failing fold into one row until it connects; offline and a changed key also go
    // to the alarm log, once per failure.
    void connectionLine(ChannelSession& s, int code);
    // The connection's state changed: the tree's picture of the device follows.
    void setLink(ChannelSession& s, int eventCode);
    // A device alarm that waits for the operator: the window's mark, the tree's, the sound.
    void raiseAlarm(ChannelSession& s, const std::string& text);
    // Each second: the recording mark of every window that records, with its running time.
    void showRecordMarks(std::int64_t nowMs);
    std::string recordMark(std::int64_t seconds) const;
    std::string repeatedAlarmText(const RepeatedAlarm& repeated) const;
    void writeRepeats(const ChannelSession& s, const std::vector<RepeatedAlarm>& repeated);
    void handleConnectionEvent(ChannelSession& s, unsigned message);
    void onSelected(int window);
    void onSound(int window, bool on);
    void onTalkButton(int window, bool on);
    void onRecord(int window, bool on);
    void onSnapshot(int window);
    void onSnapshotsTaken();
    // Sub and mobile H.264 streams have the device's main stream above them.
    static bool hasSharperStream(int videoType) { return videoType == 1 || videoType == 2; }
    void showSharp(ChannelSession& s, bool sharp);
    // The device does not give the main stream: the window stays with its own in this open.
    void refuseSharp(ChannelSession& s);
    // Until the main stream's first frame: refused when nothing came within kSharpAnswerMs.
    void watchSharp(ChannelSession& s, const x_player_stats& stats, std::int64_t nowMs);

    vs::LibraryApi& libs_;
    ChannelWindows& windows_;
    const vs::SystemSettings& settings_;
    PtzPanel* ptz_ = nullptr;
    vs::CLanguage language_;
    std::string alarmLogPath_;
    std::array<ChannelSession, kWindowCount> sessions_;
    std::array<ChannelSession*, kWindowCount> slots_{};
    RelayWaiter relay_{kRelayTimeLimit};
    // The texts of a window that is not live, looked up once: connecting, reconnecting, cannot
    // reach (with the address), no video since (with the time).
    std::string connectingText_, reconnectingText_, unreachableText_, noVideoText_;
    std::string repeatedText_; // "repeated %d times"
    std::string foldedText_;   // "(%d times since %s)"
    std::string recordMarkText_, snapshotSavedText_, snapshotFailedText_, recordFailedText_,
        recordStoppedText_;
    std::string noMicrophoneText_, talkRefusedText_;
    std::shared_ptr<EventList> events_ = std::make_shared<EventList>();
    std::uint64_t nextFoldKey_ = 1;
    bool shutDown_ = false;
    std::string statsFile_;
    std::int64_t lastStatsFileMs_ = 0; // 0: not sampled yet (the first lines come a period later)
    int secondTimer_ = 0;
    int stallTimer_ = 0;
    std::int64_t lastStallTickMs_ = 0;
    std::int64_t stallMaxMs_ = 0; // since the last lines of the statistics file
    std::unique_ptr<SnapshotTaker> snapshots_;
    std::thread recovery_;
    int recoveryCancel_ = 0; // read by the library on the recovery's thread (atomically)
};

// Registers the reply handlers on the session's connection (replies reach the session's buffers
// and the panel; set results are not waited for). At every connect: nothing later replaces them.
void listenForReplies(vs::LibraryApi& libs, ChannelSession& session, PtzPanel* panel);
// The reply handler registered on a connection (the library's thread); user is the session.
void ptzReplyHandler(unsigned short code, const unsigned char* data, unsigned short length, void* user);

} // namespace vistrel
