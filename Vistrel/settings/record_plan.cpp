/*
 * Builds a plan hour's settings key; for example, index 50 is day 2, hour 2, giving "HOURTUE2".
 */
#include "Vistrel/settings/record_plan.h"

namespace vs {

std::string RecordPlan::keyName(int index) {
    static constexpr const char* kDayCodes[kPlanDays] = {"SUN", "MON", "TUE", "WES", "THU", "FRI", "SAT"};
    return std::string("HOUR") + kDayCodes[index / 24] + std::to_string(index % 24);
}

} // namespace vs
