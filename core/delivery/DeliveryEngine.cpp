#include "core/delivery/DeliveryEngine.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "support/files/HomePath.hpp"
#include "core/sheet/Naming.hpp"
#include "core/print/RecordError.hpp"
#include "core/print/SHA256.hpp"
#include "core/documents/KeloDocText.hpp"
#include "core/delivery/ZipArchiver.hpp"
#include "core/delivery/ZipStaging.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/errors/SupportError.hpp"
#include "support/text/Text.hpp"
#include "support/ids/UUID.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <functional>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

[[noreturn]] void fileSystemFailure(std::string_view what, const fs::path& path,
                                    const std::error_code& error) {
    throw DeliveryError::fileSystem(
        fmt::format("cannot {} '{}': {}", what, path.string(), error.message()));
}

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

// Only the last component of a stored `file` names the delivered copy, so a hand-edited run
// file cannot write outside the content folder.
std::optional<std::string> deliveredName(const std::string& file) {
    if (file.find('\0') != std::string::npos) return std::nullopt;
    const std::string name = fs::path(file).filename().string();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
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
        if (!deliveredName(receipt.file) || !fs::exists(fs::symlink_status(receipt.path, error)))
            throw DeliveryError::missing(receipt.file);
    }
}

void createFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) fileSystemFailure("create the folder", folder, error);
}

// The outermost folder of `folder` that does not exist yet (empty when it exists), so a
// delivery that fails can take back the folders it made.
fs::path firstMissing(const fs::path& folder) {
    fs::path missing;
    std::error_code error;
    for (fs::path at = folder; !at.empty() && !fs::exists(fs::symlink_status(at, error)); at = at.parent_path()) {
        missing = at;
        if (at == at.parent_path()) break;
    }
    return missing;
}

void writeDocument(const fs::path& path, std::string_view text) {
    try {
        Support::writeFileAtomically(path, text);
    } catch (const Support::SupportError& error) {
        // The writer names the file alone; the engineer is told the whole path, as for the
        // engine's own failures.
        std::string message = error.description();
        const std::string name = "'" + path.filename().string() + "'";
        if (const auto at = message.find(name); at != std::string::npos)
            message.replace(at, name.size(), "'" + path.string() + "'");
        throw DeliveryError::fileSystem(message);
    }
}

// A receipt document is a courtesy next to the copy; the print itself is what counts.
void writeReceiptDocument(const PrintReceipt& receipt, const fs::path& copy) {
    try {
        Support::writeFileAtomically(copy.string() + ".receipt.kelo", receipt.receiptDocument());
    } catch (const std::exception&) {
    }
}

void syncPath(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

struct Descriptor {
    int fd;
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

[[noreturn]] void unreadable(const PrintReceipt& receipt, std::string_view reason) {
    throw DeliveryError::fileSystem(fmt::format("cannot read '{}': {}", receipt.file, reason));
}

constexpr std::size_t chunkSize = 1 << 20;

// Reads the print once, in chunks handed to `sink`, and proves what was read against the
// receipt. Opened without blocking and taken only as a regular file: a FIFO or a device where
// a print was must not hang the delivery.
void readProven(const PrintReceipt& receipt, const std::function<void(std::string_view)>& sink) {
    if (!deliveredName(receipt.file)) throw DeliveryError::missing(receipt.file);
    const Descriptor in(::open(receipt.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.fd < 0) {
        if (errno == ENOENT) throw DeliveryError::missing(receipt.file);
        unreadable(receipt, std::strerror(errno));
    }
    struct stat facts {};
    if (::fstat(in.fd, &facts) != 0) unreadable(receipt, std::strerror(errno));
    if (S_ISDIR(facts.st_mode)) unreadable(receipt, std::strerror(EISDIR));
    if (!S_ISREG(facts.st_mode)) unreadable(receipt, "not a regular file");
    SHA256 hasher;
    std::string buffer(chunkSize, '\0');
    for (;;) {
        const ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) unreadable(receipt, std::strerror(errno));
        if (got == 0) break;
        const std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
        hasher.update(chunk);
        if (sink) sink(chunk);
    }
    if (hasher.finishHex() != receipt.sha256) throw DeliveryError::hashMismatch(receipt.file);
}

// Copies that wait under hidden temporary names in their target folder until every print of
// the delivery has been read and proven; whatever is not moved into place is removed.
class StagedCopies {
public:
    StagedCopies() = default;
    StagedCopies(const StagedCopies&) = delete;
    StagedCopies& operator=(const StagedCopies&) = delete;
    ~StagedCopies() {
        std::error_code ignored;
        for (const auto& [partial, target] : copies_)
            fs::remove(partial, ignored);
    }

    void add(const PrintReceipt& receipt, const fs::path& target) {
        const fs::path partial =
            target.parent_path() / fmt::format(".{}.{}", target.filename().string(), Support::newUUID());
        const Descriptor out(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (out.fd < 0) fileSystemFailure("copy", target, std::error_code(errno, std::generic_category()));
        copies_.emplace_back(partial, target);
        readProven(receipt, [&](std::string_view chunk) {
            while (!chunk.empty()) {
                const ssize_t put = ::write(out.fd, chunk.data(), chunk.size());
                if (put < 0 && errno == EINTR) continue;
                if (put < 0) fileSystemFailure("copy", target, std::error_code(errno, std::generic_category()));
                chunk.remove_prefix(static_cast<std::size_t>(put));
            }
        });
        ::fsync(out.fd);
    }

    // Moves every copy over its target, so a reader (or a kill) sees the old file or the
    // whole new one.
    void commit() {
        for (auto& [partial, target] : copies_) {
            std::error_code error;
            if (fs::is_directory(fs::symlink_status(target, error))) {
                fs::remove(target, error);
                if (error) fileSystemFailure("replace", target, error);
            }
            fs::rename(partial, target, error);
            if (error) fileSystemFailure("copy", target, error);
            partial.clear();
        }
        copies_.clear();
    }

private:
    std::vector<std::pair<fs::path, fs::path>> copies_;
};

// What a delivery document says of the run it delivered.
struct Held {
    std::string runId, startedAt;
    std::vector<std::string> files;
};

constexpr std::size_t documentLimit = 64u << 20;

Held heldBy(const std::string& document) {
    Held held;
    if (const auto data = KeloDocText::dataBlockOf(document, "json")) {
        try {
            const PrintRun run = PrintRun::fromJSON(nlohmann::json::parse(*data));
            held = {run.id, run.startedAt, {}};
            for (const auto& receipt : run.receipts)
                held.files.push_back(receipt.file);
            return held;
        } catch (const std::exception&) {
        }
    }
    const auto front = KeloDocText::frontmatterOf(document);
    if (const auto run = front.find("run"); run != front.end()) held.runId = run->second;
    return held;
}

// The delivery a folder holds: none without a "delivery.kelo" file; one of an unknown run when
// that file cannot be read.
std::optional<Held> heldInFolder(const fs::path& folder) {
    const fs::path document = folder / "delivery.kelo";
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(document, error))) return std::nullopt;
    const auto size = fs::file_size(document, error);
    if (error || size > documentLimit) return Held{};
    try {
        return heldBy(Support::readWholeFile(document));
    } catch (const std::exception&) {
        return Held{};
    }
}

// The delivery an archive holds: none without a file at its path; one of an unknown run when
// it is no archive of a delivery.
std::optional<Held> heldInArchive(const fs::path& archive, const std::string& top) {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(archive, error))) return std::nullopt;
    const auto document = ZipArchiver::readEntry(archive, top + "/delivery.kelo", documentLimit);
    return document ? heldBy(*document) : Held{};
}

// Where a delivery would go, what the place holds, and the names beside it for keeping both.
struct Site {
    fs::path place;
    std::function<std::optional<Held>(const fs::path&)> held;
    std::vector<fs::path> beside;
};

// The names beside `name` that tell this run apart: its start time to the minute, then with
// the first characters of its id too.
std::vector<std::string> namesBeside(const std::string& name, const PrintRun& run) {
    std::string time;
    if (run.startedAt.size() >= 16 && run.startedAt[10] == 'T') {
        time = run.startedAt.substr(11, 5);
        std::replace(time.begin(), time.end(), ':', '.');
    }
    const std::string id = Support::Text::graphemePrefix(run.id, 8);
    if (time.empty()) return {pathPiece(name + " " + id)};
    return {pathPiece(name + " " + time), pathPiece(name + " " + time + " " + id)};
}

Site folderSite(const PrintRun& run, const std::string& root, const std::string& pattern,
                const NamingContext& context) {
    Site site;
    site.place = (fs::path(Support::HomePath::expand(root)) / safeRelativeFolder(Naming::folder(pattern, context)))
                     .lexically_normal();
    if (!site.place.has_filename()) site.place = site.place.parent_path();
    site.held = heldInFolder;
    for (const auto& name : namesBeside(site.place.filename().string(), run))
        site.beside.push_back(site.place.parent_path() / name);
    return site;
}

/// The session's name, short enough that the archive's name (" - 2026-03-14 22.05.zip", and a
/// run id's first characters when kept beside another) still fits in a file name.
std::string zipFolderName(const PrintRun& run) {
    return pathPiece(Naming::sanitize(run.session, 40));
}

Site zipSite(const PrintRun& run, const std::string& root) {
    Site site;
    const std::string top = zipFolderName(run);
    const std::string stem = top + " - " + Support::Text::graphemePrefix(run.startedAt, 10);
    const fs::path folder = Support::HomePath::expand(root);
    site.place = folder / pathPiece(stem + ".zip");
    site.held = [top](const fs::path& archive) { return heldInArchive(archive, top); };
    for (const auto& name : namesBeside(stem, run))
        site.beside.push_back(folder / pathPiece(name + ".zip"));
    return site;
}

struct Placement {
    fs::path where;
    std::optional<Held> other;    ///< another run's delivery at the site's place
    std::optional<Held> replaced; ///< the other run's delivery that this one takes the place of
};

// The place itself when it is free or holds this run's delivery, or a name beside it that
// holds this run's delivery already (kept there by an earlier choice); else by the rule.
Placement placeAt(const PrintRun& run, const Site& site, DeliveryEngine::Clash clash) {
    const auto held = site.held(site.place);
    if (!held || held->runId == run.id) return {site.place, std::nullopt, std::nullopt};
    for (const auto& beside : site.beside)
        if (const auto there = site.held(beside); there && there->runId == run.id)
            return {beside, held, std::nullopt};
    switch (clash) {
    case DeliveryEngine::Clash::refuse:
        throw DeliveryError::otherDelivery(site.place.string());
    case DeliveryEngine::Clash::replace:
        return {site.place, held, held};
    case DeliveryEngine::Clash::keepBoth:
        break;
    }
    for (const auto& beside : site.beside)
        if (!site.held(beside)) return {beside, held, std::nullopt};
    // Both names taken by other runs (the id's first characters alike): the last one yields.
    return {site.beside.back(), held, site.held(site.beside.back())};
}

// Takes the other run's prints and receipt documents out of the folder; what this delivery
// brings under the same names is replaced as it is moved in.
void removeDelivery(const fs::path& folder, const Held& other, const std::vector<std::string>& kept) {
    for (const auto& file : other.files) {
        const auto name = deliveredName(file);
        if (!name || std::find(kept.begin(), kept.end(), *name) != kept.end()) continue;
        for (const fs::path& path : {folder / *name, folder / (*name + ".receipt.kelo")}) {
            std::error_code error;
            if (!fs::is_regular_file(fs::symlink_status(path, error))) continue;
            fs::remove(path, error);
            if (error) fileSystemFailure("remove", path, error);
        }
    }
}

std::string firstCharacters(const std::string& text, std::size_t count) {
    return Support::Text::graphemePrefix(text, count);
}

} // namespace

void DeliveryEngine::verify(const std::vector<PrintReceipt>& receipts) {
    for (const auto& receipt : receipts) {
        std::error_code error;
        if (!deliveredName(receipt.file) || !fs::exists(receipt.path, error))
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
    std::string bytes;
    std::error_code error;
    if (const auto size = fs::file_size(receipt.path, error); !error) bytes.reserve(size);
    readProven(receipt, [&bytes](std::string_view chunk) { bytes.append(chunk); });
    return bytes;
}

std::optional<DeliveryEngine::OtherDelivery> DeliveryEngine::otherDelivery(const PrintRun& run,
                                                                           const DeliveryDestination& destination,
                                                                           const NamingContext& context) {
    Site site;
    switch (destination.kind) {
    case DeliveryDestination::Kind::folder:
        site = folderSite(run, destination.root, destination.pattern, context);
        break;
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
        const auto held = site.held(site.place).value_or(Held{});
        return OtherDelivery{site.place.string(), held.runId, held.startedAt, {}, {}, true};
    }
    return std::nullopt;
}

std::vector<std::string> DeliveryEngine::deliverToFolder(const PrintRun& run, const std::string& root,
                                                         const std::string& pattern,
                                                         const NamingContext& context, bool includeFailed,
                                                         Clash clash) {
    const auto receipts = selected(run, includeFailed);
    const auto portable = selected(run.portable(), includeFailed);
    checkPresent(receipts);
    const Placement placement = placeAt(run, folderSite(run, root, pattern, context), clash);
    const fs::path& content = placement.where;
    const fs::path made = firstMissing(content);
    createFolder(content);
    std::vector<std::string> names;
    {
        StagedCopies staged;
        try {
            for (const auto& receipt : receipts) {
                const fs::path target = content / *deliveredName(receipt.file);
                names.push_back(target.filename().string());
                std::error_code error;
                // Delivering into the print folder itself: the print already is the copy.
                if (fs::equivalent(receipt.path, target, error))
                    readProven(receipt, {});
                else
                    staged.add(receipt, target);
            }
        } catch (...) {
            std::error_code ignored;
            if (!made.empty()) fs::remove_all(made, ignored);
            throw;
        }
        if (placement.replaced) removeDelivery(content, *placement.replaced, names);
        staged.commit();
    }
    syncPath(content);
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < portable.size(); ++i) {
        const fs::path target = content / names[i];
        writeReceiptDocument(portable[i], target);
        paths.push_back(target.string());
    }
    const fs::path document = content / "delivery.kelo";
    writeDocument(document, run.deliveryDocument(std::nullopt, ""));
    paths.push_back(document.string());
    return paths;
}

std::string DeliveryEngine::deliverToZip(const PrintRun& run, const std::string& root, bool includeFailed,
                                         Clash clash) {
    const auto receipts = selected(run, includeFailed);
    const auto portable = selected(run.portable(), includeFailed);
    checkPresent(receipts);
    const Placement placement = placeAt(run, zipSite(run, root), clash);
    // Removed however this ends; a killed delivery's folder goes at the next start.
    const ZipStaging staging(run.id);
    const fs::path content = staging.path() / zipFolderName(run);
    createFolder(content);
    for (std::size_t i = 0; i < receipts.size(); ++i) {
        const fs::path target = content / *deliveredName(receipts[i].file);
        StagedCopies staged;
        staged.add(receipts[i], target);
        staged.commit();
        writeReceiptDocument(portable[i], target);
    }
    writeDocument(content / "delivery.kelo", run.deliveryDocument(std::nullopt, ""));
    createFolder(placement.where.parent_path());
    ZipArchiver::pack(content, placement.where);
    return placement.where.string();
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
    switch (destination.kind) {
    case DeliveryDestination::Kind::folder:
        return {deliverToFolder(run, destination.root, destination.pattern, context, includeFailed, clash),
                std::nullopt};
    case DeliveryDestination::Kind::zip:
        return {{deliverToZip(run, destination.root, includeFailed, clash)}, std::nullopt};
    case DeliveryDestination::Kind::cloud:
        break;
    }
    if (!cloud) throw DeliveryError::cloudUnavailable();
    const auto receipts = selected(run, includeFailed);
    // Proven before the first upload, so a changed print sends nothing; each upload then
    // proves the very bytes it sends.
    verify(receipts);
    return {{}, cloud->deliver(run, receipts, &DeliveryEngine::readChecked)};
}

} // namespace TessalyCore
