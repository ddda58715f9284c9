#include "core/delivery/DeliveryEngine.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/DeliveryLock.hpp"
#include "core/delivery/DeliveryManifest.hpp"
#include "core/delivery/FolderPlacement.hpp"
#include "core/delivery/FolderWalk.hpp"
#include "core/delivery/PlaceJudgement.hpp"
#include "core/delivery/ProvenCopy.hpp"
#include "core/delivery/StagingFolder.hpp"
#include "core/delivery/ZipDelivery.hpp"
#include "core/print/RecordError.hpp"
#include "core/print/SHA256.hpp"
#include "core/sheet/Naming.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/files/FileDescriptor.hpp"
#include "support/files/HomePath.hpp"
#include "support/files/TemporaryName.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

using Support::FileDescriptor;

// A piece of a path must stay one folder level: "." or ".." (or nothing) would climb out of
// the destination, a "/" would add levels.
std::string pathPiece(std::string piece) {
    for (char& c : piece)
        if (c == '/' || c == '\0') c = '_';
    if (piece.empty() || piece == "." || piece == "..") return "_";
    return piece;
}

fs::path safeRelativeFolder(const std::string& relative) {
    fs::path folder;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        if (end > start) folder /= pathPiece(relative.substr(start, end - start));
        start = end + 1;
    }
    return folder;
}

std::vector<PrintReceipt> selected(const PrintRun& run, bool includeFailed) {
    std::vector<PrintReceipt> chosen;
    for (const auto& receipt : run.receipts)
        if (includeFailed || receipt.verdict.pass) chosen.push_back(receipt);
    if (chosen.empty()) throw DeliveryError::nothingPassed();
    return chosen;
}

// Every print is where its receipt says, checked before anything is made, so a missing second
// print never leaves the first one copied.
void checkPresent(const std::vector<PrintReceipt>& receipts) {
    for (const auto& receipt : receipts) {
        std::error_code error;
        if (!ProvenCopy::deliveredName(receipt.file) || !fs::exists(fs::symlink_status(receipt.path, error)))
            throw DeliveryError::missing(receipt.file);
    }
}

// A folder below the root that is a link would carry the delivery to wherever it points:
// refused, for each level that exists.
void refuseLinks(const fs::path& root, const fs::path& folder) {
    fs::path at = root;
    for (const auto& piece : folder.lexically_relative(root)) {
        if (piece == ".") continue;
        at /= piece;
        struct stat facts {};
        if (::lstat(at.c_str(), &facts) != 0) return;
        if (S_ISLNK(facts.st_mode))
            throw DeliveryError::fileSystem(fmt::format("cannot deliver into '{}': it is a link", at.string()));
    }
}

// What a delivery brings to a place: its prints and their receipt documents, each with the
// SHA-256 of its bytes, and its delivery document.
struct Bringing {
    struct Receipt {
        std::string name, text;
    };
    std::vector<PrintReceipt> prints;
    std::vector<Receipt> receipts; ///< those that rendered
    std::vector<std::string> unrendered;
    std::string document;
    std::map<std::string, std::string> digests; ///< every file but the document, by name

    static Bringing of(const PrintRun& run, const std::vector<PrintReceipt>& receipts,
                       const std::vector<PrintReceipt>& portable) {
        Bringing bringing;
        bringing.prints = receipts;
        for (std::size_t i = 0; i < receipts.size(); ++i) {
            const std::string name = *ProvenCopy::deliveredName(receipts[i].file);
            bringing.digests[name] = receipts[i].sha256;
            try {
                Receipt receipt{name + PlaceJudgement::receiptSuffix, portable[i].receiptDocument()};
                bringing.digests[receipt.name] = SHA256::hex(receipt.text);
                bringing.receipts.push_back(std::move(receipt));
            } catch (const std::exception&) {
                bringing.unrendered.push_back(name);
            }
        }
        bringing.document = run.deliveryDocument(std::nullopt, "");
        return bringing;
    }
};

// Where a delivery would go, what the place holds, and the names beside it for keeping both.
struct Site {
    fs::path root; ///< for a folder: nothing below it may be a link
    fs::path place;
    std::function<std::optional<PlaceJudgement>(const fs::path&)> held;
    std::vector<fs::path> beside;
};

// The names beside `name` that tell this run apart: its start time to the minute, then with
// the first characters of its id too. The name is cut first, so the time always fits.
std::vector<std::string> namesBeside(const std::string& name, const PrintRun& run, std::size_t extension = 0) {
    std::string time;
    if (run.startedAt.size() >= 16 && run.startedAt[10] == 'T') {
        time = run.startedAt.substr(11, 5);
        std::replace(time.begin(), time.end(), ':', '.');
    }
    const std::string id = Support::Text::graphemePrefix(run.id, 8);
    const auto beside = [&](const std::string& suffix) {
        return pathPiece(PlaceJudgement::cutToBytes(name, Naming::maxNameBytes - extension - suffix.size()) + suffix);
    };
    if (time.empty()) return {beside(" " + id)};
    return {beside(" " + time), beside(" " + time + " " + id)};
}

Site folderSite(const PrintRun& run, const std::string& root, const std::string& pattern,
                const NamingContext& context, const std::map<std::string, std::string>& brought) {
    Site site;
    site.root = fs::path(Support::HomePath::expand(root)).lexically_normal();
    if (!site.root.has_filename() && site.root != site.root.root_path()) site.root = site.root.parent_path();
    site.place = (site.root / safeRelativeFolder(Naming::folder(pattern, context))).lexically_normal();
    if (!site.place.has_filename()) site.place = site.place.parent_path();
    // The root is followed as the engineer chose it (a link to a folder); nothing below it is.
    site.held = [&run, brought, root = site.root](const fs::path& folder) {
        return PlaceJudgement::ofFolder(folder, folder == root, run, brought);
    };
    for (const auto& name : namesBeside(site.place.filename().string(), run))
        site.beside.push_back(site.place.parent_path() / name);
    return site;
}

/// The session's name, short enough that the archive's name (" - 2026-03-14 22.05.zip", and a
/// run id's first characters when kept beside another) still fits in a file name.
std::string zipFolderName(const PrintRun& run) {
    return pathPiece(Naming::sanitize(run.session, 40));
}

// The archive `archive`, kept both beside another run's under its name followed by this run's
// start ("delivery.zip", "delivery 22.05.zip").
Site archiveSite(const PrintRun& run, const fs::path& archive) {
    Site site;
    const std::string top = zipFolderName(run);
    const std::string extension = archive.extension().string();
    site.root = archive.parent_path();
    site.place = archive;
    site.held = [top](const fs::path& at) { return ZipDelivery::judge(at, top); };
    for (const auto& name : namesBeside(archive.stem().string(), run, extension.size()))
        site.beside.push_back(site.root / pathPiece(name + extension));
    return site;
}

Site zipSite(const PrintRun& run, const std::string& root) {
    const std::string stem = zipFolderName(run) + " - " + Support::Text::graphemePrefix(run.startedAt, 10);
    return archiveSite(run, fs::path(Support::HomePath::expand(root)) / pathPiece(stem + ".zip"));
}

struct Placement {
    fs::path where;
    std::optional<PlaceJudgement> replaced; ///< the other run's delivery that this one takes the place of
};

[[noreturn]] void refuseReplace(const fs::path& place, const PlaceJudgement& held) {
    if (held.document && !held.readable)
        throw DeliveryError::replaceRefused(place.string(), "its delivery document cannot be read");
    throw DeliveryError::replaceRefused(place.string(),
                                        "'" + held.clashing.front() + "' there is no file of the delivery it replaces");
}

// This run's own delivery, with nothing under its names that is not its own.
bool ownDelivery(const PlaceJudgement& held, const PrintRun& run) {
    return held.readable && held.runId == run.id && held.clashing.empty();
}

// The place itself when it is free or holds this run's delivery, or a name beside it that
// holds this run's delivery already (kept there by an earlier choice); else by the rule.
Placement placeAt(const PrintRun& run, const Site& site, DeliveryEngine::Clash clash) {
    const auto held = site.held(site.place);
    if (held && held->underWay)
        throw DeliveryError::placeTaken(site.place.string(), DeliveryError::Taken::underWay);
    if (!held || held->free() || ownDelivery(*held, run)) return {site.place, std::nullopt};
    for (const auto& beside : site.beside)
        if (const auto there = site.held(beside); there && ownDelivery(*there, run)) return {beside, std::nullopt};
    switch (clash) {
    case DeliveryEngine::Clash::refuse:
        if (!held->document || (held->readable && held->runId == run.id))
            throw DeliveryError::notADelivery(site.place.string());
        throw DeliveryError::otherDelivery(site.place.string());
    case DeliveryEngine::Clash::replace:
        if (!held->replaceable()) refuseReplace(site.place, *held);
        return {site.place, held};
    case DeliveryEngine::Clash::keepBoth:
        break;
    }
    for (const auto& beside : site.beside)
        if (const auto there = site.held(beside); !there || there->free()) return {beside, std::nullopt};
    // Both names taken by other runs (the id's first characters alike): the last one yields.
    const auto last = site.held(site.beside.back());
    if (!last->replaceable()) refuseReplace(site.beside.back(), *last);
    return {site.beside.back(), last};
}

// A delivery interrupted at the folder `place` (followed when `follow`) is finished before the
// place is judged, which would otherwise see it part-way; its lines go to `finished`.
void finishInterruptedAt(const fs::path& place, bool follow, std::vector<std::string>* finished) {
    const FileDescriptor folder(::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
    if (!folder.valid() || !DeliveryLock::interruptedIn(folder.get())) return;
    DeliveryLock lock(folder.get(), place);
    for (auto& interrupted : FolderPlacement::finishInterrupted(folder.get(), place))
        if (finished) finished->push_back(std::move(interrupted.line));
    lock.release();
}

// Two looks at a place found the same delivery: the same run and receipts (or the same
// unreadable document, or none).
bool sameDelivery(const PlaceJudgement& a, const PlaceJudgement& b) {
    return a.document == b.document && a.readable == b.readable && a.runId == b.runId && a.digests == b.digests;
}

// The place judged again under its lock still holds what the delivery chose to go over: nothing
// of another run's (and nothing in the way), or the very delivery it replaces. Anything else came
// meanwhile, and stays.
void checkStillAsChosen(const PlaceJudgement& now, const Placement& placement, const PrintRun& run,
                        const fs::path& content) {
    if (placement.replaced) {
        if (!sameDelivery(now, *placement.replaced))
            throw DeliveryError::placeTaken(content.string(), DeliveryError::Taken::byDelivery);
        if (!now.replaceable()) refuseReplace(content, now);
        return;
    }
    if (now.document && !ownDelivery(now, run))
        throw DeliveryError::placeTaken(content.string(), DeliveryError::Taken::byDelivery);
    if (!now.clashing.empty()) throw DeliveryError::placeTaken(content.string(), DeliveryError::Taken::byFile);
}

DeliveryManifest::File stagedFile(int staging, const std::string& name, const std::string& sha256) {
    struct stat facts {};
    ::fstatat(staging, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW);
    return {name, sha256, static_cast<std::int64_t>(facts.st_dev), static_cast<std::int64_t>(facts.st_ino)};
}

// Copies the delivery into the folder open as `staging` (for the place `content`): the proven
// prints, their receipt documents, then the delivery document, all synced. Returns what it
// holds, as a manifest without the replaced delivery. A receipt document that cannot be written
// stops nothing: its print's name goes to `withoutReceiptDocument`.
DeliveryManifest stage(int staging, const fs::path& content, const PrintRun& run, const Bringing& bringing,
                       std::vector<std::string>* withoutReceiptDocument) {
    DeliveryManifest manifest{run.id, {}, {}};
    for (const auto& receipt : bringing.prints) {
        const std::string name = *ProvenCopy::deliveredName(receipt.file);
        ProvenCopy::copy(receipt, staging, name, content / name);
        manifest.placed.push_back(stagedFile(staging, name, receipt.sha256));
    }
    for (const auto& receipt : bringing.receipts) {
        try {
            Support::writeFileAtomically(FolderWalk::through(staging, receipt.name), receipt.text);
            manifest.placed.push_back(stagedFile(staging, receipt.name, bringing.digests.at(receipt.name)));
        } catch (const std::exception&) {
            if (withoutReceiptDocument)
                withoutReceiptDocument->push_back(receipt.name.substr(
                    0, receipt.name.size() - std::string_view(PlaceJudgement::receiptSuffix).size()));
        }
    }
    if (withoutReceiptDocument)
        withoutReceiptDocument->insert(withoutReceiptDocument->end(), bringing.unrendered.begin(),
                                       bringing.unrendered.end());
    ProvenCopy::writeDocument(FolderWalk::through(staging, PlaceJudgement::documentName), bringing.document,
                              content / PlaceJudgement::documentName);
    manifest.document = stagedFile(staging, PlaceJudgement::documentName, SHA256::hex(bringing.document));
    ::fsync(staging);
    return manifest;
}

// A place that does not exist is made whole: the delivery is staged beside it and renamed in,
// never over anything. False when a folder (or anything) took the name meanwhile.
bool intoNewFolder(const FolderWalk& walk, const fs::path& content, const PrintRun& run, const Bringing& bringing,
                   std::vector<std::string>* withoutReceiptDocument) {
    StagingFolder staging(walk.fd(), walk.path(), "staging");
    std::vector<std::string> missing;
    stage(staging.fd(), content, run, bringing, &missing);
    if (!FolderPlacement::intoFreePlace(walk.fd(), staging.fd(), staging.name(), content.filename().string(),
                                        content))
        return false;
    staging.release();
    if (withoutReceiptDocument)
        withoutReceiptDocument->insert(withoutReceiptDocument->end(), missing.begin(), missing.end());
    return true;
}

// A place that exists takes the delivery file by file, under its lock, beside whatever else is
// there: a delivery interrupted there is finished first, then the place is judged again, the
// delivery staged inside it and placed as its manifest says.
void intoFolder(int place, const fs::path& content, const PrintRun& run, const Bringing& bringing,
                const Placement& placement, std::vector<std::string>* withoutReceiptDocument,
                std::vector<std::string>* finished) {
    DeliveryLock lock(place, content);
    for (const auto& interrupted : FolderPlacement::finishInterrupted(place, content))
        if (finished) finished->push_back(interrupted.line);
    const PlaceJudgement now = PlaceJudgement::ofFolder(place, run, bringing.digests);
    std::optional<StagingFolder> staging;
    DeliveryManifest manifest;
    try {
        checkStillAsChosen(now, placement, run, content);
        staging.emplace(place, content, FolderPlacement::stagingKind);
        manifest = stage(staging->fd(), content, run, bringing, withoutReceiptDocument);
        manifest.replaced = now.replaced;
        if (now.documentFile) manifest.replacedDocument = now.documentFile;
        manifest.write(staging->fd(), content.string());
    } catch (...) {
        staging.reset();
        lock.release();
        throw;
    }
    FolderPlacement placing(place, content, staging->fd(), staging->name());
    try {
        placing.finish(manifest, false);
    } catch (const DeliveryError& error) {
        if (!placing.touched()) {
            staging.reset();
            lock.release();
            throw;
        }
        // What it staged stays, with its manifest and the lock file, for the next one to finish.
        staging->release();
        throw DeliveryError::unfinished(content.string(), error.description());
    }
    staging->release();
    lock.release();
}

std::string firstCharacters(const std::string& text, std::size_t count) {
    return Support::Text::graphemePrefix(text, count);
}

} // namespace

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

std::optional<DeliveryEngine::OtherDelivery> DeliveryEngine::otherDelivery(const PrintRun& run,
                                                                           const DeliveryDestination& destination,
                                                                           const NamingContext& context) {
    Site site;
    switch (destination.kind) {
    case DeliveryDestination::Kind::folder: {
        std::vector<PrintReceipt> receipts;
        for (const auto& receipt : run.receipts)
            if (receipt.verdict.pass) receipts.push_back(receipt);
        std::vector<PrintReceipt> portable;
        for (const auto& receipt : run.portable().receipts)
            if (receipt.verdict.pass) portable.push_back(receipt);
        site = folderSite(run, destination.root, destination.pattern, context,
                          Bringing::of(run, receipts, portable).digests);
        refuseLinks(site.root, site.place);
        finishInterruptedAt(site.place, site.place == site.root, nullptr);
        break;
    }
    case DeliveryDestination::Kind::zip:
        site = zipSite(run, destination.root);
        break;
    case DeliveryDestination::Kind::cloud:
        return std::nullopt;
    }
    try {
        placeAt(run, site, Clash::refuse);
    } catch (const DeliveryError& error) {
        if (error.kind() != DeliveryError::Kind::otherDelivery) throw;
        const auto held = site.held(site.place).value_or(PlaceJudgement{});
        return OtherDelivery{site.place.string(), held.runId,     held.startedAt, held.proven,
                             held.kept,           held.replaceable(), held.document, held.clashing};
    }
    return std::nullopt;
}

std::optional<std::string> DeliveryEngine::workingFolder(const PrintRun& run,
                                                         const DeliveryDestination& destination,
                                                         const NamingContext& context) {
    switch (destination.kind) {
    case DeliveryDestination::Kind::folder:
        return folderSite(run, destination.root, destination.pattern, context, {}).place.parent_path().string();
    case DeliveryDestination::Kind::zip:
        return zipSite(run, destination.root).place.parent_path().string();
    case DeliveryDestination::Kind::cloud:
        break;
    }
    return std::nullopt;
}

std::vector<std::string> DeliveryEngine::possiblePlaces(const PrintRun& run, const DeliveryDestination& destination,
                                                        const NamingContext& context) {
    Site site;
    switch (destination.kind) {
    case DeliveryDestination::Kind::folder:
        site = folderSite(run, destination.root, destination.pattern, context, {});
        break;
    case DeliveryDestination::Kind::zip:
        site = zipSite(run, destination.root);
        break;
    case DeliveryDestination::Kind::cloud:
        return {};
    }
    std::vector<std::string> places{site.place.string()};
    for (const auto& beside : site.beside)
        places.push_back(beside.string());
    return places;
}

std::optional<std::vector<std::string>> DeliveryEngine::deliveredAt(const PrintRun& run, const std::string& place) {
    try {
        struct stat facts {};
        if (::lstat(place.c_str(), &facts) != 0) return std::nullopt;
        const fs::path at(place);
        if (S_ISREG(facts.st_mode) && at.extension() == ".zip") {
            const auto held = ZipDelivery::judge(at, zipFolderName(run));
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

std::vector<std::string> DeliveryEngine::deliverToFolder(const PrintRun& run, const std::string& root,
                                                         const std::string& pattern,
                                                         const NamingContext& context, bool includeFailed,
                                                         Clash clash, std::vector<std::string>* withoutReceiptDocument,
                                                         std::vector<std::string>* finished) {
    const auto receipts = selected(run, includeFailed);
    const auto portable = selected(run.portable(), includeFailed);
    checkPresent(receipts);
    const Bringing bringing = Bringing::of(run, receipts, portable);
    const Site site = folderSite(run, root, pattern, context, bringing.digests);
    refuseLinks(site.root, site.place);
    // From here each level below the root is held open, and what is made, copied, renamed and
    // removed there is relative to those descriptors: a level swapped for a link after the check
    // cannot carry the delivery elsewhere.
    std::optional<FolderWalk> walk;
    walk.emplace(site.root, site.place == site.root ? site.root : site.place.parent_path(), site.place);
    finishInterruptedAt(site.place, site.place == site.root, finished);
    const Placement placement = placeAt(run, site, clash);
    const fs::path& content = placement.where;
    const bool intoRoot = content == site.root;
    // Keep Both beside a root that is the place itself goes next to the root.
    if (!intoRoot && content.parent_path() != walk->path()) {
        walk.reset();
        walk.emplace(content.parent_path(), content.parent_path(), content);
    }
    // What a delivery into a new folder here left when it was killed before it took its place.
    Support::removeInterruptedWrites(FolderWalk::through(walk->fd()));
    std::vector<std::string> paths;
    for (const auto& receipt : receipts)
        paths.push_back((content / *ProvenCopy::deliveredName(receipt.file)).string());
    paths.push_back((content / PlaceJudgement::documentName).string());
    for (int attempt = 0; attempt < 2; ++attempt) {
        const FileDescriptor place(intoRoot ? ::fcntl(walk->fd(), F_DUPFD_CLOEXEC, 0)
                                            : FolderWalk::openFolderIfThere(walk->fd(), content.filename().string(),
                                                                            content));
        if (!place.valid()) {
            // Where a folder appeared meanwhile, the delivery goes into it file by file.
            if (!intoNewFolder(*walk, content, run, bringing, withoutReceiptDocument)) continue;
        } else {
            intoFolder(place.get(), content, run, bringing, placement, withoutReceiptDocument, finished);
        }
        walk->keep();
        walk->checkInPlace();
        return paths;
    }
    throw DeliveryError::placeTaken(content.string(), DeliveryError::Taken::byFile);
}

std::vector<std::string> DeliveryEngine::finishInterrupted(const std::string& place) {
    std::vector<std::string> lines;
    finishInterruptedAt(place, false, &lines);
    return lines;
}

std::string DeliveryEngine::deliverToZip(const PrintRun& run, const std::string& root, bool includeFailed,
                                         Clash clash, std::vector<std::string>* withoutReceiptDocument) {
    return deliverToArchive(run, zipSite(run, root).place.string(), includeFailed, clash, withoutReceiptDocument);
}

std::string DeliveryEngine::deliverToArchive(const PrintRun& run, const std::string& archive, bool includeFailed,
                                             Clash clash, std::vector<std::string>* withoutReceiptDocument) {
    const auto receipts = selected(run, includeFailed);
    const auto portable = selected(run.portable(), includeFailed);
    checkPresent(receipts);
    const Site site = archiveSite(run, archive);
    const Placement placement = placeAt(run, site, clash);
    const fs::path& where = placement.where;
    const std::string top = zipFolderName(run);
    // What the chosen place holds: nothing, an earlier archive of this run, or the one Replace
    // takes the place of; anything else came since the choice.
    const auto judged = site.held(where);
    if (judged && !(placement.replaced ? sameDelivery(*placement.replaced, *judged) : ownDelivery(*judged, run)))
        throw DeliveryError::placeTaken(where.string(), judged->readable);
    ZipDelivery::deliver(run, receipts, portable, where, top, judged, withoutReceiptDocument);
    return where.string();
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

DeliveryEngine::Outcome DeliveryEngine::deliver(const PrintRun& run, const DeliveryDestination& destination,
                                                const NamingContext& context, bool includeFailed,
                                                CloudDelivery* cloud, Clash clash) {
    Outcome outcome;
    switch (destination.kind) {
    case DeliveryDestination::Kind::folder:
        outcome.paths = deliverToFolder(run, destination.root, destination.pattern, context, includeFailed, clash,
                                        &outcome.withoutReceiptDocument, &outcome.finished);
        return outcome;
    case DeliveryDestination::Kind::zip:
        outcome.paths = {deliverToZip(run, destination.root, includeFailed, clash, &outcome.withoutReceiptDocument)};
        return outcome;
    case DeliveryDestination::Kind::cloud:
        break;
    }
    if (!cloud) throw DeliveryError::cloudUnavailable();
    const auto receipts = selected(run, includeFailed);
    // Proven before the first upload, so a changed print sends nothing; each upload then
    // proves the very bytes it sends.
    verify(receipts);
    outcome.shareURL = cloud->deliver(run, receipts, &DeliveryEngine::readChecked);
    return outcome;
}

} // namespace TessalyCore
