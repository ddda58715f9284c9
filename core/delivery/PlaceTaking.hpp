#pragma once

#include "core/delivery/DeliveryLedger.hpp"
#include "core/delivery/DeliveryPlan.hpp"
#include "core/delivery/FolderWalk.hpp"
#include "core/delivery/PlaceChoice.hpp"
#include "core/delivery/PlaceJudgement.hpp"
#include "core/print/PrintRun.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TessalyCore {

/// A folder or archive delivery's place taken under the engineer's choice, as its carrying's first
/// step: held for this user, what the engineer's record says was interrupted there carried out
/// first (`lines`), and judged again (`now`), still what the choice was made on by its files'
/// bytes. Holds the place until it is destroyed, and the folder it was judged in by its
/// descriptor (`walk`), so that the carrying writes where the judgement looked; and the delivery
/// named (`name`). Blocks on the
/// calling thread.
struct PlaceTaking {
    DeliveryLedger::Hold hold;
    PlaceChoice choice;
    /// The delivery by its own name, given here once: the key its place was held by, resolved once,
    /// which its record is written, rewritten and removed under, and the temporary it is made
    /// under. The carrying passes it on and never computes a key from a path again.
    DeliveryName name;
    std::optional<PlaceJudgement> now;
    std::vector<std::string> lines; ///< what was found interrupted there and carried out, or why not
    /// The way to the place as the judgement reached it: down to the place (an archive's: its
    /// folder) as far as it was there, held open; levels missing are made only from it.
    std::unique_ptr<FolderWalk> walk{};
    /// What the engineer's ledger knows this Tessaly placed there in deliveries whose record was
    /// forgotten, read under the hold: `now` takes away only what these prove.
    std::vector<DeliveryLedger::Forgotten> forgotten{};

    /// Throws DeliveryError::fileSystem, naming the place, where the way `walk` holds no longer
    /// leads there by its path (a level moved, the drive unmounted): nothing is to go to whatever
    /// the path leads to now. `what` names the step it stops ("the delivery began").
    void stillThere(const std::string& what) const;

    /// The choice the taking of `plan` starts from: what the plan judged, under `clash`; where the
    /// plan met an interrupted delivery, its place, chosen on once its record is carried out. Throws
    /// as PlaceChoice::of().
    static PlaceChoice first(const DeliveryPlan& plan, const PrintRun& run, DeliveryPlan::Clash clash,
                             const std::map<std::string, std::string>& digests);

    /// Takes the place `plan`'s site gives `run` under `clash`, `digests` being what the delivery
    /// brings by name. The record of an interrupted delivery there is carried out before the place
    /// is judged, which would otherwise see it half-way; where the plan met one, the choice is made
    /// on the place as it is then, and Keep Both takes the name beside as any choice is taken
    /// (held, its own record carried out, judged again), the place left as it is. Throws
    /// DeliveryError: underWay, stillInterrupted, placeTaken, placeBlocked, fileSystem (a level on
    /// the way that is there but no folder, or a link), and as PlaceChoice::of() does.
    static PlaceTaking take(const DeliveryPlan& plan, const PrintRun& run, DeliveryPlan::Clash clash,
                            const std::map<std::string, std::string>& digests, const DeliveryLedger& ledger);
};

} // namespace TessalyCore
