#include "parameter_channel.h"

#include "haldenlink.h"

#include <QMetaObject>
#include <QTimer>

namespace tessaly {

ParameterChannel::ParameterChannel(std::uint32_t connection, QObject* parent)
    : QObject(parent), connection_(connection) {}

ParameterChannel::~ParameterChannel() {
    // No answer runs, or comes, once each request is cancelled.
    for (auto& [key, pending] : pending_) {
        if (pending->id != 0 && device_net_work_cancel_request(connection_, pending->id) == 1) {
            // Its callback still ran when the library stopped waiting (it only copies the answer
            // and posts it, so this is not seen in practice): its record is left to it.
            static_cast<void>(pending.release());
        }
    }
}

void ParameterChannel::get(int code, Handler handler) {
    request(code, nullptr, -1, std::move(handler));
}

void ParameterChannel::set(int code, const Bytes& block, Handler handler) {
    request(code, block.data(), static_cast<int>(block.size()), std::move(handler));
}

void ParameterChannel::request(int code, const void* data, int length, Handler handler) {
    auto pending = std::make_unique<Pending>(Pending{this, nextSerial_++, 0, std::move(handler)});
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
        if (it == pending_.end() || it->second->serial != serial) {
            return;
        }
        if (device_net_work_cancel_request(connection_, key->id) == 1) {
            static_cast<void>(it->second.release()); // left to its callback, as when the channel goes
        }
        Handler handler = std::move(key->handler);
        pending_.erase(it);
        handler(Answer{-1, 0, {}});
    });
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
    // The library's thread: the answer goes to the channel's thread; the request is not touched
    // again here once it is on its way.
    auto* pending = static_cast<Pending*>(user);
    ParameterChannel* channel = pending->channel;
    const std::uint64_t serial = pending->serial;
    Answer answer{status, result, Bytes(data, data + (data != nullptr ? length : 0))};
    QMetaObject::invokeMethod(
        channel,
        [channel, pending, serial, answer = std::move(answer)] { channel->finish(pending, serial, answer); },
        Qt::QueuedConnection);
}

} // namespace tessaly
