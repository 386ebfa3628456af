// The library's running state between device_net_work_init and device_net_work_deInit: the
// network threads (an Asio io_context), the callback dispatcher, the configuration and the table
// of instances by handle.
#pragma once

#include "config.h"
#include "dispatcher.h"
#include "haldenlink.h"
#include "known_devices.h"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace hl {

class Device;

class Runtime {
public:
    Runtime(Config config, std::unique_ptr<asio::ssl::context> tls);
    ~Runtime();

    // Ends every instance left, lets the network threads finish what the closed connections
    // still have to complete, and stops them; within a few seconds in every case. False when a
    // thread could not be ended (a caller's callback that never returns): the runtime must then
    // be kept, not destroyed.
    bool shutdownAll();

    // One network thread: it runs every instance's handlers one after the other, which is what
    // keeps each instance's state to one thread at a time.
    static constexpr int kNetworkThreads = 1;
    asio::io_context& io() { return io_; }
    // Work from a caller's thread (a command, talk data, a record credit, a close) for the network
    // thread: it runs as soon as the thread is free, also when the thread lets frames gather.
    template <typename Work>
    void postNow(Work&& work) {
        asio::post(io_, std::forward<Work>(work));
        wakeGathering();
    }
    Dispatcher& dispatcher() { return dispatcher_; }
    const Config& config() const { return config_; }
    // The TLS context of every device connection, and the devices' pinned keys.
    asio::ssl::context& tls() { return *tls_; }
    KnownDevices& knownDevices() { return knownDevices_; }

    // Creates, registers and starts an instance of the transport its host names; returns its
    // handle, or 0 (a host written as a URL that names no camera).
    std::uint32_t create(const ConnectParams& params, bool p2p);
    std::shared_ptr<Device> find(std::uint32_t handle);
    std::shared_ptr<Device> take(std::uint32_t handle);

    // The runtime of the initialised library, or null.
    static std::shared_ptr<Runtime> current();
    static bool initialise(const char* configText);
    static bool deInitialise();

private:
    void runNetwork();
    void wakeGathering();
    bool waitForNetworkThreads(std::chrono::milliseconds wait);
    // The calling thread is one of the library's (a network thread or the callback thread).
    bool onOwnThread() const;

    // The longest a frame waits for others to gather when they come densely (see runNetwork).
    static constexpr std::chrono::microseconds kGather{4000};
    std::mutex gatherMutex_;
    std::condition_variable gatherWake_;
    bool gatherWoken_ = false; // work was posted since the thread last let frames gather
    Config config_;
    std::unique_ptr<asio::ssl::context> tls_;
    KnownDevices knownDevices_;
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    Dispatcher dispatcher_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::map<std::uint32_t, std::shared_ptr<Device>> instances_;
    std::uint32_t nextHandle_ = 1;
    bool stopped_ = false;
    int threadsEnded_ = 0;
    std::condition_variable threadsDone_;
};

} // namespace hl
