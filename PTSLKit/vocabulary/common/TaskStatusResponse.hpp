/*
 * Holds the reported state of a task in optional members, which fields() ties to their field
 * names.
 */
#pragma once

#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/common/PTSLTaskStatus.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace PTSLKit {

/// Reply of GetTaskStatus; every field may be absent.
struct TaskStatusResponse {
    std::optional<std::string> taskId{};
    // Empty when absent; a plain PTSLTaskStatus would start as 0, which is queued and could not be
    // told from a reported state.
    std::optional<PTSLTaskStatus> status{};
    std::optional<std::int64_t> progress{};

    static constexpr auto fields() {
        return std::tuple{PTSLField{"taskId", &TaskStatusResponse::taskId},
                          PTSLField{"status", &TaskStatusResponse::status},
                          PTSLField{"progress", &TaskStatusResponse::progress}};
    }
    bool operator==(const TaskStatusResponse&) const = default;
};

} // namespace PTSLKit
