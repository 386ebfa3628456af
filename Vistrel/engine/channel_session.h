// ChannelSession: the live state of one of the 64 video windows: the device it shows (a copy of
// its record), the network, player and talk instances it owns, its toggle states and its relay
// wait. The 64 sessions live as long as the view and are only switched between idle and active.
#pragma once

#include "Vistrel/engine/alarm_throttle.h"
#include "Vistrel/engine/link_health.h"
#include "Vistrel/engine/param_replies.h"
#include "Vistrel/engine/stream_stats.h"
#include "common/device_record.h"
#include "common/link_state.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace vistrel {

class ChannelEngine;
class PtzPanel;

constexpr int kWindowCount = 64;

struct ChannelSession {
    ChannelEngine* owner = nullptr; // receives the events posted by the library's callback
    // Read by the library callbacks on their threads, written on the user-interface thread.
    std::atomic<std::uint32_t> netHandle{0};
    std::atomic<std::uint32_t> playerHandle{0};
    std::atomic<std::uint32_t> talkHandle{0};
    bool active = false; // from the end of an open until the next close of the window
    int windowIndex = 0;
    void* treeItem = nullptr; // the device's entry in the device tree
    vs::DeviceRecord device = vs::zeroRecord();
    bool cruiseHorizontal = false;
    bool cruiseVertical = false;
    bool irOn = false;
    bool osdOn = false;
    bool mirrorOn = false;
    bool flipOn = false;
    bool zoomInOn = false;
    bool zoomOutOn = false;
    bool soundOn = false;
    std::atomic<bool> relayActive{false};     // set by the library's thread
    std::atomic<PtzPanel*> ptzPanel{nullptr}; // is told of this connection's parameter replies
    ParamReplies replies;                     // the newest reply of each kind, this connection's
    // Counts the opens of this session. Every posted event and relay wait carries the open it
    // belongs to, so nothing left over from a device reaches the one opened after it in the window.
    std::atomic<std::uint32_t> openCount{0};
    LinkHealth health;                        // whether the window's picture is live, from this open's events
    vs::LinkState link = vs::LinkState::Idle; // what the device tree says of the connection
    // The event list folds this open's lines of a failing connection into one row: its key while
    // the connection fails (0: none yet), and the text of the last failure.
    std::uint64_t foldKey = 0;
    std::string foldText;
    bool alarmShown = false;           // the window shows an alarm not acknowledged yet
    std::int64_t recordingSinceMs = 0; // when the player began the recording it makes; 0: none
    // What the device may have waiting for the user-interface thread: its events (alarms, video
    // loss) are dropped beyond a bound, so a flooding device never floods the window's thread.
    std::atomic<int> queuedDeviceEvents{0};
    AlarmThrottle alarms;            // identical alarms in a row, counted (user-interface thread)
    std::uint32_t relayWaitOpen = 0; // the open whose relay time limit runs (one per open)
    // The window's view (user-interface thread): whether its player was told it is seen, whether
    // the connection carries the device's main stream because the window is shown alone (and
    // whether the device refused it in this open), and the samples of the player's statistics
    // that the information line and the statistics file are figured from.
    bool playerVisible = true;
    bool sharp = false;
    bool sharpRefused = false;
    std::int64_t sharpAskedMs = 0;   // when the main stream was asked for; 0: it came, or no answer is due
    std::uint64_t receivedAtAsk = 0; // the player's frames received then
    int decodeThreads = 1;
    bool playerUrgent = false;
    StatsSample infoSample;
    StatsSample fileSample;
};

} // namespace vistrel
