#pragma once

#include "platform/collaboration/KeloTask.hpp"
#include "platform/collaboration/TaskComment.hpp"
#include "platform/collaboration/TaskEnvelopes.hpp"
#include "platform/collaboration/TaskRun.hpp"
#include "platform/foundation/CredentialStore.hpp"
#include "platform/memory/MemoryGate.hpp"
#include "platform/memory/MemoryState.hpp"
#include "platform/services/TasksService.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The tasks service of the in-memory back end over the seeded tasks, their comments, runs
/// and stage figures. No task change is announced. Holds nothing of its own; any thread. Every
/// call first checks that a token pair is stored (KeloError::unauthorized, nothing changed);
/// an unknown task id is KeloError::rejected(404, "not_found").
class MemoryTasksService : public TasksService {
public:
    MemoryTasksService(std::shared_ptr<MemoryState> state, std::shared_ptr<CredentialStore> credentials);
    using TasksService::assign;
    using TasksService::list;

    /// Pages numbered from 1 (below 1: the first) of 1…50 tasks (50 without a size), filtered
    /// by exact status and assignee when given and not empty; the view plays no part.
    TaskPage list(const std::optional<std::string>& assignee, const std::optional<std::string>& status,
                  const std::optional<std::string>& view, std::optional<std::int64_t> page,
                  std::optional<std::int64_t> pageSize, std::stop_token stop) override;
    /// The task with its stage time and token figures merged in.
    KeloTask get(const std::string& id, std::stop_token stop) override;
    /// A new task first in the list ("t-<n>"), in research; 400 "task_name_required" for a
    /// blank name. Answers its id.
    std::string create(const std::string& name, const std::optional<std::string>& description,
                       const std::optional<std::string>& priority, const std::optional<std::string>& taskType,
                       std::stop_token stop) override;
    void setStatus(const std::string& id, const std::string& status, std::stop_token stop) override;
    void setPriority(const std::string& id, const std::string& priority, std::stop_token stop) override;
    /// "keloy" hands the task to the agent, "" unassigns it, anything else names a member.
    void assign(const std::string& id, const std::string& assignee, std::stop_token stop) override;
    /// 400 "comment_required" for a blank body (before the task is looked up).
    void addComment(const std::string& id, const std::string& body, std::stop_token stop) override;
    std::vector<TaskComment> comments(const std::string& id, std::stop_token stop) override;
    std::vector<TaskRun> runs(const std::string& id, std::stop_token stop) override;
    /// Changes the assignee when one is given (the agent then under its display name "Keloy");
    /// answers the task as get() does.
    KeloTask update(const std::string& id, const std::optional<std::string>& assignee, std::stop_token stop) override;

private:
    void reassign(const std::string& id, const std::string& assignee, const std::string& agentName);

    std::shared_ptr<MemoryState> state_;
    MemoryGate gate_;
};

} // namespace KeloAPIKit
