#pragma once

#include "platform/code/BuildJob.hpp"
#include "platform/code/DeployPair.hpp"

#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

namespace KeloAPIKit {

/// The jobs of the platform's build and deploy system, for an operator. Separate from the
/// signed-in user's session: its implementations reach their own endpoint with their own key.
class BuildService {
public:
    /// The platform's own two components, as their jobs name them in the concurrency group.
    static constexpr std::string_view backendComponent = "kelo-api";
    static constexpr std::string_view webComponent = "kelo-api-web";

    virtual ~BuildService() = default;

    /// Every job, in the order the source gives them. Throws KeloError.
    virtual std::vector<BuildJob> jobs(std::stop_token stop) = 0;

    /// The latest backend and web jobs of owner:repo (only those created at or after `since`,
    /// when given, and undated ones). Throws what jobs() throws.
    DeployPair deployPair(std::string_view owner, std::string_view repo, std::optional<Support::TimePoint> since,
                          std::stop_token stop = {});
};

} // namespace KeloAPIKit
