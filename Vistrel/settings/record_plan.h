// RecordPlan: the weekly local recording plan, one flag per hour of the week.
#pragma once

#include <array>
#include <string>

namespace vs {

constexpr int kPlanDays = 7;
constexpr int kPlanHours = kPlanDays * 24;

struct RecordPlan {
    // Index day × 24 + hour, Sunday = day 0.
    std::array<bool, kPlanHours> hours{};

    static constexpr int index(int day, int hour) { return day * 24 + hour; }
    // The settings key of a plan index: "HOUR" + day code + hour without leading zero, with the
    // day codes SUN MON TUE WES THU FRI SAT (Wednesday is "WES").
    static std::string keyName(int index);

    void selectAll() { hours.fill(true); }
    bool operator==(const RecordPlan&) const = default;
};

} // namespace vs
