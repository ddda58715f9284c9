#pragma once

#include "platform/publishing/KeloPost.hpp"
#include "support/coding/CodingPath.hpp"
#include "support/coding/Field.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <tuple>
#include <vector>

namespace KeloAPIKit {

/// One page of a post listing. Without "count" the page counts its posts; without "limit" the
/// limit is that count, at least 1.
struct PostPage {
    std::vector<KeloPost> posts;
    std::int64_t count = 0;
    std::int64_t limit = 1;
    std::int64_t offset = 0;
    bool hasMore = false;

    /// A page whose count is the number of its posts.
    static PostPage counting(std::vector<KeloPost> posts, std::int64_t limit, std::int64_t offset, bool hasMore);

    /// Where the next page starts: `offset` plus the posts actually on this page, when more
    /// follow; nullopt when none follow or the sum does not fit in 64 bits.
    std::optional<std::int64_t> nextOffset() const;

    bool operator==(const PostPage&) const = default;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        using T = PostPage;
        return std::tuple{Field{"posts", &T::posts, Presence::defaulted}, Field{"count", &T::count, Presence::defaulted},
                          Field{"limit", &T::limit, Presence::defaulted}, Field{"offset", &T::offset, Presence::defaulted},
                          Field{"has_more", &T::hasMore, Presence::defaulted}};
    }
    nlohmann::ordered_json toJSON() const;
    static PostPage fromJSON(const nlohmann::json& json, const Support::CodingPath& at);
};

} // namespace KeloAPIKit
