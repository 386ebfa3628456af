// The C interface of ombrell.h: handles to players and talk instances.
#include "alert_chime.h"
#include "audio_system.h"
#include "ombrell.h"
#include "player.h"
#include "record_recovery.h"
#include "talk_capture.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

extern "C" {
#include <libavutil/log.h>
}

namespace {

using ombrell::Player;
using ombrell::TalkCapture;

// Maps handles to shared objects for the C interface. Handles count up from 1, and the callers
// treat 0 as none before any lookup.
template <typename T>
class HandleTable {
public:
    std::uint32_t add(std::shared_ptr<T> object) {
        std::unique_lock lock(mutex_);
        const std::uint32_t handle = next_++;
        objects_[handle] = std::move(object);
        return handle;
    }
    // Shared lock, so lookups from many threads run together. The returned pointer keeps the
    // object alive through the caller's call even if another thread takes the handle meanwhile.
    std::shared_ptr<T> find(std::uint32_t handle) {
        std::shared_lock lock(mutex_);
        const auto it = objects_.find(handle);
        return it == objects_.end() ? nullptr : it->second;
    }
    // Removes the handle so later lookups fail; the caller gets the table's reference, and the
    // object ends when the last holder lets go.
    std::shared_ptr<T> take(std::uint32_t handle) {
        std::unique_lock lock(mutex_);
        const auto it = objects_.find(handle);
        if (it == objects_.end()) {
            return nullptr;
        }
        auto object = std::move(it->second);
        objects_.erase(it);
        return object;
    }
    // Swaps the whole map out under the lock, so the objects are ended after the lock is released.
    std::map<std::uint32_t, std::shared_ptr<T>> takeAll() {
        std::unique_lock lock(mutex_);
        return std::exchange(objects_, {});
    }

private:
    std::shared_mutex mutex_;
    std::map<std::uint32_t, std::shared_ptr<T>> objects_;
    std::uint32_t next_ = 1;
};

// Function-local statics are built on first use, with thread-safe initialisation.
HandleTable<Player>& players() {
    static HandleTable<Player> table;
    return table;
}

HandleTable<TalkCapture>& talks() {
    static HandleTable<TalkCapture> table;
    return table;
}

ombrell::AlertChime& alertChime() {
    static ombrell::AlertChime chime;
    return chime;
}

// gInitMutex orders init, uninit and playAlert around gInitialised.
std::mutex gInitMutex;
bool gInitialised = false;

// -1 for handle 0, an unknown handle, or when f returns false; 0 only when f returns true. The
// player is held by shared_ptr for the whole of f.
template <typename F>
int withPlayer(std::uint32_t p, F&& f) {
    auto player = p == 0 ? nullptr : players().find(p);
    return player ? (f(*player) ? 0 : -1) : -1;
}

} // namespace

extern "C" {

int x_player_initPlayLib(void) {
    std::lock_guard lock(gInitMutex);
    if (!gInitialised) {
        av_log_set_level(AV_LOG_FATAL); // a damaged frame is skipped, not reported line by line
        ombrell::AudioSystem::start();  // no sound system: players stay silent, talk needs a source file
        gInitialised = true;
    }
    return 0;
}

// Talk instances are dropped by clearing the taken map, and each player is shut down. The chime is
// stopped, which joins its thread, before AudioSystem::stop, so no chime is still playing when the
// audio system ends.
int x_player_uninitPlayLib(void) {
    std::lock_guard lock(gInitMutex);
    if (!gInitialised) {
        return -1;
    }
    talks().takeAll().clear();
    for (auto& [handle, player] : players().takeAll()) {
        player->shutdown();
    }
    alertChime().stop();
    ombrell::AudioSystem::stop();
    gInitialised = false;
    return 0;
}

// Any mode other than 1 becomes 0.
uint32_t x_player_createPlayInstance(int mode) {
    return players().add(std::make_shared<Player>(mode == 1 ? 1 : 0));
}

// Taken out of the table first, so no new call can find the player while it shuts down.
int x_player_destroyPlayInstance(uint32_t p) {
    auto player = p == 0 ? nullptr : players().take(p);
    if (!player) {
        return -1;
    }
    player->shutdown(); // a call still running on another thread may hold the object a moment longer
    return 0;
}

int x_player_setPlayWnd(uint32_t p, x_player_surface* surface) {
    return withPlayer(p, [&](Player& pl) {
        pl.setSurface(surface);
        return true;
    });
}

int x_player_startPlay(uint32_t p) {
    return withPlayer(p, [](Player& pl) {
        pl.startPlay();
        return true;
    });
}

int x_player_stopPlay(uint32_t p) {
    return withPlayer(p, [](Player& pl) {
        pl.stopPlay();
        return true;
    });
}

int x_player_inputNetFrame(uint32_t p, const unsigned char* data, int length) {
    return withPlayer(p, [&](Player& pl) { return pl.input(data, length); });
}

// The first 8 bytes hold structSize and version, so a smaller struct is refused. The copy is cut
// to the caller's size and keeps the caller's structSize. For example, a 96-byte version-1 struct
// gets the fields through latencyP99Us; version 2 ends at 120 bytes and version 3 at 128.
int x_player_getStats(uint32_t p, x_player_stats* stats) {
    if (stats == nullptr || stats->structSize < 8) {
        return -1;
    }
    return withPlayer(p, [&](Player& pl) {
        x_player_stats full = pl.stats();
        full.structSize = stats->structSize;
        std::memcpy(stats, &full, std::min<std::size_t>(stats->structSize, sizeof full));
        return true;
    });
}

int x_player_setVisible(uint32_t p, int visible) {
    return withPlayer(p, [&](Player& pl) {
        pl.setVisible(visible != 0);
        return true;
    });
}

int x_player_setUrgent(uint32_t p, int urgent) {
    return withPlayer(p, [&](Player& pl) {
        pl.setUrgent(urgent != 0);
        return true;
    });
}

// A process-wide setting, so no handle is involved; counts outside 1 to DecodePool::kMaxWorkers
// are refused.
int x_player_setDecodeWorkers(int workers) {
    if (workers < 1 || workers > ombrell::DecodePool::kMaxWorkers) {
        return -1;
    }
    ombrell::DecodePool::shared().setWorkers(workers);
    return 0;
}

// The range is checked inside the lambda, so a bad handle and a bad thread count both give -1.
int x_player_setDecodeThreads(uint32_t p, int threads) {
    return withPlayer(p, [&](Player& pl) {
        if (threads < 1 || threads > 4) {
            return false;
        }
        pl.setDecodeThreads(threads);
        return true;
    });
}

int x_player_openSound(uint32_t p) {
    return withPlayer(p, [](Player& pl) { return pl.openSound(); });
}

int x_player_closeSound(uint32_t p) {
    return withPlayer(p, [](Player& pl) {
        pl.closeSound();
        return true;
    });
}

int x_player_renderActualProportion(uint32_t p, int keep) {
    return withPlayer(p, [&](Player& pl) {
        pl.keepProportions(keep != 0);
        return true;
    });
}

// A null path gives -1 without calling capture.
int x_player_capturePicture(uint32_t p, const char* utf8Path) {
    return withPlayer(p, [&](Player& pl) { return utf8Path != nullptr && pl.capture(utf8Path); });
}

int x_player_startlocalrecord(uint32_t p, RecordParams params) {
    return withPlayer(p, [&](Player& pl) { return pl.startRecord(params); });
}

int x_player_stoplocalrecord(uint32_t p) {
    return withPlayer(p, [](Player& pl) {
        pl.stopRecord();
        return true;
    });
}

// An unknown handle reads as not recording (0), not -1.
int x_player_getrecordstatus(uint32_t p) {
    auto player = p == 0 ? nullptr : players().find(p);
    return player && player->recording() ? 1 : 0;
}

// cancel is read with an atomic relaxed load each time recovery asks, because another thread may
// set it while this call runs; the result is the count of finished recordings.
int x_player_recoverlocalrecords(const char* utf8Folder, const int* cancel) {
    if (utf8Folder == nullptr || utf8Folder[0] == '\0') {
        return -1;
    }
    const auto cancelled = [cancel] {
        return cancel != nullptr && __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0;
    };
    return ombrell::recoverRecordings(utf8Folder, cancelled).finished;
}

int x_player_setOsdString(uint32_t p, int line, OsdText text) {
    return withPlayer(p, [&](Player& pl) { return pl.osd().set(line, text); });
}

int x_player_removeOsdstring(uint32_t p, int line) {
    return withPlayer(p, [&](Player& pl) { return pl.osd().remove(line); });
}

// Holds gInitMutex across ring, so uninit cannot end the audio system in the middle of it.
int x_player_playAlert(void) {
    std::lock_guard lock(gInitMutex);
    return gInitialised && alertChime().ring() ? 0 : -1;
}

uint32_t x_player_createDualtalkInstance(void) {
    return talks().add(std::make_shared<TalkCapture>());
}

// Taken out of the table before stop, so StartDualTalk can no longer find it.
int x_player_destroyDualtalkInstance(uint32_t t) {
    auto talk = t == 0 ? nullptr : talks().take(t);
    if (!talk) {
        return -1;
    }
    talk->stop();
    return 0;
}

int x_player_StartDualTalk(uint32_t t, X_TALK_CB cb, void* user) {
    auto talk = t == 0 ? nullptr : talks().find(t);
    return talk && talk->start(cb, user) ? 0 : -1;
}

int x_player_StopDualTalk(uint32_t t) {
    auto talk = t == 0 ? nullptr : talks().find(t);
    if (!talk) {
        return -1;
    }
    talk->stop();
    return 0;
}

} // extern "C"
