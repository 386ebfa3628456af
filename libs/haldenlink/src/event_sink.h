// An instance's events on their way to the caller's event callback, through the dispatcher.
// Events that come before the callback is set are kept for it (a bounded number: a device's own
// never push out the library's).
#pragma once

#include "dispatcher.h"
#include "haldenlink.h"

#include <cstdint>
#include <deque>
#include <mutex>

namespace hl {

class EventSink {
public:
    EventSink(Dispatcher& dispatcher, std::uint32_t owner) : dispatcher_(dispatcher), owner_(owner) {}

    void setCallback(HL_EVENT_CB cb, void* user);
    void emit(std::uint16_t code, Dispatcher::Origin origin = Dispatcher::Origin::Library);

    static constexpr std::size_t kMaxPending = 32;

private:
    struct Pending {
        std::uint16_t code;
        Dispatcher::Origin origin;
    };
    Dispatcher& dispatcher_;
    const std::uint32_t owner_;
    std::mutex mutex_;
    HL_EVENT_CB cb_ = nullptr;
    void* user_ = nullptr;
    std::deque<Pending> pending_;
};

} // namespace hl
