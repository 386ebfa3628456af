// The PTZ page's command codes: what each button sends when pressed and released, the preset
// codes, and the dispatcher that turns a code into device calls on the selected window's session.
#pragma once

#include <cstdint>

namespace vs {
class LibraryApi;
}

namespace vistrel {

class ChannelEngine;
class PtzPanel;
struct ChannelSession;

enum PtzCode : int {
    kPtzUp = 0,
    kPtzStop = 1,
    kPtzDown = 2,
    kPtzDownStop = 3,
    kPtzLeft = 4,
    kPtzLeftStop = 5,
    kPtzRight = 6,
    kPtzRightStop = 7,
    kPtzCentre = 25,
    kPtzCruiseVertical = 26,
    kPtzCruiseVerticalStop = 27,
    kPtzCruiseHorizontal = 28,
    kPtzCruiseHorizontalStop = 29,
    kPtzUpLeft = 90,
    kPtzUpRight = 91,
    kPtzDownLeft = 92,
    kPtzDownRight = 93,
    kPtzAuxOpen = 94,
    kPtzAuxClose = 95,
    kCmdOsd = 1001,
    kCmdInfrared = 1002,
    kCmdMirror = 1003,
    kCmdFlip = 1004,
    kCmdZoomIn = 1005,
    kCmdZoomOut = 1006,
};

constexpr int kPresetCount = 16;
constexpr int setPresetCode(int preset) {
    return 28 + 2 * preset;
} // 30 … 60
constexpr int callPresetCode(int preset) {
    return 29 + 2 * preset;
} // 31 … 61
constexpr bool isPresetCode(int code) {
    return code >= 30 && code <= 61;
}

// The code a button sends on release after sending `pressCode` on press; -1 for none.
int releaseCode(int pressCode);
// Preset p (1 to 16) is stored when byte 40 + p − 1 of the preset table is not zero.
bool presetStored(const std::uint8_t (&table)[56], int preset);

// Carries out a command code on the session of the selected window: cruises, presets, on-screen
// text, infrared, mirror, flip and zoom need a player; every other code needs only a connection.
// Infrared is the device's auxiliary switch (94 on, 95 off), and the switch's own buttons show on
// it. True when something was sent to the device.
bool dispatchCommand(int code, ChannelSession& session, ChannelEngine& engine, PtzPanel* panel);

} // namespace vistrel
