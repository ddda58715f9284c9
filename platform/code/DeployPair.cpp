/*
 * Picks the newest backend and web build jobs of one repository and sums up their state. The
 * factory selects each half independently, so either may be absent, and the queries look at the
 * halves that are present.
 */
#include "platform/code/DeployPair.hpp"

#include <tuple>

namespace KeloAPIKit {

DeployPair DeployPair::of(const std::vector<BuildJob>& jobs, std::string_view owner, std::string_view repo,
                          std::string_view backendComponent, std::string_view webComponent,
                          std::optional<Support::TimePoint> since) {
    // Must match a job's groupScope exactly, in the form "owner:repo".
    const std::string scope = std::string(owner) + ":" + std::string(repo);
    return {latestJob(backendComponent, jobs, scope, since), latestJob(webComponent, jobs, scope, since)};
}

std::optional<BuildJob> DeployPair::latestJob(std::string_view component, const std::vector<BuildJob>& jobs,
                                              std::string_view scope, std::optional<Support::TimePoint> since) {
    const BuildJob* best = nullptr;
    Support::TimePoint bestDate;
    for (const BuildJob& job : jobs) {
        if (job.groupScope() != scope || job.groupComponent() != component) continue;
        const auto created = job.createdDate();
        // A job without a creation date passes this filter, and one created exactly at `since` is
        // kept.
        if (since && created && *created < *since) continue;
        // Undated jobs rank as the oldest, so they do not displace a job with a later date.
        const Support::TimePoint date = created.value_or(Support::TimePoint::min());
        // Equal dates are settled by the larger id, so the order of the list does not matter
        // between jobs with different ids.
        if (!best || std::tie(bestDate, best->id) < std::tie(date, job.id)) {
            best = &job;
            bestDate = date;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

std::vector<BuildJob> DeployPair::jobs() const {
    std::vector<BuildJob> present;
    if (backend) present.push_back(*backend);
    if (web) present.push_back(*web);
    return present;
}

// The mean over the present jobs: 0.5 and 1.0 give 0.75, and a lone job gives its own value. One
// unknown progress makes the whole unknown.
std::optional<double> DeployPair::progress() const {
    const auto present = jobs();
    if (present.empty()) return std::nullopt;
    double sum = 0;
    for (const BuildJob& job : present) {
        const auto progress = job.progress();
        if (!progress) return std::nullopt;
        sum += *progress;
    }
    return sum / static_cast<double>(present.size());
}

// The backend is checked first, so it is the one returned when both failed.
std::optional<BuildJob> DeployPair::failedJob() const {
    for (const BuildJob& job : jobs())
        if (job.phase() == BuildJob::Phase::failed || job.phase() == BuildJob::Phase::cancelled) return job;
    return std::nullopt;
}

bool DeployPair::isComplete() const {
    const auto present = jobs();
    // Without this check an empty pair would pass the loop and count as complete.
    if (present.empty()) return false;
    for (const BuildJob& job : present)
        if (job.phase() != BuildJob::Phase::done) return false;
    return true;
}

} // namespace KeloAPIKit
