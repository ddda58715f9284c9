#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/common/TaskStatusResponse.hpp"

#include <string>
#include <tuple>

namespace PTSLKit {

/// Asks for the state of a task that an earlier command started.
struct GetTaskStatus {
    std::string taskId{};

    static constexpr PTSLCommand command = PTSLCommand::getTaskStatus;
    static constexpr bool hasBody = true;
    using Response = TaskStatusResponse;

    static constexpr auto fields() { return std::tuple{PTSLField{"taskId", &GetTaskStatus::taskId}}; }
    bool operator==(const GetTaskStatus&) const = default;
};

} // namespace PTSLKit
