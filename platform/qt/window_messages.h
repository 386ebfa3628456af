// Numbered window messages between the programs' objects, as the programs' windows use them:
// post (queued, returns at once, from any thread) or send (handled before it returns; from
// another thread the caller waits for the receiver's thread). Message numbers are named constants
// next to the window that handles them. A receiver is a QObject that also derives from
// MessageHandler and passes events to handleMessageEvent in its event().
#pragma once

#include <QEvent>
#include <QObject>
#include <cstdint>

namespace platform {

struct WindowMessage {
    unsigned id = 0;
    std::uintptr_t first = 0;
    std::intptr_t second = 0;
};

class MessageHandler {
public:
    virtual ~MessageHandler() = default;
    // The result goes back to a sender; posted messages ignore it.
    virtual std::intptr_t onMessage(const WindowMessage& message) = 0;
};

// Queues the message for the target's thread. The target must outlive the call itself; a target
// destroyed later simply never receives it.
void postMessage(QObject* target, unsigned id, std::uintptr_t first = 0, std::intptr_t second = 0);
// Handles the message on the target's thread and returns its result (0 for a target that does not
// handle messages).
std::intptr_t sendMessage(QObject* target, unsigned id, std::uintptr_t first = 0, std::intptr_t second = 0);

// For a receiver's event(): true when the event was a message and has been handled.
bool handleMessageEvent(MessageHandler& handler, QEvent* event);

} // namespace platform
