#pragma once

// One page of tasks and the replies of the task routes.

#include "platform/collaboration/KeloTask.hpp"
#include "platform/collaboration/TaskComment.hpp"
#include "platform/collaboration/TaskRun.hpp"
#include "support/coding/CodingPath.hpp"
#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace KeloAPIKit {

/// One page of a task listing; the counts are the server's, never checked against the list.
struct TaskPage {
    std::vector<KeloTask> tasks;
    std::optional<std::int64_t> total;
    std::optional<bool> hasMore;
    std::optional<std::int64_t> count;

    bool operator==(const TaskPage&) const = default;
    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"tasks", &TaskPage::tasks}, Field{"total", &TaskPage::total},
                          Field{"count", &TaskPage::count}, Field{"has_more", &TaskPage::hasMore}};
    }
};

struct TaskCreatedEnvelope {
    std::string taskId;
    static constexpr auto fields() { return std::tuple{Support::Field{"task_id", &TaskCreatedEnvelope::taskId}}; }
};

struct TaskCommentsEnvelope {
    std::vector<TaskComment> comments;
    static constexpr auto fields() { return std::tuple{Support::Field{"comments", &TaskCommentsEnvelope::comments}}; }
};

/// The runs of a task, sent either as a bare array or as {"runs": [...]}.
struct TaskRunsEnvelope {
    std::vector<TaskRun> runs;
    static constexpr auto fields() { return std::tuple{Support::Field{"runs", &TaskRunsEnvelope::runs}}; }

    /// Writes the object form.
    nlohmann::ordered_json toJSON() const;
    /// A bare array of runs when that reads; otherwise the object form, whose failure is the one
    /// reported.
    static TaskRunsEnvelope fromJSON(const nlohmann::json& json, const Support::CodingPath& at);
};

} // namespace KeloAPIKit

// Coded once, in TaskEnvelopes.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::TaskPage>;
extern template struct Support::RecordCoding<KeloAPIKit::TaskCreatedEnvelope>;
extern template struct Support::RecordCoding<KeloAPIKit::TaskCommentsEnvelope>;
