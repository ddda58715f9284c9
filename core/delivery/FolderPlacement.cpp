#include "core/delivery/FolderPlacement.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/FolderWalk.hpp"
#include "core/delivery/PlaceJudgement.hpp"
#include "core/delivery/ProvenCopy.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/files/FileDescriptor.hpp"
#include "support/files/PrivateFolder.hpp"
#include "support/files/TemporaryName.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

using File = DeliveryManifest::File;
using Support::FileDescriptor;

constexpr const char* documentName = PlaceJudgement::documentName;
// Where the replaced delivery's files wait, in the staging folder, between leaving the place and
// being removed.
constexpr const char* outName = "out";

// What is under a name now: nothing, a regular file (hashed when asked), or something else.
struct Look {
    bool there = false;
    std::optional<File> file{};
};

Look look(int folder, const std::string& name, bool hash = true) {
    struct stat facts {};
    if (::fstatat(folder, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) return {};
    if (!S_ISREG(facts.st_mode)) return {true};
    File file{name, {}, static_cast<std::int64_t>(facts.st_dev), static_cast<std::int64_t>(facts.st_ino)};
    if (hash) {
        const auto digest = ProvenCopy::digestAt(folder, name);
        if (!digest) return {true};
        file.sha256 = *digest;
    }
    return {true, file};
}

// The very file judged, with the bytes judged.
bool same(const File& found, const File& judged) {
    return found.device == judged.device && found.inode == judged.inode && found.sha256 == judged.sha256;
}

// An error that says the file system cannot do this kind of rename at all (exFAT, FAT, NFS, SMB,
// FUSE mounts), rather than that this one failed.
bool unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

// Renames `from` in `fromFd` to `to` in `toFd`, never over anything: 0, or why not (EEXIST where
// something is). A drive that cannot refuse to replace gets a look, then a plain rename.
int renameFree(int fromFd, const std::string& from, int toFd, const std::string& to) {
    if (::renameat2(fromFd, from.c_str(), toFd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (!unsupported(errno)) return errno;
    struct stat facts {};
    if (::fstatat(toFd, to.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return ::renameat(fromFd, from.c_str(), toFd, to.c_str()) == 0 ? 0 : errno;
}

const File* named(const std::vector<File>& files, const std::string& name) {
    const auto it = std::find_if(files.begin(), files.end(), [&](const File& file) { return file.name == name; });
    return it == files.end() ? nullptr : &*it;
}

// The replaced delivery's file `name` as judged, when `found` is it.
bool provenReplaced(const DeliveryManifest& manifest, const File& found, const std::string& name) {
    if (name == documentName) return manifest.replacedDocument && same(found, *manifest.replacedDocument);
    const File* judged = named(manifest.replaced, name);
    return judged && same(found, *judged);
}

// Our own staged copy of `name`, or a copy with its bytes.
bool ownCopy(const DeliveryManifest& manifest, const File& found, const std::string& name) {
    const File* placed = name == documentName ? &manifest.document : named(manifest.placed, name);
    return placed && ((found.device == placed->device && found.inode == placed->inode) ||
                      found.sha256 == placed->sha256);
}

std::string shortRun(const std::string& runId) {
    return Support::Text::graphemePrefix(runId, 8);
}

[[noreturn]] void fail(std::string_view what, const fs::path& path, int error) {
    throw DeliveryError::fileSystem(fmt::format("cannot {} '{}': {}", what, path.string(), std::strerror(error)));
}

[[noreturn]] void changedFile(const fs::path& path) {
    throw DeliveryError::fileSystem(fmt::format(
        "'{}' is not the file the delivery judged: it changed while the delivery ran, and stays as it is",
        path.string()));
}

} // namespace

FolderPlacement::FolderPlacement(int place, fs::path shown, int staging, std::string stagingName)
    : place_(place), shown_(std::move(shown)), staging_(staging), stagingName_(std::move(stagingName)) {}

namespace {

// The folder of what leaves the place, in the staging folder.
int openOut(int staging, const fs::path& shown) {
    if (::mkdirat(staging, outName, 0700) != 0 && errno != EEXIST) fail("replace", shown, errno);
    const int out = FolderWalk::openFolder(staging, outName);
    if (out < 0) fail("replace", shown, errno);
    return out;
}

// Moves the file `name` of the place out into `out`, where it is removed when it is `judged`;
// anything else goes back where it was. True when the judged file went (or the name was free).
bool moveOut(int place, int out, const std::string& name, const File& judged, const fs::path& shown) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int error = renameFree(place, name, out, name);
        if (error == ENOENT) return true;
        if (error == EEXIST) {
            // A judged file an earlier attempt moved out and did not remove.
            if (const auto there = look(out, name); there.file && same(*there.file, judged)) {
                ::unlinkat(out, name.c_str(), 0);
                continue;
            }
            fail("replace", shown / name, error);
        }
        if (error) fail("replace", shown / name, error);
        ::fsync(place);
        if (const auto came = look(out, name); came.file && same(*came.file, judged)) {
            ::unlinkat(out, name.c_str(), 0);
            return true;
        }
        // Not what was judged: back under its name, never over anything.
        renameFree(out, name, place, name);
        return false;
    }
    return false;
}

} // namespace

void FolderPlacement::finish(const DeliveryManifest& manifest, bool recovering) {
    cannotFinish_ = false;
    const auto notWhole = [&](const std::string& name) {
        cannotFinish_ = true;
        throw DeliveryError::fileSystem(
            fmt::format("the staged copy of '{}' is not whole", (shown_ / name).string()));
    };
    const auto changed = [&](const fs::path& path) {
        cannotFinish_ = true;
        changedFile(path);
    };
    const auto taken = [&] {
        cannotFinish_ = true;
        return DeliveryError::placeTaken(shown_.string(), DeliveryError::Taken::byDelivery);
    };
    const auto finishCleanUp = [&] {
        ::fsync(place_);
        discard(manifest);
    };
    // The staged document itself arrived last: all the rest is done.
    const Look document = look(place_, documentName);
    if (document.file && same(*document.file, manifest.document)) return finishCleanUp();
    const FileDescriptor out(openOut(staging_, shown_));
    // The replaced document leaves first, only when it is the one judged.
    if (document.there) {
        if (!document.file || !manifest.replacedDocument || !same(*document.file, *manifest.replacedDocument))
            throw taken();
        const bool left = moveOut(place_, out.get(), documentName, *manifest.replacedDocument, shown_);
        touched_ = left;
        if (!left) throw taken();
    }
    for (const File& file : manifest.placed) {
        const fs::path shown = shown_ / file.name;
        bool placed = false;
        for (int round = 0; round < 4 && !placed; ++round) {
            const Look there = look(place_, file.name);
            if (there.file && there.file->sha256 == file.sha256) {
                // In place already: what came out of an exchange, if anything, is checked.
                if (const Look staged = look(staging_, file.name); staged.there) {
                    if (staged.file && (ownCopy(manifest, *staged.file, file.name) ||
                                        provenReplaced(manifest, *staged.file, file.name))) {
                        ::unlinkat(staging_, file.name.c_str(), 0);
                    } else {
                        ::renameat2(staging_, file.name.c_str(), place_, file.name.c_str(), RENAME_EXCHANGE);
                        changed(shown);
                    }
                }
                placed = true;
                break;
            }
            const Look staged = look(staging_, file.name, recovering);
            if (!staged.file || (recovering && staged.file->sha256 != file.sha256)) notWhole(file.name);
            if (!there.there) {
                const int error = renameFree(staging_, file.name, place_, file.name);
                touched_ = touched_ || error == 0;
                if (error == 0) placed = true;
                else if (error != EEXIST) fail("deliver", shown, error);
                continue;
            }
            const File* judged = named(manifest.replaced, file.name);
            if (!there.file || !judged || !same(*there.file, *judged)) changed(shown);
            touched_ = true;
            if (::renameat2(staging_, file.name.c_str(), place_, file.name.c_str(), RENAME_EXCHANGE) != 0) {
                if (!unsupported(errno)) fail("replace", shown, errno);
                // A drive that cannot exchange: the old file leaves first, checked, and the new
                // one takes the free name on the next round.
                if (!moveOut(place_, out.get(), file.name, *judged, shown_)) changed(shown);
                continue;
            }
            if (const Look came = look(staging_, file.name); came.file && same(*came.file, *judged)) {
                ::unlinkat(staging_, file.name.c_str(), 0);
                placed = true;
                continue;
            }
            // Swapped for another file between the look and the exchange: that file goes back.
            ::renameat2(staging_, file.name.c_str(), place_, file.name.c_str(), RENAME_EXCHANGE);
            changed(shown);
        }
        if (!placed) changed(shown);
    }
    ::fsync(place_);
    // The replaced delivery's files the new one does not bring leave the same checked way; one
    // that changed since it was judged is someone's now, and stays.
    for (const File& file : manifest.replaced) {
        if (named(manifest.placed, file.name)) continue;
        if (const Look there = look(place_, file.name); there.file && same(*there.file, file))
            moveOut(place_, out.get(), file.name, file, shown_);
    }
    const Look staged = look(staging_, documentName, recovering);
    if (!staged.file || (recovering && staged.file->sha256 != manifest.document.sha256)) notWhole(documentName);
    if (const int error = renameFree(staging_, documentName, place_, documentName)) {
        if (error == EEXIST) throw taken();
        fail("deliver", shown_ / documentName, error);
    }
    finishCleanUp();
}

void FolderPlacement::discard(const DeliveryManifest& manifest) {
    bool strange = false;
    // What came out of the place: the judged files go, anything else goes back.
    if (const FileDescriptor out(FolderWalk::openFolder(staging_, outName)); out.valid()) {
        for (const auto& name : PlaceJudgement::namesIn(out.get())) {
            const Look there = look(out.get(), name);
            if (there.file && provenReplaced(manifest, *there.file, name))
                ::unlinkat(out.get(), name.c_str(), 0);
            else if (renameFree(out.get(), name, place_, name) != 0)
                strange = true;
        }
        if (::unlinkat(staging_, outName, AT_REMOVEDIR) != 0) strange = true;
    }
    for (const auto& name : PlaceJudgement::namesIn(staging_)) {
        if (name == DeliveryManifest::fileName || name == outName) continue;
        if (Support::isAtomicWriteTemporary(name)) {
            ::unlinkat(staging_, name.c_str(), 0);
            continue;
        }
        const Look there = look(staging_, name);
        if (there.file && (ownCopy(manifest, *there.file, name) || provenReplaced(manifest, *there.file, name)))
            ::unlinkat(staging_, name.c_str(), 0);
        else if (renameFree(staging_, name, place_, name) != 0)
            strange = true;
    }
    // The manifest goes last, with the folder: whatever could not be told stays with it.
    if (strange) return;
    ::unlinkat(staging_, DeliveryManifest::fileName, 0);
    if (::unlinkat(place_, stagingName_.c_str(), AT_REMOVEDIR) == 0) ::fsync(place_);
}

bool FolderPlacement::intoFreePlace(int parent, int stagingFd, const std::string& stagingName, const std::string& name,
                                    const fs::path& shown) {
    // Built where no one else could look; shared as any new folder is, as it takes its place.
    ::fchmod(stagingFd, 0777 & ~static_cast<mode_t>(Support::creationMask()));
    ::fsync(stagingFd);
    const int error = renameFree(parent, stagingName, parent, name);
    if (error == EEXIST || error == ENOTEMPTY) return false;
    if (error) fail("create the folder", shown, error);
    ::fsync(parent);
    return true;
}

std::vector<FolderPlacement::Interrupted> FolderPlacement::finishInterrupted(int place, const fs::path& shown) {
    std::vector<Interrupted> done;
    for (const auto& name : PlaceJudgement::namesIn(place)) {
        if (!Support::TemporaryName::isOurs(name, stagingKind)) continue;
        const FileDescriptor staging(FolderWalk::openFolder(place, name));
        struct stat facts {};
        if (!staging.valid() || ::fstat(staging.get(), &facts) != 0 || facts.st_uid != ::geteuid()) continue;
        const auto manifest = DeliveryManifest::read(staging.get());
        if (!manifest) {
            // Stopped while copying, before it moved a file: it holds our copies alone.
            std::error_code ignored;
            fs::remove_all(FolderWalk::through(place, name), ignored);
            continue;
        }
        FolderPlacement placing(place, shown, staging.get(), name);
        try {
            placing.finish(*manifest, true);
            done.push_back({manifest->runId, true,
                            fmt::format("finished the delivery of run {} into '{}', which was interrupted",
                                        shortRun(manifest->runId), shown.string())});
        } catch (const DeliveryError& error) {
            if (!placing.cannotFinish()) throw DeliveryError::unfinished(shown.string(), error.description());
            placing.discard(*manifest);
            done.push_back({manifest->runId, false,
                            fmt::format("the delivery of run {} into '{}' was interrupted and cannot be finished ({}); "
                                        "what it staged went, and '{}' holds no delivery document",
                                        shortRun(manifest->runId), shown.string(), error.description(),
                                        shown.string())});
        }
    }
    return done;
}

} // namespace TessalyCore
