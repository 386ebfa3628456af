#include "Vistrel/engine/channel_engine.h"

#include "Vistrel/engine/event_text.h"
#include "Vistrel/engine/window_blocks.h"
#include "common/connect_params.h"
#include "platform/file_system.h"
#include "platform/local_time.h"
#include "platform/text_convert.h"

#include <QTimerEvent>
#include <algorithm>
#include <atomic>
#include <cstdio>

namespace vistrel {
namespace {

constexpr int kParamUserInfo = 0x2003;
constexpr int kParamPicture = 0x2025;

// Set results are not shown: a setting shows in the picture and the device's next replies.
void ignoreSetResult(unsigned short, int, void*) {}

ChannelSession* sessionOf(std::uintptr_t value) {
    return reinterpret_cast<ChannelSession*>(value);
}

} // namespace

ChannelEngine::ChannelEngine(vs::LibraryApi& libs, ChannelWindows& windows,
                             const vs::SystemSettings& settings, const platform::AppFolders& folders)
    : libs_(libs), windows_(windows), settings_(settings), language_(folders) {
    language_.setSection("Vistrel");
    const std::string logFolder = folders.logFolder();
    platform::createFolders(logFolder);
    alarmLogPath_ = platform::joinPath(logFolder, "alarm.log");
    for (int i = 0; i < kWindowCount; ++i) {
        sessions_[static_cast<std::size_t>(i)].windowIndex = i;
        slots_[static_cast<std::size_t>(i)] = &sessions_[static_cast<std::size_t>(i)];
    }
    connectingText_ = language_.lookup("IDS_LIVE_CONNECTING");
    reconnectingText_ = language_.lookup("IDS_LIVE_RECONNECTING");
    unreachableText_ = language_.lookup("IDS_LIVE_UNREACHABLE");
    noVideoText_ = language_.lookup("IDS_LIVE_NO_VIDEO");
    repeatedText_ = language_.lookup("IDS_ALARM_REPEATED");
    foldedText_ = language_.lookup("IDS_EVENT_FOLDED");
    recordMarkText_ = language_.lookup("IDS_REC_MARK");
    snapshotSavedText_ = language_.lookup("IDS_SNAPSHOT_SAVED");
    snapshotFailedText_ = language_.lookup("IDS_SNAPSHOT_FAILED");
    recordFailedText_ = language_.lookup("IDS_RECORD_FAILED");
    recordStoppedText_ = language_.lookup("IDS_RECORD_STOPPED");
    noMicrophoneText_ = language_.lookup("IDS_TALK_NO_MICROPHONE");
    talkRefusedText_ = language_.lookup("IDS_TALK_REFUSED");
    snapshots_ = std::make_unique<SnapshotTaker>(
        [this](std::uint32_t player, const std::string& path) {
            return libs_.playCapture(player, path.c_str()) == 0;
        },
        [this] { platform::postMessage(this, kMsgSnapshotTaken, 0, 0); });
    secondTimer_ = startTimer(1000);
}

void ChannelEngine::setStatsFile(std::string path) {
    statsFile_ = std::move(path);
    if (stallTimer_ == 0 && !statsFile_.empty()) {
        stallTimer_ = startTimer(kStallTickMs, Qt::PreciseTimer);
        lastStallTickMs_ = platform::monotonicMs();
    }
}

void ChannelEngine::swapWindows(int a, int b) {
    if (a < 0 || b < 0 || a >= kWindowCount || b >= kWindowCount || a == b) {
        return;
    }
    std::swap(slots_[static_cast<std::size_t>(a)], slots_[static_cast<std::size_t>(b)]);
    session(a).windowIndex = a;
    session(b).windowIndex = b;
}

ChannelEngine::~ChannelEngine() {
    shutdown();
}

bool ChannelEngine::event(QEvent* e) {
    return platform::handleMessageEvent(*this, e) || QObject::event(e);
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

std::uint32_t ChannelEngine::open(void* treeItem, int window, const vs::DeviceRecord& device) {
    if (window < 0 || window >= kWindowCount || shutDown_) {
        return 0;
    }
    closeWindow(window);
    ChannelSession& s = session(window);
    s.treeItem = treeItem;
    s.windowIndex = window;
    s.owner = this;
    ++s.openCount; // before the instance exists: its first event already belongs to this open
    ConnectParams params;
    s.netHandle = vs::buildConnectParams(device, params) ? libs_.netCreate(params, device.p2p) : 0;
    if (s.netHandle == 0) {
        // Nothing to show: the window stays idle and the caller tries the next device in it.
        return 0;
    }
    libs_.netSetEventCallback(s.netHandle, &ChannelEngine::onEvent, &s);
    libs_.netStartStream(s.netHandle, device.videoType, &ChannelEngine::onFrame, &s);
    s.playerHandle = libs_.playCreate(device.videoType == 3 ? 1 : 0);
    s.talkHandle = libs_.talkCreate();
    libs_.playSetWindow(s.playerHandle, windows_.pictureSurface(window));
    libs_.playStart(s.playerHandle);
    libs_.playKeepProportions(s.playerHandle, settings_.keepProportions);
    s.device = device;
    s.active = true;
    s.playerVisible = true;
    s.sharp = s.sharpRefused = false;
    s.sharpAskedMs = 0;
    s.decodeThreads = 1;
    s.playerUrgent = false;
    s.infoSample = s.fileSample = StatsSample{x_player_stats{}, platform::monotonicMs()};
    s.health.opened(platform::monotonicMs());
    s.alarms.reset();
    s.link = vs::LinkState::Connecting;
    s.foldKey = 0;
    s.foldText.clear();
    s.alarmShown = false;
    s.recordingSinceMs = 0;
    windows_.selectWindow(window);
    windows_.showSession(window, platform::fieldText(device.name));
    if (settings_.openOsdOnStart) {
        toggleOsd(session(windows_.selectedWindow()));
    }
    updateViews(); // a window opened where nobody sees it, or alone
    return s.netHandle;
}

void ChannelEngine::release(ChannelSession& s) {
    if (s.talkHandle != 0) {
        libs_.talkStop(s.talkHandle);
        libs_.talkDestroy(s.talkHandle);
    }
    // The network instance goes before the player: no frame can reach a destroyed player.
    libs_.netStopAudio(s.netHandle);
    libs_.netStopStream(s.netHandle);
    libs_.netDestroy(s.netHandle);
    libs_.playStopRecord(s.playerHandle);
    libs_.playStop(s.playerHandle);
    libs_.playDestroy(s.playerHandle);
}

void ChannelEngine::closeWindow(int window) {
    if (window < 0 || window >= kWindowCount) {
        return;
    }
    closeSteps(session(window));
}

void ChannelEngine::closeSteps(ChannelSession& s) {
    if (!s.active) {
        return;
    }
    release(s);
    writeRepeats(s, s.alarms.flush());
    windows_.hideSession(s.windowIndex); // (its alarm, recording and other marks with it)
    s.active = false;
    s.link = vs::LinkState::Idle;
    s.alarmShown = false;
    s.recordingSinceMs = 0;
    windows_.treeItemClosed(s.treeItem);
    addLine(s, "disconnect!");
    s.cruiseHorizontal = s.cruiseVertical = s.irOn = s.osdOn = s.mirrorOn = s.flipOn = s.soundOn = false;
    s.relayActive = false;
    // The panel describes the selected window: closing another window leaves it as it is.
    if (ptz_ != nullptr && (ptz_->attached() == &s || &session(windows_.selectedWindow()) == &s)) {
        resetPanel(*ptz_);
        ptz_->attach(nullptr);
    }
}

void ChannelEngine::closeDevice(void* treeItem) {
    for (auto& s : sessions_) {
        if (s.active && s.treeItem == treeItem) {
            closeSteps(s);
        }
    }
}

void ChannelEngine::applyDisplayMode() {
    for (ChannelSession& s : sessions_) {
        if (s.active && s.playerHandle != 0) {
            libs_.playKeepProportions(s.playerHandle, settings_.keepProportions);
        }
    }
}

void ChannelEngine::recoverRecordings(const std::string& recordFolder) {
    if (shutDown_ || recovery_.joinable() || recordFolder.empty()) {
        return;
    }
    recovery_ = std::thread([this, recordFolder] {
        const int finished = libs_.playRecoverRecords(recordFolder.c_str(), &recoveryCancel_);
        if (finished > 0) {
            std::fprintf(stderr, "Vistrel: %d unfinished recording(s) below %s finished\n", finished,
                         recordFolder.c_str());
        }
    });
}

void ChannelEngine::shutdown() {
    if (shutDown_) {
        return;
    }
    shutDown_ = true;
    relay_.signalAll();
    snapshots_.reset(); // the one being written is finished, those waiting are dropped
    // The live recordings are closed first; the recovery of old ones stops after them.
    for (auto& s : sessions_) {
        if (s.active) {
            release(s);
            writeRepeats(s, s.alarms.flush()); // the alarm log says how many came at the end too
            s.active = false;
        }
    }
    std::atomic_ref<int>(recoveryCancel_).store(1);
    if (recovery_.joinable()) {
        recovery_.join();
    }
}

// ---------------------------------------------------------------------------------------------
// Library callbacks (library threads): the frame goes straight to the player, events are posted.

int ChannelEngine::onFrame(const unsigned char* data, int length, void* user) {
    auto* s = static_cast<ChannelSession*>(user);
    return s->owner->libs_.playInputFrame(s->playerHandle, data, length);
}

int ChannelEngine::onTalk(const unsigned char* data, int length, void* user) {
    auto* s = static_cast<ChannelSession*>(user);
    s->owner->libs_.netSendTalkData(s->netHandle, data, length);
    return 1;
}

void ChannelEngine::onEvent(unsigned short code, void* user) {
    auto* s = static_cast<ChannelSession*>(user);
    const auto session = reinterpret_cast<std::uintptr_t>(s);
    // The open this event belongs to: the second parameter, or for alarms the bits above the code.
    const std::uint32_t open = s->openCount.load();
    ChannelEngine* owner = s->owner;
    const auto post = [&](unsigned message) { platform::postMessage(owner, message, session, open); };
    // The device's own events (video loss, alarms) wait in a bounded number: beyond it a device
    // floods only itself.
    const auto admitDeviceEvent = [&] {
        if (s->queuedDeviceEvents.fetch_add(1) >= kMaxQueuedDeviceEvents) {
            s->queuedDeviceEvents.fetch_sub(1);
            return false;
        }
        return true;
    };
    switch (code) {
    case 0:
        post(kMsgConnecting);
        break;
    case 1:
        post(kMsgLoginError);
        break;
    case 2:
        post(kMsgMaxConnect);
        break;
    case 3:
        post(kMsgStreamError);
        break;
    case 4:
        if (admitDeviceEvent()) {
            post(kMsgVideoLoss);
        }
        break;
    case 5:
        post(kMsgInvalidId);
        break;
    case 9:
        post(kMsgOffline);
        break;
    case 7:
        post(kMsgKeyChanged);
        break;
    case 8:
        post(kMsgKeyUnchecked);
        break;
    case 102:
        post(kMsgRedirectRefused);
        break;
    case 103:
        post(kMsgBasicRefused);
        break;
    case 100:
        post(kMsgConnected);
        post(kMsgAfterConnect);
        break;
    case 101:
        post(kMsgConnectError);
        break;
    case 25:
    case 32:
    case 33:
    case 34:
    case 35:
    case 36: // sound alarms have their texts too: they are logged like the others
    case 37:
        if (admitDeviceEvent()) {
            platform::postMessage(owner, kMsgAlarm, code | (static_cast<std::uintptr_t>(open) << 16),
                                  static_cast<std::intptr_t>(session));
        }
        break;
    case 6:
        s->relayActive = true;
        post(kMsgRelay);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Messages (user-interface thread)

bool ChannelEngine::addLine(const ChannelSession& s, const std::string& text, bool alwaysDid, bool alarm,
                            std::uint64_t foldKey) {
    EventRow row;
    row.time = platform::timeStampNow();
    row.device = eventDevice(s.device, alwaysDid);
    row.text = text;
    row.deviceId = s.device.id;
    row.alarm = alarm;
    return events_->add(std::move(row), foldKey);
}

void ChannelEngine::writeAlarm(const ChannelSession& s, const std::string& text, bool alwaysDid) {
    const std::string stamp = platform::timeStampNow();
    addLine(s, text, alwaysDid, true);
    platform::appendToLog(alarmLogPath_, eventLine(stamp, s.device, text, alwaysDid) + "\r\n");
}

void ChannelEngine::connectionLine(ChannelSession& s, int code) {
    const char* text = eventText(code);
    if (text == nullptr) {
        return;
    }
    const bool alwaysDid = code == 5 || code == 9;
    if (code == 100) {
        s.foldKey = 0; // the failures end here: the next ones make a row of their own
        s.foldText.clear();
        addLine(s, text);
        return;
    }
    if (s.foldKey == 0) {
        s.foldKey = nextFoldKey_++;
    }
    // A retry ("connecting") of a failing connection keeps the failure's text in the row.
    const bool failure = code != 0;
    const bool newFailure = failure && s.foldText != text;
    if (failure) {
        s.foldText = text;
    }
    const bool logged = code == 9 || code == 7; // offline and a changed key are alarms too
    addLine(s, s.foldText.empty() ? std::string(text) : s.foldText, alwaysDid, logged && failure, s.foldKey);
    if (logged && newFailure) {
        platform::appendToLog(alarmLogPath_,
                              eventLine(platform::timeStampNow(), s.device, text, alwaysDid) + "\r\n");
    }
}

void ChannelEngine::setLink(ChannelSession& s, int eventCode) {
    const vs::LinkState next = vs::nextLinkState(s.link, eventCode);
    if (next != s.link) {
        s.link = next;
        windows_.treeItemState(s.treeItem, next);
    }
}

void ChannelEngine::raiseAlarm(ChannelSession& s, const std::string& text) {
    const platform::LocalTime t = platform::localTimeNow();
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    windows_.showAlarm(s.windowIndex, std::string(clock) + "  " + text);
    if (!s.alarmShown) {
        s.alarmShown = true;
        windows_.treeItemAlarm(s.treeItem, true);
    }
    if (settings_.alarmSound) {
        libs_.playAlert();
    }
}

void ChannelEngine::acknowledgeAlarms(std::optional<std::uint32_t> deviceId) {
    events_->acknowledge(deviceId);
    for (ChannelSession& s : sessions_) {
        if (s.active && s.alarmShown && (!deviceId || s.device.id == *deviceId)) {
            s.alarmShown = false;
            windows_.showAlarm(s.windowIndex, {});
            windows_.treeItemAlarm(s.treeItem, false);
        }
    }
}

int ChannelEngine::windowOfDevice(std::uint32_t deviceId) {
    for (int window = 0; window < kWindowCount; ++window) {
        const ChannelSession& s = session(window);
        if (s.active && s.device.id == deviceId) {
            return window;
        }
    }
    return -1;
}

std::string ChannelEngine::repeatedAlarmText(const RepeatedAlarm& repeated) const {
    // (video loss is counted with the alarms; its line is the event list's own text)
    const std::string text =
        repeated.code == 4 ? std::string(eventText(4)) : language_.lookup(alarmTextKey(repeated.code));
    return text + ", " + withValue(repeatedText_, "%d", std::to_string(repeated.repeats));
}

void ChannelEngine::writeRepeats(const ChannelSession& s, const std::vector<RepeatedAlarm>& repeated) {
    for (const auto& r : repeated) {
        writeAlarm(s, repeatedAlarmText(r));
    }
}

std::intptr_t ChannelEngine::onMessage(const platform::WindowMessage& m) {
    const int window = static_cast<int>(m.first);
    const bool windowMessage = (m.id >= kMsgCloseWindow && m.id <= kMsgSelected) || m.id == kMsgAcknowledge;
    if (windowMessage && (window < 0 || window >= kWindowCount)) {
        return 0;
    }
    switch (m.id) {
    case kMsgCloseWindow:
        closeWindow(window);
        return 0;
    case kMsgSound:
        onSound(window, m.second != 0);
        return 0;
    case kMsgTalk:
        onTalkButton(window, m.second != 0);
        return 0;
    case kMsgRecord:
        onRecord(window, m.second != 0);
        return 0;
    case kMsgSnapshot:
        onSnapshot(window);
        return 0;
    case kMsgSnapshotTaken:
        onSnapshotsTaken();
        return 0;
    case kMsgSelected:
        onSelected(window);
        return 0;
    case kMsgAcknowledge:
        if (session(window).active) {
            acknowledgeAlarms(session(window).device.id);
        }
        return 0;
    case kMsgAlarm: {
        ChannelSession& s = *sessionOf(static_cast<std::uintptr_t>(m.second));
        s.queuedDeviceEvents.fetch_sub(1);
        if (!s.active || s.openCount != static_cast<std::uint32_t>(m.first >> 16)) {
            return 0; // an alarm of a device this window no longer shows
        }
        const int code = static_cast<int>(m.first & 0xFFFF);
        const std::string text = language_.lookup(alarmTextKey(code));
        if (s.alarms.admit(code, platform::monotonicMs())) {
            writeAlarm(s, text);
        }
        if (alarmAsksForOperator(code)) {
            raiseAlarm(s, text);
        }
        return 0;
    }
    case kMsgRelayExpired: {
        ChannelSession& s = *sessionOf(m.first);
        // Only the open the wait was started for: a device opened later in the window stays.
        if (s.active && s.openCount == static_cast<std::uint32_t>(m.second)) {
            s.relayActive = false;
            closeWindow(s.windowIndex);
        }
        return 0;
    }
    default:
        break;
    }
    if ((m.id >= kMsgConnecting && m.id <= kMsgAfterConnect) || m.id == kMsgRelay || m.id == kMsgConnected ||
        m.id == kMsgConnectError || m.id == kMsgKeyChanged || m.id == kMsgKeyUnchecked ||
        m.id == kMsgRedirectRefused || m.id == kMsgBasicRefused) {
        ChannelSession& s = *sessionOf(m.first);
        if (m.id == kMsgVideoLoss) {
            s.queuedDeviceEvents.fetch_sub(1);
        }
        // Only events of the open this window still shows: a device closed, or replaced by another
        // one, may have left events behind in the queue.
        if (s.active && s.openCount == static_cast<std::uint32_t>(m.second)) {
            handleConnectionEvent(s, m.id);
        }
    }
    return 0;
}

void ChannelEngine::handleConnectionEvent(ChannelSession& s, unsigned message) {
    const int window = s.windowIndex;
    switch (message) {
    case kMsgConnecting:
        s.health.connecting();
        setLink(s, 0);
        connectionLine(s, 0);
        if (s.playerHandle != 0 && libs_.playRecordStatus(s.playerHandle) != 0) {
            libs_.playStopRecord(s.playerHandle);
            windows_.flipRecordButton(window);
            s.recordingSinceMs = 0;
            windows_.showRecordMark(window, {});
        }
        windows_.repaintWindow(window);
        break;
    case kMsgStreamError:
        if (s.sharpAskedMs != 0) {
            // The answer to the main stream (also when the window went back to its own since): the
            // device has none; the window stays with its own and says nothing.
            refuseSharp(s);
            break;
        }
        [[fallthrough]];
    case kMsgLoginError:
    case kMsgMaxConnect:
    case kMsgVideoLoss:
    case kMsgInvalidId:
    case kMsgOffline:
    case kMsgKeyChanged:
    case kMsgKeyUnchecked:
    case kMsgRedirectRefused:
    case kMsgBasicRefused: {
        static constexpr int kCodes[] = {1, 2, 3, 4, 5, 9};
        const int code = message == kMsgKeyChanged        ? 7
                         : message == kMsgKeyUnchecked    ? 8
                         : message == kMsgRedirectRefused ? 102
                         : message == kMsgBasicRefused    ? 103
                                                          : kCodes[message - kMsgLoginError];
        setLink(s, code);
        if (code == 3) {
            addLine(s, eventText(code));
        } else if (code == 4) {
            // A camera that loses its picture is an alarm (the alarm log's, counted when it repeats).
            if (s.alarms.admit(code, platform::monotonicMs())) {
                writeAlarm(s, eventText(code));
            }
        } else {
            connectionLine(s, code);
        }
        windows_.showStatusText(window, language_.lookup(windowTextKey(code)));
        break;
    }
    case kMsgConnected:
        s.health.connected(platform::monotonicMs());
        setLink(s, 100);
        connectionLine(s, 100);
        // The text of a failure before this connection no longer holds.
        windows_.clearStatusText(window);
        listenForReplies(libs_, s, ptz_);
        if (ptz_ != nullptr) {
            ptz_->enable();
            // The panel describes the selected window only; another window's connection does
            // not take it over.
            if (&session(windows_.selectedWindow()) == &s) {
                ptz_->attach(&s);
                // The picture page asked when the window was selected, before the device could
                // answer: it asks again now.
                libs_.netGetParam(s.netHandle, kParamPicture);
            }
        }
        libs_.netGetParam(s.netHandle, kParamUserInfo);
        break;
    case kMsgAfterConnect:
        if (s.playerHandle != 0 && libs_.playRecordStatus(s.playerHandle) == 0 && settings_.autoStartRecord &&
            window >= 0 && window < kWindowCount) {
            windows_.pressRecord(window);
        }
        if (s.soundOn) {
            // The device audio stops and starts again on the new connection. The window's sound
            // button stays on and the selection stays where the operator put it.
            onSound(window, false);
            onSound(window, true);
        }
        break;
    case kMsgConnectError:
        s.health.unreachable();
        setLink(s, 101);
        connectionLine(s, 101);
        break;
    case kMsgRelay:
        libs_.playSetOsd(s.playerHandle, 0, relayOsd());
        // One time limit per open, however often the connection comes back through the relay.
        if (s.relayWaitOpen != s.openCount) {
            s.relayWaitOpen = s.openCount;
            relay_.start(reinterpret_cast<std::uintptr_t>(&s), s.openCount,
                         [this](std::uintptr_t tag, std::uint64_t openCount) {
                             platform::postMessage(this, kMsgRelayExpired, tag,
                                                   static_cast<std::intptr_t>(openCount));
                         });
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Per-window actions

void ChannelEngine::onSelected(int window) {
    ChannelSession& s = session(window);
    const bool connected = s.active && s.netHandle != 0;
    if (ptz_ != nullptr) {
        showSessionToggles(*ptz_, s);
    }
    if (s.active) {
        windows_.selectTreeItem(s.treeItem);
    }
    if (ptz_ != nullptr) {
        ptz_->attach(connected ? &s : nullptr);
        if (windows_.showsStatusText(window)) {
            ptz_->clearPresets();
        }
    }
    windows_.resetPictureSliders();
    if (connected) {
        libs_.netGetParam(s.netHandle, kParamPicture);
    }
    updateViews(); // the selected window's decoding comes first
}

void ChannelEngine::onSound(int window, bool on) {
    ChannelSession& s = session(window);
    if (on) {
        libs_.netStartAudio(s.netHandle, &ChannelEngine::onFrame, &s);
        libs_.playOpenSound(s.playerHandle);
    } else {
        libs_.netStopAudio(s.netHandle);
        libs_.playCloseSound(s.playerHandle);
    }
    s.soundOn = on;
}

void ChannelEngine::onTalkButton(int window, bool on) {
    ChannelSession& s = session(window);
    if (on) {
        // Talk that cannot go anywhere is not shown as on: the operator is told why, and the
        // connection keeps no talk waiting to start by itself later.
        if (libs_.netStartTalk(s.netHandle) != 0) {
            libs_.netStopTalk(s.netHandle);
            windows_.talkButtonOff(window);
            windows_.showNote(window, talkRefusedText_);
            return;
        }
        if (libs_.talkStart(s.talkHandle, &ChannelEngine::onTalk, &s) != 0) {
            libs_.netStopTalk(s.netHandle);
            windows_.talkButtonOff(window);
            windows_.showNote(window, noMicrophoneText_);
        }
    } else {
        libs_.talkStop(s.talkHandle);
        libs_.netStopTalk(s.netHandle);
    }
}

void ChannelEngine::onRecord(int window, bool on) {
    ChannelSession& s = session(window);
    const auto stop = [&] {
        libs_.playStopRecord(s.playerHandle);
        s.recordingSinceMs = 0;
        windows_.showRecordMark(window, {});
    };
    if (!on) {
        stop();
        return;
    }
    const RecordParams params = buildRecordParams(settings_, s.device);
    // The player's own state decides: a request to record while it records stops it.
    if (libs_.playRecordStatus(s.playerHandle) != 0) {
        stop();
    } else {
        if (s.sharp) {
            showSharp(s, false); // a recording is of the device's stream of the device list
        }
        if (libs_.playStartRecord(s.playerHandle, params) != 0) {
            // Not recording: the button says so, and the window says why.
            windows_.flipRecordButton(window);
            windows_.showNote(window, withValue(recordFailedText_, "%s", settings_.recordFolder));
            return;
        }
        s.recordingSinceMs = platform::monotonicMs();
        windows_.showRecordMark(window, recordMark(0));
    }
}

void ChannelEngine::onSnapshot(int window) {
    ChannelSession& s = session(window);
    platform::createFolders(snapshotFolder(settings_.pictureFolder, s.device));
    const std::string path = snapshotPath(settings_.pictureFolder, s.device, platform::localTimeNow());
    // Written on the taker's thread (a large picture takes its time); the window hears of it then.
    if (!snapshots_ || !snapshots_->ask({window, s.openCount.load(), s.playerHandle, path, false})) {
        const std::string text = withValue(snapshotFailedText_, "%s", path);
        windows_.showNote(window, text);
        addLine(s, text);
    }
}

void ChannelEngine::onSnapshotsTaken() {
    for (const SnapshotTaker::Job& job :
         snapshots_ ? snapshots_->takeDone() : std::deque<SnapshotTaker::Job>{}) {
        ChannelSession& s = session(job.window);
        // Where it went (or that nothing was taken), on the window and in the event list, while
        // the window still shows the device it was taken of.
        if (!s.active || s.openCount != job.open) {
            continue;
        }
        const std::string text =
            withValue(job.saved ? snapshotSavedText_ : snapshotFailedText_, "%s", job.path);
        windows_.showNote(job.window, text);
        addLine(s, text);
    }
}

void ChannelEngine::toggleOsd(ChannelSession& s) {
    if (s.playerHandle == 0) {
        return;
    }
    if (s.osdOn) {
        libs_.playRemoveOsd(s.playerHandle, 0);
        libs_.playRemoveOsd(s.playerHandle, 1);
        s.osdOn = false;
    } else {
        libs_.playSetOsd(s.playerHandle, 0, deviceNameOsd(s.device));
        libs_.playSetOsd(s.playerHandle, 1, secondOsd());
        s.osdOn = true;
    }
    if (ptz_ != nullptr) {
        ptz_->showToggle(PtzToggle::Osd, s.osdOn);
    }
}

void listenForReplies(vs::LibraryApi& libs, ChannelSession& s, PtzPanel* panel) {
    s.ptzPanel = panel;
    libs.netParamCallback(s.netHandle, &ptzReplyHandler, &ignoreSetResult, &s);
}

// ---------------------------------------------------------------------------------------------
// Windows that are not live

void ChannelEngine::timerEvent(QTimerEvent* event) {
    const std::int64_t nowMs = platform::monotonicMs();
    if (event->timerId() == stallTimer_) {
        stallMaxMs_ = std::max(stallMaxMs_, nowMs - lastStallTickMs_ - kStallTickMs);
        lastStallTickMs_ = nowMs;
        return;
    }
    if (event->timerId() != secondTimer_) {
        return;
    }
    const std::time_t now = std::time(nullptr);
    checkHealth(nowMs, now);
    updateViews();
    sampleStats(nowMs, now);
    showRecordMarks(nowMs);
}

std::string ChannelEngine::recordMark(std::int64_t seconds) const {
    char clock[32];
    std::snprintf(clock, sizeof clock, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return withValue(recordMarkText_, "%s", clock);
}

void ChannelEngine::showRecordMarks(std::int64_t nowMs) {
    for (int window = 0; window < kWindowCount; ++window) {
        ChannelSession& s = session(window);
        if (!s.active || s.playerHandle == 0 || s.recordingSinceMs == 0) {
            continue;
        }
        if (libs_.playRecordStatus(s.playerHandle) == 0) {
            // The recorder stopped by itself (the disk is full, the folder went away): the button,
            // the window and the event list say so.
            s.recordingSinceMs = 0;
            windows_.showRecordMark(window, {});
            windows_.flipRecordButton(window);
            const std::string text = withValue(recordStoppedText_, "%s", settings_.recordFolder);
            windows_.showNote(window, text);
            addLine(s, text);
            continue;
        }
        windows_.showRecordMark(window,
                                recordMark(std::max<std::int64_t>(0, (nowMs - s.recordingSinceMs) / 1000)));
    }
}

// ---------------------------------------------------------------------------------------------
// What is seen of each window: visibility, the sharp single view, statistics

void ChannelEngine::updateViews() {
    if (shutDown_) {
        return;
    }
    for (int window = 0; window < kWindowCount; ++window) {
        ChannelSession& s = session(window);
        if (!s.active || s.playerHandle == 0) {
            continue;
        }
        const bool visible = windows_.pictureVisible(window);
        if (visible != s.playerVisible) {
            libs_.playSetVisible(s.playerHandle, visible ? 1 : 0);
            s.playerVisible = visible;
            if (visible) {
                s.health.shown(platform::monotonicMs()); // no "no video" for the time it was hidden
            }
        }
        const bool alone = visible && windows_.enlarged(window);
        // The window the operator looks at never waits for the others nor decodes less.
        const bool urgent = visible && (alone || window == windows_.selectedWindow());
        if (urgent != s.playerUrgent) {
            libs_.playSetUrgent(s.playerHandle, urgent ? 1 : 0);
            s.playerUrgent = urgent;
        }
        // A window that records keeps the stream it records.
        const bool sharp = alone && settings_.sharpSingleView && !s.sharpRefused &&
                           hasSharperStream(s.device.videoType) &&
                           (s.sharp || libs_.playRecordStatus(s.playerHandle) == 0);
        if (sharp != s.sharp) {
            showSharp(s, sharp);
        }
        // The main stream's large pictures decode on two threads when shown alone; grid tiles on one.
        const int threads = alone && (s.sharp || s.device.videoType == 0) ? 2 : 1;
        if (threads != s.decodeThreads) {
            libs_.playSetDecodeThreads(s.playerHandle, threads);
            s.decodeThreads = threads;
        }
    }
}

void ChannelEngine::showSharp(ChannelSession& s, bool sharp) {
    // The window keeps its last picture until the first one of the other stream (the player waits
    // for that stream's key frame).
    libs_.netStopStream(s.netHandle);
    libs_.netStartStream(s.netHandle, sharp ? 0 : s.device.videoType, &ChannelEngine::onFrame, &s);
    s.sharp = sharp;
    if (sharp) {
        // The device answers a stream it does not offer with an error, and may say nothing: the
        // main stream is watched until its first frame (sampleStats).
        s.sharpAskedMs = platform::monotonicMs();
        x_player_stats stats{};
        s.receivedAtAsk = libs_.playStats(s.playerHandle, stats) == 0 ? stats.received : 0;
        s.health.shown(s.sharpAskedMs);
    }
}

void ChannelEngine::refuseSharp(ChannelSession& s) {
    s.sharpRefused = true;
    s.sharpAskedMs = 0;
    if (s.sharp) {
        showSharp(s, false);
    }
}

void ChannelEngine::watchSharp(ChannelSession& s, const x_player_stats& stats, std::int64_t nowMs) {
    if (s.sharpAskedMs == 0) {
        return;
    }
    if (s.sharp && stats.received > s.receivedAtAsk) {
        s.sharpAskedMs = 0; // the main stream came
    } else if (nowMs - s.sharpAskedMs >= kSharpAnswerMs) {
        if (s.sharp) {
            refuseSharp(s); // nothing came on the main stream
        } else {
            s.sharpAskedMs = 0; // back on its own stream: any answer has come by now
        }
    }
}

void ChannelEngine::sampleStats(std::int64_t nowMs, std::time_t now) {
    if (lastStatsFileMs_ == 0) {
        lastStatsFileMs_ = nowMs;
    }
    const bool fileDue = !statsFile_.empty() && nowMs - lastStatsFileMs_ >= kStatsFileMs;
    std::string lines;
    for (int window = 0; window < kWindowCount; ++window) {
        ChannelSession& s = session(window);
        if (!s.active || s.playerHandle == 0) {
            continue;
        }
        StatsSample sample{x_player_stats{}, nowMs};
        if (libs_.playStats(s.playerHandle, sample.stats) != 0) {
            continue;
        }
        watchSharp(s, sample.stats, nowMs);
        if (windows_.infoShown(window)) {
            windows_.showInfoText(window, infoLine(streamFigures(s.infoSample, sample)));
        }
        s.infoSample = sample;
        if (fileDue) {
            lines += statsRecord(now, window, platform::fieldText(s.device.name), sample,
                                 streamFigures(s.fileSample, sample), stallMaxMs_);
            s.fileSample = sample;
        }
    }
    if (fileDue) {
        lastStatsFileMs_ = nowMs;
        stallMaxMs_ = 0;
        if (!lines.empty()) {
            platform::appendToLog(statsFile_, lines);
        }
    }
}

void ChannelEngine::checkHealth(std::int64_t nowMs, std::time_t now) {
    for (auto& s : sessions_) {
        if (!s.active) {
            continue;
        }
        writeRepeats(s, s.alarms.expire(nowMs));
        if (!s.playerVisible) {
            continue; // a hidden window presents nothing: its text is judged when it is seen again
        }
        const int window = s.windowIndex;
        const LinkReport report = s.health.report(nowMs, windows_.lastPictureMs(window));
        // A status text of the event table says it already.
        const bool quiet = report.condition == LinkCondition::Live || windows_.showsStatusText(window);
        windows_.showHealthText(window, quiet ? std::string() : healthText(s, report, nowMs, now));
    }
}

std::string ChannelEngine::healthText(const ChannelSession& s, const LinkReport& report, std::int64_t nowMs,
                                      std::time_t now) const {
    const auto fill = [](const std::string& text, const std::string& value) {
        return withValue(text, "%s", value);
    };
    switch (report.condition) {
    case LinkCondition::Live:
        return {};
    case LinkCondition::Connecting:
        return connectingText_;
    case LinkCondition::Reconnecting:
        return reconnectingText_;
    case LinkCondition::Unreachable: {
        std::string address = eventAddress(s.device);
        if (s.device.p2p != 1) {
            address += ":" + std::to_string(s.device.port);
        }
        return fill(unreachableText_, address);
    }
    case LinkCondition::NoVideo: {
        const platform::LocalTime t =
            platform::localTimeOf(now - static_cast<std::time_t>((nowMs - report.sinceMs) / 1000));
        char clock[16];
        std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", t.hour, t.minute, t.second);
        return fill(noVideoText_, clock);
    }
    }
    return {};
}

void ptzReplyHandler(unsigned short code, const unsigned char* data, unsigned short length, void* user) {
    auto* s = static_cast<ChannelSession*>(user);
    const std::uint32_t open = s->openCount.load();
    const ReplyKind kind = s->replies.store(code, data, length);
    PtzPanel* panel = s->ptzPanel.load();
    if (kind != ReplyKind::Ignored && panel != nullptr) {
        panel->replyArrived(*s, kind, open);
    }
}

void showSessionToggles(PtzPanel& panel, const ChannelSession& s) {
    panel.showToggle(PtzToggle::CruiseVertical, s.cruiseVertical);
    panel.showToggle(PtzToggle::CruiseHorizontal, s.cruiseHorizontal);
    panel.showToggle(PtzToggle::Infrared, s.irOn);
    panel.showToggle(PtzToggle::Osd, s.osdOn);
    panel.showToggle(PtzToggle::Mirror, s.mirrorOn);
    panel.showToggle(PtzToggle::Flip, s.flipOn);
}

void resetPanel(PtzPanel& panel) {
    for (auto t : {PtzToggle::CruiseVertical, PtzToggle::CruiseHorizontal, PtzToggle::Osd, PtzToggle::Mirror,
                   PtzToggle::Flip, PtzToggle::Infrared}) {
        panel.showToggle(t, false);
    }
    panel.clearPresets();
}

} // namespace vistrel
