#pragma once

#include "platform/code/PRCheckRun.hpp"
#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoding.hpp"

#include <optional>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The checks of one pull request. A plain value; any thread.
struct PRChecks {
    std::vector<PRCheckRun> checks; ///< in the order received
    /// The overall state of the required checks ("success", "pending", "failure"); absent
    /// when the branch requires none.
    std::optional<std::string> ciStatus;

    static constexpr auto fields() {
        return std::tuple{Support::Field{"checks", &PRChecks::checks, byDefault},
                          Support::Field{"ci_status", &PRChecks::ciStatus}};
    }

    bool operator==(const PRChecks&) const = default;
};

} // namespace KeloAPIKit

// Coded once, in PRChecks.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::PRChecks>;
