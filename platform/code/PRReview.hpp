#pragma once

#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/RecordHash.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// One stored review of a pull request; identified by `id`. The state is the stored text, so
/// a verdict this client does not know survives. A plain value; any thread.
struct PRReview {
    std::string id;
    std::int64_t prNumber = 0;
    std::string reviewerId;
    std::string state; ///< a verdict's raw text as stored
    std::string headSha;
    std::optional<std::string> body;
    std::string createdAt;

    /// True when the state is exactly "approved".
    bool isApproved() const { return state == "approved"; }

    static constexpr auto fields() {
        return std::tuple{Support::Field{"id", &PRReview::id, byDefault},
                          Support::Field{"state", &PRReview::state, byDefault},
                          Support::Field{"body", &PRReview::body},
                          Support::Field{"pr_number", &PRReview::prNumber, byDefault},
                          Support::Field{"reviewer_id", &PRReview::reviewerId, byDefault},
                          Support::Field{"head_sha", &PRReview::headSha, byDefault},
                          Support::Field{"created_at", &PRReview::createdAt, byDefault}};
    }

    bool operator==(const PRReview&) const = default;
    static constexpr bool hashed = true;
};

/// The reply carrying a pull request's reviews; "reviews" is required. Decoded only.
struct PRReviewsEnvelope {
    std::vector<PRReview> reviews;
    static constexpr auto fields() { return std::tuple{Support::Field{"reviews", &PRReviewsEnvelope::reviews}}; }
};

/// The reply carrying one review just submitted; "review" is required. Decoded only.
struct PRReviewEnvelope {
    PRReview review;
    static constexpr auto fields() { return std::tuple{Support::Field{"review", &PRReviewEnvelope::review}}; }
};

} // namespace KeloAPIKit

// Coded once, in PRReview.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::PRReview>;
extern template struct Support::RecordCoding<KeloAPIKit::PRReviewsEnvelope>;
extern template struct Support::RecordCoding<KeloAPIKit::PRReviewEnvelope>;
