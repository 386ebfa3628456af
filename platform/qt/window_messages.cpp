#include "platform/qt/window_messages.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>

namespace platform {
namespace {

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Qt's event queue already orders a message's making (on any thread) before its handling, but its
// locking is out of ThreadSanitizer's sight; this counter states the same order where it can see
// it: every post releases it, every handling acquires it.
std::atomic<std::uint64_t> gPosted{0};

void post(QObject* target, QEvent* event) {
    gPosted.fetch_add(1, std::memory_order_release);
    QCoreApplication::postEvent(target, event);
}

class MessageEvent : public QEvent {
public:
    MessageEvent(const WindowMessage& m, std::shared_ptr<std::promise<std::intptr_t>> reply)
        : QEvent(kMessageEvent), message(m), reply(std::move(reply)) {}
    ~MessageEvent() override {
        if (reply) {
            reply->set_value(0); // a sent message that was never handled (its target went away)
        }
    }
    WindowMessage message;
    std::shared_ptr<std::promise<std::intptr_t>> reply;
};

} // namespace

void postMessage(QObject* target, unsigned id, std::uintptr_t first, std::intptr_t second) {
    if (target != nullptr) {
        post(target, new MessageEvent(WindowMessage{id, first, second}, nullptr));
    }
}

std::intptr_t sendMessage(QObject* target, unsigned id, std::uintptr_t first, std::intptr_t second) {
    if (target == nullptr) {
        return 0;
    }
    const WindowMessage message{id, first, second};
    if (target->thread() == QThread::currentThread()) {
        auto* handler = dynamic_cast<MessageHandler*>(target);
        return handler != nullptr ? handler->onMessage(message) : 0;
    }
    auto reply = std::make_shared<std::promise<std::intptr_t>>();
    auto result = reply->get_future();
    post(target, new MessageEvent(message, reply));
    return result.get();
}

bool handleMessageEvent(MessageHandler& handler, QEvent* event) {
    gPosted.load(std::memory_order_acquire);
    if (event->type() != kMessageEvent) {
        return false;
    }
    auto* m = static_cast<MessageEvent*>(event);
    const std::intptr_t result = handler.onMessage(m->message);
    if (m->reply) {
        m->reply->set_value(result);
        m->reply.reset();
    }
    return true;
}

} // namespace platform
