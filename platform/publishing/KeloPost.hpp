#pragma once

#include "platform/foundation/JSONValue.hpp"
#include "platform/foundation/JSONValueCoding.hpp"
#include "platform/publishing/KeloPostStatus.hpp"
#include "support/coding/CodingPath.hpp"
#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/RecordHash.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace KeloAPIKit {

/// One linked social account a post goes to.
struct KeloPostTarget {
    std::string accountId;
    std::string provider;

    bool operator==(const KeloPostTarget&) const = default;
    static constexpr bool hashed = true;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        return std::tuple{Field{"account_id", &KeloPostTarget::accountId, Presence::defaulted},
                          Field{"provider", &KeloPostTarget::provider, Presence::defaulted}};
    }
};

/// A social post, identified by `id` (wire key "post_id"). The status word is kept exactly as
/// the server spelled it and written back so; `status` is its lenient reading. Times are the
/// server's text. A plain value: any thread.
struct KeloPost {
    std::string id;
    KeloPostStatus status = KeloPostStatus::unknown;
    std::string statusWord;
    std::string body;
    std::vector<KeloPostTarget> targets;
    std::optional<std::string> scheduledAt, postedAt, approvedBy, approvedAt;
    std::string createdBy;
    std::int64_t version = 1;
    std::string createdAt;
    std::string updatedAt;
    /// The platform's free-form per-target settings, passed through untouched.
    std::optional<JSONValue> overrides;

    /// Sets the status and its word: the wire word, or the empty text for `unknown`.
    void setStatus(KeloPostStatus newStatus);

    /// The first non-empty line of the body, trimmed; "Post" when that is empty.
    std::string title() const;
    /// The providers of the targets, empty names skipped, each once, in first-seen order.
    std::vector<std::string> providers() const;

    bool operator==(const KeloPost&) const = default;
    static constexpr bool hashed = true;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        using T = KeloPost;
        return std::tuple{Field{"post_id", &T::id},
                          Field{"status", &T::statusWord, Presence::defaulted},
                          Field{"body", &T::body, Presence::defaulted},
                          Field{"targets", &T::targets, Presence::defaulted},
                          Field{"scheduled_at", &T::scheduledAt},
                          Field{"posted_at", &T::postedAt},
                          Field{"approved_by", &T::approvedBy},
                          Field{"approved_at", &T::approvedAt},
                          Field{"created_by", &T::createdBy, Presence::defaulted},
                          Field{"version", &T::version, Presence::defaulted},
                          Field{"created_at", &T::createdAt, Presence::defaulted},
                          Field{"updated_at", &T::updatedAt, Presence::defaulted},
                          Field{"overrides", &T::overrides}};
    }
    nlohmann::ordered_json toJSON() const;
    static KeloPost fromJSON(const nlohmann::json& json, const Support::CodingPath& at);
};

} // namespace KeloAPIKit

// Coded once, in KeloPost.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::KeloPostTarget>;
