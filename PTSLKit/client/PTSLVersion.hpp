#pragma once

#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/connection/PTSLVersionResponse.hpp"

#include <compare>
#include <cstdint>
#include <string>
#include <tuple>

namespace PTSLKit {

/// A version of the scripting interface, ordered by major, minor, then revision. Majors up to
/// 99 are the old single-number versions (PTSL 3); from 100 on the major is a year (2025.10.0).
/// The description is stored in receipts and runs, so its text must never vary.
struct PTSLVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t revision = 0;

    /// The oldest version Tessaly works with: 2025.10.0.
    static constexpr PTSLVersion minimumForTessaly() { return {2025, 10, 0}; }
    /// The version a GetPTSLVersion reply names; absent components count as 0.
    static PTSLVersion from(const PTSLVersionResponse& response);

    /// "2025.10.0" from major 100 on; otherwise "PTSL 3 (Pro Tools 2024.3)".
    std::string description() const;
    /// The Pro Tools release that goes with the version ("Pro Tools 2025.10", "Pro Tools 2024.3").
    std::string proToolsRelease() const;
    bool isLegacyNumbering() const { return major < 100; }

    static constexpr auto fields() {
        return std::tuple{PTSLField{"major", &PTSLVersion::major}, PTSLField{"minor", &PTSLVersion::minor},
                          PTSLField{"revision", &PTSLVersion::revision}};
    }
    auto operator<=>(const PTSLVersion&) const = default;
};

} // namespace PTSLKit
