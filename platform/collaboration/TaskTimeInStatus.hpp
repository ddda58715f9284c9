#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/RecordHash.hpp"

#include <cstdint>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace KeloAPIKit {

/// Seconds a task spent in each stage; every key may be missing (0). `totalSec` is the server's
/// own figure, not the sum.
struct TaskTimeInStatus {
    std::int64_t todoSec = 0, researchSec = 0, planSec = 0, designSec = 0, breakdownSec = 0, buildSec = 0,
                 verifySec = 0, deploySec = 0, doneSec = 0, totalSec = 0;

    using Stage = std::pair<std::string_view, std::int64_t>;
    /// research, plan, design, breakdown, build, verify, done.
    std::vector<Stage> stages() const;
    /// todo, then the stages above with deploy before done.
    std::vector<Stage> allStages() const;

    bool operator==(const TaskTimeInStatus&) const = default;
    static constexpr bool hashed = true;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        using T = TaskTimeInStatus;
        return std::tuple{Field{"research_sec", &T::researchSec, Presence::defaulted},
                          Field{"plan_sec", &T::planSec, Presence::defaulted},
                          Field{"design_sec", &T::designSec, Presence::defaulted},
                          Field{"breakdown_sec", &T::breakdownSec, Presence::defaulted},
                          Field{"build_sec", &T::buildSec, Presence::defaulted},
                          Field{"verify_sec", &T::verifySec, Presence::defaulted},
                          Field{"done_sec", &T::doneSec, Presence::defaulted},
                          Field{"total_sec", &T::totalSec, Presence::defaulted},
                          Field{"todo_sec", &T::todoSec, Presence::defaulted},
                          Field{"deploy_sec", &T::deploySec, Presence::defaulted}};
    }
};

} // namespace KeloAPIKit

// Coded once, in TaskTimeInStatus.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::TaskTimeInStatus>;
