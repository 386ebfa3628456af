// A source of live frames for the sessions that subscribed to it: a thread of its own produces a
// frame every period while anybody listens, and stops when the last subscriber has gone.
#pragma once

#include "message.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace devsim {

class Subscriber {
public:
    virtual ~Subscriber() = default;
    // A live frame for this subscriber (called on the publisher's thread; must not block).
    virtual void deliverLive(const Message& message, bool audio, bool key) = 0;
};

class Publisher {
public:
    explicit Publisher(std::chrono::milliseconds period) : period_(period) {}
    virtual ~Publisher();
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    void subscribe(const std::shared_ptr<Subscriber>& subscriber);
    void unsubscribe(const Subscriber* subscriber);
    // Ends the thread for good; no frame is delivered after this returns.
    void stop();

protected:
    // Produces one frame; newSubscriber is true when somebody joined since the last call.
    virtual Message produce(bool newSubscriber, bool& key) = 0;
    virtual bool isAudio() const = 0;

private:
    void run();

    const std::chrono::milliseconds period_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::weak_ptr<Subscriber>> subscribers_;
    bool joined_ = false;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace devsim
