#pragma once

#include "core/delivery/CloudDelivery.hpp"
#include "core/delivery/DeliveryDestination.hpp"
#include "core/delivery/DeliveryLedger.hpp"
#include "core/delivery/DeliveryPlan.hpp"
#include "core/delivery/DeliveryRecord.hpp"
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
///
/// A delivery is a plan and its carrying. The plan (DeliveryPlan) judges the place once and
/// reads only; the question about another delivery shows it and the answer carries it. The
/// carrying holds the place for this user (DeliveryLedger), finishes or takes back what the
/// engineer's record says was interrupted there, judges the place again, which must still be
/// what the plan showed, writes the record, stages and places the delivery's own files one by
/// one beside whatever else is there (FolderPlacement), and clears the record. Each print is read
/// once: the bytes hashed are the bytes copied or uploaded. Where a place's "delivery.kelo" is
/// present, every print it names is there with its bytes and its receipt document, and no other
/// print of ours. What is found in a place is evidence, never an instruction: nothing is moved or
/// removed there but what the record names, proven by its bytes. Nothing below a folder root is
/// delivered through a link.
struct DeliveryEngine {
    using Clash = DeliveryPlan::Clash;
    using OtherDelivery = DeliveryPlan::Other;

    struct Outcome {
        std::vector<std::string> paths;      ///< folder and zip deliveries
        std::optional<std::string> shareURL; ///< cloud delivery
        /// The delivered prints' names whose receipt document is not beside them in the folder
        /// or archive, as it could not be written.
        std::vector<std::string> withoutReceiptDocument{};
        /// What the delivery found interrupted at its place and finished or took back first, and
        /// what else the engineer hears of the place, one line each.
        std::vector<std::string> finished{};
        /// The delivery this one replaced, as it was found: its run and place.
        std::optional<DeliveryRecord::Replaced> replaced{};
    };

    /// The plan of a delivery of `run` to `destination`: where it goes and what it found there.
    /// Reads only. Throws as DeliveryPlan::of does.
    static DeliveryPlan plan(const PrintRun& run, const DeliveryDestination& destination,
                             const NamingContext& context, const DeliveryLedger& ledger) {
        return DeliveryPlan::of(run, destination, context, ledger);
    }

    /// Carries `plan`: a folder or zip delivery of the selected prints (passed ones, or all with
    /// `includeFailed`), or the cloud's. Another run's delivery the plan found is dealt with by
    /// `clash`: refused (otherDelivery, before anything is written), replaced (the very delivery
    /// the plan found, or DeliveryError::placeTaken "another delivery took '…' meanwhile; it stays
    /// as it is"), or kept, this one beside it. A cloud destination needs `cloud` (the workspace
    /// sync actor); without it this throws cloudUnavailable before anything is read. A delivery
    /// that stops part-way is taken back (takenBack), or where that cannot be done keeps its
    /// record for the next start (unfinished).
    static Outcome deliver(const PrintRun& run, const DeliveryPlan& plan, bool includeFailed, CloudDelivery* cloud,
                           Clash clash, const DeliveryLedger& ledger);
    /// The same with a plan made now.
    static Outcome deliver(const PrintRun& run, const DeliveryDestination& destination, const NamingContext& context,
                           bool includeFailed, CloudDelivery* cloud, const DeliveryLedger& ledger,
                           Clash clash = Clash::refuse);

    /// A folder delivery into the folder `pattern` and `context` make under `root` ("~"
    /// expanded): its prints, each with its receipt document, then "delivery.kelo". Returns the
    /// copies' paths, then the delivery document's. A receipt document that cannot be written
    /// stops nothing: its print's name is added to `withoutReceiptDocument` when given; what was
    /// found interrupted there goes to `finished`.
    static std::vector<std::string> deliverToFolder(const DeliveryLedger& ledger, const PrintRun& run,
                                                    const std::string& root, const std::string& pattern,
                                                    const NamingContext& context, bool includeFailed,
                                                    Clash clash = Clash::refuse,
                                                    std::vector<std::string>* withoutReceiptDocument = nullptr,
                                                    std::vector<std::string>* finished = nullptr);

    /// deliverToArchive() as "<session> - <start day>.zip" under `root` ("~" expanded).
    static std::string deliverToZip(const DeliveryLedger& ledger, const PrintRun& run, const std::string& root,
                                    bool includeFailed, Clash clash = Clash::refuse,
                                    std::vector<std::string>* withoutReceiptDocument = nullptr);

    /// Packs the selected prints, their receipt documents and "delivery.kelo" in a folder named
    /// after the sanitised session, in this user's private temporary folder, and puts the archive
    /// at `archive`: a free name by a rename that never replaces, or in one swap with the archive
    /// the plan found, proven by its bytes. Keep Both goes beside another run's archive, the
    /// name's stem followed by the run's start time. Returns the archive's path.
    static std::string deliverToArchive(const DeliveryLedger& ledger, const PrintRun& run, const std::string& archive,
                                        bool includeFailed, Clash clash = Clash::refuse,
                                        std::vector<std::string>* withoutReceiptDocument = nullptr);

    /// Another run's delivery where `run` would go to `destination`: the plan's question. Reads
    /// only. nullopt when the place is free or holds this run's own delivery, and for the cloud.
    static std::optional<OtherDelivery> otherDelivery(const PrintRun& run, const DeliveryDestination& destination,
                                                      const NamingContext& context, const DeliveryLedger& ledger) {
        return plan(run, destination, context, ledger).other;
    }

    /// Finishes forward, or takes back to the delivery it replaced, every delivery the engineer's
    /// record holds as interrupted (held by no delivery now), from the record alone. Returns a
    /// line for each, for the engineer. Never throws.
    static std::vector<std::string> recover(const DeliveryLedger& ledger);

    /// The folder holding the place a delivery of `run` to `destination` takes (a zip's root).
    /// nullopt for the cloud. Reads nothing.
    static std::optional<std::string>
    workingFolder(const PrintRun& run, const DeliveryDestination& destination, const NamingContext& context);

    /// Every place a delivery of `run` to `destination` may take: where it goes, then the names
    /// beside it that keeping both gives. Empty for the cloud. Reads nothing.
    static std::vector<std::string> possiblePlaces(const PrintRun& run, const DeliveryDestination& destination,
                                                   const NamingContext& context);

    /// The paths a delivery of `run` returned (the copies, then the delivery document; or the
    /// archive) when `place`, a content folder or an archive, holds that run's delivery as the
    /// delivery document there says, and for a folder every passed print it names is there with
    /// its bytes; nullopt for anything else. Never through a link at the place. Never throws.
    static std::optional<std::vector<std::string>> deliveredAt(const PrintRun& run, const std::string& place);

    /// Throws missing or hashMismatch for the first receipt whose file is gone or changed, or
    /// fileSystem when it cannot be read. Hashes in fixed-size chunks, one file after another.
    static void verify(const std::vector<PrintReceipt>& receipts);

    /// The print's bytes, read once, after proving them against the receipt: the bytes to send.
    /// Throws missing, hashMismatch or fileSystem as verify() does.
    static std::string readChecked(const PrintReceipt& receipt);

    /// The hand-off text for a mastering engineer: the passed prints with summaries and
    /// digests, tempo, key and references when given, and the row's notes.
    static std::string masteringNote(const PrintRun& run, const SpecRow& row, const NamingContext& context,
                                     const std::string& tempo, const std::string& key,
                                     const std::string& references);

};

} // namespace TessalyCore
