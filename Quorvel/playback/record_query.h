// The time span of a record search, from the four pickers: the date part of the two date pickers
// and the time-of-day part of the two time pickers.
#pragma once

#include "haldenlink.h"

#include <QDate>
#include <QTime>

namespace quorvel {

// A date that is not valid gives 0 in its three fields, a time that is not valid -1 in its three.
RecordQuery recordQuery(const QDate& startDate, const QTime& startTime, const QDate& endDate,
                        const QTime& endTime);

} // namespace quorvel
