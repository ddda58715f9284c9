/*
 * Carries a finished run to the cloud, a folder or a zip archive, and tells whether a place
 * already holds it. The calls that take a destination make a plan and hand it to the deliver()
 * that takes one, which picks the uploader, FolderDelivery or ZipDelivery. The ledger passes
 * through to the carrying and to recovery. deliveredAt() only reads the place, and masteringNote()
 * only builds text.
 */
#include "core/delivery/DeliveryEngine.hpp"

#include "core/delivery/DeliveryContents.hpp"
#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/DeliveryRecovery.hpp"
#include "core/delivery/DeliverySite.hpp"
#include "core/delivery/FolderDelivery.hpp"
#include "core/delivery/PlaceJudgement.hpp"
#include "core/delivery/ProvenCopy.hpp"
#include "core/delivery/ZipDelivery.hpp"
#include "support/text/Text.hpp"

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace TessalyCore {

// The cloud branch returns early and uses neither the clash answer nor the ledger. For the other
// kinds the place comes from the plan, and the contents are gathered before the carrying starts,
// so a missing print throws first.
DeliveryEngine::Outcome DeliveryEngine::deliver(const PrintRun& run, const DeliveryPlan& plan, bool includeFailed,
                                                CloudDelivery* cloud, Clash clash, const DeliveryLedger& ledger,
                                                bool keepRecord) {
    if (plan.destination.kind == DeliveryDestination::Kind::cloud) {
        if (!cloud) throw DeliveryError::cloudUnavailable();
        const auto receipts = DeliveryContents::selected(run, includeFailed);
        // Proven before the first upload, so a changed print sends nothing; each upload then
        // proves the very bytes it sends.
        verify(receipts);
        return {{}, cloud->deliver(run, receipts, &ProvenCopy::read)};
    }
    const auto contents = DeliveryContents::of(run, includeFailed);
    auto outcome = plan.site.archive ? ZipDelivery::carry(run, contents, plan, clash, ledger)
                                     : FolderDelivery::carry(run, contents, plan, clash, ledger);
    // Put in front, so the notes made while planning are read before what the carrying reported.
    outcome.finished.insert(outcome.finished.begin(), plan.notes.begin(), plan.notes.end());
    // Comes after carry() has returned, so a carrying that throws never gets its record cleared
    // here. The outcome's copy is reset too, so the caller is not handed a record the ledger was
    // just told to clear.
    if (!keepRecord && outcome.record && outcome.name) {
        DeliveryRecovery::clear(ledger, *outcome.name, *outcome.record);
        outcome.record.reset();
    }
    return outcome;
}

// A cloud delivery has no place to judge, so its plan holds the destination alone. For a folder or
// a zip the plan is made just before it is carried.
DeliveryEngine::Outcome DeliveryEngine::deliver(const PrintRun& run, const DeliveryDestination& destination,
                                                const NamingContext& context, bool includeFailed, CloudDelivery* cloud,
                                                const DeliveryLedger& ledger, Clash clash) {
    if (destination.kind == DeliveryDestination::Kind::cloud)
        return deliver(run, DeliveryPlan{destination}, includeFailed, cloud, clash, ledger);
    // Refused before anything is read when nothing is to go.
    DeliveryContents::selected(run, includeFailed);
    return deliver(run, plan(run, destination, context, ledger), includeFailed, cloud, clash, ledger);
}

std::vector<std::string> DeliveryEngine::deliverToFolder(const DeliveryLedger& ledger, const PrintRun& run,
                                                         const std::string& root, const std::string& pattern,
                                                         const NamingContext& context, bool includeFailed,
                                                         Clash clash) {
    return deliver(run, DeliveryDestination::folder(root, pattern), context, includeFailed, nullptr, ledger, clash)
        .paths;
}

// A zip destination has no pattern to fill, so an empty context is passed. The outcome's first
// path is taken as the archive's.
std::string DeliveryEngine::deliverToZip(const DeliveryLedger& ledger, const PrintRun& run, const std::string& root,
                                         bool includeFailed, Clash clash) {
    return deliver(run, DeliveryDestination::zip(root), NamingContext{}, includeFailed, nullptr, ledger, clash)
        .paths.front();
}

std::vector<std::string> DeliveryEngine::recover(const DeliveryLedger& ledger, DeliveryRecovery::By by,
                                                 const DeliveryRecovery::RunName& name,
                                                 std::vector<DeliveryRecovery::Proven>* proven) {
    return DeliveryRecovery::all(ledger, by, name, {}, PlaceReach::startWait, {}, proven);
}

// With no receiver for the bytes, each print is read through just to be checked. The first one
// that throws ends the loop, and later prints are not read.
void DeliveryEngine::verify(const std::vector<PrintReceipt>& receipts) {
    for (const auto& receipt : receipts)
        ProvenCopy::stream(receipt, {});
}

std::optional<std::vector<std::string>> DeliveryEngine::deliveredAt(const PrintRun& run, const std::string& place,
                                                                    const std::string& root) {
    try {
        struct stat facts {};
        // Compared as normalised text, without asking the disk: place "/d/Out" and root
        // "/d/tmp/../Out" count as the same. An empty root never matches, so a link is then not
        // followed.
        const bool follow = !root.empty() && fs::path(place).lexically_normal() == fs::path(root).lexically_normal();
        // lstat describes a link itself, which is neither a regular file nor a directory, so a
        // link at the place falls through to nullopt unless it is the root.
        if ((follow ? ::stat(place.c_str(), &facts) : ::lstat(place.c_str(), &facts)) != 0) return std::nullopt;
        const fs::path at(place);
        // The extension is compared exactly: a file ending in ".ZIP" is not opened as an archive
        // and, not being a directory either, gives nullopt.
        if (S_ISREG(facts.st_mode) && at.extension() == ".zip") {
            const auto held = PlaceJudgement::ofArchive(at, DeliverySite::zipFolderName(run));
            if (!held || !held->readable || held->runId != run.id) return std::nullopt;
            return std::vector<std::string>{place};
        }
        if (!S_ISDIR(facts.st_mode)) return std::nullopt;
        // The expected digests by delivered name, for passed prints only. The paths are gathered
        // in receipt order alongside, to be returned if the folder turns out to hold the run.
        std::map<std::string, std::string> prints;
        std::vector<std::string> paths;
        for (const auto& receipt : run.receipts)
            if (const auto name = ProvenCopy::deliveredName(receipt.file); name && receipt.verdict.pass) {
                prints[*name] = receipt.sha256;
                paths.push_back((at / *name).string());
            }
        // A document is taken at its word only where the prints it names are there with its bytes.
        const auto held = PlaceJudgement::ofFolder(at, follow, run, prints);
        // The document must be readable and name this very run, and the count of prints present
        // must equal the count expected: with three passed prints and two present, the answer is
        // nullopt.
        if (!held || !held->readable || held->runId != run.id || held->present.size() != prints.size())
            return std::nullopt;
        paths.push_back((at / PlaceJudgement::documentName).string());
        return paths;
    } catch (const std::exception&) {
        // An error while judging the place counts as not delivered, which keeps the promise never
        // to throw.
        return std::nullopt;
    }
}

// Builds the note from top to bottom: title, row target, prints, optional facts, then the run's
// line. Each optional line brings its own leading newline, so an empty tempo, key or references
// leaves no gap.
std::string DeliveryEngine::masteringNote(const PrintRun& run, const SpecRow& row,
                                          const NamingContext& context, const std::string& tempo,
                                          const std::string& key, const std::string& references) {
    std::string text;
    if (!context.artist.empty()) text += context.artist + " \u2014 ";
    text += context.title;
    text += "\nFor mastering: " + row.target + "\n\n";
    for (const auto& receipt : run.receipts) {
        // Failed prints are left out here even if the run was delivered with them included.
        if (!receipt.verdict.pass) continue;
        text += receipt.file + "\n  " + receipt.summary() + "\n  sha256 " + receipt.sha256 + "\n";
    }
    if (!tempo.empty()) text += "\nTempo: " + tempo;
    if (!key.empty()) text += "\nKey: " + key;
    if (!references.empty()) text += "\nReferences: " + references;
    // The id and the start time are cut by grapheme, to 8 and 16, so a character made of several
    // bytes is not split. An id starting "3f9a1c77-02" shows as "Print #3f9a1c77".
    text += "\n\nPrint #" + Support::Text::graphemePrefix(run.id, 8) + " \u00b7 " +
            Support::Text::graphemePrefix(run.startedAt, 16) + " \u00b7 Pro Tools PTSL " + run.proToolsPTSL + "\n";
    if (!row.notes.empty()) text += "Row notes: " + row.notes + "\n";
    return text;
}

} // namespace TessalyCore
