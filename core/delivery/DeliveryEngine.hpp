#pragma once

#include "core/delivery/CloudDelivery.hpp"
#include "core/delivery/DeliveryDestination.hpp"
#include "core/delivery/DeliveryLedger.hpp"
#include "core/delivery/DeliveryPlan.hpp"
#include "core/delivery/DeliveryRecovery.hpp"
#include "core/print/PrintReceipt.hpp"
#include "core/print/PrintRun.hpp"
#include "core/sheet/NamingContext.hpp"
#include "core/sheet/SpecRow.hpp"

#include <optional>
#include <string>
#include <vector>

namespace TessalyCore {

/// Carries a finished run to a destination after proving every print unchanged by its SHA-256,
/// as a plan (DeliveryPlan: the place judged once, reading only, which the question shows and the
/// answer carries) and its carrying (FolderDelivery, ZipDelivery). Each print is read once: the
/// bytes hashed are the bytes copied or uploaded. A print is taken by the last path component of
/// its receipt's `file` only. Stateless; blocks on the calling thread; throws DeliveryError.
struct DeliveryEngine {
    using Clash = DeliveryPlan::Clash;
    using OtherDelivery = DeliveryPlan::Other;
    using Outcome = DeliveryPlan::Outcome;

    /// What a delivery of `run` to `destination` would find: DeliveryPlan::of.
    static DeliveryPlan plan(const PrintRun& run, const DeliveryDestination& destination,
                             const NamingContext& context, const DeliveryLedger& ledger) {
        return DeliveryPlan::of(run, destination, context, ledger);
    }

    /// Carries `plan` with the selected prints (passed ones, or all with `includeFailed`). Another
    /// run's delivery the plan found is refused (otherDelivery), replaced (the very one the plan
    /// found, or placeTaken), or kept, this one beside it. The cloud needs `cloud`, else
    /// cloudUnavailable. One that stops part-way is takenBack, or where it cannot be, unfinished.
    /// With `keepRecord`, the record of a delivery that ended whole stays in the ledger (in the
    /// outcome's `record`) until the caller has kept what it tells and clears it
    /// (DeliveryRecovery::clear): a stop in between loses nothing, as the next recovery tells it.
    static Outcome deliver(const PrintRun& run, const DeliveryPlan& plan, bool includeFailed, CloudDelivery* cloud,
                           Clash clash, const DeliveryLedger& ledger, bool keepRecord = false);
    /// The same with a plan made now.
    static Outcome deliver(const PrintRun& run, const DeliveryDestination& destination, const NamingContext& context,
                           bool includeFailed, CloudDelivery* cloud, const DeliveryLedger& ledger,
                           Clash clash = Clash::refuse);

    /// deliver() into the folder `pattern` and `context` make under `root` ("~" expanded): the
    /// copies' paths, then the delivery document's.
    static std::vector<std::string> deliverToFolder(const DeliveryLedger& ledger, const PrintRun& run,
                                                    const std::string& root, const std::string& pattern,
                                                    const NamingContext& context, bool includeFailed,
                                                    Clash clash = Clash::refuse);
    /// deliver() as "<session> - <start day>.zip" under `root` ("~" expanded): the archive's path.
    static std::string deliverToZip(const DeliveryLedger& ledger, const PrintRun& run, const std::string& root,
                                    bool includeFailed, Clash clash = Clash::refuse);

    /// Carries out every interrupted delivery the engineer's record holds: DeliveryRecovery::all,
    /// its lines naming each run by `name`. What became of each record carried out is kept in the
    /// ledger, as carried out `by`, until History has taken it. `proven`, where given, gets each
    /// place finished with its run whole.
    static std::vector<std::string> recover(const DeliveryLedger& ledger,
                                            DeliveryRecovery::By by = DeliveryRecovery::By::start,
                                            const DeliveryRecovery::RunName& name = {},
                                            std::vector<DeliveryRecovery::Proven>* proven = nullptr);

    /// The paths a delivery of `run` returned when `place` holds that run's delivery as its
    /// document says, for a folder with every passed print it names there with its bytes; nullopt
    /// for anything else. Never through a link at the place, but where the place is `root` itself,
    /// followed as the engineer chose it. Never throws.
    static std::optional<std::vector<std::string>> deliveredAt(const PrintRun& run, const std::string& place,
                                                               const std::string& root = {});

    /// Throws missing or hashMismatch for the first receipt whose file is gone or changed, or
    /// fileSystem when it cannot be read. Hashes in fixed-size chunks, one file after another.
    static void verify(const std::vector<PrintReceipt>& receipts);

    /// The hand-off text for a mastering engineer: the passed prints with summaries and
    /// digests, tempo, key and references when given, and the row's notes.
    static std::string masteringNote(const PrintRun& run, const SpecRow& row, const NamingContext& context,
                                     const std::string& tempo, const std::string& key,
                                     const std::string& references);
};

} // namespace TessalyCore
