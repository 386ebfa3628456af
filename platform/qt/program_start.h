// Starting another program of the suite (the live client starts the playback program): a process
// of its own that outlives the caller, started in the given folder with the given arguments (each
// one argument as it is: no shell reads them).
#pragma once

#include <string>
#include <vector>

namespace platform {

// False when the program could not be started (missing, not executable).
bool startProgram(const std::string& path, const std::string& workingFolder,
                  const std::vector<std::string>& arguments = {});

} // namespace platform
