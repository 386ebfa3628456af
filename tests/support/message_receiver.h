// A receiver of numbered window messages that keeps every message it gets, in order.
#pragma once

#include "platform/qt/window_messages.h"

#include <QObject>
#include <vector>

namespace vs::test {

class MessageReceiver : public QObject, public platform::MessageHandler {
public:
    std::intptr_t onMessage(const platform::WindowMessage& m) override {
        messages.push_back(m);
        return 0;
    }
    bool event(QEvent* e) override { return platform::handleMessageEvent(*this, e) || QObject::event(e); }
    std::vector<platform::WindowMessage> messages;
};

} // namespace vs::test
