#pragma once

#include "support/coding/Field.hpp"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace TessalyCore {

/// The log entry of one delivery of a run. Compares by value over all ten fields.
struct DeliveryRecord {
    std::string id; ///< upper-case UUID text
    std::string runId;
    std::string session;
    std::string deliveredAt;               ///< UTC internet date-time, whole seconds, "Z"
    std::vector<std::string> destinations; ///< labels, in delivery order
    std::vector<std::string> paths;        ///< every path the deliveries produced, in order
    std::optional<std::string> shareURL;   ///< absent without a cloud delivery
    std::string sentTo;
    std::vector<std::string> specIds;
    std::string notes;

    /// A record with a fresh `id` and the current time as `deliveredAt`.
    static DeliveryRecord make(std::string runId, std::string session, std::vector<std::string> destinations,
                               std::vector<std::string> paths, std::optional<std::string> shareURL,
                               std::string sentTo, std::vector<std::string> specIds, std::string notes);

    /// Keys named as the fields; "shareURL" only when present.
    nlohmann::json toJSON() const;
    /// Every key required except "shareURL" (missing or null reads as absent).
    /// Throws RecordError(decoding) naming the member.
    static DeliveryRecord fromJSON(const nlohmann::json& json);

    bool operator==(const DeliveryRecord&) const = default;

    static constexpr auto fields() {
        using Support::Field;
        using R = DeliveryRecord;
        return std::tuple{Field{"id", &R::id},
                          Field{"runId", &R::runId},
                          Field{"session", &R::session},
                          Field{"deliveredAt", &R::deliveredAt},
                          Field{"destinations", &R::destinations},
                          Field{"paths", &R::paths},
                          Field{"shareURL", &R::shareURL},
                          Field{"sentTo", &R::sentTo},
                          Field{"specIds", &R::specIds},
                          Field{"notes", &R::notes}};
    }
};

} // namespace TessalyCore
