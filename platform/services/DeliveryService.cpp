/*
 * Derives a ref's head from page 1 of the log that the back end's own commits() returns.
 */
#include "platform/services/DeliveryService.hpp"

#include "platform/foundation/KeloError.hpp"

namespace KeloAPIKit {

std::string DeliveryService::headSha(const std::string& appId, const std::optional<std::string>& ref,
                                     std::stop_token stop) {
    const CodeCommitPage page = commits(appId, ref, 1, stop);
    // The emptiness test must come first, as front() on an empty list is undefined.
    if (page.commits.empty() || page.commits.front().sha.empty())
        throw KeloError::rejected(404, "ref_not_found");
    return page.commits.front().sha;
}

} // namespace KeloAPIKit
