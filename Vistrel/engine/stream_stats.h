// What a window's stream statistics say to people and to programs: the figures between two samples
// of a player's statistics, the information line a window shows, and the line of the statistics
// file (VISTREL_STATS). No window here: the engine samples, the windows show.
#pragma once

#include "ombrell.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace vistrel {

// A player's statistics and when they were taken (platform::monotonicMs).
struct StatsSample {
    x_player_stats stats{};
    std::int64_t atMs = 0;
};

struct StreamFigures {
    int width = 0;
    int height = 0;
    int codec = 0;
    double framesPerSecond = 0; // pictures presented per second between the samples
    unsigned kbps = 0;
    std::uint64_t drops = 0; // since the window's device opened: every cause together
    int decodeMode = OMBRELL_DECODE_FULL;
};

StreamFigures streamFigures(const StatsSample& before, const StatsSample& now);
// "352×288 H.264 25 fps 498 kb/s drops 0", after the overload mode when the player decodes less
// ("[no loop filter] ", "[key frames only] "); before the first picture, "waiting for video".
std::string infoLine(const StreamFigures& figures);
// One JSON object on one line (with its newline): the time (seconds since 1970, and local), the
// window (1 to 64), the device's name, the figures, every counter of the sample and the program's
// longest stall of its event loop in the period.
std::string statsRecord(std::time_t now, int window, std::string_view deviceName, const StatsSample& sample,
                        const StreamFigures& figures, std::int64_t uiStallMaxMs);

} // namespace vistrel
