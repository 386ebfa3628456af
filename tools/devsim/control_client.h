// devsim ctl: sends one control command to the device listening on a port of 127.0.0.1, through
// that device's control socket: a local socket in a folder only this user can enter, so that
// nobody else on the machine (and nothing on the device's TCP port) can change the device.
#pragma once

#include <cstdint>
#include <string>

namespace devsim {

// The control socket of the device on the port: in $XDG_RUNTIME_DIR/devsim, or /tmp/devsim-<uid>,
// made private to this user when it is not there. Empty, with the reason in error, when that
// folder is someone else's or open to others, or the path would be too long.
std::string controlSocketPath(std::uint16_t port, std::string& error);

// Returns 0 when the device did it, 1 when it refused, 2 when it could not be reached; the
// device's answer or the error goes to message.
int sendControl(std::uint16_t port, const std::string& command, std::string& message);

} // namespace devsim
