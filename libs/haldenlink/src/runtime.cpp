#include "runtime.h"

#include "auth.h"
#include "device_address.h"
#include "instance.h"
#include "platform/app_folders.h"
#include "protocol.h"
#include "standard_instance.h"
#include "tls.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>

namespace hl {
namespace {

using namespace std::chrono_literals;

constexpr auto kDrainTime = 3000ms; // for the network threads to finish the closed connections
constexpr auto kStopTime = 1000ms;  // after the threads were stopped

std::mutex gMutex;
std::shared_ptr<Runtime> gRuntime;

} // namespace

Runtime::Runtime(Config config, std::unique_ptr<asio::ssl::context> tls)
    : config_(std::move(config)), tls_(std::move(tls)),
      knownDevices_(config_.knownDevices.empty() ? platform::appFolders().knownDevicesFile()
                                                 : config_.knownDevices),
      io_(kNetworkThreads), work_(asio::make_work_guard(io_)) {
    for (int i = 0; i < kNetworkThreads; ++i) {
        threads_.emplace_back([this] {
            pthread_setname_np(pthread_self(), "hl-network"); // (what profilers and top show)
            runNetwork();
            std::lock_guard lock(mutex_);
            ++threadsEnded_;
            threadsDone_.notify_all();
        });
    }
}

void Runtime::runNetwork() {
    // Under dense traffic (many live streams) frames come a fraction of a millisecond apart, and
    // waking the thread for each costs more than reading it. A thread woken soon after it began
    // to wait lets the next ones gather until kGather has passed since then, and handles them
    // together; sparse traffic is handled as soon as it comes, a thread that is busy for longer
    // than kGather never sleeps, and work from a caller (postNow) ends the gathering at once, so
    // that only incoming frames wait, never a command, talk data or a record credit.
    using Clock = std::chrono::steady_clock;
    auto cycleStart = Clock::now(); // the thread began to wait
    while (io_.run_one() != 0) {
        const bool dense = Clock::now() - cycleStart < kGather;
        io_.poll();
        const auto spent = Clock::now() - cycleStart;
        if (dense && spent < kGather && !io_.stopped()) {
            std::unique_lock lock(gatherMutex_);
            gatherWake_.wait_for(lock, kGather - spent, [&] { return gatherWoken_; });
            gatherWoken_ = false;
        }
        cycleStart = Clock::now();
    }
}

void Runtime::wakeGathering() {
    {
        std::lock_guard lock(gatherMutex_);
        gatherWoken_ = true;
    }
    gatherWake_.notify_one();
}

Runtime::~Runtime() {
    shutdownAll();
}

bool Runtime::shutdownAll() {
    std::map<std::uint32_t, std::shared_ptr<Device>> left;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            return true;
        }
        stopped_ = true;
        left.swap(instances_);
    }
    // Closing an instance waits for nothing on the network thread (and for a caller's running
    // callback only within a bound), so 64 of them close in no time whatever the devices do.
    bool ended = true;
    for (auto& [handle, instance] : left) {
        instance->signalClose(); // (devices with threads of their own end them together)
    }
    for (auto& [handle, instance] : left) {
        ended = instance->shutdown() && ended;
    }
    left.clear();
    // Every socket and timer is closed: the threads run out of work once the aborted operations
    // have completed. A handler that never returns (a caller's callback stuck on a network thread)
    // is given a bounded time, then the threads are left to it.
    work_.reset();
    bool drained = waitForNetworkThreads(kDrainTime);
    if (!drained) {
        io_.stop();
        wakeGathering();
        drained = waitForNetworkThreads(kStopTime);
    }
    ended = dispatcher_.stop(kStopTime) && drained && ended;
    // Closed from one of its own threads (a callback), the runtime must outlive that callback.
    ended = ended && !onOwnThread();
    for (auto& t : threads_) {
        if (ended) {
            t.join();
        } else {
            t.detach(); // stuck, or the calling thread itself: each ends when its work returns
        }
    }
    threads_.clear();
    return ended;
}

bool Runtime::onOwnThread() const {
    return dispatcher_.onDispatcherThread() ||
           std::any_of(threads_.begin(), threads_.end(),
                       [](const std::thread& t) { return t.get_id() == std::this_thread::get_id(); });
}

bool Runtime::waitForNetworkThreads(std::chrono::milliseconds wait) {
    // A network thread that closes the library itself is not waited for.
    const bool self = std::any_of(threads_.begin(), threads_.end(), [](const std::thread& t) {
        return t.get_id() == std::this_thread::get_id();
    });
    std::unique_lock lock(mutex_);
    const int expected = static_cast<int>(threads_.size()) - (self ? 1 : 0);
    return threadsDone_.wait_for(lock, wait, [&] { return threadsEnded_ >= expected; });
}

std::uint32_t Runtime::create(const ConnectParams& params, bool p2p) {
    // A host written as a URL names a camera of the standard transport; one that is malformed
    // gets no instance (rather than our protocol sent to a name that is no host).
    const std::string host = proto::text(params.host);
    std::optional<onvif::DeviceAddress> standard;
    if (onvif::isUrlHost(host)) {
        standard = onvif::parseDeviceAddress(host, params.port);
        if (!standard) {
            return 0;
        }
    }
    std::lock_guard lock(mutex_);
    if (stopped_) {
        return 0;
    }
    const std::uint32_t handle = nextHandle_++;
    std::shared_ptr<Device> device;
    if (standard) {
        device = std::make_shared<StandardInstance>(*this, handle, params, *standard);
    } else {
        device = std::make_shared<Instance>(*this, handle, params, p2p);
    }
    device->start(); // (before the handle is given: a device that cannot start is not listed)
    instances_[handle] = device;
    return handle;
}

std::shared_ptr<Device> Runtime::find(std::uint32_t handle) {
    std::lock_guard lock(mutex_);
    const auto it = instances_.find(handle);
    return it == instances_.end() ? nullptr : it->second;
}

std::shared_ptr<Device> Runtime::take(std::uint32_t handle) {
    std::lock_guard lock(mutex_);
    const auto it = instances_.find(handle);
    if (it == instances_.end()) {
        return nullptr;
    }
    auto instance = std::move(it->second);
    instances_.erase(it);
    return instance;
}

std::shared_ptr<Runtime> Runtime::current() {
    std::lock_guard lock(gMutex);
    return gRuntime;
}

bool Runtime::initialise(const char* configText) {
    std::lock_guard lock(gMutex);
    if (gRuntime) {
        return true;
    }
    auto config = configFrom(configText);
    if (!config || !auth::initialise()) {
        return false;
    }
    std::string error;
    auto tls = tls::clientContext(error);
    if (!tls) {
        return false;
    }
    gRuntime = std::make_shared<Runtime>(std::move(*config), std::move(tls));
    return true;
}

bool Runtime::deInitialise() {
    std::shared_ptr<Runtime> runtime;
    {
        std::lock_guard lock(gMutex);
        runtime.swap(gRuntime);
    }
    if (!runtime) {
        return false;
    }
    if (!runtime->shutdownAll()) {
        // A caller's callback keeps a thread of the library: the runtime it runs in stays, never
        // destroyed under it, and the caller goes on.
        static std::mutex keptMutex;
        static std::vector<std::shared_ptr<Runtime>>* kept = new std::vector<std::shared_ptr<Runtime>>;
        std::lock_guard lock(keptMutex);
        kept->push_back(std::move(runtime));
    }
    return true;
}

} // namespace hl
