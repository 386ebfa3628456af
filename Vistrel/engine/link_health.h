// Whether a window's picture is live, and what to tell the operator when it is not: a window
// whose device stalled, dropped or cannot be reached must not look like a healthy one. LinkHealth
// follows one open of a session through its connection events; report() says, from the time of
// the last picture, whether the window is live and otherwise why not and since when.
#pragma once

#include <cstdint>

namespace vistrel {

enum class LinkCondition {
    Live,         // a picture within the last few seconds (or the open is younger than that)
    Connecting,   // never connected in this open yet
    Reconnecting, // the connection was lost and is being made again
    Unreachable,  // the device could not be reached (until a connection succeeds)
    NoVideo,      // connected, but no new picture
};

struct LinkReport {
    LinkCondition condition = LinkCondition::Live;
    // NoVideo: the monotonic time (ms) of the last picture, or of the connection when none came
    // in this open.
    std::int64_t sinceMs = 0;
};

class LinkHealth {
public:
    // A window shows its last picture as live for this long.
    static constexpr std::int64_t kStaleMs = 3000;

    // Times are milliseconds of a monotonic clock.
    void opened(std::int64_t nowMs);
    void connecting();                  // event 0
    void connected(std::int64_t nowMs); // event 100
    void unreachable();                 // event 101
    // The window is seen again, or shows another stream: its picture gets its few seconds anew.
    void shown(std::int64_t nowMs) { shownMs_ = nowMs; }
    // lastPictureMs: when the window's last picture came in this open; 0 when none did.
    LinkReport report(std::int64_t nowMs, std::int64_t lastPictureMs) const;

private:
    enum class State { Connecting, Connected, Unreachable };
    State state_ = State::Connecting;
    bool everConnected_ = false;
    std::int64_t openedMs_ = 0;
    std::int64_t connectedMs_ = 0;
    std::int64_t shownMs_ = 0;
};

} // namespace vistrel
