#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"

#include <cstdint>
#include <string>

namespace PTSLKit {

/// The header of one request to the scripting server. A plain value: compares by value.
/// Built with designated initialisers; unnamed fields keep the defaults below.
struct PTSLRequestHeader {
    std::string taskId{};  ///< "" for a command; the polled task's id for a task-status request
    PTSLCommand command{}; ///< always given by the sender; on the wire its command id
    std::int64_t version = 5;
    std::string sessionId{}; ///< the id from registration; "" before it
    std::int64_t versionMinor = 0;
    std::int64_t versionRevision = 0;
    std::string versionedHeaderJSON{}; ///< opaque, carried as is

    bool operator==(const PTSLRequestHeader&) const = default;
};

} // namespace PTSLKit
