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

// The Time column of a found recording: the time of day of its start when the device's date text
// has the form "YYYY-MM-DD hh:mm:ss" (digits where they belong), else nothing.
std::string recordingStartText(const std::string& dateText);

class RecordSearch {
public:
    RecordSearch(vs::LibraryApi& libs, QObject* receiver);
    ~RecordSearch();
    RecordSearch(const RecordSearch&) = delete;
    RecordSearch& operator=(const RecordSearch&) = delete;

    // Asks the device behind the network instance for its recordings in the span. False when it
    // could not be asked (the instance is not connected): no row and no end follow.
    bool start(std::uint32_t netHandle, const RecordQuery& query);

    // What came since the last take (user-interface thread): the recordings in the order
    // reported and, once they are all there, the end of the search (status 0: the device listed
    // all of the span; -2: the connection went first).
    struct Batch {
        std::vector<FoundRecording> rows;
        bool ended = false;
        int status = 0;
    };
    Batch take();

    // More rows than a list shows: a device that reports without end is not followed further.
    static constexpr std::size_t kMaxWaiting = 100000;

    static void found(const char* fileName, const char* dateText, int fileSize, void* user) noexcept;
    static void ended(int status, void* user) noexcept;

private:
    // The user value of one search: rows of a search that is no longer the last are dropped.
    struct Ticket {
        RecordSearch* search;
        std::uint64_t number;
    };
    struct Row {
        std::uint64_t search;
        FoundRecording recording;
        bool end = false; // the search's end, after its rows
        int status = 0;
    };

    vs::LibraryApi& libs_;
    platform::PostedQueue<Row> waiting_;
    // Every search's ticket lives as long as this object (the library may call back late).
    std::deque<std::unique_ptr<Ticket>> tickets_;
    std::atomic<std::uint64_t> current_{0};
};

} // namespace quorvel
