/*
 * Turns our PTZ command numbers and zoom directions into PtzOperation values, and builds the PTZ
 * service requests for them on a given profile. The camera's presets are read from a GetPresets
 * reply. presetFor matches them to our numbers 1 to 16, and that match serves the preset requests
 * and the table of stored presets. All moves share one fixed speed.
 */
#include "ptz_service.h"

#include "onvif_text.h"

#include <cstdio>

namespace onvif {

namespace {

// ptzOperation and zoomOperation scale unit directions by this value, so every velocity sent is 0,
// 0.5 or -0.5.
constexpr float kSpeed = 0.5f;
// Preset p's flag sits at byte 40 + p - 1, so preset 1 is at 40 and preset 16 at 55.
constexpr std::size_t kPresetTableOffset = 40;

void profile(pugi::xml_node op, const std::string& profileToken) {
    op.append_child("tptz:ProfileToken").text() = profileToken.c_str();
}

// Velocities go out with two decimals: 0.5 as "0.50" and -0.5 as "-0.50".
std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    return text;
}

} // namespace

// Moves set pan and tilt to ±0.5 and leave zoom at 0. A command that is neither listed nor within
// 30 to 61 stays Unsupported.
PtzOperation ptzOperation(int command) {
    PtzOperation op;
    const auto move = [&](float pan, float tilt) {
        op.action = PtzAction::Move;
        op.pan = pan * kSpeed;
        op.tilt = tilt * kSpeed;
    };
    switch (command) {
    case 0:
        move(0, 1);
        break;
    case 2:
        move(0, -1);
        break;
    case 4:
        move(-1, 0);
        break;
    case 6:
        move(1, 0);
        break;
    case 90:
        move(-1, 1);
        break;
    case 91:
        move(1, 1);
        break;
    case 92:
        move(-1, -1);
        break;
    case 93:
        move(1, -1);
        break;
    case 1:
    case 3:
    case 5:
    case 7:
        op.action = PtzAction::Stop;
        break;
    case 25:
        op.action = PtzAction::Home;
        break;
    default:
        // Commands 30 to 61 come in pairs: the even one stores a preset, and the odd one after it
        // goes there. For example, 30 gives (30-28)/2 = 1 as SetPreset, 31 gives 3/2 = 1 as
        // GotoPreset, and 61 gives 33/2 = 16.
        if (command >= 30 && command <= 61) {
            op.action = command % 2 == 0 ? PtzAction::SetPreset : PtzAction::GotoPreset;
            op.preset = (command - 28) / 2;
        }
        break;
    }
    return op;
}

// Zoom in is +0.5 and out is -0.5; any direction other than 1, -1 or 0 stays Unsupported.
PtzOperation zoomOperation(int direction) {
    PtzOperation op;
    if (direction == 0) {
        op.action = PtzAction::Stop;
    } else if (direction == 1 || direction == -1) {
        op.action = PtzAction::Move;
        op.zoom = static_cast<float>(direction) * kSpeed;
    }
    return op;
}

std::string continuousMoveRequest(const std::string& profileToken, const PtzOperation& move,
                                  const UsernameToken* token) {
    return request("tptz:ContinuousMove", token, [&](pugi::xml_node op) {
        profile(op, profileToken);
        pugi::xml_node velocity = op.append_child("tptz:Velocity");
        // Each part is written only when non-zero. A zoom operation therefore sends just Zoom, a
        // move sends just PanTilt, and an all-zero operation sends an empty Velocity.
        if (move.pan != 0 || move.tilt != 0) {
            pugi::xml_node pt = velocity.append_child("tt:PanTilt");
            pt.append_attribute("x") = number(move.pan).c_str();
            pt.append_attribute("y") = number(move.tilt).c_str();
        }
        if (move.zoom != 0) {
            velocity.append_child("tt:Zoom").append_attribute("x") = number(move.zoom).c_str();
        }
    });
}

std::string stopRequest(const std::string& profileToken, const UsernameToken* token) {
    return request("tptz:Stop", token, [&](pugi::xml_node op) {
        profile(op, profileToken);
        // Stops pan, tilt and zoom together, whichever of them the operation moved.
        op.append_child("tptz:PanTilt").text() = "true";
        op.append_child("tptz:Zoom").text() = "true";
    });
}

std::string gotoHomePositionRequest(const std::string& profileToken, const UsernameToken* token) {
    return request("tptz:GotoHomePosition", token, [&](pugi::xml_node op) { profile(op, profileToken); });
}

std::string getPresetsRequest(const std::string& profileToken, const UsernameToken* token) {
    return request("tptz:GetPresets", token, [&](pugi::xml_node op) { profile(op, profileToken); });
}

std::string setPresetRequest(const std::string& profileToken, int preset, const PtzPreset* existing,
                             const UsernameToken* token) {
    return request("tptz:SetPreset", token, [&](pugi::xml_node op) {
        profile(op, profileToken);
        // (a camera's own name of the preset is kept when the preset is its)
        op.append_child("tptz:PresetName").text() = existing != nullptr && !existing->name.empty()
                                                        ? existing->name.c_str()
                                                        : std::to_string(preset).c_str();
        if (existing != nullptr) {
            op.append_child("tptz:PresetToken").text() = existing->token.c_str();
        }
    });
}

std::string gotoPresetRequest(const std::string& profileToken, const std::string& presetToken,
                              const UsernameToken* token) {
    return request("tptz:GotoPreset", token, [&](pugi::xml_node op) {
        profile(op, profileToken);
        op.append_child("tptz:PresetToken").text() = presetToken.c_str();
    });
}

std::optional<std::vector<PtzPreset>> readPresets(const Message& reply, std::string* error) {
    const pugi::xml_node element = replyElement(reply, "GetPresetsResponse", error);
    if (!element) {
        return std::nullopt;
    }
    std::vector<PtzPreset> presets;
    // kMaxPresets counts kept presets, not elements read.
    for (pugi::xml_node p = element.first_child(); p && presets.size() < kMaxPresets; p = p.next_sibling()) {
        if (localName(p.name()) != "Preset") {
            continue;
        }
        PtzPreset preset;
        preset.token = attribute(p, "token").value();
        if (preset.token.empty() || preset.token.size() > kMaxTextBytes) {
            continue; // (a cut token would name another preset)
        }
        // Names are only bounded here; they are not made printable.
        preset.name = bounded(textAt(p, {"Name"}), kMaxTextBytes);
        presets.push_back(std::move(preset));
    }
    return presets;
}

// Tokens are searched across all presets before any name is. With presets (token "7", name "1")
// and (token "1", name "x"), our preset 1 is therefore the second one.
const PtzPreset* presetFor(const std::vector<PtzPreset>& presets, int preset) {
    if (preset < 1 || preset > kPresetCount) {
        return nullptr;
    }
    const std::string number = std::to_string(preset);
    // A token is the camera's own name of the preset: it goes before a name.
    for (const PtzPreset& p : presets) {
        if (p.token == number) {
            return &p;
        }
    }
    for (const PtzPreset& p : presets) {
        if (p.name == number) {
            return &p;
        }
    }
    return nullptr;
}

std::array<std::uint8_t, 56> presetTable(const std::vector<PtzPreset>& presets) {
    std::array<std::uint8_t, 56> table{};
    // Bytes 0 to 39 stay zero; each of bytes 40 to 55 is 1 exactly when presetFor finds that
    // preset.
    for (int p = 1; p <= kPresetCount; ++p) {
        table[kPresetTableOffset + static_cast<std::size_t>(p - 1)] =
            presetFor(presets, p) != nullptr ? 1 : 0;
    }
    return table;
}

} // namespace onvif
