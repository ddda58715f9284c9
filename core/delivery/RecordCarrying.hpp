#pragma once

#include "core/delivery/DeliveryLedger.hpp"
#include "core/delivery/PlaceReach.hpp"
#include "core/delivery/RecoveryWords.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace TessalyCore {

/// The acts of recovery in a record's place: a folder's delivery finished forward or taken back,
/// an archive's kept or put back, its temporary removed, from the record alone. Each call touches
/// the place and may block on it as long as the place does: DeliveryRecovery bounds the wait.
/// Never throws.
struct RecordCarrying {
    /// How a recorded place is looked at: PlaceReach::of, given the wait.
    using Look = std::function<PlaceReach(const PlacementRecord&, std::chrono::milliseconds)>;

    /// What carrying out a record came to: the lines, and how it ended where the record may go
    /// once what became of it is kept.
    struct Carried {
        std::vector<std::string> lines;
        std::optional<DeliveryOutcome::Ending> ending{};
        bool wasWhole = false; ///< the delivery was whole: only its temporary went
        bool proven = false;   ///< finished, each print read in the place as the document went in
        /// Stopped while it copied into its temporary: the place was never changed and nothing in
        /// it was read, so it holds what it held before the delivery.
        bool untouched = false;
    };

    /// Carries out `record`, kept under `key` in `ledger` (its file `kept`), in its place: every
    /// step that touches the place, the look (given `wait`) included. `forgetting` says where the
    /// record is kept and how to forget it; `name` names its runs.
    static Carried carryOut(const DeliveryLedger& ledger, const PlacementRecord& record,
                            const DeliveryLedger::Key& key, const std::string& kept, const std::string& forgetting,
                            const RecoveryWords::RunName& name, std::chrono::milliseconds wait, const Look& look);

    /// Writes `record`, kept under `key`, again saying its temporary goes, before a take-back that
    /// has put its place as it was removes the temporary: a place found without the temporary
    /// after that holds what it held before, where one found so otherwise may be a copy of the
    /// drive. A record no longer kept (forgotten meanwhile) is not written. Never throws.
    static void temporaryGoes(const DeliveryLedger& ledger, const DeliveryLedger::Key& key, PlacementRecord record);

    /// What of `record`'s delivery its place still holds, by name, looked at within `wait`: the
    /// engineer's to look at once the record is forgotten.
    static std::string leftAt(const PlacementRecord& record, std::chrono::milliseconds wait);
};

} // namespace TessalyCore
