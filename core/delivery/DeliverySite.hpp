#pragma once

#include "core/delivery/DeliveryDestination.hpp"
#include "core/delivery/PlaceJudgement.hpp"
#include "core/print/PrintRun.hpp"
#include "core/sheet/NamingContext.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace TessalyCore {

/// Where a run's delivery to a destination goes, as the carrying sees it: the place, the root it
/// lies under (followed as the engineer chose it) and the names Keep Both gives beside it. Named
/// from the run and the destination alone. A value: any thread.
struct DeliverySite {
    std::filesystem::path root;
    std::filesystem::path place;
    std::vector<std::filesystem::path> beside; ///< the names Keep Both gives, in order
    bool archive = false;
    std::string top; ///< an archive's top folder
    /// What the engineer's ledger knows this Tessaly placed at the site's places in deliveries
    /// whose record was forgotten (DeliveryLedger::forgotten): the only proof, when a place is
    /// judged, that a file no document there names is ours. Set by whoever reads the ledger.
    std::vector<PlacementRecord> known{};

    /// The site of a destination, reading nothing; none for the cloud.
    static std::optional<DeliverySite> of(const PrintRun& run, const DeliveryDestination& destination,
                                          const NamingContext& context);
    /// The site of the archive `archive`, kept both beside another run's under its name followed
    /// by this run's start ("delivery.zip", "delivery 22.05.zip").
    static DeliverySite ofArchive(const PrintRun& run, const std::filesystem::path& archive);

    /// The session's name as an archive's top folder.
    static std::string zipFolderName(const PrintRun& run);

    /// What the site holds at `at` (one of its places) for `run` bringing `digests`, `own` being
    /// the temporary the engineer's record names there; none where nothing is. Reads only; never
    /// throws.
    std::optional<PlaceJudgement> judge(const std::filesystem::path& at, const PrintRun& run,
                                        const std::map<std::string, std::string>& digests,
                                        const std::string& own = {}) const;
    /// The same, read through `held`, the folder open at `at` (for an archive: the folder it is
    /// in), as the taking reached it.
    std::optional<PlaceJudgement> judge(int held, const std::filesystem::path& at, const PrintRun& run,
                                        const std::map<std::string, std::string>& digests,
                                        const std::string& own = {}) const;
    /// The records of `known` whose place is `at`, as they spell it.
    std::vector<PlacementRecord> knownAt(const std::filesystem::path& at) const;
};

} // namespace TessalyCore
