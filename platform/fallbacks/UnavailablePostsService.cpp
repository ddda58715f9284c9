/*
 * Gives the post operations one shared outcome: the body throws what serviceUnavailable() builds
 * before looking at an argument. No draft, patch or version is checked, so a caller learns nothing
 * here about whether its input was valid.
 */
#include "platform/fallbacks/UnavailablePostsService.hpp"

#include "platform/fallbacks/FeatureUnavailable.hpp"

namespace KeloAPIKit {

// Limit and offset have no range check: a limit of -1 ends in the same throw as a limit of 20.
PostPage UnavailablePostsService::list(std::optional<KeloPostStatus>, std::int64_t, std::int64_t, std::stop_token) {
    throw serviceUnavailable();
}

KeloPostDetail UnavailablePostsService::get(const std::string&, std::stop_token) { throw serviceUnavailable(); }

KeloPostDetail UnavailablePostsService::create(const KeloPostDraft&, KeloPostAction, std::stop_token) {
    throw serviceUnavailable();
}

// The version is compared with nothing, so an outdated number gives the unavailable error, not a
// conflict.
KeloPostDetail UnavailablePostsService::update(const std::string&, std::int64_t, const KeloPostPatch&,
                                               std::stop_token) {
    throw serviceUnavailable();
}

KeloPostDetail UnavailablePostsService::submit(const std::string&, std::int64_t, std::stop_token) {
    throw serviceUnavailable();
}

KeloPostDetail UnavailablePostsService::approve(const std::string&, std::int64_t, std::stop_token) {
    throw serviceUnavailable();
}

KeloPostDetail UnavailablePostsService::reject(const std::string&, std::int64_t, const std::optional<std::string>&,
                                               std::stop_token) {
    throw serviceUnavailable();
}

KeloPostDetail UnavailablePostsService::cancel(const std::string&, std::int64_t, std::stop_token) {
    throw serviceUnavailable();
}

KeloPostDetail UnavailablePostsService::retry(const std::string&, std::int64_t, std::stop_token) {
    throw serviceUnavailable();
}

KeloPostsAccounts UnavailablePostsService::accounts(std::stop_token) { throw serviceUnavailable(); }

// With a void result, the exception is the caller's only sign that nothing was disconnected.
void UnavailablePostsService::disconnect(const std::string&, std::stop_token) { throw serviceUnavailable(); }

} // namespace KeloAPIKit
