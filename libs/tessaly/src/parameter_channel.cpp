#include "parameter_channel.h"

#include "haldenlink.h"

#include <QMetaObject>

namespace tessaly {

ParameterChannel::ParameterChannel(std::uint32_t connection, QObject* parent)
    : QObject(parent), connection_(connection) {}

ParameterChannel::~ParameterChannel() {
    // No answer runs, or comes, once each request is cancelled.
    for (const auto& [key, pending] : pending_) {
        if (pending->id != 0) {
            device_net_work_cancel_request(connection_, pending->id);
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
    auto pending = std::make_unique<Pending>(Pending{this, 0, std::move(handler)});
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
}

void ParameterChannel::answered(int status, unsigned short, int result, const unsigned char* data,
                                unsigned short length, void* user) {
    // The library's thread: the answer goes to the channel's thread; the request is not touched
    // again here once it is on its way.
    auto* pending = static_cast<Pending*>(user);
    ParameterChannel* channel = pending->channel;
    Answer answer{status, result, Bytes(data, data + (data != nullptr ? length : 0))};
    QMetaObject::invokeMethod(
        channel,
        [channel, pending, answer = std::move(answer)] {
            const auto it = channel->pending_.find(pending);
            if (it == channel->pending_.end()) {
                return;
            }
            Handler handler = std::move(it->second->handler);
            channel->pending_.erase(it);
            handler(answer);
        },
        Qt::QueuedConnection);
}

} // namespace tessaly
