#include "core/delivery/DeliveryEngine.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "support/files/HomePath.hpp"
#include "core/sheet/Naming.hpp"
#include "core/print/RecordError.hpp"
#include "core/print/SHA256.hpp"
#include "core/documents/KeloDocText.hpp"
#include "core/delivery/ZipArchiver.hpp"
#include "core/delivery/FolderPlacement.hpp"
#include "core/delivery/FolderWalk.hpp"
#include "core/delivery/StagingFolder.hpp"
#include "core/delivery/ZipStaging.hpp"
#include "support/coding/StrictJSON.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/files/FileDescriptor.hpp"
#include "support/files/PrivateFolder.hpp"
#include "support/files/TemporaryName.hpp"
#include "support/errors/SupportError.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <functional>
#include <map>
#include <set>
#include <cstdio>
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

std::error_code lastError() {
    return {errno, std::generic_category()};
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

// The writer names the file alone, here a file in a staging folder; the engineer is told the
// whole path it was to have.
void writeDocument(const fs::path& path, std::string_view text, const fs::path& shown) {
    try {
        Support::writeFileAtomically(path, text);
    } catch (const Support::SupportError& error) {
        std::string message = error.description();
        if (const auto open = message.find(" '"), close = message.find("': ");
            open != std::string::npos && close != std::string::npos && close > open)
            message.replace(open + 2, close - open - 2, shown.string());
        throw DeliveryError::fileSystem(message);
    }
}

// A receipt document is a courtesy next to the copy; the print itself is what counts, so one
// that cannot be written stops nothing, but is named in `missing` for the engineer to hear.
void writeReceiptDocument(const PrintReceipt& receipt, const fs::path& copy, std::vector<std::string>* missing) {
    try {
        Support::writeFileAtomically(copy.string() + ".receipt.kelo", receipt.receiptDocument());
    } catch (const std::exception&) {
        if (missing) missing->push_back(copy.filename().string());
    }
}



[[noreturn]] void unreadable(const PrintReceipt& receipt, std::string_view reason) {
    throw DeliveryError::fileSystem(fmt::format("cannot read '{}': {}", receipt.file, reason));
}

constexpr std::size_t chunkSize = 1 << 20;

// Reads an open file to its end in chunks handed to `sink`; false (errno set) when a read fails.
bool readAll(int fd, const std::function<void(std::string_view)>& sink) {
    std::string buffer(chunkSize, '\0');
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
}

// Reads an open file to its end in chunks handed to `sink`; its SHA-256, or nullopt (errno
// set) when a read fails.
std::optional<std::string> digestOf(int fd, const std::function<void(std::string_view)>& sink) {
    SHA256 hasher;
    const bool read = readAll(fd, [&](std::string_view chunk) {
        hasher.update(chunk);
        if (sink) sink(chunk);
    });
    if (!read) return std::nullopt;
    return hasher.finishHex();
}

// Writes all of `chunk` to `fd`; failures name `shown`.
void writeAll(int fd, std::string_view chunk, const fs::path& shown) {
    while (!chunk.empty()) {
        const ssize_t put = ::write(fd, chunk.data(), chunk.size());
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) fileSystemFailure("copy", shown, lastError());
        chunk.remove_prefix(static_cast<std::size_t>(put));
    }
}

// Reads the print once, in chunks handed to `sink`, and proves what was read against the
// receipt. Opened without blocking and taken only as a regular file: a FIFO or a device where
// a print was must not hang the delivery.
void readProven(const PrintReceipt& receipt, const std::function<void(std::string_view)>& sink) {
    if (!deliveredName(receipt.file)) throw DeliveryError::missing(receipt.file);
    const Support::FileDescriptor in(::open(receipt.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.get() < 0) {
        if (errno == ENOENT) throw DeliveryError::missing(receipt.file);
        unreadable(receipt, std::strerror(errno));
    }
    struct stat facts {};
    if (::fstat(in.get(), &facts) != 0) unreadable(receipt, std::strerror(errno));
    if (S_ISDIR(facts.st_mode)) unreadable(receipt, std::strerror(EISDIR));
    if (!S_ISREG(facts.st_mode)) unreadable(receipt, "not a regular file");
    const auto digest = digestOf(in.get(), sink);
    if (!digest) unreadable(receipt, std::strerror(errno));
    if (*digest != receipt.sha256) throw DeliveryError::hashMismatch(receipt.file);
}

// The SHA-256 of a regular file found in a destination (never through a link, never a FIFO);
// nullopt for anything else or a file that cannot be read.
std::optional<std::string> digestOfFound(const fs::path& path) {
    const Support::FileDescriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    struct stat facts {};
    if (in.get() < 0 || ::fstat(in.get(), &facts) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
    return digestOf(in.get(), {});
}

// A proven copy of the print as the new file `copy` in the folder open as `folder` (a staging
// folder); failures name `shown`, the place the copy is for.
void copyProven(const PrintReceipt& receipt, int folder, const fs::path& copy, const fs::path& shown) {
    const Support::FileDescriptor out(
        ::openat(folder, copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.get() < 0) fileSystemFailure("copy", shown, lastError());
    readProven(receipt, [&](std::string_view chunk) { writeAll(out.get(), chunk, shown); });
    if (::fsync(out.get()) != 0) fileSystemFailure("copy", shown, lastError());
}

// What a place holds, as a delivery about to go there sees it.
struct Held {
    bool document = false; ///< a delivery document is there (for a folder, a "delivery.kelo" file)
    bool readable = false; ///< and it reads as one of ours: its run and receipts are known
    std::string runId, startedAt;
    std::map<std::string, std::string> digests; ///< delivered name -> SHA-256, as the document lists them
    std::vector<std::string> proven;   ///< prints the document lists whose bytes match it
    std::vector<std::string> kept;     ///< all else there (but our temporaries): never removed
    std::vector<std::string> clashing; ///< kept names the new delivery would put a file under
    std::size_t foreign = 0;           ///< kept files that are not this run's own prints
    bool replaceable() const { return (!document || readable) && clashing.empty(); }
    /// Nothing there but this run's own prints: no other delivery, no one else's files.
    bool free() const { return !document && foreign == 0; }
};

// A delivery document is small: a run's receipts. The caps keep a planted one from costing
// more than a moment and a few megabytes.
constexpr std::size_t documentLimit = 4u << 20;
constexpr std::size_t documentDepth = 64;

Held heldBy(const std::string& document) {
    Held held;
    held.document = true;
    if (const auto data = KeloDocText::dataBlockOf(document, "json")) {
        try {
            const PrintRun run = PrintRun::fromJSON(Support::StrictJSON::parse(*data, documentDepth));
            held.readable = true;
            held.runId = run.id;
            held.startedAt = run.startedAt;
            for (const auto& receipt : run.receipts)
                if (const auto name = deliveredName(receipt.file)) held.digests[*name] = receipt.sha256;
            return held;
        } catch (const std::exception&) {
        }
    }
    const auto front = KeloDocText::frontmatterOf(document);
    if (const auto run = front.find("run"); run != front.end()) held.runId = run->second;
    return held;
}

// The document at `path`: nullopt when there is no regular file; unreadable when it is too
// large or cannot be read.
std::optional<Held> documentAt(const fs::path& path) {
    const Support::FileDescriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    struct stat facts {};
    if (in.get() < 0 || ::fstat(in.get(), &facts) != 0 || !S_ISREG(facts.st_mode)) {
        if (in.get() < 0 && errno == ENOENT) return std::nullopt;
        if (in.get() >= 0 && !S_ISREG(facts.st_mode)) return std::nullopt;
        Held held;
        held.document = true;
        return held;
    }
    Held unread;
    unread.document = true;
    if (static_cast<std::size_t>(facts.st_size) > documentLimit) return unread;
    std::string text;
    const auto read = digestOf(in.get(), [&text](std::string_view chunk) {
        if (text.size() + chunk.size() <= documentLimit + 1) text.append(chunk);
    });
    if (!read || text.size() > documentLimit) return unread;
    return heldBy(text);
}

constexpr std::string_view receiptSuffix = ".receipt.kelo";

// What desktops leave in every folder they show (Finder's ".DS_Store" and "._" companions,
// Explorer's "Thumbs.db" and "desktop.ini"): nobody's work, so a folder holding only these is
// still free. They are kept like any other file.
bool leftByDesktop(const std::string& name) {
    const std::string lower = Support::Text::lowercased(name);
    return name == ".DS_Store" || name.starts_with("._") || lower == "thumbs.db" || lower == "desktop.ini";
}

// What the content folder holds for a delivery of `run` bringing `brought` (print names): the
// document's prints whose bytes match it, and everything else. A file under a name the delivery
// brings goes to be replaced only when its bytes are the new print's (which, for a document of
// this run, are what it gives): anything else there is someone's file, kept and in the way.
// The run's other prints (a failed one in its own print folder) stay but are nobody else's.
// No folder: nullopt.
std::optional<Held> heldInFolder(const fs::path& folder, const PrintRun& run,
                                 const std::map<std::string, std::string>& brought) {
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error))) return std::nullopt;
    Held held = documentAt(folder / "delivery.kelo").value_or(Held{});
    const bool ours = held.readable && held.runId == run.id;
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!Support::TemporaryName::isOurs(name) && !(name == "delivery.kelo" && held.document))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::set<std::string> going; // prints that go, their receipt documents with them
    for (const auto& name : names) {
        const auto listed = held.readable ? held.digests.find(name) : held.digests.end();
        const auto bringing = brought.find(name);
        if (listed == held.digests.end() && bringing == brought.end()) continue;
        const auto digest = digestOfFound(folder / name);
        if (!digest) continue;
        if (!ours && listed != held.digests.end() && *digest == listed->second) {
            going.insert(name);
            held.proven.push_back(name);
        } else if (bringing != brought.end() && *digest == bringing->second) {
            // The same bytes again: this run's own copy. A document naming this run proves
            // nothing more, as one can be planted or copied with a client's file beside it.
            going.insert(name);
        }
    }
    for (const auto& name : names) {
        if (going.count(name)) continue;
        const bool receiptOfGoing = name.ends_with(receiptSuffix) &&
                                    going.count(name.substr(0, name.size() - receiptSuffix.size()));
        if (receiptOfGoing) continue;
        held.kept.push_back(name);
        const bool bringsName =
            brought.count(name) || name == "delivery.kelo" ||
            (name.ends_with(receiptSuffix) && brought.count(name.substr(0, name.size() - receiptSuffix.size())));
        if (bringsName) held.clashing.push_back(name);
    }
    std::map<std::string, std::string> runs;
    for (const auto& receipt : run.receipts)
        if (const auto name = deliveredName(receipt.file)) runs[*name] = receipt.sha256;
    for (const auto& name : held.kept) {
        const bool inTheWay = std::find(held.clashing.begin(), held.clashing.end(), name) != held.clashing.end();
        if (leftByDesktop(name) && !inTheWay) continue;
        const bool receipt = name.ends_with(receiptSuffix);
        const std::string print = receipt ? name.substr(0, name.size() - receiptSuffix.size()) : name;
        const auto own = runs.find(print);
        if (own == runs.end() || digestOfFound(folder / print) != own->second) ++held.foreign;
    }
    return held;
}

// A file found at an archive's place: the delivery it holds, and which file it is, so that a
// file swapped in or rewritten after the look is told from it.
struct FoundArchive {
    Held held;
    struct stat facts {};
};

// The delivery an archive holds: none without a file at its path; one of an unknown run when
// it is no archive of a delivery. Replace takes the archive away whole. Its document is read
// through the very file whose facts are given.
std::optional<FoundArchive> archiveAt(const fs::path& archive, const std::string& top) {
    FoundArchive found;
    // Anything but a file there is no delivery: taking its name fails and says why.
    if (::lstat(archive.c_str(), &found.facts) != 0 || !S_ISREG(found.facts.st_mode)) return std::nullopt;
    found.held.document = true;
    const Support::FileDescriptor in(::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (in.get() < 0 || ::fstat(in.get(), &found.facts) != 0 || !S_ISREG(found.facts.st_mode)) return found;
    if (const auto document = ZipArchiver::readEntry(in.get(), top + "/delivery.kelo", documentLimit)) {
        found.held = heldBy(*document);
        if (found.held.readable) found.held.proven = {archive.filename().string()};
    }
    return found;
}

std::optional<Held> heldInArchive(const fs::path& archive, const std::string& top) {
    if (auto found = archiveAt(archive, top)) return std::move(found->held);
    return std::nullopt;
}

// Where a delivery would go, what the place holds, and the names beside it for keeping both.
struct Site {
    fs::path root; ///< for a folder: nothing below it may be a link
    fs::path place;
    std::function<std::optional<Held>(const fs::path&)> held;
    std::vector<fs::path> beside;
};

// `name` cut at a character boundary to at most `limit` bytes.
std::string cutToBytes(std::string name, std::size_t limit) {
    if (name.size() <= limit) return name;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    name.resize(end);
    return name;
}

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
        return pathPiece(cutToBytes(name, Naming::maxNameBytes - extension - suffix.size()) + suffix);
    };
    if (time.empty()) return {beside(" " + id)};
    return {beside(" " + time), beside(" " + time + " " + id)};
}

std::map<std::string, std::string> broughtBy(const std::vector<PrintReceipt>& receipts) {
    std::map<std::string, std::string> brought;
    for (const auto& receipt : receipts)
        if (const auto name = deliveredName(receipt.file)) brought[*name] = receipt.sha256;
    return brought;
}

Site folderSite(const PrintRun& run, const std::string& root, const std::string& pattern,
                const NamingContext& context, const std::vector<PrintReceipt>& receipts) {
    Site site;
    site.root = fs::path(Support::HomePath::expand(root)).lexically_normal();
    if (!site.root.has_filename() && site.root != site.root.root_path()) site.root = site.root.parent_path();
    site.place = (site.root / safeRelativeFolder(Naming::folder(pattern, context))).lexically_normal();
    if (!site.place.has_filename()) site.place = site.place.parent_path();
    // The root is followed as the engineer chose it (a link to a folder): read through it.
    site.held = [&run, brought = broughtBy(receipts), root = site.root](const fs::path& folder) {
        return heldInFolder(folder == root ? folder / "." : folder, run, brought);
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
    site.held = [top](const fs::path& at) { return heldInArchive(at, top); };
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
    std::optional<Held> replaced; ///< the other run's delivery that this one takes the place of
};

[[noreturn]] void refuseReplace(const fs::path& place, const Held& held) {
    if (held.document && !held.readable)
        throw DeliveryError::replaceRefused(place.string(), "its delivery document cannot be read");
    throw DeliveryError::replaceRefused(place.string(),
                                        "'" + held.clashing.front() + "' there is no file of the delivery it replaces");
}

// This run's own delivery, with nothing under its names that is not its own.
bool ownDelivery(const Held& held, const PrintRun& run) {
    return held.readable && held.runId == run.id && held.clashing.empty();
}

// The place itself when it is free or holds this run's delivery, or a name beside it that
// holds this run's delivery already (kept there by an earlier choice); else by the rule.
Placement placeAt(const PrintRun& run, const Site& site, DeliveryEngine::Clash clash) {
    const auto held = site.held(site.place);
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

bool driveCannot(int error);

// Makes a rename in the folder at `path` durable; a folder that cannot be opened is left as is.
void syncPath(const fs::path& path) {
    const Support::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());
}

// `a` and `b` name one file, unchanged between the two looks.
bool sameArchiveFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Two looks at a place found the same delivery: the same run, start and receipts (or the same
// unreadable document).
bool sameDelivery(const Held& a, const Held& b) {
    return a.document == b.document && a.readable == b.readable && a.runId == b.runId &&
           a.startedAt == b.startedAt && a.digests == b.digests;
}

// Renames the file `from` to `to` where nothing is, never over anything: 0, or why not (EEXIST
// where something is). A drive that cannot refuse to replace gets a second link, which is never
// made over a name, and one that makes no links either a rename right after a look.
int renameToFreeName(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (!driveCannot(errno)) return errno;
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST || !(driveCannot(errno) || errno == EPERM)) return errno;
    if (struct stat facts {}; ::lstat(to.c_str(), &facts) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Fails a delivery whose archive's place, chosen before it was packed, was taken when it came to
// put the archive there: by another delivery, or by something else, which stays. A folder
// standing there was never an archive's to take.
[[noreturn]] void archivePlaceTaken(const fs::path& place, const std::string& top) {
    struct stat facts {};
    if (::lstat(place.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode))
        throw DeliveryError::zipFailed(fmt::format("cannot replace '{}': {}", place.string(), std::strerror(EISDIR)));
    const auto there = archiveAt(place, top);
    throw DeliveryError::placeTaken(place.string(), there && there->held.readable);
}

// Keeps what came to an archive's place between two swaps and ended in the staging folder as
// `found`: beside the place, under its name followed by " (kept)", " (kept 2)", …
void keepFound(StagingFolder& staging, const fs::path& found, const fs::path& place) {
    if (struct stat facts {}; ::lstat(found.c_str(), &facts) != 0) return;
    const std::string stem = place.stem().string(), extension = place.extension().string();
    int error = EEXIST;
    for (int n = 1; n <= 100 && error == EEXIST; ++n) {
        const std::string suffix = n == 1 ? " (kept)" : fmt::format(" (kept {})", n);
        const std::string name = cutToBytes(stem, Naming::maxNameBytes - extension.size() - suffix.size());
        error = renameToFreeName(found, place.parent_path() / pathPiece(name + suffix + extension));
        if (error == 0) return;
    }
    // Not removed with the staging folder: it is someone's.
    staging.release();
    fileSystemFailure("keep", found, {error, std::generic_category()});
}

// Puts the archive packed as `packed` (in `staging`, beside the place) at `place`, where `judged`
// was found when the place was chosen: nothing, or an earlier archive this one takes the place
// of. The place is judged again right before it is taken:
// - nothing there: the archive takes the name with a rename that never replaces;
// - the same delivery as judged: the two swap names in one rename, and what came out is removed
//   only when it is the very file judged again; anything that slipped in between goes back;
// - anything else came meanwhile: it stays, and this delivery fails saying so.
// Killed before the swap, the place is as it was; after it, the new archive is in place and the
// old one in the staging folder, which the next sweep removes. A drive that cannot swap two
// names gets one rename over the archive judged again.
void placeArchive(StagingFolder& staging, const fs::path& packed, const fs::path& place, const std::string& top,
                  const std::optional<Held>& judged) {
    struct stat ours {};
    if (::lstat(packed.c_str(), &ours) != 0) fileSystemFailure("create", place, lastError());
    const auto now = archiveAt(place, top);
    if (!now) {
        if (const int error = renameToFreeName(packed, place)) {
            if (error == EEXIST) archivePlaceTaken(place, top);
            fileSystemFailure("create", place, {error, std::generic_category()});
        }
        syncPath(place.parent_path());
        return;
    }
    if (!judged || !sameDelivery(*judged, now->held)) archivePlaceTaken(place, top);
    if (::renameat2(AT_FDCWD, packed.c_str(), AT_FDCWD, place.c_str(), RENAME_EXCHANGE) != 0) {
        if (!driveCannot(errno)) fileSystemFailure("replace", place, lastError());
        if (::rename(packed.c_str(), place.c_str()) != 0) fileSystemFailure("replace", place, lastError());
        syncPath(place.parent_path());
        return;
    }
    syncPath(place.parent_path());
    if (struct stat out {}; ::lstat(packed.c_str(), &out) == 0 && sameArchiveFile(out, now->facts)) {
        ::unlink(packed.c_str());
        return;
    }
    // Another file took the place between the look and the swap: it goes back, and what comes
    // out instead is this delivery's archive, or a file that came between the two swaps and is kept.
    if (::renameat2(AT_FDCWD, packed.c_str(), AT_FDCWD, place.c_str(), RENAME_EXCHANGE) == 0)
        syncPath(place.parent_path());
    struct stat back {};
    if (::lstat(packed.c_str(), &back) != 0 || back.st_dev != ours.st_dev || back.st_ino != ours.st_ino)
        keepFound(staging, packed, place);
    archivePlaceTaken(place, top);
}

// An error that says the file system cannot do this kind of rename or link at all (exFAT, FAT,
// NFS, SMB, FUSE mounts), rather than that this one failed.
bool driveCannot(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

// Puts the delivery built whole in `staging` at `content` (open as `place`, or -1 where nothing
// is), in the folder open as `parent`, after judging the place again: only what was agreed to
// goes. A place below the root is exchanged whole for the staging folder; the root itself (the
// top of a drive, a link the engineer chose) cannot be, and takes the delivery file by file.
// See FolderPlacement for what happens to what the place held. Returns what was kept beside a
// delivered file under another name.
std::vector<std::string> putInPlace(StagingFolder& staging, const FolderWalk& walk, int place, const fs::path& content,
                                    bool intoRoot, const PrintRun& run, const Site& site, const Placement& placement) {
    FolderPlacement placing(walk.fd(), walk.path(), intoRoot ? std::string() : content.filename().string());
    if (place < 0) {
        placing.intoFreePlace(staging);
        return {};
    }
    const auto proof = FolderPlacement::Proof::of(place);
    const auto held = site.held(FolderWalk::through(place));
    if (!held) fileSystemFailure("replace", content, std::error_code(ENOENT, std::generic_category()));
    if (!held->free() && !(held->readable && held->runId == run.id)) {
        // Something else came in since the place was chosen: only what was agreed to goes.
        if (!placement.replaced || placement.replaced->runId != held->runId)
            throw DeliveryError::otherDelivery(content.string());
    }
    if (!held->replaceable()) refuseReplace(content, *held);
    if (!intoRoot) {
        placing.replacing(staging, place, held->kept, proof);
        return placing.keptBeside();
    }
    // The prints first, then their receipt documents, the delivery document last.
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(FolderWalk::through(staging.fd()), error), end; !error && it != end;
         it.increment(error))
        names.push_back(it->path().filename().string());
    const auto rank = [](const std::string& name) {
        return name == "delivery.kelo" ? 2 : name.ends_with(receiptSuffix) ? 1 : 0;
    };
    std::sort(names.begin(), names.end(),
              [&](const std::string& a, const std::string& b) { return std::pair(rank(a), a) < std::pair(rank(b), b); });
    std::vector<std::string> going;
    for (const auto& print : held->proven)
        going.insert(going.end(), {print, print + std::string(receiptSuffix)});
    placing.fileByFile(staging, names, going, proof);
    return placing.keptBeside();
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
    std::vector<PrintReceipt> receipts;
    switch (destination.kind) {
    case DeliveryDestination::Kind::folder:
        for (const auto& receipt : run.receipts)
            if (receipt.verdict.pass) receipts.push_back(receipt);
        site = folderSite(run, destination.root, destination.pattern, context, receipts);
        refuseLinks(site.root, site.place);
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
        return folderSite(run, destination.root, destination.pattern, context, {})
            .place.parent_path()
            .string();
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
            const auto held = heldInArchive(at, zipFolderName(run));
            if (!held || !held->readable || held->runId != run.id) return std::nullopt;
            return std::vector<std::string>{place};
        }
        if (!S_ISDIR(facts.st_mode)) return std::nullopt;
        const auto held = documentAt(at / "delivery.kelo");
        if (!held || !held->readable || held->runId != run.id) return std::nullopt;
        std::vector<std::string> paths;
        for (const auto& receipt : run.receipts)
            if (const auto name = deliveredName(receipt.file); name && receipt.verdict.pass)
                paths.push_back((at / *name).string());
        paths.push_back((at / "delivery.kelo").string());
        return paths;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<std::string> DeliveryEngine::deliverToFolder(const PrintRun& run, const std::string& root,
                                                         const std::string& pattern,
                                                         const NamingContext& context, bool includeFailed,
                                                         Clash clash, std::vector<std::string>* withoutReceiptDocument,
                                                         std::vector<std::string>* keptBeside) {
    const auto receipts = selected(run, includeFailed);
    const auto portable = selected(run.portable(), includeFailed);
    checkPresent(receipts);
    const Site site = folderSite(run, root, pattern, context, receipts);
    refuseLinks(site.root, site.place);
    // From here each level below the root is held open, and what is made, copied, renamed and
    // removed there is relative to those descriptors: a level swapped for a link after the check
    // cannot carry the delivery elsewhere.
    std::optional<FolderWalk> walk;
    walk.emplace(site.root, site.place == site.root ? site.root : site.place.parent_path(), site.place);
    // What a delivery here cut short left goes first, and a delivery it moved aside comes back,
    // before the place is judged; a delivery under way holds its own. Only one moved aside from
    // this delivery's own places goes back: another place there is for the start to settle, by
    // what its journal recorded.
    const auto ownPlaces = [&site](const fs::path& held, const fs::path& shown) {
        return [&site, held, shown](const fs::path& place) {
            const fs::path real = place == held ? shown : shown / place.filename();
            return real == site.place || std::find(site.beside.begin(), site.beside.end(), real) != site.beside.end();
        };
    };
    FolderPlacement::removeLeftovers(FolderWalk::through(walk->fd()),
                                     ownPlaces(FolderWalk::through(walk->fd()), walk->path()));
    const Placement placement = placeAt(run, site, clash);
    const fs::path& content = placement.where;
    const bool intoRoot = content == site.root;
    // Keep Both beside a root that is the place itself goes next to the root.
    if (!intoRoot && content.parent_path() != walk->path()) {
        walk.reset();
        walk.emplace(content.parent_path(), content.parent_path(), content);
    }
    const Support::FileDescriptor place(
        intoRoot ? ::fcntl(walk->fd(), F_DUPFD_CLOEXEC, 0)
                 : FolderWalk::openFolderIfThere(walk->fd(), content.filename().string(), content));
    if (place.valid())
        FolderPlacement::removeLeftovers(FolderWalk::through(place.get()),
                                         ownPlaces(FolderWalk::through(place.get()), content));

    StagingFolder staging(walk->fd(), walk->path(), "staging");
    std::vector<std::string> names, paths;
    for (const auto& receipt : receipts) {
        names.push_back(*deliveredName(receipt.file));
        copyProven(receipt, staging.fd(), names.back(), content / names.back());
    }
    for (std::size_t i = 0; i < portable.size(); ++i) {
        writeReceiptDocument(portable[i], FolderWalk::through(staging.fd(), names[i]), withoutReceiptDocument);
        paths.push_back((content / names[i]).string());
    }
    writeDocument(FolderWalk::through(staging.fd(), "delivery.kelo"), run.deliveryDocument(std::nullopt, ""),
                  content / "delivery.kelo");
    const auto beside = putInPlace(staging, *walk, place.get(), content, intoRoot, run, site, placement);
    if (keptBeside) keptBeside->insert(keptBeside->end(), beside.begin(), beside.end());
    walk->keep();
    walk->checkInPlace();
    paths.push_back((content / "delivery.kelo").string());
    return paths;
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
        archivePlaceTaken(where, top);
    // Removed however this ends; what a killed delivery left goes before this one starts.
    ZipStaging::removeLeftovers();
    const ZipStaging staging;
    const fs::path content = staging.path() / top;
    createFolder(content);
    for (std::size_t i = 0; i < receipts.size(); ++i) {
        const fs::path target = content / *deliveredName(receipts[i].file);
        copyProven(receipts[i], AT_FDCWD, target, target.filename());
        writeReceiptDocument(portable[i], target, withoutReceiptDocument);
    }
    writeDocument(content / "delivery.kelo", run.deliveryDocument(std::nullopt, ""), "delivery.kelo");
    createFolder(where.parent_path());
    Support::removeInterruptedWrites(where.parent_path());
    // Packed beside the place, so that it goes there by a rename; libzip's own temporary with it.
    StagingFolder beside(where.parent_path(), "staging", 0700);
    const fs::path packed = beside.path() / Support::TemporaryName::make("partial");
    ZipArchiver::pack(content, packed);
    placeArchive(beside, packed, where, top, judged);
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
                                        &outcome.withoutReceiptDocument, &outcome.keptBeside);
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
