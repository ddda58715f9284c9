#pragma once

#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordHash.hpp"

#include <optional>
#include <string>

namespace KeloAPIKit {

/// A task of the task board linked to an app; identified by `id`. Read from "task_id" (else
/// "id") and "name" (else "title"); written under "task_id" and "name" only. A plain value.
struct AppLinkedTask {
    std::string id;
    std::string title;
    std::optional<std::string> status;
    std::optional<std::string> taskType;

    // The keys every coding writes; the alternate keys are read by the coding below.
    static constexpr auto fields() {
        return std::tuple{Support::Field{"task_id", &AppLinkedTask::id, byDefault},
                          Support::Field{"name", &AppLinkedTask::title, byDefault},
                          Support::Field{"status", &AppLinkedTask::status},
                          Support::Field{"task_type", &AppLinkedTask::taskType}};
    }

    bool operator==(const AppLinkedTask&) const = default;
    static constexpr bool hashed = true;
};

} // namespace KeloAPIKit

/// A present "task_id" (or "name") that is not a string fails even when "id" (or "title") is
/// a good one.
template <> struct Support::ValueCoding<KeloAPIKit::AppLinkedTask> {
    static nlohmann::ordered_json write(const KeloAPIKit::AppLinkedTask& task);
    static KeloAPIKit::AppLinkedTask read(const nlohmann::json& json, const CodingPath& path);
};
