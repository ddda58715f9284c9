#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/RecordHash.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace KeloAPIKit {

/// Tokens a task used in each stage and in all; the eleven counts default to 0.
struct TaskTokenCost {
    std::int64_t research = 0, plan = 0, design = 0, breakdown = 0, build = 0, verify = 0, deploy = 0, done = 0,
                 tokensIn = 0, tokensOut = 0, total = 0;
    std::optional<std::int64_t> estimated, variance;
    /// Cost in millionths of a US dollar.
    std::optional<std::int64_t> costMicroUsd;

    using Stage = std::pair<std::string_view, std::int64_t>;
    /// research, plan, design, breakdown, build, verify, done.
    std::vector<Stage> stages() const;
    /// The stages above with deploy before done.
    std::vector<Stage> allStages() const;

    bool operator==(const TaskTokenCost&) const = default;
    static constexpr bool hashed = true;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        using T = TaskTokenCost;
        return std::tuple{Field{"research", &T::research, Presence::defaulted},
                          Field{"plan", &T::plan, Presence::defaulted},
                          Field{"design", &T::design, Presence::defaulted},
                          Field{"breakdown", &T::breakdown, Presence::defaulted},
                          Field{"build", &T::build, Presence::defaulted},
                          Field{"verify", &T::verify, Presence::defaulted},
                          Field{"deploy", &T::deploy, Presence::defaulted},
                          Field{"done", &T::done, Presence::defaulted},
                          Field{"total", &T::total, Presence::defaulted},
                          Field{"estimated", &T::estimated},
                          Field{"variance", &T::variance},
                          Field{"tokens_in", &T::tokensIn, Presence::defaulted},
                          Field{"tokens_out", &T::tokensOut, Presence::defaulted},
                          Field{"cost_micro_usd", &T::costMicroUsd}};
    }
};

} // namespace KeloAPIKit

// Coded once, in TaskTokenCost.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::TaskTokenCost>;
