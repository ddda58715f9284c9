/*
 * Holds three optional version numbers, each tied to its own field. Equality is stricter than the
 * version they form: an absent versionMinor and a 0 compare unequal here, though both count as 0
 * in the version.
 */
#pragma once

#include "PTSLKit/coding/PTSLField.hpp"

#include <cstdint>
#include <optional>
#include <tuple>

namespace PTSLKit {

/// Reply of GetPTSLVersion; PTSLVersion::from forms the version, absent parts counting as 0.
struct PTSLVersionResponse {
    std::optional<std::int64_t> version{};
    std::optional<std::int64_t> versionMinor{};
    std::optional<std::int64_t> versionRevision{};

    static constexpr auto fields() {
        return std::tuple{PTSLField{"version", &PTSLVersionResponse::version},
                          PTSLField{"versionMinor", &PTSLVersionResponse::versionMinor},
                          PTSLField{"versionRevision", &PTSLVersionResponse::versionRevision}};
    }
    bool operator==(const PTSLVersionResponse&) const = default;
};

} // namespace PTSLKit
