#include "core/delivery/ZipDelivery.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/ForgottenDeliveries.hpp"
#include "core/delivery/FolderPlacement.hpp"
#include "core/delivery/FolderWalk.hpp"
#include "core/delivery/PlaceReach.hpp"
#include "core/delivery/PlaceTaking.hpp"
#include "core/delivery/ProvenCopy.hpp"
#include "core/delivery/RecordCarrying.hpp"
#include "core/delivery/ZipArchiver.hpp"
#include "core/delivery/ZipStaging.hpp"
#include "support/files/FileDescriptor.hpp"
#include "support/files/TemporaryName.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TessalyCore {

using Support::FileDescriptor;

DeliveryPlan::Outcome ZipDelivery::carry(const PrintRun& run, const DeliveryContents& contents,
                                         const DeliveryPlan& plan, DeliveryPlan::Clash clash,
                                         const DeliveryLedger& ledger) {
    DeliveryPlan::Outcome outcome;
    // Chosen before anything is packed: a choice refused costs nothing. Where the plan met an
    // interrupted delivery, the choice is made once its record is carried out (the taking).
    const fs::path chosen = PlaceTaking::first(plan, run, clash, {}).where;
    // Packed first, in this user's private folder: nothing reaches the place until it is whole.
    ZipStaging::removeLeftovers();
    const ZipStaging staging;
    const fs::path content = staging.path() / plan.site.top;
    const FileDescriptor packing(::open(staging.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (::mkdirat(packing.get(), plan.site.top.c_str(), 0777) != 0)
        throw DeliveryError::cannot("create the folder", content, errno);
    const FileDescriptor folder(::open(content.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) throw DeliveryError::cannot("create the folder", content, errno);
    outcome.withoutReceiptDocument = contents.write(folder.get(), content);
    PrintReceipt packed;
    packed.file = chosen.filename().string() + ".packed";
    packed.path = (staging.path() / packed.file).string();
    ZipArchiver::pack(content, packed.path);
    // The archive's digest is known before its copy starts: the record names the temporary
    // beside the place, and the bytes it may hold.
    packed.sha256 = ProvenCopy::digestAt(packing.get(), packed.file).value_or("");

    auto taken = PlaceTaking::take(plan, run, clash, {}, ledger);
    outcome.finished = std::move(taken.lines);
    const auto& now = taken.now;
    // Keep Both after a recovery takes the name beside, as the taking chose and holds it.
    const fs::path where = taken.choice.where;
    const std::string name = where.filename().string();

    // The folder the judgement read the archive in, held since: made only below what it reached,
    // and only while its path still leads there.
    taken.stillThere("the delivery began");
    taken.walk->make();
    const int root = taken.walk->fd();
    PlacementRecord record{.place = where.string(), .root = where.parent_path().string(), .runId = run.id,
                           .printedAt = run.startedAt,
                           .placed = {{name, packed.sha256}},
                           .document = {name, packed.sha256},
                           .staging = taken.name.staging,
                           .archive = true,
                           .staged = false};
    if (const auto found = PlaceReach::driveOf(record.root, {})) {
        record.drive = found->drive;
        record.driveDepth = found->depth;
    }
    const std::string oldDigest = now && now->documentFile ? now->documentFile->sha256 : "";
    if (!oldDigest.empty()) {
        record.replaced = {{name, oldDigest}};
        record.replacedRunId = now->runId;
        record.replacedPrintedAt = now->startedAt;
    }
    // Written, rewritten and removed under the name the taking gave, whatever the folders above
    // the place lead to meanwhile: the key its place is held by.
    const DeliveryLedger::Key& key = taken.name.key;
    ledger.write(key, record);
    const auto forget = [&] {
        RecordCarrying::temporaryGoes(ledger, key, record);
        if (ProvenCopy::digestAt(root, record.staging) == packed.sha256)
            ::unlinkat(root, record.staging.c_str(), 0);
        ledger.remove(key);
    };
    try {
        taken.stillThere("the delivery began");
        ProvenCopy::copy(packed, root, record.staging, where, 0666);
        // From here the temporary is there until the archive takes its place: a root found
        // without either may be a copy of the drive, and keeps the record.
        ::fsync(root);
        record.staged = true;
        ledger.write(key, record);
    } catch (...) {
        forget();
        throw;
    }
    // Whatever came to the place instead stays, and is named as what it is.
    const auto refused = [&] {
        forget();
        if (struct stat facts {};
            ::fstatat(root, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(facts.st_mode))
            return DeliveryError::zipFailed(
                fmt::format("cannot replace '{}': {}", where.string(), std::strerror(EISDIR)));
        const auto came = PlaceJudgement::ofArchive(where, plan.site.top);
        return came && came->readable ? DeliveryError::placeTaken(where.string())
                                      : DeliveryError::placeBlocked(where.string());
    };
    try {
        taken.stillThere("its archive went in");
    } catch (...) {
        forget();
        throw;
    }
    int failure = 0;
    if (!now) {
        if ((failure = FolderWalk::renameFree(root, record.staging, root, name)) == EEXIST) throw refused();
    } else if (::renameat2(root, record.staging.c_str(), root, name.c_str(), RENAME_EXCHANGE) == 0) {
        // What came out must be the archive judged, by its bytes; anything else goes back.
        if (ProvenCopy::digestAt(root, record.staging) != oldDigest) {
            ::renameat2(root, record.staging.c_str(), root, name.c_str(), RENAME_EXCHANGE);
            throw refused();
        }
        ::unlinkat(root, record.staging.c_str(), 0);
    } else if (FolderWalk::driveCannot(failure = errno)) {
        // A drive that cannot swap two names: the archive judged leaves first, under a temporary
        // of its own the record names, and is read there; only then the new one takes the free
        // name. A save over it before it left is what leaves, and goes back.
        record.aside = Support::TemporaryName::make(FolderPlacement::stagingKind);
        ledger.write(key, record);
        if ((failure = FolderWalk::renameFree(root, name, root, record.aside)) == ENOENT) throw refused();
        if (!failure && ProvenCopy::digestAt(root, record.aside) != oldDigest) {
            if (FolderWalk::renameFree(root, record.aside, root, name) != 0) {
                forget();
                throw DeliveryError::fileSystem(fmt::format(
                    "'{}' was saved over before it could be replaced, and another file took its name meanwhile: "
                    "what was saved is kept as '{}'; nothing was replaced",
                    where.string(), (where.parent_path() / record.aside).string()));
            }
            throw refused();
        }
        if (!failure) {
            // Where the new one cannot take the free name, the archive judged goes back to it; where
            // another file took the name meanwhile, it stays aside, said.
            if ((failure = FolderWalk::renameFree(root, record.staging, root, name)) != 0 &&
                FolderWalk::renameFree(root, record.aside, root, name) != 0) {
                forget();
                throw DeliveryError::fileSystem(fmt::format(
                    "another file took the name '{}' while the archive it held waited aside: that archive is kept "
                    "as '{}'; nothing was delivered",
                    where.string(), (where.parent_path() / record.aside).string()));
            }
            if (!failure && ProvenCopy::digestAt(root, record.aside) == oldDigest)
                ::unlinkat(root, record.aside.c_str(), 0);
        }
    }
    if (failure) {
        forget();
        throw DeliveryError::cannot(now ? "replace" : "create", where, failure);
    }
    ::fsync(root);
    // The temporaries of a delivery here whose record the engineer forgot go, proven by their bytes.
    for (const auto& forgotten : taken.forgotten)
        for (auto& line : ForgottenDeliveries::tidy(ledger, forgotten, root))
            outcome.finished.push_back(std::move(line));
    // Left whole in the ledger for the caller, which clears it once it has kept what it tells.
    outcome.record = record;
    outcome.name = taken.name;
    outcome.paths = {where.string()};
    if (taken.choice.replacing) outcome.replaced = DeliveryRecord::Replaced{now->runId, where.string()};
    return outcome;
}

} // namespace TessalyCore
