#pragma once

#include "core/delivery/CloudDelivery.hpp"
#include "core/delivery/DeliveryDestination.hpp"
#include "core/sheet/NamingContext.hpp"
#include "core/print/PrintReceipt.hpp"
#include "core/print/PrintRun.hpp"
#include "core/sheet/SpecRow.hpp"

#include <optional>
#include <string>
#include <vector>

namespace TessalyCore {

/// Carries a finished run to a destination after proving every print unchanged by its
/// SHA-256. Stateless; every operation blocks on the calling thread until done. Failures throw
/// DeliveryError (file-system failures as its fileSystem kind, naming the file and reason).
/// A print is taken by the last path component of its receipt's `file` only.
struct DeliveryEngine {
    /// Copies the selected prints (passed ones, or all with `includeFailed`) into the folder
    /// that `pattern` and `context` make under `root` ("~" expanded), each with its receipt
    /// document, then writes "delivery.kelo". Each copy replaces an older file atomically; a
    /// print that already is the target is left in place. Returns the copies' paths, then the
    /// delivery document's.
    static std::vector<std::string> deliverToFolder(const PrintRun& run, const std::string& root,
                                                    const std::string& pattern, const NamingContext& context,
                                                    bool includeFailed);

    /// Stages the selected prints, their receipt documents and "delivery.kelo" in a folder named
    /// after the sanitised session inside this user's private temporary folder, and packs it as
    /// "<session> - <start day>.zip" under `root`, replacing an older archive only on success.
    /// Returns the archive's path.
    static std::string deliverToZip(const PrintRun& run, const std::string& root, bool includeFailed);

    /// Throws missing or hashMismatch for the first receipt whose file is gone or changed, or
    /// fileSystem when it cannot be read. Hashes in fixed-size chunks, one file after another.
    static void verify(const std::vector<PrintReceipt>& receipts);

    /// The hand-off text for a mastering engineer: the passed prints with summaries and
    /// digests, tempo, key and references when given, and the row's notes.
    static std::string masteringNote(const PrintRun& run, const SpecRow& row, const NamingContext& context,
                                     const std::string& tempo, const std::string& key,
                                     const std::string& references);

    struct Outcome {
        std::vector<std::string> paths;      ///< folder and zip deliveries
        std::optional<std::string> shareURL; ///< cloud delivery
    };

    /// One destination of the application's list. A cloud destination needs `cloud` (the
    /// workspace sync actor); without it this throws DeliveryError::cloudUnavailable before
    /// anything is read.
    static Outcome deliver(const PrintRun& run, const DeliveryDestination& destination,
                           const NamingContext& context, bool includeFailed, CloudDelivery* cloud);
};

} // namespace TessalyCore
