#pragma once

#include "platform/collaboration/KeloTask.hpp"
#include "platform/collaboration/TaskComment.hpp"
#include "platform/collaboration/TaskEnvelopes.hpp"
#include "platform/collaboration/TaskRun.hpp"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The platform's task board: listing, reading and creating tasks, changing their status,
/// priority and assignee, comments and agent runs. Held as std::shared_ptr; any thread,
/// concurrently. Every call blocks until the platform answered and throws KeloError. An
/// implementation that overrides a name adds `using TasksService::name;` so the shorthand forms
/// stay callable on it.
class TasksService {
public:
    virtual ~TasksService() = default;

    /// Filters count only when given and not empty; the page is raised to at least 1 and the
    /// page size kept within 1...50.
    virtual TaskPage list(const std::optional<std::string>& assignee,
                          const std::optional<std::string>& status, const std::optional<std::string>& view,
                          std::optional<std::int64_t> page, std::optional<std::int64_t> pageSize,
                          std::stop_token stop) = 0;
    virtual KeloTask get(const std::string& id, std::stop_token stop) = 0;
    /// The new task's id. Description, priority and type count only when given and not empty.
    virtual std::string create(const std::string& name, const std::optional<std::string>& description,
                               const std::optional<std::string>& priority,
                               const std::optional<std::string>& taskType, std::stop_token stop) = 0;
    virtual void setStatus(const std::string& id, const std::string& status, std::stop_token stop) = 0;
    virtual void setPriority(const std::string& id, const std::string& priority, std::stop_token stop) = 0;
    virtual void assign(const std::string& id, const std::string& assignee, std::stop_token stop) = 0;
    virtual void addComment(const std::string& id, const std::string& body, std::stop_token stop) = 0;
    virtual std::vector<TaskComment> comments(const std::string& id, std::stop_token stop) = 0;
    virtual std::vector<TaskRun> runs(const std::string& id, std::stop_token stop) = 0;
    /// The task after the change; an empty assignee unassigns it, nullopt changes nothing.
    virtual KeloTask update(const std::string& id, const std::optional<std::string>& assignee,
                            std::stop_token stop) = 0;

    /// The first page of every task, unfiltered.
    TaskPage list(std::stop_token stop = {}) {
        return list(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, stop);
    }
    /// The platform's default page with these filters.
    TaskPage list(const std::optional<std::string>& assignee, const std::optional<std::string>& status,
                  const std::optional<std::string>& view, std::stop_token stop = {}) {
        return list(assignee, status, view, std::nullopt, std::nullopt, stop);
    }

    /// Assigns the task after checking that `assignee` is the agent exactly when `asAgent` says
    /// so; otherwise throws rejected(400, "invalid_assignee") and sends nothing.
    void assign(const std::string& id, const std::string& assignee, bool asAgent, std::stop_token stop = {});

    /// Takes the assignee off the task (sent as the empty text) and returns the task.
    KeloTask unassign(const std::string& id, std::stop_token stop = {}) {
        return update(id, std::string(), stop);
    }
};

} // namespace KeloAPIKit
