#pragma once

#include "platform/collaboration/TaskTimeInStatus.hpp"
#include "platform/collaboration/TaskTokenCost.hpp"
#include "support/coding/CodingPath.hpp"
#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/RecordHash.hpp"
#include "support/coding/ValueCoding.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace KeloAPIKit {

/// Who a task is assigned to, by its wire word.
enum class TaskAssigneeKind { member, agent };
std::string_view rawValue(TaskAssigneeKind kind);
/// The kind of an exact wire word ("member", "agent"); nullopt for any other text.
std::optional<TaskAssigneeKind> taskAssigneeKind(std::string_view raw);

/// One task of the task board, identified by `id` (wire key "task_id"). Stage names, statuses
/// and times are kept as the server sends them. A plain value: any thread.
struct KeloTask {
    std::string id;
    std::string name;
    std::optional<std::string> status, priority, taskType, assigneeName, description, assignee;
    /// The raw text of a TaskAssigneeKind; any text is kept, and it is never derived here.
    std::optional<std::string> assigneeKind;
    std::optional<std::string> runStatus, createdAt;
    std::optional<bool> blocked;
    std::optional<std::int64_t> ageInStageSec, timeTotalSec, tokensTotal;
    std::optional<TaskTimeInStatus> timeInStatus;
    std::optional<TaskTokenCost> tokenCost;

    /// The assignee value of the platform's agent persona.
    static constexpr std::string_view agentAssignee = "keloy";
    static bool isAgentAssignee(std::string_view assignee) { return assignee == agentAssignee; }

    /// A copy with the given fields replaced (the empty text is stored as given), except that an
    /// empty assignee clears assignee, assignee name and kind and ignores the name and kind given.
    KeloTask applying(const std::optional<std::string>& status, const std::optional<std::string>& priority,
                      const std::optional<std::string>& assignee, const std::optional<std::string>& assigneeName,
                      const std::optional<std::string>& assigneeKind) const;

    bool operator==(const KeloTask&) const = default;
    static constexpr bool hashed = true;
    static constexpr auto fields() {
        using Support::Field;
        using T = KeloTask;
        return std::tuple{Field{"task_id", &T::id},
                          Field{"name", &T::name},
                          Field{"status", &T::status},
                          Field{"priority", &T::priority},
                          Field{"description", &T::description},
                          Field{"assignee", &T::assignee},
                          Field{"blocked", &T::blocked},
                          Field{"task_type", &T::taskType},
                          Field{"assignee_name", &T::assigneeName},
                          Field{"assignee_kind", &T::assigneeKind},
                          Field{"run_status", &T::runStatus},
                          Field{"created_at", &T::createdAt},
                          Field{"age_in_stage_sec", &T::ageInStageSec},
                          Field{"time_total_sec", &T::timeTotalSec},
                          Field{"tokens_total", &T::tokensTotal},
                          Field{"time_in_status", &T::timeInStatus},
                          Field{"token_cost", &T::tokenCost}};
    }
};

} // namespace KeloAPIKit

/// A kind read on its own fails on any text but its two wire words.
template <> struct Support::ValueCoding<KeloAPIKit::TaskAssigneeKind> {
    static nlohmann::json write(KeloAPIKit::TaskAssigneeKind kind);
    static KeloAPIKit::TaskAssigneeKind read(const nlohmann::json& json, const CodingPath& at);
};

// Coded once, in KeloTask.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::KeloTask>;
