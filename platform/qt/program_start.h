// Starting another program of the suite (the live client starts the playback program): a process
// of its own that outlives the caller, started in the given folder without parameters.
#pragma once

#include <string>

namespace platform {

// False when the program could not be started (missing, not executable).
bool startProgram(const std::string& path, const std::string& workingFolder);

} // namespace platform
