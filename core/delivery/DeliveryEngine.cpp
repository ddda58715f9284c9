#include "core/delivery/DeliveryEngine.hpp"

#include "core/delivery/DeliveryContents.hpp"
#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/DeliveryRecovery.hpp"
#include "core/delivery/FolderDelivery.hpp"
#include "core/delivery/PlaceJudgement.hpp"
#include "core/delivery/ProvenCopy.hpp"
#include "core/delivery/ZipDelivery.hpp"
#include "core/print/RecordError.hpp"
#include "core/print/SHA256.hpp"
#include "support/files/FileDescriptor.hpp"
#include "support/text/Text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

using Support::FileDescriptor;

// Every print is where its receipt says, checked before anything is made, so a missing second
// print never leaves the first one copied.
void checkPresent(const std::vector<PrintReceipt>& receipts) {
    for (const auto& receipt : receipts) {
        std::error_code error;
        if (!ProvenCopy::deliveredName(receipt.file) || !fs::exists(fs::symlink_status(receipt.path, error)))
            throw DeliveryError::missing(receipt.file);
    }
}

std::string firstCharacters(const std::string& text, std::size_t count) {
    return Support::Text::graphemePrefix(text, count);
}

} // namespace

DeliveryEngine::Outcome DeliveryEngine::deliver(const PrintRun& run, const DeliveryPlan& plan, bool includeFailed,
                                                CloudDelivery* cloud, Clash clash, const DeliveryLedger& ledger) {
    Outcome outcome;
    if (plan.destination.kind == DeliveryDestination::Kind::cloud) {
        if (!cloud) throw DeliveryError::cloudUnavailable();
        const auto receipts = DeliveryContents::selected(run, includeFailed);
        // Proven before the first upload, so a changed print sends nothing; each upload then
        // proves the very bytes it sends.
        verify(receipts);
        outcome.shareURL = cloud->deliver(run, receipts, &DeliveryEngine::readChecked);
        return outcome;
    }
    const auto receipts = DeliveryContents::selected(run, includeFailed);
    checkPresent(receipts);
    outcome.finished = plan.notes;
    if (plan.site.archive) {
        auto result = ZipDelivery::carry(run, receipts, DeliveryContents::selected(run.portable(), includeFailed), plan,
                                         clash, ledger);
        outcome.paths = {result.path};
        outcome.withoutReceiptDocument = std::move(result.without);
        outcome.finished.insert(outcome.finished.end(), result.lines.begin(), result.lines.end());
        outcome.replaced = result.replaced;
        return outcome;
    }
    auto result = FolderDelivery::carry(run, DeliveryContents::of(run, includeFailed), plan, clash, ledger);
    outcome.paths = std::move(result.paths);
    outcome.withoutReceiptDocument = std::move(result.without);
    outcome.finished.insert(outcome.finished.end(), result.lines.begin(), result.lines.end());
    outcome.replaced = result.replaced;
    return outcome;
}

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
                                                         const NamingContext& context, bool includeFailed, Clash clash,
                                                         std::vector<std::string>* withoutReceiptDocument,
                                                         std::vector<std::string>* finished) {
    auto outcome =
        deliver(run, DeliveryDestination::folder(root, pattern), context, includeFailed, nullptr, ledger, clash);
    if (withoutReceiptDocument)
        withoutReceiptDocument->insert(withoutReceiptDocument->end(), outcome.withoutReceiptDocument.begin(),
                                       outcome.withoutReceiptDocument.end());
    if (finished) finished->insert(finished->end(), outcome.finished.begin(), outcome.finished.end());
    return outcome.paths;
}

std::string DeliveryEngine::deliverToZip(const DeliveryLedger& ledger, const PrintRun& run, const std::string& root,
                                         bool includeFailed, Clash clash,
                                         std::vector<std::string>* withoutReceiptDocument) {
    auto outcome = deliver(run, DeliveryDestination::zip(root), NamingContext{}, includeFailed, nullptr, ledger, clash);
    if (withoutReceiptDocument)
        withoutReceiptDocument->insert(withoutReceiptDocument->end(), outcome.withoutReceiptDocument.begin(),
                                       outcome.withoutReceiptDocument.end());
    return outcome.paths.front();
}

std::string DeliveryEngine::deliverToArchive(const DeliveryLedger& ledger, const PrintRun& run,
                                             const std::string& archive, bool includeFailed, Clash clash,
                                             std::vector<std::string>* withoutReceiptDocument) {
    DeliveryContents::selected(run, includeFailed);
    const DeliveryPlan plan = DeliveryPlan::ofSite(run, DeliveryDestination::zip(fs::path(archive).parent_path().string()),
                                                   DeliveryPlan::archiveSite(run, archive), ledger);
    auto outcome = deliver(run, plan, includeFailed, nullptr, clash, ledger);
    if (withoutReceiptDocument)
        withoutReceiptDocument->insert(withoutReceiptDocument->end(), outcome.withoutReceiptDocument.begin(),
                                       outcome.withoutReceiptDocument.end());
    return outcome.paths.front();
}

std::vector<std::string> DeliveryEngine::recover(const DeliveryLedger& ledger) {
    return DeliveryRecovery::all(ledger);
}

void DeliveryEngine::verify(const std::vector<PrintReceipt>& receipts) {
    for (const auto& receipt : receipts) {
        std::error_code error;
        if (!ProvenCopy::deliveredName(receipt.file) || !fs::exists(receipt.path, error))
            throw DeliveryError::missing(receipt.file);
        std::string digest;
        try {
            digest = SHA256::hexOfFile(receipt.path);
        } catch (const RecordError& failure) {
            throw DeliveryError::fileSystem(failure.description());
        }
        if (digest != receipt.sha256) throw DeliveryError::hashMismatch(receipt.file);
    }
}

std::string DeliveryEngine::readChecked(const PrintReceipt& receipt) {
    return ProvenCopy::read(receipt);
}

std::optional<std::string> DeliveryEngine::workingFolder(const PrintRun& run,
                                                         const DeliveryDestination& destination,
                                                         const NamingContext& context) {
    if (const auto site = DeliveryPlan::siteOf(run, destination, context)) return site->place.parent_path().string();
    return std::nullopt;
}

std::vector<std::string> DeliveryEngine::possiblePlaces(const PrintRun& run, const DeliveryDestination& destination,
                                                        const NamingContext& context) {
    const auto site = DeliveryPlan::siteOf(run, destination, context);
    if (!site) return {};
    std::vector<std::string> places{site->place.string()};
    for (const auto& beside : site->beside)
        places.push_back(beside.string());
    return places;
}

std::optional<std::vector<std::string>> DeliveryEngine::deliveredAt(const PrintRun& run, const std::string& place) {
    try {
        struct stat facts {};
        if (::lstat(place.c_str(), &facts) != 0) return std::nullopt;
        const fs::path at(place);
        if (S_ISREG(facts.st_mode) && at.extension() == ".zip") {
            const auto held = ZipDelivery::judge(at, DeliveryPlan::zipFolderName(run));
            if (!held || !held->readable || held->runId != run.id) return std::nullopt;
            return std::vector<std::string>{place};
        }
        if (!S_ISDIR(facts.st_mode)) return std::nullopt;
        const FileDescriptor folder(::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.valid()) return std::nullopt;
        std::string text;
        if (!ProvenCopy::digestAt(folder.get(), PlaceJudgement::documentName, &text, PlaceJudgement::documentLimit))
            return std::nullopt;
        const auto held = PlaceJudgement::ofDocument(text);
        if (!held.readable || held.runId != run.id) return std::nullopt;
        // A document is taken at its word only where the prints it names are there with its bytes.
        std::vector<std::string> paths;
        for (const auto& receipt : run.receipts) {
            const auto name = ProvenCopy::deliveredName(receipt.file);
            if (!name || !receipt.verdict.pass) continue;
            if (ProvenCopy::digestAt(folder.get(), *name) != receipt.sha256) return std::nullopt;
            paths.push_back((at / *name).string());
        }
        paths.push_back((at / PlaceJudgement::documentName).string());
        return paths;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string DeliveryEngine::masteringNote(const PrintRun& run, const SpecRow& row,
                                          const NamingContext& context, const std::string& tempo,
                                          const std::string& key, const std::string& references) {
    std::string text;
    if (!context.artist.empty()) text += context.artist + " \u2014 ";
    text += context.title;
    text += "\nFor mastering: " + row.target + "\n\n";
    for (const auto& receipt : run.receipts) {
        if (!receipt.verdict.pass) continue;
        text += receipt.file + "\n  " + receipt.summary() + "\n  sha256 " + receipt.sha256 + "\n";
    }
    if (!tempo.empty()) text += "\nTempo: " + tempo;
    if (!key.empty()) text += "\nKey: " + key;
    if (!references.empty()) text += "\nReferences: " + references;
    text += "\n\nPrint #" + firstCharacters(run.id, 8) + " \u00b7 " + firstCharacters(run.startedAt, 16) +
            " \u00b7 Pro Tools PTSL " + run.proToolsPTSL + "\n";
    if (!row.notes.empty()) text += "Row notes: " + row.notes + "\n";
    return text;
}

} // namespace TessalyCore
