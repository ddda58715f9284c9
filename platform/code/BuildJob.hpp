#pragma once

#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/RecordHash.hpp"
#include "support/time/TimeText.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KeloAPIKit {

/// One job of the platform's build and deploy system as its job list reports it. The status
/// and the timestamps stay the server's text, so a status this client does not know survives
/// a round trip. A plain value; any thread.
struct BuildJob {
    /// The status vocabulary; any other status text is `unknown`.
    enum class Phase { pending, building, done, failed, cancelled, unknown };

    std::string id;
    std::string status;
    std::optional<std::string> kind;
    std::optional<std::string> workerId;
    std::optional<std::string> concurrencyGroup; ///< "owner:repo:component"
    std::optional<std::string> ownerRef;
    std::optional<std::string> image;
    std::optional<std::string> error;
    std::string createdAt; ///< RFC 3339 text; empty when the server gave none
    std::optional<std::string> startedAt;
    std::optional<std::string> finishedAt;

    static std::string_view rawText(Phase phase);

    /// The phase whose raw text equals `status` exactly, else unknown.
    Phase phase() const;
    /// 0 pending, 0.5 building, 1 done; nullopt for failed, cancelled and unknown.
    std::optional<double> progress() const;
    /// True for done, failed and cancelled.
    bool isTerminal() const;
    /// The group's text after its last ":"; nullopt without a group, a ":" or text after it.
    std::optional<std::string> groupComponent() const;
    /// The group's text before its last ":" (possibly empty); nullopt without a group or a ":".
    std::optional<std::string> groupScope() const;

    std::optional<Support::TimePoint> createdDate() const { return parseTimestamp(createdAt); }
    std::optional<Support::TimePoint> startedDate() const { return parseTimestamp(startedAt); }
    std::optional<Support::TimePoint> finishedDate() const { return parseTimestamp(finishedAt); }

    /// An RFC 3339 date-time, with or without a fraction of a second (kept to the
    /// nanosecond), zone "Z" or "±HH:MM"; nullopt for absent, empty or any other text. Pure.
    static std::optional<Support::TimePoint> parseTimestamp(const std::optional<std::string>& text);

    /// Read in the order of the record's fields, written in the order of fields().
    static constexpr auto readOrder() {
        return std::tuple{Support::Field{"id", &BuildJob::id},
                          Support::Field{"status", &BuildJob::status, byDefault},
                          Support::Field{"kind", &BuildJob::kind},
                          Support::Field{"worker_id", &BuildJob::workerId},
                          Support::Field{"concurrency_group", &BuildJob::concurrencyGroup},
                          Support::Field{"owner_ref", &BuildJob::ownerRef},
                          Support::Field{"image", &BuildJob::image},
                          Support::Field{"error", &BuildJob::error},
                          Support::Field{"created_at", &BuildJob::createdAt, byDefault},
                          Support::Field{"started_at", &BuildJob::startedAt},
                          Support::Field{"finished_at", &BuildJob::finishedAt}};
    }
    static constexpr auto fields() {
        return std::tuple{Support::Field{"id", &BuildJob::id},
                          Support::Field{"status", &BuildJob::status, byDefault},
                          Support::Field{"kind", &BuildJob::kind},
                          Support::Field{"image", &BuildJob::image},
                          Support::Field{"error", &BuildJob::error},
                          Support::Field{"worker_id", &BuildJob::workerId},
                          Support::Field{"concurrency_group", &BuildJob::concurrencyGroup},
                          Support::Field{"owner_ref", &BuildJob::ownerRef},
                          Support::Field{"created_at", &BuildJob::createdAt, byDefault},
                          Support::Field{"started_at", &BuildJob::startedAt},
                          Support::Field{"finished_at", &BuildJob::finishedAt}};
    }

    bool operator==(const BuildJob&) const = default;
    static constexpr bool hashed = true;
};

/// The build API's job list; "jobs" is required. Decoded only.
struct BuildJobsEnvelope {
    std::vector<BuildJob> jobs;
    static constexpr auto fields() { return std::tuple{Support::Field{"jobs", &BuildJobsEnvelope::jobs}}; }
};

} // namespace KeloAPIKit

// Coded once, in BuildJob.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::BuildJob>;
extern template struct Support::RecordCoding<KeloAPIKit::BuildJobsEnvelope>;
