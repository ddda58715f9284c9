/*
 * Holds one run of a task as a plain value, with a list that pairs its members with wire keys for
 * the shared record coding and a test on the status text for runs that are not over.
 */
#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/RecordHash.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace KeloAPIKit {

/// One agent run of a task, identified by `id`.
struct TaskRun {
    std::string id;
    std::optional<std::string> mode;
    std::string status;
    // The times stay as the text received; nothing here parses or orders them.
    std::optional<std::string> fromStage, toStage, startedAt, finishedAt;
    // Optional, so a count that was not given stays distinct from a count of 0.
    std::optional<std::int64_t> tokensIn, tokensOut;
    std::optional<std::string> summary, error;

    /// Queued, running or waiting (exact words).
    bool isActive() const { return status == "queued" || status == "running" || status == "waiting"; }

    // Covers status and counts as well as id, so two readings of the same run differ once it has
    // progressed.
    bool operator==(const TaskRun&) const = default;
    static constexpr bool hashed = true;
    static constexpr auto fields() {
        using Support::Field;
        using T = TaskRun;
        return std::tuple{Field{"id", &T::id},           Field{"mode", &T::mode},
                          Field{"status", &T::status},   Field{"summary", &T::summary},
                          Field{"error", &T::error},     Field{"from_stage", &T::fromStage},
                          Field{"to_stage", &T::toStage}, Field{"started_at", &T::startedAt},
                          Field{"finished_at", &T::finishedAt}, Field{"tokens_in", &T::tokensIn},
                          Field{"tokens_out", &T::tokensOut}};
    }
};

} // namespace KeloAPIKit

// Coded once, in TaskRun.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::TaskRun>;
