#pragma once

#include "core/delivery/DeliveryRecord.hpp"
#include "support/coding/Field.hpp"

#include <string>
#include <tuple>

namespace TessalyCore {

/// One folder or archive delivery by its own name, given once when it takes its place
/// (PlaceTaking) and carried from there to its record's writes, its outcome, History and the clear:
/// the key its record and its place's lock go by, which nothing computes from a path again, with
/// its place, its run and the temporary it is made under, which no other delivery shares.
/// Compares by value.
struct DeliveryName {
    /// The name a record is kept under and its place's lock goes by (DeliveryLedger::Key): the one it
    /// was written under, found by ever after, whatever the folders above its place lead to now.
    struct Key {
        std::string name;
        bool operator==(const Key&) const = default;
        static constexpr auto fields() { return std::tuple{Support::Field{"name", &Key::name}}; }
    };

    Key key;
    std::string place;   ///< the content folder or the archive, as its record spells it
    std::string runId;   ///< the run it brings
    std::string staging; ///< the temporary it is made under

    /// As History's record names it (its run is the record's).
    DeliveryRecord::Made made() const { return {place, staging}; }

    bool operator==(const DeliveryName&) const = default;
    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"key", &DeliveryName::key}, Field{"place", &DeliveryName::place},
                          Field{"runId", &DeliveryName::runId}, Field{"staging", &DeliveryName::staging}};
    }
};

} // namespace TessalyCore
