#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// The state of a task that Pro Tools runs for a command.
enum class PTSLTaskStatus : std::int32_t {
    queued = 0,
    pending = 1,
    inProgress = 2,
    completed = 3,
    failed = 4,
    waitingForUserInput = 5,
    completedWithBadResponse = 6,
    failedWithBadErrorResponse = 7,
};

template <> struct PTSLEnumTraits<PTSLTaskStatus> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
