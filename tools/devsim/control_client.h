// devsim ctl: sends one control command to the device listening on a port of 127.0.0.1.
#pragma once

#include <cstdint>
#include <string>

namespace devsim {

// Returns 0 when the device did it, 1 when it refused, 2 when it could not be reached; the
// device's answer or the error goes to message.
int sendControl(std::uint16_t port, const std::string& command, std::string& message);

} // namespace devsim
