#pragma once

#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/RecordHash.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace KeloAPIKit {

/// One CI check run of a pull request; identified by `id`. A plain value; any thread.
struct PRCheckRun {
    enum class Phase { queued, running, passed, failed, cancelled, skipped };

    std::string id;
    std::optional<std::int64_t> prNumber;
    std::string headSha;
    std::string name;   ///< as a branch rule names its required checks
    std::string status; ///< "running", "done", …
    std::optional<std::string> conclusion; ///< "success", … for a finished run
    std::optional<std::string> buildJobId; ///< the BuildJob that ran the check
    std::optional<std::string> logUrl;
    std::optional<std::string> startedAt;
    std::optional<std::string> completedAt;
    std::string createdAt;

    /// Status "done" gives passed for conclusion "success", cancelled and skipped for those
    /// words, failed otherwise (no conclusion included); status "running" gives running; any
    /// other status queued. Exact, case-sensitive texts.
    Phase phase() const;

    static constexpr auto fields() {
        return std::tuple{Support::Field{"id", &PRCheckRun::id, byDefault},
                          Support::Field{"name", &PRCheckRun::name, byDefault},
                          Support::Field{"status", &PRCheckRun::status, byDefault},
                          Support::Field{"conclusion", &PRCheckRun::conclusion},
                          Support::Field{"pr_number", &PRCheckRun::prNumber},
                          Support::Field{"head_sha", &PRCheckRun::headSha, byDefault},
                          Support::Field{"build_job_id", &PRCheckRun::buildJobId},
                          Support::Field{"log_url", &PRCheckRun::logUrl},
                          Support::Field{"started_at", &PRCheckRun::startedAt},
                          Support::Field{"completed_at", &PRCheckRun::completedAt},
                          Support::Field{"created_at", &PRCheckRun::createdAt, byDefault}};
    }

    bool operator==(const PRCheckRun&) const = default;
    static constexpr bool hashed = true;
};

} // namespace KeloAPIKit

// Coded once, in PRCheckRun.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::PRCheckRun>;
