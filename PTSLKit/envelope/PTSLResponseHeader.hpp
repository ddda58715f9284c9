#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/vocabulary/common/PTSLTaskStatus.hpp"

#include <cstdint>
#include <string>

namespace PTSLKit {

/// The header of one reply of the scripting server. A plain value: compares by value.
/// Built with designated initialisers; unnamed fields keep the defaults below.
struct PTSLResponseHeader {
    std::string taskId{}; ///< the background task the server started; "" when none
    PTSLCommand command = PTSLCommand::hostReadyCheck;
    PTSLTaskStatus status = PTSLTaskStatus::queued;
    std::int64_t progress = 0;
    std::int64_t version = 0;
    std::int64_t versionMinor = 0;
    std::int64_t versionRevision = 0;
    std::string versionedHeaderJSON{}; ///< opaque, carried as is

    bool operator==(const PTSLResponseHeader&) const = default;
};

} // namespace PTSLKit
