// Items that another thread (a library's callback) hands to the user-interface thread: they wait
// here, at most a bound of them, and the receiver is told by one posted message while any wait;
// it takes them all at once.
#pragma once

#include "platform/qt/window_messages.h"

#include <QObject>
#include <cstddef>
#include <deque>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

template <typename T>
class PostedQueue {
public:
    PostedQueue(QObject* receiver, unsigned message, std::size_t bound)
        : receiver_(receiver), message_(message), bound_(bound) {}

    // Any thread. False when the bound is reached (the item is dropped) or there was no memory.
    bool push(T item) noexcept {
        bool tell = false;
        try {
            std::lock_guard lock(mutex_);
            if (waiting_.size() >= bound_) {
                return false;
            }
            waiting_.push_back(std::move(item));
            tell = !std::exchange(told_, true);
        } catch (...) {
            return false;
        }
        if (tell) {
            try {
                postMessage(receiver_, message_);
            } catch (...) {
                std::lock_guard lock(mutex_);
                told_ = false; // told with the next item
            }
        }
        return true;
    }
    // The items that came since the last take, in order.
    std::vector<T> take() {
        std::lock_guard lock(mutex_);
        std::vector<T> items(std::make_move_iterator(waiting_.begin()),
                             std::make_move_iterator(waiting_.end()));
        waiting_.clear();
        told_ = false;
        return items;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        waiting_.clear();
    }

private:
    QObject* const receiver_;
    const unsigned message_;
    const std::size_t bound_;
    std::mutex mutex_;
    std::deque<T> waiting_;
    bool told_ = false; // a message is on its way
};

} // namespace platform
