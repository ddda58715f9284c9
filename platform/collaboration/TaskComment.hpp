/*
 * Holds one task comment as a plain value and pairs each member with its wire key for the shared
 * record coding, where authorId travels as "author_id".
 */
#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/RecordHash.hpp"

#include <optional>
#include <string>
#include <tuple>

namespace KeloAPIKit {

/// One comment on a task, identified by `id`.
struct TaskComment {
    std::string id;
    std::optional<std::string> authorId;
    std::string authorName;
    std::string content;
    std::optional<std::string> createdAt;

    // Compares all members, so two comments with the same id but different content are unequal.
    bool operator==(const TaskComment&) const = default;
    static constexpr bool hashed = true;
    static constexpr auto fields() {
        using Support::Field;
        using T = TaskComment;
        // The order here is separate from the member order: content comes before the author.
        return std::tuple{Field{"id", &T::id}, Field{"content", &T::content}, Field{"author_id", &T::authorId},
                          Field{"author_name", &T::authorName}, Field{"created_at", &T::createdAt}};
    }
};

} // namespace KeloAPIKit

// Coded once, in TaskComment.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::TaskComment>;
