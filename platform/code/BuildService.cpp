/*
 * Asks jobs() for the list on each call and leaves picking the pair to DeployPair.
 */
#include "platform/code/BuildService.hpp"

namespace KeloAPIKit {

DeployPair BuildService::deployPair(std::string_view owner, std::string_view repo,
                                    std::optional<Support::TimePoint> since, std::stop_token stop) {
    return DeployPair::of(jobs(stop), owner, repo, backendComponent, webComponent, since);
}

} // namespace KeloAPIKit
