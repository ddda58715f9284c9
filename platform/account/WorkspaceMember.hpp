#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <optional>
#include <string>
#include <tuple>

namespace KeloAPIKit {

/// One member of the current workspace. Only "id" is required; a missing name or e-mail reads
/// as empty and "is_self" as false.
struct WorkspaceMember {
    std::string id;
    std::string name;
    std::string email;
    std::optional<std::string> avatarUrl;
    bool isSelf = false;

    bool operator==(const WorkspaceMember&) const = default;

    static constexpr auto fields() {
        using M = WorkspaceMember;
        return std::tuple{Support::Field{"id", &M::id},
                          Support::Field{"name", &M::name, Support::Presence::defaulted},
                          Support::Field{"email", &M::email, Support::Presence::defaulted},
                          Support::Field{"avatar_url", &M::avatarUrl},
                          Support::Field{"is_self", &M::isSelf, Support::Presence::defaulted}};
    }
};

} // namespace KeloAPIKit

// Coded once, in WorkspaceMember.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::WorkspaceMember>;
