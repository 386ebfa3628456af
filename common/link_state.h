// What the programs say of a device's connection: not asked for, or connecting, online, refused (a
// wrong user or password, a key that changed or cannot be checked, too many users, an unknown
// device ID) or unreachable. A refusal or an unreachable device stays so through the library's
// retries until a connection succeeds: a device that keeps failing never looks like it is
// merely connecting.
#pragma once

namespace vs {

enum class LinkState { Idle, Connecting, Online, Refused, Unreachable };

// The state after an event code of the network library (0 connecting, 100 connected, …); codes
// that say nothing of the connection leave it as it is.
LinkState nextLinkState(LinkState current, int eventCode);

} // namespace vs
