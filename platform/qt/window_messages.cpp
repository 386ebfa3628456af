#include "platform/qt/window_messages.h"

#include <QCoreApplication>
#include <QThread>
#include <future>
#include <memory>

namespace platform {
namespace {

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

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
        QCoreApplication::postEvent(target, new MessageEvent(WindowMessage{id, first, second}, nullptr));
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
    QCoreApplication::postEvent(target, new MessageEvent(message, reply));
    return result.get();
}

bool handleMessageEvent(MessageHandler& handler, QEvent* event) {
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
