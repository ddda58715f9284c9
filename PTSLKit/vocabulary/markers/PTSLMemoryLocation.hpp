/*
 * Holds one memory location as read from a reply, with optional members so that an absent value
 * stays distinct from an empty or zero one.
 */
#pragma once

#include "PTSLKit/coding/PTSLField.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace PTSLKit {

/// One memory location of a reply; every field may be absent.
struct PTSLMemoryLocation {
    std::optional<std::int64_t> number{};
    std::optional<std::string> name{};
    std::optional<std::string> startTime{};
    // This type has no time properties member, so the kind sent with CreateMemoryLocation cannot
    // be read from it directly.
    std::optional<std::string> endTime{};
    std::optional<std::string> comments{};
    std::optional<std::int64_t> colorIndex{};

    static constexpr auto fields() {
        return std::tuple{PTSLField{"number", &PTSLMemoryLocation::number},
                          PTSLField{"name", &PTSLMemoryLocation::name},
                          PTSLField{"startTime", &PTSLMemoryLocation::startTime},
                          PTSLField{"endTime", &PTSLMemoryLocation::endTime},
                          PTSLField{"comments", &PTSLMemoryLocation::comments},
                          PTSLField{"colorIndex", &PTSLMemoryLocation::colorIndex}};
    }
    // Two absent values compare equal, and an absent one differs from an empty text or 0.
    bool operator==(const PTSLMemoryLocation&) const = default;
};

} // namespace PTSLKit
