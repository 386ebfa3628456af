#include "common/link_state.h"

namespace vs {

LinkState nextLinkState(LinkState current, int eventCode) {
    switch (eventCode) {
    case 0: // connecting: a failure keeps its name until a connection succeeds
        return current == LinkState::Refused || current == LinkState::Unreachable ? current
                                                                                  : LinkState::Connecting;
    case 100:
        return LinkState::Online;
    case 1:   // user or password
    case 2:   // too many users
    case 5:   // invalid device ID
    case 7:   // the device's key changed
    case 8:   // the device's key cannot be checked
    case 103: // the camera asked for the password in the clear
        return LinkState::Refused;
    case 9:   // offline
    case 101: // connect error
    case 102: // the stream was sent to another server
        return LinkState::Unreachable;
    default:
        return current;
    }
}

} // namespace vs
