#include "parameter_channel.h"

#include "haldenlink.h"

#include <QMetaObject>
#include <QTimer>

namespace tessaly {

ParameterChannel::ParameterChannel(std::uint32_t connection, QObject* parent)
    : QObject(parent), connection_(connection), inbox_(std::make_shared<Inbox>()) {
    inbox_->channel = this;
}

ParameterChannel::~ParameterChannel() {
    {
        // From here no answer is posted to this channel; one posted before goes with the object.
        std::lock_guard lock(inbox_->mutex);
        inbox_->channel = nullptr;
    }
    while (!pending_.empty()) {
        takeOut(pending_.begin()->first);
    }
}

void ParameterChannel::get(int code, Handler handler) {
    request(code, nullptr, -1, std::move(handler));
}

void ParameterChannel::set(int code, const Bytes& block, Handler handler) {
    request(code, block.data(), static_cast<int>(block.size()), std::move(handler));
}

void ParameterChannel::request(int code, const void* data, int length, Handler handler) {
    auto pending = std::make_unique<Pending>(Pending{inbox_, nextSerial_++, 0, std::move(handler)});
    Pending* key = pending.get();
    pending_[key] = std::move(pending);
    const std::uint32_t id = device_net_work_request_param(connection_, code, data, length, kTimeoutMs,
                                                           &ParameterChannel::answered, key);
    if (id == 0) {
        Handler h = std::move(key->handler);
        pending_.erase(key);
        h(Answer{-3, 0, {}});
        return;
    }
    key->id = id;
    QTimer::singleShot(kLimitMs, this, [this, key, serial = key->serial] {
        const auto it = pending_.find(key);
        if (it != pending_.end() && it->second->serial == serial) {
            takeOut(key)(Answer{-1, 0, {}});
        }
    });
}

ParameterChannel::Handler ParameterChannel::takeOut(Pending* pending) {
    auto it = pending_.find(pending);
    Handler handler = std::move(it->second->handler);
    if (device_net_work_cancel_request(connection_, pending->id) != 0) {
        // The library did not confirm that no callback runs for it any more (one still ran when
        // it stopped waiting, or the connection is being destroyed): the record is left to it
        // rather than freed under it.
        static_cast<void>(it->second.release());
    }
    pending_.erase(it);
    return handler;
}

void ParameterChannel::finish(Pending* pending, std::uint64_t serial, const Answer& answer) {
    const auto it = pending_.find(pending);
    if (it == pending_.end() || it->second->serial != serial) {
        return;
    }
    Handler handler = std::move(it->second->handler);
    pending_.erase(it);
    handler(answer);
}

void ParameterChannel::answered(int status, unsigned short, int result, const unsigned char* data,
                                unsigned short length, void* user) {
    // The library's thread. The record lives while this runs (the channel frees it only once the
    // library said no callback runs for it, or after this answer arrived on the channel's thread).
    auto* pending = static_cast<Pending*>(user);
    const std::shared_ptr<Inbox> inbox = pending->inbox;
    const std::uint64_t serial = pending->serial;
    Answer answer{status, result, Bytes(data, data + (data != nullptr ? length : 0))};
    std::lock_guard lock(inbox->mutex);
    if (ParameterChannel* channel = inbox->channel) {
        QMetaObject::invokeMethod(
            channel,
            [channel, pending, serial, answer = std::move(answer)] {
                channel->finish(pending, serial, answer);
            },
            Qt::QueuedConnection);
    }
}

} // namespace tessaly
