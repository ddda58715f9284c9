#pragma once

#include "core/delivery/PlaceJudgement.hpp"
#include "core/print/PrintReceipt.hpp"
#include "core/print/PrintRun.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace TessalyCore {

/// A delivery packed as one zip archive and put at its place beside whatever else is there.
/// Stateless; blocks on the calling thread; throws DeliveryError.
struct ZipDelivery {
    /// The delivery an archive at `archive` holds (its top folder `top`): nullopt without a file
    /// there; one of an unknown run when it is no archive of a delivery. Never through a link.
    static std::optional<PlaceJudgement> judge(const std::filesystem::path& archive, const std::string& top);

    /// Stages `receipts` (their receipt documents from `portable`) and the run's "delivery.kelo"
    /// in a folder `top` of this user's private temporary folder, packs it beside `archive`, and
    /// puts it there: a free name is taken with a rename that never replaces; an archive found
    /// when the place was chosen (`judged`: an earlier one of this run, or the one Replace takes
    /// the place of) goes in one swap, once the place is judged again to hold it. Whatever else
    /// came to the place meanwhile stays, and this throws DeliveryError::placeTaken. A receipt
    /// document that cannot be added stops nothing: its print's name goes to
    /// `withoutReceiptDocument` when given.
    static void deliver(const PrintRun& run, const std::vector<PrintReceipt>& receipts,
                        const std::vector<PrintReceipt>& portable, const std::filesystem::path& archive,
                        const std::string& top, const std::optional<PlaceJudgement>& judged,
                        std::vector<std::string>* withoutReceiptDocument);
};

} // namespace TessalyCore
