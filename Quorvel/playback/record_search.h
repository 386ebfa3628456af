// The record search on a device: the library reports each recording found by a callback, on a
// thread of its own; the rows wait here and the user-interface thread takes them when told (a
// posted message), so the window never waits for the device.
#pragma once

#include "common/library_api.h"
#include "platform/qt/posted_queue.h"

#include <QObject>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

constexpr unsigned kMsgSearchRows = 1200; // posted to the receiver: rows wait

struct FoundRecording {
    std::string fileName; // as the device names it
    std::string dateText;
    int fileSize = 0; // bytes
};

class RecordSearch {
public:
    RecordSearch(vs::LibraryApi& libs, QObject* receiver);
    ~RecordSearch();
    RecordSearch(const RecordSearch&) = delete;
    RecordSearch& operator=(const RecordSearch&) = delete;

    // Asks the device behind the network instance for its recordings in the span.
    void start(std::uint32_t netHandle, const RecordQuery& query);
    // The recordings reported since the last take, in the order reported (user-interface thread).
    std::vector<FoundRecording> take();

    // More rows than a list shows: a device that reports without end is not followed further.
    static constexpr std::size_t kMaxWaiting = 100000;

    static void found(const char* fileName, const char* dateText, int fileSize, void* user) noexcept;

private:
    // The user value of one search: rows of a search that is no longer the last are dropped.
    struct Ticket {
        RecordSearch* search;
        std::uint64_t number;
    };
    struct Row {
        std::uint64_t search;
        FoundRecording recording;
    };

    vs::LibraryApi& libs_;
    platform::PostedQueue<Row> waiting_;
    // Every search's ticket lives as long as this object (the library may call back late).
    std::deque<std::unique_ptr<Ticket>> tickets_;
    std::atomic<std::uint64_t> current_{0};
};

} // namespace quorvel
