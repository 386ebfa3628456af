/*
 * Hands an instance's event codes to the dispatcher, or holds them in pending_ while no callback
 * is set. Both methods run under mutex_, so setCallback posts the held codes in arrival order
 * before any later emit can post, and the caller sees events in the order they came.
 */
#include "event_sink.h"

#include <algorithm>

namespace hl {

void EventSink::setCallback(HL_EVENT_CB cb, void* user) {
    std::lock_guard lock(mutex_);
    cb_ = cb;
    user_ = user;
    if (cb != nullptr) {
        for (const Pending& e : pending_) {
            dispatcher_.post(
                owner_, [cb, user, code = e.code] { cb(code, user); }, e.origin);
        }
        pending_.clear();
    }
}

void EventSink::emit(std::uint16_t code, Dispatcher::Origin origin) {
    std::lock_guard lock(mutex_);
    if (cb_ == nullptr) {
        // Kept for the callback to come: a device's events never push out the library's own.
        if (pending_.size() == kMaxPending) {
            if (origin == Dispatcher::Origin::Device) {
                return;
            }
            // At the bound, a library event makes room by dropping the oldest held device event.
            // Only when every held event is the library's does the oldest of those go.
            const auto device = std::find_if(pending_.begin(), pending_.end(), [](const Pending& e) {
                return e.origin == Dispatcher::Origin::Device;
            });
            pending_.erase(device != pending_.end() ? device : pending_.begin());
        }
        pending_.push_back(Pending{code, origin});
        return;
    }
    dispatcher_.post(
        owner_, [cb = cb_, user = user_, code] { cb(code, user); }, origin);
}

} // namespace hl
