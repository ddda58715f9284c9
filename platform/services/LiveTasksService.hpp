#pragma once

#include "platform/foundation/LiveService.hpp"
#include "platform/services/TasksService.hpp"

namespace KeloAPIKit {

/// TasksService over the platform's HTTP API through the back end's client: one authorised JSON
/// request per call, nothing kept; every failure is the client's KeloError, unchanged. Status
/// and priority change with PUT, assignment and comments with POST; a comment is added on
/// ".../comment" and listed from ".../comments".
class LiveTasksService final : public LiveService<TasksService> {
public:
    using LiveService::LiveService;
    using TasksService::assign;
    using TasksService::list;

    TaskPage list(const std::optional<std::string>& assignee, const std::optional<std::string>& status,
                  const std::optional<std::string>& view, std::optional<std::int64_t> page,
                  std::optional<std::int64_t> pageSize, std::stop_token stop) override;
    KeloTask get(const std::string& id, std::stop_token stop) override;
    std::string create(const std::string& name, const std::optional<std::string>& description,
                       const std::optional<std::string>& priority, const std::optional<std::string>& taskType,
                       std::stop_token stop) override;
    void setStatus(const std::string& id, const std::string& status, std::stop_token stop) override;
    void setPriority(const std::string& id, const std::string& priority, std::stop_token stop) override;
    void assign(const std::string& id, const std::string& assignee, std::stop_token stop) override;
    void addComment(const std::string& id, const std::string& body, std::stop_token stop) override;
    std::vector<TaskComment> comments(const std::string& id, std::stop_token stop) override;
    std::vector<TaskRun> runs(const std::string& id, std::stop_token stop) override;
    KeloTask update(const std::string& id, const std::optional<std::string>& assignee,
                    std::stop_token stop) override;
};

} // namespace KeloAPIKit
