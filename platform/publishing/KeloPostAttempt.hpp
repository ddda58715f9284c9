#pragma once

#include "support/coding/CodingPath.hpp"
#include "support/coding/Field.hpp"
#include "support/coding/RecordHash.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>

namespace KeloAPIKit {

/// One delivery attempt of a post to one account, identified by `id` (wire key "attempt_id").
/// Its status is the delivery side's free text, read from "status", else "attempt_status", and
/// always written as "status".
struct KeloPostAttempt {
    std::string id;
    std::string accountId;
    std::string provider;
    std::int64_t attemptNumber = 1;
    std::string status;
    std::optional<std::string> platformPostId, platformPostUrl, errorMessage, nextRetryAt, startedAt, completedAt;

    /// The status is exactly "success".
    bool succeeded() const { return status == "success"; }

    bool operator==(const KeloPostAttempt&) const = default;
    static constexpr bool hashed = true;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        using T = KeloPostAttempt;
        return std::tuple{Field{"attempt_id", &T::id, Presence::defaulted},
                          Field{"account_id", &T::accountId, Presence::defaulted},
                          Field{"provider", &T::provider, Presence::defaulted},
                          Field{"attempt_number", &T::attemptNumber, Presence::defaulted},
                          Field{"status", &T::status, Presence::defaulted},
                          Field{"platform_post_id", &T::platformPostId},
                          Field{"platform_post_url", &T::platformPostUrl},
                          Field{"error_message", &T::errorMessage},
                          Field{"next_retry_at", &T::nextRetryAt},
                          Field{"started_at", &T::startedAt},
                          Field{"completed_at", &T::completedAt}};
    }
    nlohmann::ordered_json toJSON() const;
    static KeloPostAttempt fromJSON(const nlohmann::json& json, const Support::CodingPath& at);
};

} // namespace KeloAPIKit
