/*
 * Checks the assignee's kind against asAgent, in both directions, before the virtual assign is
 * reached.
 */
#include "platform/services/TasksService.hpp"

#include "platform/foundation/KeloError.hpp"

namespace KeloAPIKit {

void TasksService::assign(const std::string& id, const std::string& assignee, bool asAgent,
                          std::stop_token stop) {
    if (KeloTask::isAgentAssignee(assignee) != asAgent) throw KeloError::rejected(400, "invalid_assignee");
    // A stop_token does not convert to bool, so this picks the three-argument virtual and not this
    // overload again.
    assign(id, assignee, stop);
}

} // namespace KeloAPIKit
