#pragma once

#include "support/coding/Field.hpp"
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
        return std::tuple{Field{"researchSec", &T::researchSec, Presence::defaulted},
                          Field{"planSec", &T::planSec, Presence::defaulted},
                          Field{"designSec", &T::designSec, Presence::defaulted},
                          Field{"breakdownSec", &T::breakdownSec, Presence::defaulted},
                          Field{"buildSec", &T::buildSec, Presence::defaulted},
                          Field{"verifySec", &T::verifySec, Presence::defaulted},
                          Field{"doneSec", &T::doneSec, Presence::defaulted},
                          Field{"totalSec", &T::totalSec, Presence::defaulted},
                          Field{"todoSec", &T::todoSec, Presence::defaulted},
                          Field{"deploySec", &T::deploySec, Presence::defaulted}};
    }
};

} // namespace KeloAPIKit
