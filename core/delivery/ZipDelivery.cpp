#include "core/delivery/ZipDelivery.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/ProvenCopy.hpp"
#include "core/delivery/StagingFolder.hpp"
#include "core/delivery/ZipArchiver.hpp"
#include "core/delivery/ZipStaging.hpp"
#include "core/sheet/Naming.hpp"
#include "support/files/AtomicFile.hpp"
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
namespace {

[[noreturn]] void failAt(std::string_view what, const fs::path& path, int error) {
    throw DeliveryError::fileSystem(fmt::format("cannot {} '{}': {}", what, path.string(), std::strerror(error)));
}

// A file found at an archive's place: the delivery it holds, and which file it is.
struct FoundArchive {
    PlaceJudgement held;
    struct stat facts {};
};

std::optional<FoundArchive> archiveAt(const fs::path& archive, const std::string& top) {
    FoundArchive found;
    // Anything but a file there is no delivery: taking its name fails and says why.
    if (::lstat(archive.c_str(), &found.facts) != 0 || !S_ISREG(found.facts.st_mode)) return std::nullopt;
    found.held.document = true;
    const Support::FileDescriptor in(::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!in.valid() || ::fstat(in.get(), &found.facts) != 0 || !S_ISREG(found.facts.st_mode)) return found;
    if (const auto document =
            ZipArchiver::readEntry(in.get(), top + "/" + PlaceJudgement::documentName, PlaceJudgement::documentLimit)) {
        found.held = PlaceJudgement::ofDocument(*document);
        if (found.held.readable) found.held.proven = {archive.filename().string()};
    }
    return found;
}

// An error that says the file system cannot do this kind of rename or link at all.
bool driveCannot(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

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
bool sameDelivery(const PlaceJudgement& a, const PlaceJudgement& b) {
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
        const std::string name = PlaceJudgement::cutToBytes(stem, Naming::maxNameBytes - extension.size() - suffix.size());
        error = renameToFreeName(found, place.parent_path() / (name + suffix + extension));
        if (error == 0) return;
    }
    // Not removed with the staging folder: it is someone's.
    staging.release();
    failAt("keep", found, error);
}

// Puts the archive packed as `packed` (in `staging`, beside the place) at `place`, where `judged`
// was found when the place was chosen: nothing, or an earlier archive this one takes the place
// of. The place is judged again right before it is taken:
// - nothing there: the archive takes the name with a rename that never replaces;
// - the same delivery as judged: the two swap names in one rename, and what came out is removed
//   only when it is the very file judged again; anything that slipped in between goes back;
// - anything else came meanwhile: it stays, and this delivery fails saying so.
// A drive that cannot swap two names gets one rename over the archive judged again.
void placeArchive(StagingFolder& staging, const fs::path& packed, const fs::path& place, const std::string& top,
                  const std::optional<PlaceJudgement>& judged) {
    struct stat ours {};
    if (::lstat(packed.c_str(), &ours) != 0) failAt("create", place, errno);
    const auto now = archiveAt(place, top);
    if (!now) {
        if (const int error = renameToFreeName(packed, place)) {
            if (error == EEXIST) archivePlaceTaken(place, top);
            failAt("create", place, error);
        }
        syncPath(place.parent_path());
        return;
    }
    if (!judged || !sameDelivery(*judged, now->held)) archivePlaceTaken(place, top);
    if (::renameat2(AT_FDCWD, packed.c_str(), AT_FDCWD, place.c_str(), RENAME_EXCHANGE) != 0) {
        if (!driveCannot(errno)) failAt("replace", place, errno);
        if (::rename(packed.c_str(), place.c_str()) != 0) failAt("replace", place, errno);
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

void createFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) failAt("create the folder", folder, error.value());
}

} // namespace

std::optional<PlaceJudgement> ZipDelivery::judge(const fs::path& archive, const std::string& top) {
    if (auto found = archiveAt(archive, top)) return std::move(found->held);
    return std::nullopt;
}

void ZipDelivery::deliver(const PrintRun& run, const std::vector<PrintReceipt>& receipts,
                          const std::vector<PrintReceipt>& portable, const fs::path& archive, const std::string& top,
                          const std::optional<PlaceJudgement>& judged, std::vector<std::string>* withoutReceiptDocument) {
    // Removed however this ends; what a killed delivery left goes before this one starts.
    ZipStaging::removeLeftovers();
    const ZipStaging staging;
    const fs::path content = staging.path() / top;
    createFolder(content);
    const Support::FileDescriptor folder(::open(content.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) failAt("create the folder", content, errno);
    for (std::size_t i = 0; i < receipts.size(); ++i) {
        const std::string name = *ProvenCopy::deliveredName(receipts[i].file);
        ProvenCopy::copy(receipts[i], folder.get(), name, name);
        try {
            Support::writeFileAtomically(content / (name + PlaceJudgement::receiptSuffix),
                                         portable[i].receiptDocument());
        } catch (const std::exception&) {
            if (withoutReceiptDocument) withoutReceiptDocument->push_back(name);
        }
    }
    ProvenCopy::writeDocument(content / PlaceJudgement::documentName, run.deliveryDocument(std::nullopt, ""),
                              PlaceJudgement::documentName);
    createFolder(archive.parent_path());
    Support::removeInterruptedWrites(archive.parent_path());
    // Packed beside the place, so that it goes there by a rename; libzip's own temporary with it.
    StagingFolder beside(archive.parent_path(), "staging", 0700);
    const fs::path packed = beside.path() / Support::TemporaryName::make("partial");
    ZipArchiver::pack(content, packed);
    placeArchive(beside, packed, archive, top, judged);
}

} // namespace TessalyCore
