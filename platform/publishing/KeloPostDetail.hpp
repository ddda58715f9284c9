/*
 * Joins a post with its media, its delivery attempts and the operations allowed on it, and lists
 * in fields() how the four travel as JSON.
 */
#pragma once

#include "platform/publishing/KeloPost.hpp"
#include "platform/publishing/KeloPostActions.hpp"
#include "platform/publishing/KeloPostAttempt.hpp"
#include "platform/publishing/KeloPostMedia.hpp"
#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/RecordHash.hpp"

#include <tuple>
#include <vector>

namespace KeloAPIKit {

/// A post with its media, delivery attempts and allowed actions, identified by the post's id.
struct KeloPostDetail {
    KeloPost post;
    std::vector<KeloPostMedia> media;
    std::vector<KeloPostAttempt> attempts;
    KeloPostActions can;

    // The reference points into this record, so it must not outlive the detail, a temporary one
    // included.
    const std::string& id() const { return post.id; }

    bool operator==(const KeloPostDetail&) const = default;
    static constexpr bool hashed = true;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        using T = KeloPostDetail;
        // Only "post" is required. When another key is missing its member keeps its default: an
        // empty list, or no operation allowed.
        return std::tuple{Field{"post", &T::post}, Field{"media", &T::media, Presence::defaulted},
                          Field{"attempts", &T::attempts, Presence::defaulted}, Field{"can", &T::can, Presence::defaulted}};
    }
};

} // namespace KeloAPIKit

// Coded once, in KeloPostDetail.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::KeloPostDetail>;
