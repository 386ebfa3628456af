#include "Vistrel/engine/link_health.h"

#include <algorithm>

namespace vistrel {

void LinkHealth::opened(std::int64_t nowMs) {
    *this = LinkHealth{};
    openedMs_ = nowMs;
}

void LinkHealth::connecting() {
    // A device that could not be reached stays so through its retries until one succeeds.
    if (state_ != State::Unreachable) {
        state_ = State::Connecting;
    }
}

void LinkHealth::connected(std::int64_t nowMs) {
    state_ = State::Connected;
    everConnected_ = true;
    connectedMs_ = nowMs;
}

void LinkHealth::unreachable() {
    state_ = State::Unreachable;
}

LinkReport LinkHealth::report(std::int64_t nowMs, std::int64_t lastPictureMs) const {
    // A picture gets its few seconds from the open, from the last picture and from a connection.
    std::int64_t reference = std::max({lastPictureMs, openedMs_, shownMs_});
    if (state_ == State::Connected && connectedMs_ > reference) {
        reference = connectedMs_;
    }
    if (nowMs - reference < kStaleMs) {
        return {};
    }
    switch (state_) {
    case State::Connecting:
        return {everConnected_ ? LinkCondition::Reconnecting : LinkCondition::Connecting, 0};
    case State::Unreachable:
        return {LinkCondition::Unreachable, 0};
    case State::Connected:
        break;
    }
    return {LinkCondition::NoVideo, lastPictureMs > 0 ? lastPictureMs : connectedMs_};
}

} // namespace vistrel
