/*
 * Codes the publishing records whose JSON needs more than a plain field list, and answers small
 * questions about them. Attempts and accounts have an alternate status key settled before their
 * fields are read, while a page has its missing numbers filled in afterwards. Writing needs no
 * such step and goes straight through the field list.
 */
#include "platform/foundation/KeloWire.hpp"
#include "platform/publishing/KeloPostAttempt.hpp"
#include "platform/publishing/KeloSocialAccount.hpp"
#include "platform/publishing/PostPage.hpp"

#include <algorithm>

namespace KeloAPIKit {

nlohmann::ordered_json KeloPostAttempt::toJSON() const { return KeloWire::writeFields(*this); }

KeloPostAttempt KeloPostAttempt::fromJSON(const nlohmann::json& json, const Support::CodingPath& at) {
    // {"attempt_status": "success"} gives an attempt whose succeeded() is true, and toJSON writes
    // that value under "status".
    return KeloWire::readFields<KeloPostAttempt>(KeloWire::withAlternateKey(json, "status", "attempt_status"), at);
}

nlohmann::ordered_json KeloSocialAccount::toJSON() const { return KeloWire::writeFields(*this); }

KeloSocialAccount KeloSocialAccount::fromJSON(const nlohmann::json& json, const Support::CodingPath& at) {
    return KeloWire::readFields<KeloSocialAccount>(KeloWire::withAlternateKey(json, "status", "account_status"), at);
}

std::optional<std::int64_t> KeloPostsAccounts::charLimit(std::string_view accountId) const {
    const auto found = std::find_if(accounts.begin(), accounts.end(),
                                    [&](const KeloSocialAccount& account) { return account.id == accountId; });
    return found == accounts.end() ? std::nullopt : found->charLimit;
}

PostPage PostPage::counting(std::vector<KeloPost> posts, std::int64_t limit, std::int64_t offset, bool hasMore) {
    // Taken before the move below, which would leave nothing to count.
    const auto count = static_cast<std::int64_t>(posts.size());
    return {std::move(posts), count, limit, offset, hasMore};
}

// The step is the number of posts received, not the limit: offset 40 with 18 posts gives 58 even
// when the limit is 20.
std::optional<std::int64_t> PostPage::nextOffset() const {
    if (!hasMore) return std::nullopt;
    std::int64_t next = 0;
    // A server's offset near the top of the range must not wrap into a small or negative start.
    if (__builtin_add_overflow(offset, static_cast<std::int64_t>(posts.size()), &next)) return std::nullopt;
    return next;
}

nlohmann::ordered_json PostPage::toJSON() const { return KeloWire::writeFields(*this); }

PostPage PostPage::fromJSON(const nlohmann::json& json, const Support::CodingPath& at) {
    PostPage page = KeloWire::readFields<PostPage>(json, at);
    const auto decoded = static_cast<std::int64_t>(page.posts.size());
    // The JSON itself is asked, because a decoded 0 or 1 could be either a sent value or the
    // default. With neither key, three posts give count 3 and limit 3, and an empty page gives
    // count 0 and limit 1.
    if (KeloWire::isAbsent(json, "count")) page.count = decoded;
    if (KeloWire::isAbsent(json, "limit")) page.limit = std::max<std::int64_t>(decoded, 1);
    return page;
}

} // namespace KeloAPIKit
