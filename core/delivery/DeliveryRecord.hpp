#pragma once

#include "support/coding/Field.hpp"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace TessalyCore {

/// The log entry of one delivery of a run. Compares by value over all its fields.
struct DeliveryRecord {
    /// Another run's delivery that this one replaced at a place.
    struct Replaced {
        std::string runId; ///< the replaced run
        std::string place; ///< the content folder or the archive, a whole local path
        bool operator==(const Replaced&) const = default;
        static constexpr auto fields() {
            using Support::Field;
            return std::tuple{Field{"runId", &Replaced::runId}, Field{"place", &Replaced::place}};
        }
    };

    /// One folder or zip delivery of the record's run, by its own name: its place as its record
    /// spells it and the name of the temporary it was made under, which no other delivery shares.
    struct Made {
        std::string place;   ///< the content folder or the archive, as the engineer's record spells it
        std::string staging; ///< the temporary it was made under
        bool operator==(const Made&) const = default;
        static constexpr auto fields() {
            using Support::Field;
            return std::tuple{Field{"place", &Made::place}, Field{"staging", &Made::staging}};
        }
    };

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
    /// The destinations of the delivery that were not delivered to (the one that failed, then
    /// those not tried), by label; absent when every destination was.
    std::optional<std::vector<std::string>> failed{};
    /// What this delivery replaced, one entry a place; absent when it replaced nothing. Records
    /// written before deliveries kept this read as absent.
    std::optional<std::vector<Replaced>> replaced{};
    /// The folder and zip deliveries it made, by their own names (the run is the record's), so that
    /// what became of one is told from another delivery of the run to the same place; absent in
    /// records written before deliveries kept this, and where none was made.
    std::optional<std::vector<Made>> made{};
    /// The places where, while this was History's newest delivery there, the engineer forgot
    /// Tessaly's record of a delivery interrupted there after it: what the place holds of this
    /// delivery is not known since, as that delivery left it; absent where none was.
    std::optional<std::vector<std::string>> forgotten{};

    /// True where this is a record of `runId` and `made` names `delivery` (DeliveryName::made()).
    bool names(const std::string& runId, const Made& delivery) const;

    /// A record with a fresh `id` and the current time as `deliveredAt`.
    static DeliveryRecord make(std::string runId, std::string session, std::vector<std::string> destinations,
                               std::vector<std::string> paths, std::optional<std::string> shareURL,
                               std::string sentTo, std::vector<std::string> specIds, std::string notes);

    /// The places the delivery wrote, from its paths: the folder holding a "delivery.kelo" and
    /// each ".zip" archive, in order.
    std::vector<std::string> places() const;

    /// Keys named as the fields; "shareURL", "failed", "replaced", "made" and "forgotten" only when
    /// present.
    nlohmann::json toJSON() const;
    /// Every key required except "shareURL", "failed", "replaced", "made" and "forgotten" (missing or
    /// null reads as absent).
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
                          Field{"notes", &R::notes},
                          Field{"failed", &R::failed},
                          Field{"replaced", &R::replaced},
                          Field{"made", &R::made},
                          Field{"forgotten", &R::forgotten}};
    }
};

} // namespace TessalyCore
