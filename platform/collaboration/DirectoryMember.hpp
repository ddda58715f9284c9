/*
 * Holds one directory entry as a plain record whose field list drives its JSON coding. The id,
 * name and email have no default and must be present, while the avatar link may be missing.
 */
#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <optional>
#include <string>
#include <tuple>

namespace KeloAPIKit {

/// One person the messaging directory finds, identified by `id`.
struct DirectoryMember {
    std::string id;
    std::string name;
    std::string email;
    std::optional<std::string> avatarUrl;

    // Compares all four members, so entries with the same id but different avatars are unequal.
    bool operator==(const DirectoryMember&) const = default;
    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"id", &DirectoryMember::id}, Field{"name", &DirectoryMember::name},
                          Field{"email", &DirectoryMember::email},
                          Field{"avatar_url", &DirectoryMember::avatarUrl}};
    }
};

} // namespace KeloAPIKit

// Coded once, in DirectoryMember.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::DirectoryMember>;
