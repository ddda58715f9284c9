/*
 * Lists, reads, creates and changes tasks over HTTP, with a route under the task's id for
 * everything that concerns one task. Status, priority, assignment and new comments are sent
 * without returning any data, so a caller that needs the new state must read the task or its
 * comments again. Creating returns only the new id, and update returns the whole task.
 */
#include "platform/services/LiveTasksService.hpp"

#include "platform/foundation/LiveRoutes.hpp"
#include "platform/services/RequestParts.hpp"

#include <algorithm>

namespace KeloAPIKit {
namespace {

std::string taskPath(std::string_view id, std::string_view suffix = {}) {
    return resourcePath("/api/tasks/", id, suffix);
}

} // namespace

TaskPage LiveTasksService::list(const std::optional<std::string>& assignee,
                                const std::optional<std::string>& status,
                                const std::optional<std::string>& view, std::optional<std::int64_t> page,
                                std::optional<std::int64_t> pageSize, std::stop_token stop) {
    std::vector<QueryItem> query;
    // The filters are independent, and one that isn't given stays out of the query, which leaves
    // the choice to the server.
    addIfGiven(query, "assignee", assignee);
    addIfGiven(query, "status", status);
    addIfGiven(query, "view", view);
    // Pages count from 1, so 0 or a negative page is sent as 1. A page size is moved into 1 to 50,
    // for example 500 to 50. Without a value neither item is sent, so no default is set here.
    if (page) query.emplace_back("page", std::to_string(std::max<std::int64_t>(*page, 1)));
    if (pageSize) query.emplace_back("page_size", std::to_string(std::clamp<std::int64_t>(*pageSize, 1, 50)));
    return client_->get<TaskPage>("/api/tasks", query, stop);
}

KeloTask LiveTasksService::get(const std::string& id, std::stop_token stop) {
    return client_->get<KeloTask>(taskPath(id), {}, stop);
}

std::string LiveTasksService::create(const std::string& name, const std::optional<std::string>& description,
                                     const std::optional<std::string>& priority,
                                     const std::optional<std::string>& taskType, std::stop_token stop) {
    // The name is the one member that is present in every request, even when it is empty; the
    // others are added only if given.
    JSONValue::Object body{{"name", name}};
    putIfGiven(body, "description", description);
    putIfGiven(body, "priority", priority);
    putIfGiven(body, "task_type", taskType);
    return client_
        ->send<TaskCreatedEnvelope>("POST", "/api/tasks", {}, JSONValue(std::move(body)), true, true, stop)
        .taskId;
}

void LiveTasksService::setStatus(const std::string& id, const std::string& status, std::stop_token stop) {
    client_->sendNoContent("PUT", taskPath(id, "/status"), {}, JSONValue::object({{"status", status}}), true,
                           stop);
}

void LiveTasksService::setPriority(const std::string& id, const std::string& priority, std::stop_token stop) {
    client_->sendNoContent("PUT", taskPath(id, "/priority"), {}, JSONValue::object({{"priority", priority}}),
                           true, stop);
}

// Sets the assignee through a route of its own and returns nothing; update can set it too, but
// answers with the task.
void LiveTasksService::assign(const std::string& id, const std::string& assignee, std::stop_token stop) {
    client_->sendNoContent("POST", taskPath(id, "/assign"), {}, JSONValue::object({{"assignee", assignee}}),
                           true, stop);
}

void LiveTasksService::addComment(const std::string& id, const std::string& body, std::stop_token stop) {
    client_->sendNoContent("POST", taskPath(id, "/comment"), {}, JSONValue::object({{"body", body}}), true,
                           stop);
}

std::vector<TaskComment> LiveTasksService::comments(const std::string& id, std::stop_token stop) {
    return client_->get<TaskCommentsEnvelope>(taskPath(id, "/comments"), {}, stop).comments;
}

std::vector<TaskRun> LiveTasksService::runs(const std::string& id, std::stop_token stop) {
    return client_->get<TaskRunsEnvelope>(taskPath(id, "/runs"), {}, stop).runs;
}

KeloTask LiveTasksService::update(const std::string& id, const std::optional<std::string>& assignee,
                                  std::stop_token stop) {
    // Unlike the other optional members, an empty assignee is sent: it unassigns the task.
    JSONValue::Object body;
    // Tests presence and not content, which keeps "no change" (nullopt, an empty object as body)
    // apart from "unassign" (an empty string). Using putIfGiven here would lose that difference.
    if (assignee) body.emplace("assignee", JSONValue(*assignee));
    return client_->send<KeloTask>("PUT", taskPath(id), {}, JSONValue(std::move(body)), true, true, stop);
}

} // namespace KeloAPIKit
