/*
 * Lays out the per-stage figures of two records as ordered lists of name and number, built afresh
 * on each call, so a list does not follow later changes to its record. The names are views of
 * string literals and stay valid after the record is gone.
 */
#include "platform/collaboration/TaskTimeInStatus.hpp"
#include "platform/collaboration/TaskTokenCost.hpp"

namespace KeloAPIKit {

std::vector<TaskTimeInStatus::Stage> TaskTimeInStatus::stages() const {
    return {{"research", researchSec}, {"plan", planSec},   {"design", designSec}, {"breakdown", breakdownSec},
            {"build", buildSec},       {"verify", verifySec}, {"done", doneSec}};
}

// Zeros are kept: with buildSec 60 and the rest 0 this still gives nine pairs.
std::vector<TaskTimeInStatus::Stage> TaskTimeInStatus::allStages() const {
    return {{"todo", todoSec},   {"research", researchSec}, {"plan", planSec},     {"design", designSec},
            {"breakdown", breakdownSec}, {"build", buildSec}, {"verify", verifySec}, {"deploy", deploySec},
            {"done", doneSec}};
}

std::vector<TaskTokenCost::Stage> TaskTokenCost::stages() const {
    return {{"research", research}, {"plan", plan},     {"design", design}, {"breakdown", breakdown},
            {"build", build},       {"verify", verify}, {"done", done}};
}

std::vector<TaskTokenCost::Stage> TaskTokenCost::allStages() const {
    return {{"research", research}, {"plan", plan},     {"design", design}, {"breakdown", breakdown},
            {"build", build},       {"verify", verify}, {"deploy", deploy}, {"done", done}};
}

} // namespace KeloAPIKit
