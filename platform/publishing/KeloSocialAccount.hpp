#pragma once

#include "platform/foundation/JSONValue.hpp"
#include "platform/foundation/JSONValueCoding.hpp"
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

/// A social account linked to the workspace, identified by `id` (wire key "account_id"). Its
/// status is read from "status", else "account_status", else "active"; written as "status".
struct KeloSocialAccount {
    std::string id;
    std::string provider;
    std::optional<std::string> handle;
    std::string status = "active";
    std::optional<std::string> connectedAt, expiresAt, lastError;
    /// The most characters the account takes in one post.
    std::optional<std::int64_t> charLimit;
    /// The platform's free-form posting cadence, passed through untouched.
    std::optional<JSONValue> cadence;
    bool canDisconnect = false;

    bool isActive() const { return status == "active"; }

    bool operator==(const KeloSocialAccount&) const = default;
    static constexpr bool hashed = true;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        using T = KeloSocialAccount;
        return std::tuple{Field{"account_id", &T::id},
                          Field{"provider", &T::provider, Presence::defaulted},
                          Field{"handle", &T::handle},
                          Field{"status", &T::status, Presence::defaulted},
                          Field{"connected_at", &T::connectedAt},
                          Field{"expires_at", &T::expiresAt},
                          Field{"last_error", &T::lastError},
                          Field{"char_limit", &T::charLimit},
                          Field{"cadence", &T::cadence},
                          Field{"can_disconnect", &T::canDisconnect, Presence::defaulted}};
    }
    nlohmann::ordered_json toJSON() const;
    static KeloSocialAccount fromJSON(const nlohmann::json& json, const Support::CodingPath& at);
};

/// A provider the workspace may link, identified by `provider`.
struct KeloConnectableProvider {
    std::string provider;
    bool enabled = false;
    std::optional<std::string> reason;

    bool operator==(const KeloConnectableProvider&) const = default;
    static constexpr bool hashed = true;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        using T = KeloConnectableProvider;
        return std::tuple{Field{"provider", &T::provider, Presence::defaulted},
                          Field{"enabled", &T::enabled, Presence::defaulted}, Field{"reason", &T::reason}};
    }
};

/// The linked accounts and the providers that could be linked.
struct KeloPostsAccounts {
    std::vector<KeloSocialAccount> accounts;
    std::vector<KeloConnectableProvider> connectable;

    /// The limit of the first account whose id is exactly `accountId`; nullopt when none
    /// matches or it has no limit.
    std::optional<std::int64_t> charLimit(std::string_view accountId) const;

    bool operator==(const KeloPostsAccounts&) const = default;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        return std::tuple{Field{"accounts", &KeloPostsAccounts::accounts, Presence::defaulted},
                          Field{"connectable", &KeloPostsAccounts::connectable, Presence::defaulted}};
    }
};

} // namespace KeloAPIKit

// Coded once, in KeloSocialAccount.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::KeloConnectableProvider>;
extern template struct Support::RecordCoding<KeloAPIKit::KeloPostsAccounts>;
