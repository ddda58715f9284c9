/*
 * Converts assignee kinds to and from their wire words, and makes edited copies of a task. The
 * strict JSON reader relies on the same word lookup as other callers and turns a failed lookup
 * into a CodingError. A task's own assignee kind stays raw text, so applying does not check it
 * against these words.
 */
#include "platform/collaboration/KeloTask.hpp"

#include "support/coding/CodingError.hpp"
#include "support/coding/RecordCoder.hpp"

namespace KeloAPIKit {

// Must stay the inverse of taskAssigneeKind; a new enumerator would come out as "member" here
// until it is given its own word.
std::string_view rawValue(TaskAssigneeKind kind) { return kind == TaskAssigneeKind::agent ? "agent" : "member"; }

std::optional<TaskAssigneeKind> taskAssigneeKind(std::string_view raw) {
    if (raw == "member") return TaskAssigneeKind::member;
    if (raw == "agent") return TaskAssigneeKind::agent;
    return std::nullopt;
}

// A nullopt argument means "leave as is", so the caller can change one field without knowing the
// others.
KeloTask KeloTask::applying(const std::optional<std::string>& newStatus, const std::optional<std::string>& newPriority,
                            const std::optional<std::string>& newAssignee,
                            const std::optional<std::string>& newAssigneeName,
                            const std::optional<std::string>& newAssigneeKind) const {
    KeloTask task = *this;
    if (newStatus) task.status = newStatus;
    if (newPriority) task.priority = newPriority;
    // Status and priority are already set by now, so they take effect even when the assignee is
    // cleared.
    if (newAssignee && newAssignee->empty()) {
        task.assignee.reset();
        task.assigneeName.reset();
        task.assigneeKind.reset();
        return task;
    }
    // A new assignee alone keeps the old name and kind; pass all three to replace the person
    // fully.
    if (newAssignee) task.assignee = newAssignee;
    if (newAssigneeName) task.assigneeName = newAssigneeName;
    if (newAssigneeKind) task.assigneeKind = newAssigneeKind;
    return task;
}

} // namespace KeloAPIKit

nlohmann::json Support::ValueCoding<KeloAPIKit::TaskAssigneeKind>::write(KeloAPIKit::TaskAssigneeKind kind) {
    return std::string(KeloAPIKit::rawValue(kind));
}

KeloAPIKit::TaskAssigneeKind Support::ValueCoding<KeloAPIKit::TaskAssigneeKind>::read(const nlohmann::json& json,
                                                                                     const CodingPath& at) {
    // Checked first so that a number or null reports wrongType, while a string such as "bot"
    // reports unknownValue.
    if (!json.is_string()) throw CodingError(CodingError::Kind::wrongType, at, CodingError::Expected::string);
    if (const auto kind = KeloAPIKit::taskAssigneeKind(json.get<std::string>())) return *kind;
    throw CodingError(CodingError::Kind::unknownValue, at, CodingError::Expected::string);
}

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::KeloTask>;
