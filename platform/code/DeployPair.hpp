#pragma once

#include "platform/code/BuildJob.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace KeloAPIKit {

/// The latest jobs of two components deployed together, a backend and a web component, and
/// what a status display asks of them. A plain value; any thread.
struct DeployPair {
    std::optional<BuildJob> backend;
    std::optional<BuildJob> web;

    /// The latest backend and web jobs among `jobs` in the scope owner:repo, counting only
    /// jobs created at or after `since` when it is given (undated jobs always count).
    static DeployPair of(const std::vector<BuildJob>& jobs, std::string_view owner, std::string_view repo,
                         std::string_view backendComponent, std::string_view webComponent,
                         std::optional<Support::TimePoint> since);

    /// Among the jobs of group scope:component (exact texts), the one with the latest creation
    /// time, ties going to the greater id and full ties to the earlier job; a job without a
    /// readable creation time counts as the earliest.
    static std::optional<BuildJob> latestJob(std::string_view component, const std::vector<BuildJob>& jobs,
                                             std::string_view scope, std::optional<Support::TimePoint> since);

    /// The present jobs, backend first.
    std::vector<BuildJob> jobs() const;
    bool isEmpty() const { return !backend && !web; }
    /// The mean progress of the jobs; nullopt without jobs or when one has no progress.
    std::optional<double> progress() const;
    /// The first job that failed or was cancelled.
    std::optional<BuildJob> failedJob() const;
    /// True when there is a job and every job is done.
    bool isComplete() const;

    bool operator==(const DeployPair&) const = default;
};

} // namespace KeloAPIKit
