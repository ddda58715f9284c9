#pragma once

#include "PTSLKit/PTSLCommand.hpp"
#include "PTSLKit/PTSLField.hpp"
#include "PTSLKit/TaskStatusResponse.hpp"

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
