// The C interface of haldenlink.h: handle checks and the hand-over to the runtime and instances.
#include "device.h"
#include "discovery.h"
#include "haldenlink.h"
#include "known_devices.h"
#include "protocol.h"
#include "runtime.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using hl::Device;
using hl::Runtime;

// Handle 0 means none, and before init there is no runtime to look in; both give null.
std::shared_ptr<Device> instanceOf(std::uint32_t h) {
    if (h == 0) {
        return nullptr;
    }
    auto runtime = Runtime::current();
    return runtime ? runtime->find(h) : nullptr;
}

template <typename F>
int withInstance(std::uint32_t h, F&& f) {
    // The shared pointer holds the instance for the whole call, so a destroy on another thread
    // cannot free it underneath f; an unknown handle gives -1.
    auto instance = instanceOf(h);
    if (!instance) {
        return -1;
    }
    // Nothing thrown inside (an allocation that failed) crosses the C interface.
    try {
        return f(*instance);
    } catch (...) {
        return -1;
    }
}

// LAN searches run on threads of their own; unInitialization ends them.
class LanSearches {
public:
    ~LanSearches() { stopAll(); }
    int start(HL_SEARCH_CB cb, void* user) {
        std::lock_guard lock(mutex_);
        reapFinished();
        if (searches_.size() >= kMaxConcurrent) {
            return -1;
        }
        // Searches use the running runtime's configuration, or the defaults when none is
        // initialised; without either the search is refused.
        std::optional<hl::Config> config;
        if (auto runtime = Runtime::current()) {
            config = runtime->config();
        } else {
            config = hl::configFrom(nullptr);
        }
        if (!config) {
            return -1;
        }
        auto search = std::make_unique<Search>();
        Search* s = search.get();
        // The thread keeps a raw pointer to its Search, which the unique_ptr in searches_ keeps
        // alive: an entry is dropped only after its thread has been joined.
        s->thread = std::thread([s, cfg = *config, cb, user, this] {
            hl::runLanSearch(cfg, cb, user, stop_);
            // done is the thread's last step, so reapFinished joins a done thread without waiting
            // on a running search.
            s->done = true;
        });
        searches_.push_back(std::move(search));
        return 0;
    }
    void stopAll() {
        std::vector<std::unique_ptr<Search>> running;
        {
            std::lock_guard lock(mutex_);
            // stop_ tells every running search to end; the list is moved out so that the threads
            // are joined without the mutex held.
            stop_ = true;
            running.swap(searches_);
        }
        for (auto& s : running) {
            s->thread.join();
        }
        std::lock_guard lock(mutex_);
        // Cleared afterwards so that searches started later run normally.
        stop_ = false;
    }

private:
    struct Search {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void reapFinished() {
        for (auto& s : searches_) {
            if (s->done) {
                s->thread.join();
            }
        }
        // Only the threads joined above are no longer joinable, so entries still running stay in
        // the list.
        std::erase_if(searches_, [](const auto& s) { return !s->thread.joinable(); });
    }
    // At most this many LAN searches run at once; start returns -1 beyond it.
    static constexpr std::size_t kMaxConcurrent = 8;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::vector<std::unique_ptr<Search>> searches_;
};

LanSearches& lanSearches() {
    // A function-local static, built on first use; its destructor at program exit stops and joins
    // any search still running.
    static LanSearches searches;
    return searches;
}

} // namespace

extern "C" {

int device_net_work_init(const char* config) {
    return Runtime::initialise(config) ? 0 : -1;
}

int device_net_work_deInit(void) {
    return Runtime::deInitialise() ? 0 : -1;
}

uint32_t device_net_work_createInstance(ConnectParams params, int p2p) {
    auto runtime = Runtime::current();
    // Without a runtime (before init) the handle is 0, as it is when creating the instance throws.
    try {
        return runtime ? runtime->create(params, p2p == 1) : 0;
    } catch (...) {
        return 0; // (no thread or memory for it)
    }
}

int device_net_work_forgetDeviceKey(ConnectParams params, int p2p) {
    auto runtime = Runtime::current();
    if (!runtime) {
        return -1;
    }
    // The key is kept under the device ID for a P2P device and under host and port otherwise;
    // forget's result (0, 1 or -1) is returned as it is.
    const std::string device = hl::KnownDevices::deviceName(
        p2p == 1, hl::proto::text(params.did), hl::proto::text(params.host), static_cast<int>(params.port));
    return runtime->knownDevices().forget(device);
}

int device_net_work_destroyInstance(uint32_t h) {
    auto runtime = Runtime::current();
    // The instance is taken out of the runtime before it is shut down, so that no later call finds
    // the handle; shutdown returning false means a callback still ran after the wait, which the
    // interface reports as 1.
    auto instance = runtime && h != 0 ? runtime->take(h) : nullptr;
    if (!instance) {
        return -1;
    }
    return instance->shutdown() ? 0 : 1;
}

int device_net_work_set_event_callback(uint32_t h, HL_EVENT_CB cb, void* user) {
    return withInstance(h, [&](Device& i) { return i.setEventCallback(cb, user); });
}

// videoType is not used; the stream is chosen by streamType alone.
int device_net_work_startStream(uint32_t h, int streamType, HL_FRAME_CB cb, void* user, int /*videoType*/) {
    return withInstance(h, [&](Device& i) { return i.startStream(streamType, cb, user); });
}

int device_net_work_stopStream(uint32_t h) {
    return withInstance(h, [](Device& i) { return i.stopStream(); });
}

// audioType is not used.
int device_net_work_startAudio(uint32_t h, int /*audioType*/, HL_FRAME_CB cb, void* user) {
    return withInstance(h, [&](Device& i) { return i.startAudio(cb, user); });
}

int device_net_work_stopAudio(uint32_t h) {
    return withInstance(h, [](Device& i) { return i.stopAudio(); });
}

int device_net_work_startTalk(uint32_t h) {
    return withInstance(h, [](Device& i) { return i.startTalk(); });
}

int device_net_work_stopTalk(uint32_t h) {
    return withInstance(h, [](Device& i) { return i.stopTalk(); });
}

int device_net_work_sendTalkData(uint32_t h, const unsigned char* data, int length) {
    return withInstance(h, [&](Device& i) { return i.sendTalkData(data, length); });
}

int device_net_work_ptz(uint32_t h, int command) {
    return withInstance(h, [&](Device& i) { return i.ptz(command); });
}

int device_net_work_param_callback(uint32_t h, HL_PARAM_CB reply, HL_SET_RESULT_CB setResult, void* user) {
    return withInstance(h, [&](Device& i) { return i.setParamCallbacks(reply, setResult, user); });
}

int device_net_work_get_param(uint32_t h, int code) {
    return withInstance(h, [&](Device& i) { return i.getParam(code); });
}

int device_net_work_set_param(uint32_t h, int code, const void* data, int length) {
    return withInstance(h, [&](Device& i) { return i.setParam(code, data, length); });
}

uint32_t device_net_work_request_param(uint32_t h, int code, const void* data, int length, int timeoutMs,
                                       HL_REQUEST_CB cb, void* user) {
    std::uint32_t id = 0;
    // withInstance's own -1 is discarded: an unknown handle or a thrown exception leaves id at 0,
    // the interface's value for a request not sent.
    withInstance(h, [&](Device& i) {
        id = i.requestParam(code, data, length, timeoutMs, cb, user);
        return 0;
    });
    return id;
}

int device_net_work_cancel_request(uint32_t h, uint32_t request) {
    return withInstance(h, [&](Device& i) { return i.cancelRequest(request); });
}

// Nothing to set up: each search starts its own thread in device_broadcast_search.
int device_broadcast_Initialization(void) {
    return 0;
}

int device_broadcast_unInitialization(void) {
    lanSearches().stopAll();
    return 0;
}

int device_broadcast_search(HL_SEARCH_CB cb, void* user) {
    // A null callback is refused, since the search would have nowhere to report.
    return cb == nullptr ? -1 : lanSearches().start(cb, user);
}

int device_record_file_search_list(uint32_t h, RecordQuery query, HL_RECORD_CB cb, void* user) {
    // The list form is the full search with no end callback.
    return device_record_file_search(h, query, cb, nullptr, user);
}

int device_record_file_search(uint32_t h, RecordQuery query, HL_RECORD_CB cb, HL_RECORD_END_CB end,
                              void* user) {
    return withInstance(h, [&](Device& i) { return i.searchRecords(query, cb, end, user); });
}

int device_record_file_start(uint32_t h, const char* fileName, HL_FRAME_CB cb, void* user) {
    return withInstance(h, [&](Device& i) { return i.startRecord(fileName, cb, user); });
}

int device_record_file_set_pos(uint32_t h, int pos) {
    return withInstance(h, [&](Device& i) { return i.setRecordPosition(pos); });
}

int device_record_file_stop(uint32_t h) {
    return withInstance(h, [](Device& i) { return i.stopRecord(); });
}

} // extern "C"
