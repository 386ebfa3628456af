// PTZ of an ONVIF camera: the commands of our PTZ table as the PTZ service's operations
// (continuous moves at half speed, stop, home, presets), the requests, and the camera's presets
// read from its GetPresets reply. Our presets 1 to 16 are the camera's presets whose token or
// name is that number; a preset we store is named so.
#pragma once

#include "soap.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace onvif {

// Presets read from one reply.
constexpr std::size_t kMaxPresets = 256;
// Our presets.
constexpr int kPresetCount = 16;

enum class PtzAction {
    Unsupported, // a command the PTZ service has no operation for (cruises, the auxiliary switch)
    Move,        // continuous move at the velocity
    Stop,        // pan, tilt and zoom
    Home,
    SetPreset,
    GotoPreset,
};

struct PtzOperation {
    PtzAction action = PtzAction::Unsupported;
    float pan = 0; // velocities in the generic space, -1 to 1: right and up are positive
    float tilt = 0;
    float zoom = 0;
    int preset = 0; // 1 to 16
};

// Our PTZ command number as an operation.
PtzOperation ptzOperation(int command);
// A zoom of the picture setting (1 in, -1 out, 0 stop) as an operation.
PtzOperation zoomOperation(int direction);

struct PtzPreset {
    std::string token;
    std::string name;
};

// Requests.
std::string continuousMoveRequest(const std::string& profileToken, const PtzOperation& move,
                                  const UsernameToken* token);
std::string stopRequest(const std::string& profileToken, const UsernameToken* token);
std::string gotoHomePositionRequest(const std::string& profileToken, const UsernameToken* token);
std::string getPresetsRequest(const std::string& profileToken, const UsernameToken* token);
// Stores the position as our preset: over the camera's preset `existing` when there is one.
std::string setPresetRequest(const std::string& profileToken, int preset, const PtzPreset* existing,
                             const UsernameToken* token);
std::string gotoPresetRequest(const std::string& profileToken, const std::string& presetToken,
                              const UsernameToken* token);

// Replies.
std::optional<std::vector<PtzPreset>> readPresets(const Message& reply, std::string* error = nullptr);

// The camera's preset that is our preset p (1 to 16), or null.
const PtzPreset* presetFor(const std::vector<PtzPreset>& presets, int preset);
// Our preset table parameter (56 bytes: bytes 40 to 55 non-zero for presets 1 to 16 stored).
std::array<std::uint8_t, 56> presetTable(const std::vector<PtzPreset>& presets);

} // namespace onvif
