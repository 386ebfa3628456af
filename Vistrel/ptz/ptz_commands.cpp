#include "Vistrel/ptz/ptz_commands.h"

#include "Vistrel/engine/channel_engine.h"

namespace vistrel {
namespace {

constexpr int kParamPictureSet = 0x2026;
constexpr int kSettingMirrorFlip = 5;
constexpr int kSettingZoom = 20;

void ignoreSetResult(unsigned short, int, void*) {}

void setPicture(LibraryApi& libs, ChannelSession& s, ChannelEngine& engine, int setting, int value) {
    // Replaces the connection's reply handlers (the PTZ page's until it is attached again).
    libs.netParamCallback(s.netHandle, nullptr, &ignoreSetResult, &engine);
    const std::int32_t block[2] = {setting, value};
    libs.netSetParam(s.netHandle, kParamPictureSet, block, sizeof block);
}

} // namespace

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
    return preset >= 1 && preset <= kPresetCount && table[40 + preset - 1] != 0;
}

void dispatchCommand(int code, ChannelSession& s, ChannelEngine& engine, PtzPanel* panel) {
    LibraryApi& libs = engine.libs();
    const bool hasPlayer = s.active && s.playerHandle != 0;
    const bool connected = s.active && s.netHandle != 0;
    const auto show = [&](PtzToggle t, bool on) {
        if (panel != nullptr) {
            panel->showToggle(t, on);
        }
    };
    switch (code) {
    case kPtzCruiseVertical:
        if (hasPlayer) {
            s.cruiseVertical = !s.cruiseVertical;
            show(PtzToggle::CruiseVertical, s.cruiseVertical);
            if (connected) {
                libs.netPtz(s.netHandle, s.cruiseVertical ? kPtzCruiseVertical : kPtzCruiseVerticalStop);
            }
        }
        return;
    case kPtzCruiseHorizontal:
        if (hasPlayer) {
            s.cruiseHorizontal = !s.cruiseHorizontal;
            show(PtzToggle::CruiseHorizontal, s.cruiseHorizontal);
            if (connected) {
                libs.netPtz(s.netHandle,
                            s.cruiseHorizontal ? kPtzCruiseHorizontal : kPtzCruiseHorizontalStop);
            }
        }
        return;
    case kCmdOsd:
        if (hasPlayer) {
            engine.toggleOsd(s);
        }
        return;
    case kCmdInfrared:
        if (hasPlayer) {
            s.irOn = !s.irOn;
            show(PtzToggle::Infrared, s.irOn);
        }
        return;
    case kCmdMirror:
    case kCmdFlip:
        if (hasPlayer) {
            bool& flag = code == kCmdMirror ? s.mirrorOn : s.flipOn;
            flag = !flag;
            if (connected) {
                setPicture(libs, s, engine, kSettingMirrorFlip,
                           2 * (s.mirrorOn ? 1 : 0) + (s.flipOn ? 1 : 0));
            }
            show(code == kCmdMirror ? PtzToggle::Mirror : PtzToggle::Flip, flag);
        }
        return;
    case kCmdZoomIn:
        if (hasPlayer) {
            s.zoomInOn = !s.zoomInOn;
            if (connected) {
                setPicture(libs, s, engine, kSettingZoom, s.zoomInOn ? 1 : 0);
            }
        }
        return;
    case kCmdZoomOut:
        if (hasPlayer) {
            s.zoomOutOn = !s.zoomOutOn;
            if (connected) {
                setPicture(libs, s, engine, kSettingZoom, s.zoomOutOn ? -1 : 0);
            }
        }
        return;
    default:
        break;
    }
    if (isPresetCode(code)) {
        // Presets need the picture's window; a connection without a player sends nothing.
        if (hasPlayer && connected) {
            libs.netPtz(s.netHandle, code);
        }
        return;
    }
    if (connected) {
        libs.netPtz(s.netHandle, code);
    }
}

} // namespace vistrel
