#pragma once

#include "core/delivery/DeliveryDestination.hpp"
#include "core/delivery/DeliveryLedger.hpp"
#include "core/delivery/DeliveryRecord.hpp"
#include "core/delivery/DeliverySite.hpp"
#include "core/delivery/PlaceChoice.hpp"
#include "core/delivery/PlaceJudgement.hpp"
#include "core/print/PrintRun.hpp"
#include "core/sheet/NamingContext.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace TessalyCore {

/// Where a delivery of a run to one destination goes and what it found there, judged once and
/// reading only: the question about another delivery shows it, and the answer carries it, so
/// that Replace replaces the very delivery the question named or stops; the carrying takes the
/// place its answer chooses (PlaceTaking, PlaceChoice). Computed on a worker.
struct DeliveryPlan {
    /// What a delivery does where another run's delivery is.
    using Clash = PlaceChoice::Clash;

    /// Another run's delivery, or files that are no delivery, found where a run would go.
    struct Other {
        std::string place;     ///< the content folder or the archive
        std::string runId;     ///< empty when its delivery document cannot be read, or there is none
        std::string startedAt; ///< that run's start, as its document has it
        /// What Replace removes: that run's proven prints this delivery does not bring again by
        /// name, or the archive.
        std::vector<std::string> removed;
        std::vector<std::string> kept;    ///< files Replace leaves in place (not proven, or not that run's)
        bool replaceable = true;          ///< false for a document that does not read, or a kept file in the way
        bool delivery = true;             ///< false when the place holds files but no delivery document
        std::vector<std::string> overwritten{}; ///< kept files under names this delivery brings: Replace refuses
        /// A delivery of the engineer's interrupted there, which the delivery finishes (or takes
        /// back) first: its run, and the run it was replacing.
        std::string interruptedRunId{}, interruptedReplacing{};
        /// What an interrupted delivery of ours left there that the engineer's records prove ours
        /// though its record was forgotten, each with its run (PlaceJudgement::leftWords): Replace
        /// takes it away, among `removed`.
        std::vector<std::string> leftovers{};
        /// That run's proven prints this delivery brings again by name: Replace puts its own print
        /// in the place of each, so none is among `removed`.
        std::vector<std::string> replaced{};
        /// Kept files that look like Tessaly's prints or receipt documents, which nothing of the
        /// engineer's proves Tessaly put there: not Tessaly's to take, they stay as they are.
        std::vector<std::string> notOurs{};
        bool operator==(const Other&) const = default;
    };

    /// What a delivery did, for the engineer.
    struct Outcome {
        std::vector<std::string> paths;      ///< the copies, then the delivery document; or the archive
        std::optional<std::string> shareURL; ///< cloud delivery
        std::vector<std::string> withoutReceiptDocument{}; ///< delivered prints without their receipt document
        std::vector<std::string> finished{}; ///< lines: what was found interrupted and carried out, and else
                                             ///< the engineer hears of the place
        std::optional<DeliveryRecord::Replaced> replaced{}; ///< the delivery replaced, as found
        /// A Replace's account of what it took away and what it left as it was, for the road's words.
        std::optional<std::string> account{};
        /// The engineer's record of a folder or archive delivery that ended whole, left in the
        /// ledger under `name` while the caller keeps what it tells (DeliveryEngine::deliver's
        /// `keepRecord`), then cleared with DeliveryRecovery::clear; none once cleared, where its
        /// record stays for a later start to clear (its temporary would not go), or for the cloud.
        std::optional<PlacementRecord> record{};
        /// A folder or archive delivery that ended whole, by the name its taking gave it: History
        /// names it so, and the clear finds its record by it. None for the cloud.
        std::optional<DeliveryName> name{};
    };

    DeliveryDestination destination{};
    DeliverySite site{};
    std::optional<Other> other{};  ///< what the question shows; none where nothing clashes
    std::vector<std::string> notes{}; ///< what the place holds that the engineer hears (a stranger temporary)
    std::optional<PlaceJudgement> judged{};       ///< the place as judged; none where nothing is
    std::optional<PlacementRecord> interrupted{}; ///< the engineer's record of a delivery stopped there

    /// Judges where `run` goes to `destination`, reading only. Throws DeliveryError: fileSystem for
    /// a link below a folder root, underWay while another delivery holds or fills the place.
    static DeliveryPlan of(const PrintRun& run, const DeliveryDestination& destination, const NamingContext& context,
                           const DeliveryLedger& ledger);

    /// of() for a site of the caller's (an archive of its own name, DeliverySite::ofArchive()).
    static DeliveryPlan ofSite(const PrintRun& run, const DeliveryDestination& destination, const DeliverySite& site,
                               const DeliveryLedger& ledger);

};

} // namespace TessalyCore
