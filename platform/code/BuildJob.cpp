/*
 * Interprets the server's text in a build job without altering it. The status is matched against a
 * fixed vocabulary, and progress and finality are derived from that match on every call, so they
 * follow any change to the status. The concurrency group is split at its last colon, and
 * timestamps are parsed on demand.
 */
#include "platform/code/BuildJob.hpp"

#include "support/coding/RecordCoder.hpp"

namespace KeloAPIKit {

std::string_view BuildJob::rawText(Phase phase) {
    switch (phase) {
    case Phase::pending: return "pending";
    case Phase::building: return "building";
    case Phase::done: return "done";
    case Phase::failed: return "failed";
    case Phase::cancelled: return "cancelled";
    case Phase::unknown: break;
    }
    return "unknown";
}

BuildJob::Phase BuildJob::phase() const {
    // The list omits unknown because it is the fallback; the match is case-sensitive, so "Done"
    // ends there too.
    for (Phase phase : {Phase::pending, Phase::building, Phase::done, Phase::failed, Phase::cancelled})
        if (rawText(phase) == status) return phase;
    return Phase::unknown;
}

std::optional<double> BuildJob::progress() const {
    switch (phase()) {
    case Phase::pending: return 0.0;
    case Phase::building: return 0.5;
    case Phase::done: return 1.0;
    default: return std::nullopt;
    }
}

bool BuildJob::isTerminal() const {
    const Phase now = phase();
    return now == Phase::done || now == Phase::failed || now == Phase::cancelled;
}

std::optional<std::string> BuildJob::groupComponent() const {
    if (!concurrencyGroup) return std::nullopt;
    // Searching from the right keeps earlier colons in the scope: "acme:shop:web" gives "web" here
    // and "acme:shop" in groupScope(), while "acme:shop:" has no component but the same scope.
    const auto colon = concurrencyGroup->rfind(':');
    if (colon == std::string::npos || colon + 1 == concurrencyGroup->size()) return std::nullopt;
    return concurrencyGroup->substr(colon + 1);
}

std::optional<std::string> BuildJob::groupScope() const {
    if (!concurrencyGroup) return std::nullopt;
    const auto colon = concurrencyGroup->rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    return concurrencyGroup->substr(0, colon);
}

std::optional<Support::TimePoint> BuildJob::parseTimestamp(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    return Support::parseInternetDateTime(*text);
}

} // namespace KeloAPIKit

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::BuildJob>;
template struct Support::RecordCoding<KeloAPIKit::BuildJobsEnvelope>;
