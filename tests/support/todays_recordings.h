// The recordings of today that a device lists, for tests of the playback program against devsim:
// the search is started again until the device, which connects in the background, answers.
#pragma once

#include "Quorvel/playback/record_query.h"
#include "Quorvel/playback/record_search.h"
#include "tests/support/qt_wait.h"

#include <QDate>
#include <chrono>
#include <vector>

namespace vs::test {

inline std::vector<quorvel::FoundRecording> todaysRecordings(quorvel::RecordSearch& search,
                                                             std::uint32_t handle) {
    using namespace std::chrono_literals;
    const QDate today = QDate::currentDate();
    std::vector<quorvel::FoundRecording> found;
    pumpUntil(
        [&] {
            search.start(handle, quorvel::recordQuery(today, QTime(0, 0), today, QTime(23, 59, 59)));
            pumpFor(300ms);
            for (auto& r : search.take().rows) {
                found.push_back(std::move(r));
            }
            return !found.empty();
        },
        15s);
    return found;
}

} // namespace vs::test
