#pragma once

#include "platform/account/TutorialState.hpp"
#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace KeloAPIKit {

/// The signed-in user. "user_id" and "email" are required; every other key may be missing or
/// null and is then absent (and not written).
struct UserProfile {
    std::string userId;
    std::string email;
    std::optional<std::string> teamId;
    std::optional<std::string> workspaceName;
    std::optional<std::string> username;
    std::optional<std::string> displayName;
    std::optional<std::string> avatarUrl;
    std::optional<std::int64_t> docCount;
    std::optional<std::int64_t> taskCount;
    std::optional<TutorialState> tutorial;

    bool operator==(const UserProfile&) const = default;

    // In the order the platform reads them, so the first bad key is the one reported.
    static constexpr auto fields() {
        using P = UserProfile;
        return std::tuple{Support::Field{"email", &P::email},
                          Support::Field{"username", &P::username},
                          Support::Field{"tutorial", &P::tutorial},
                          Support::Field{"user_id", &P::userId},
                          Support::Field{"team_id", &P::teamId},
                          Support::Field{"workspace_name", &P::workspaceName},
                          Support::Field{"display_name", &P::displayName},
                          Support::Field{"avatar_url", &P::avatarUrl},
                          Support::Field{"doc_count", &P::docCount},
                          Support::Field{"task_count", &P::taskCount}};
    }

    /// The display name, else the username, each only when something other than horizontal
    /// white space is left after trimming (returned untrimmed); else the e-mail before its
    /// first "@".
    std::string preferredName() const;
    /// The first character (grapheme) of each of the first two words of the preferred name,
    /// upper-cased; "?" when there is none.
    std::string initials() const;
    /// True without a tutorial state, else as the tutorial state says.
    bool needsTutorial() const;
};

} // namespace KeloAPIKit

// Coded once, in UserProfile.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::UserProfile>;
