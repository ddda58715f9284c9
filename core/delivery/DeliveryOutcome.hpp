#pragma once

#include "core/delivery/DeliveryName.hpp"
#include "core/delivery/PlacementRecord.hpp"
#include "support/coding/Field.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace TessalyCore {

/// What became of an interrupted delivery whose record was carried out, kept in the engineer's
/// ledger beside the records until the app's History has taken it: the road's start, a delivery's
/// taking and the app's own start each carry records out, and History must hear of each whichever
/// did it, or a run it shows as delivered stays so where another now stands. Compares by value.
struct DeliveryOutcome {
    /// Its delivery is whole in its place, or the place holds again what it held before, or the
    /// place is gone.
    enum class Ending { finished, takenBack, gone };
    /// Who carried the record out: the app's start, the road's start, or a delivery into that
    /// place, which carries out what was interrupted there before it judges the place.
    enum class By { start, road, delivery };

    PlacementRecord record; ///< the record carried out, as the ledger held it
    std::string ending;     ///< "finished", "takenBack" or "gone"
    std::string by;         ///< "start", "road" or "delivery"
    std::string at;         ///< when, as a UTC internet date-time
    /// Its delivery was whole already: only its temporary, left behind, went. False in a note of
    /// an earlier version.
    bool wasWhole = false;
    /// The delivery by its own name, as it was carried; absent in a note of an earlier version,
    /// whose record then names it (named()).
    std::optional<DeliveryName> name{};
    /// The machine and the user whose ledger kept it, as on a record; DeliveryLedger sets them.
    std::optional<std::string> machine{};
    std::optional<std::int64_t> user{};

    static DeliveryOutcome of(const PlacementRecord& record, Ending ending, By by);
    /// The delivery's name: as carried, else (a note of an earlier version) as its record, kept
    /// under `key`, names it.
    DeliveryName named(const DeliveryName::Key& key = {}) const;
    /// The ending as read; nullopt for a word this version does not know.
    std::optional<Ending> endingRead() const;

    bool operator==(const DeliveryOutcome&) const = default;
    static constexpr auto fields() {
        using Support::Field;
        using O = DeliveryOutcome;
        return std::tuple{Field{"record", &O::record}, Field{"ending", &O::ending}, Field{"by", &O::by},
                          Field{"at", &O::at},         Field{"wasWhole", &O::wasWhole, Support::Presence::defaulted},
                          Field{"name", &O::name},     Field{"machine", &O::machine}, Field{"user", &O::user}};
    }
};

} // namespace TessalyCore
