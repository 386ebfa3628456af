// The file of pinned device keys for one client of a test: a new path each time, in a folder of
// the test process removed at its end. A client of its own keeps tests apart: devsim's devices
// on ports that other tests used before with other keys are not taken for impostors.
#pragma once

#include "tests/support/temp_folder.h"

#include <atomic>
#include <string>

namespace vs::test {

inline std::string freshKnownDevicesFile() {
    static TempFolder folder;
    static std::atomic<int> next{0};
    return folder.file("known_devices-" + std::to_string(next++));
}

// The library configuration pair that names such a file.
inline std::string knownDevicesConfig() {
    return ";known_devices=" + freshKnownDevicesFile();
}

} // namespace vs::test
