// How much of its stream a player decodes when decoding cannot keep up, decided per window from
// how long its frames waited and how busy the shared decoding workers are. The modes come in a
// fixed order: a tile shown at half the stream's size or less first decodes without the loop filter
// (its blur is not seen at that size); a tile that still falls behind decodes only the key frames
// (a new picture each key-frame interval). A window steps down only when it stays behind (a burst
// that drains is no overload). A window that must not wait (the enlarged or selected one) always
// decodes everything. A degraded window steps back one mode when the workers have room again,
// after a quiet time that doubles each time stepping back brought the window behind again, and
// only one window of all steps back each second, or each quarter of a second while the workers are
// mostly idle (windows that stepped down together do not
// come back together and overload the workers at once).
#pragma once

#include <atomic>
#include <chrono>
#include <optional>

namespace ombrell {

enum class DecodeMode { Full = 0, NoLoopFilter = 1, KeyFramesOnly = 2 };

class OverloadGovernor {
public:
    using Clock = std::chrono::steady_clock;

    // A frame that waited longer than this before its decoding says the window is behind; behind
    // for this long, or behind so far that its queue dropped frames, it steps down.
    static constexpr auto kBehind = std::chrono::milliseconds(250);
    static constexpr auto kStaysBehind = std::chrono::milliseconds(500);
    // After a step down, the next one waits at least this long (the mode must show its effect).
    static constexpr auto kSettle = std::chrono::seconds(1);
    // The workers are said to have room below this share of their time.
    static constexpr double kRoom = 0.7;
    static constexpr auto kFirstQuiet = std::chrono::seconds(5);
    // Between two windows' steps back (of all windows of the workers): the workers' load, read
    // over a second, shows the last one's cost before the next; with the workers mostly idle (a
    // start-up that made every window step down) four windows a second come back.
    static constexpr auto kStepBackGap = std::chrono::milliseconds(1000);
    static constexpr auto kIdleStepBackGap = std::chrono::milliseconds(250);
    static constexpr double kIdle = 0.4;
    static constexpr auto kLongestQuiet = std::chrono::seconds(80);

    // The shared workers: how busy (0 to 1), and when any window last stepped back (shared by the
    // windows of one pool).
    struct Workers {
        double load = 0;
        std::atomic<Clock::rep>* lastStepBack = nullptr;
    };

    struct Window {
        bool mustNotWait = false; // enlarged or selected
        bool small = false;       // shown at half the stream's width and height or less
    };

    // The mode for the next video frame, which waited `waited` in the player's queue; `lost`: the
    // queue dropped frames since the last one (it was a second behind: far longer than a burst).
    DecodeMode next(Clock::time_point now, Clock::duration waited, bool lost, Workers workers, Window window);
    DecodeMode mode() const { return mode_; }

private:
    static bool takeStepBack(Clock::time_point now, Workers workers);

    DecodeMode mode_ = DecodeMode::Full;
    Clock::time_point changed_{};
    Clock::duration quiet_ = kFirstQuiet;
    bool steppedBack_ = false; // the last change was a step back
    std::optional<Clock::time_point> behindSince_;
};

} // namespace ombrell
