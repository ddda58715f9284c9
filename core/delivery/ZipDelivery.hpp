#pragma once

#include "core/delivery/DeliveryContents.hpp"
#include "core/delivery/DeliveryPlan.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace TessalyCore {

/// A delivery packed as one zip archive and put at its place beside whatever else is there.
/// Stateless; blocks on the calling thread; throws DeliveryError.
struct ZipDelivery {
    /// The delivery an archive at `archive` holds (its top folder `top`), with the archive's
    /// SHA-256 as its document file: nullopt without a file there; one of an unknown run when it
    /// is no archive of a delivery. Never through a link.
    static std::optional<PlaceJudgement> judge(const std::filesystem::path& archive, const std::string& top);

    /// Carries `plan`: packs `contents` (and the run's "delivery.kelo") in a folder of this
    /// user's private temporary folder; then, the place held and judged again (it must still be
    /// what the plan showed), the engineer's record written, the archive is copied beside its
    /// place under a temporary name the record holds and put there: a free name by a rename that
    /// never replaces, or in one swap with the archive found there, proven by its bytes. Whatever
    /// else came to the place stays, and this throws placeTaken or placeBlocked.
    static DeliveryPlan::Outcome carry(const PrintRun& run, const DeliveryContents& contents, const DeliveryPlan& plan,
                                       DeliveryPlan::Clash clash, const DeliveryLedger& ledger);
};

} // namespace TessalyCore
