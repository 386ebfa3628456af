/*
 * Holds the PTZ command rules: which code a release sends, how the preset table is read, and the
 * dispatcher. The dispatcher turns a code into a netPtz call or a picture-setting call on a
 * session. It keeps the session's toggle flags (cruise, infrared, mirror, flip, zoom) and mirrors
 * them on the panel's toggle buttons when a panel is given.
 */
#include "Vistrel/ptz/ptz_commands.h"

#include "Vistrel/engine/channel_engine.h"

namespace vistrel {
namespace {

// The parameter number under which setPicture sends a {setting, value} pair.
constexpr int kParamPictureSet = 0x2026;
constexpr int kSettingMirrorFlip = 5;
constexpr int kSettingZoom = 20;

// The reply handlers stay as the connection's connect registered them, so a reply on its way is
// never dropped by a setting.
bool setPicture(vs::LibraryApi& libs, ChannelSession& s, int setting, int value) {
    // Two 32-bit integers, the setting then its value; the library reports success as 0.
    const std::int32_t block[2] = {setting, value};
    return libs.netSetParam(s.netHandle, kParamPictureSet, block, sizeof block) == 0;
}

} // namespace

// Up and the four diagonals share the general stop code 1, while down, left and right each have
// their own stop code. Zoom returns its own press code, so the dispatcher switches it off again on
// release. Any other code has no release.
int releaseCode(int pressCode) {
    switch (pressCode) {
    case kPtzUp:
    case kPtzUpLeft:
    case kPtzUpRight:
    case kPtzDownLeft:
    case kPtzDownRight:
        return kPtzStop;
    case kPtzDown:
        return kPtzDownStop;
    case kPtzLeft:
        return kPtzLeftStop;
    case kPtzRight:
        return kPtzRightStop;
    case kCmdZoomIn:
    case kCmdZoomOut:
        return pressCode;
    default:
        return -1;
    }
}

bool presetStored(const std::uint8_t (&table)[56], int preset) {
    // Preset 1 reads byte 40 and preset 16 reads byte 55, the last of the 56; a preset outside 1
    // to 16 counts as not stored.
    return preset >= 1 && preset <= kPresetCount && table[40 + preset - 1] != 0;
}

bool dispatchCommand(int code, ChannelSession& s, ChannelEngine& engine, PtzPanel* panel) {
    vs::LibraryApi& libs = engine.libs();
    const bool hasPlayer = s.active && s.playerHandle != 0;
    const bool connected = s.active && s.netHandle != 0;
    // The panel may be null; the session's flags change either way.
    const auto show = [&](PtzToggle t, bool on) {
        if (panel != nullptr) {
            panel->showToggle(t, on);
        }
    };
    // True when the device took the command (it is not while its connection is being made).
    const auto ptz = [&](int command) { return connected && libs.netPtz(s.netHandle, command) == 0; };
    switch (code) {
    case kPtzCruiseVertical:
        if (!hasPlayer) {
            return false;
        }
        s.cruiseVertical = !s.cruiseVertical;
        // The flag flips and the picture follows it before the device call, whatever that call
        // returns.
        show(PtzToggle::CruiseVertical, s.cruiseVertical);
        return ptz(s.cruiseVertical ? kPtzCruiseVertical : kPtzCruiseVerticalStop);
    case kPtzCruiseHorizontal:
        if (!hasPlayer) {
            return false;
        }
        s.cruiseHorizontal = !s.cruiseHorizontal;
        show(PtzToggle::CruiseHorizontal, s.cruiseHorizontal);
        return ptz(s.cruiseHorizontal ? kPtzCruiseHorizontal : kPtzCruiseHorizontalStop);
    // The on-screen text is toggled by the engine and nothing goes to the device, so this case
    // always returns false.
    case kCmdOsd:
        if (hasPlayer) {
            engine.toggleOsd(s);
        }
        return false;
    case kCmdInfrared:
        // The infrared light hangs on the device's auxiliary switch.
        if (!hasPlayer || !ptz(s.irOn ? kPtzAuxClose : kPtzAuxOpen)) {
            return false; // the button keeps showing what the device has
        }
        s.irOn = !s.irOn;
        show(PtzToggle::Infrared, s.irOn);
        return true;
    case kPtzAuxOpen:
    case kPtzAuxClose:
        if (!ptz(code)) {
            return false;
        }
        // The switch's own codes also set irOn, so the infrared button shows the switch's state.
        s.irOn = code == kPtzAuxOpen;
        show(PtzToggle::Infrared, s.irOn);
        return true;
    case kCmdMirror:
    case kCmdFlip: {
        if (!hasPlayer) {
            return false;
        }
        // Mirror and flip share one setting: value = 2 * mirror + flip. Mirror on with flip off
        // gives 2, and both on gives 3.
        bool& flag = code == kCmdMirror ? s.mirrorOn : s.flipOn;
        flag = !flag;
        const bool sent = connected && setPicture(libs, s, kSettingMirrorFlip,
                                                  2 * (s.mirrorOn ? 1 : 0) + (s.flipOn ? 1 : 0));
        show(code == kCmdMirror ? PtzToggle::Mirror : PtzToggle::Flip, flag);
        return sent;
    }
    case kCmdZoomIn:
    case kCmdZoomOut: {
        if (!hasPlayer) {
            return false;
        }
        // The press turns zoom on with 1 for in or -1 for out. The release sends the same code,
        // which flips the flag back and sends 0.
        bool& flag = code == kCmdZoomIn ? s.zoomInOn : s.zoomOutOn;
        flag = !flag;
        return connected && setPicture(libs, s, kSettingZoom, flag ? (code == kCmdZoomIn ? 1 : -1) : 0);
    }
    default:
        break;
    }
    if (isPresetCode(code)) {
        // Presets need the picture's window; a connection without a player sends nothing.
        return hasPlayer && ptz(code);
    }
    // Directions, stops, centre and any code not handled above only need a connection.
    return ptz(code);
}

} // namespace vistrel
