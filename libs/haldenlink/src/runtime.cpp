#include "runtime.h"

#include "auth.h"
#include "instance.h"

#include <chrono>
#include <future>

namespace hl {
namespace {

std::mutex gMutex;
std::shared_ptr<Runtime> gRuntime;

} // namespace

Runtime::Runtime(Config config) : config_(std::move(config)), work_(asio::make_work_guard(io_)) {
    for (int i = 0; i < kNetworkThreads; ++i) {
        threads_.emplace_back([this] { io_.run(); });
    }
}

Runtime::~Runtime() {
    shutdownAll();
}

void Runtime::shutdownAll() {
    std::map<std::uint32_t, std::shared_ptr<Instance>> left;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            return;
        }
        stopped_ = true;
        left.swap(instances_);
    }
    for (auto& [handle, instance] : left) {
        instance->shutdown();
    }
    left.clear();
    // Every socket and timer is closed: the threads run out of work once the aborted operations
    // have completed. A bound keeps a caller's callback that never returns from hanging here.
    work_.reset();
    for (auto& t : threads_) {
        if (t.get_id() == std::this_thread::get_id()) {
            t.detach(); // the last user let go on a network thread: it ends by itself
        }
    }
    std::erase_if(threads_, [](const std::thread& t) { return !t.joinable(); });
    std::promise<void> drained;
    auto done = drained.get_future();
    std::thread waiter([this, &drained] {
        for (auto& t : threads_) {
            t.join();
        }
        drained.set_value();
    });
    if (done.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
        io_.stop();
    }
    waiter.join();
}

std::uint32_t Runtime::create(const ConnectParams& params, bool p2p) {
    std::shared_ptr<Instance> instance;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            return 0;
        }
        const std::uint32_t handle = nextHandle_++;
        instance = std::make_shared<Instance>(*this, handle, params, p2p);
        instances_[handle] = instance;
        instance->start();
        return handle;
    }
}

std::shared_ptr<Instance> Runtime::find(std::uint32_t handle) {
    std::lock_guard lock(mutex_);
    const auto it = instances_.find(handle);
    return it == instances_.end() ? nullptr : it->second;
}

std::shared_ptr<Instance> Runtime::take(std::uint32_t handle) {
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
    gRuntime = std::make_shared<Runtime>(std::move(*config));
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
    runtime->shutdownAll();
    return true;
}

} // namespace hl
