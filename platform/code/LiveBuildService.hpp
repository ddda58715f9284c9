#pragma once

#include "platform/code/BuildOperator.hpp"
#include "platform/code/BuildService.hpp"
#include "platform/foundation/HTTPTransport.hpp"

#include <memory>

namespace KeloAPIKit {

/// The build API's job list over HTTP. It goes around the signed-in user's client: one GET of
/// "build/jobs" under the operator's base URL (not under "/api/"), with only "Accept" and the
/// operator key as the bearer token, never refreshed, retried or cached. Immutable; any thread.
class LiveBuildService final : public BuildService {
public:
    LiveBuildService(BuildOperator door, std::shared_ptr<HTTPTransport> transport);

    const BuildOperator& door() const { return door_; }

    /// Throws KeloError: offline or transport when the API cannot be reached, rejected,
    /// unauthorized or http for a refused answer, decoding for a body without "jobs".
    std::vector<BuildJob> jobs(std::stop_token stop) override;

private:
    BuildOperator door_;
    std::shared_ptr<HTTPTransport> transport_;
};

} // namespace KeloAPIKit
