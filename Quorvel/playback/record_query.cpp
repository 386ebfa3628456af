/*
 * Fills a RecordQuery field by field from the pickers' values. An invalid date gives 0 and an
 * invalid time -1, so each of the four parts can be left unset on its own.
 */
#include "Quorvel/playback/record_query.h"

namespace quorvel {

RecordQuery recordQuery(const QDate& startDate, const QTime& startTime, const QDate& endDate,
                        const QTime& endTime) {
    // Value-initialized, so fields not set here start at zero.
    RecordQuery q{};
    q.startYear = startDate.isValid() ? startDate.year() : 0;
    q.startMonth = startDate.isValid() ? startDate.month() : 0;
    q.startDay = startDate.isValid() ? startDate.day() : 0;
    q.startHour = startTime.isValid() ? startTime.hour() : -1;
    q.startMinute = startTime.isValid() ? startTime.minute() : -1;
    q.startSecond = startTime.isValid() ? startTime.second() : -1;
    q.endYear = endDate.isValid() ? endDate.year() : 0;
    q.endMonth = endDate.isValid() ? endDate.month() : 0;
    q.endDay = endDate.isValid() ? endDate.day() : 0;
    q.endHour = endTime.isValid() ? endTime.hour() : -1;
    q.endMinute = endTime.isValid() ? endTime.minute() : -1;
    q.endSecond = endTime.isValid() ? endTime.second() : -1;
    return q;
}

} // namespace quorvel
