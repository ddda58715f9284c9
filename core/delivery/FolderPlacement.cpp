#include "core/delivery/FolderPlacement.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/FolderWalk.hpp"
#include "core/documents/KeloDocText.hpp"
#include "core/print/PrintRun.hpp"
#include "core/print/SHA256.hpp"
#include "core/sheet/Naming.hpp"
#include "support/coding/StrictJSON.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/files/FileDescriptor.hpp"
#include "support/files/PrivateFolder.hpp"
#include "support/files/TemporaryName.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

using Support::FileDescriptor;

constexpr std::string_view documentName = "delivery.kelo";
constexpr std::string_view receiptSuffix = ".receipt.kelo";
// A delivery document is small: a run's receipts. The caps keep a planted one cheap to read.
constexpr std::size_t documentLimit = 4u << 20;
constexpr std::size_t documentDepth = 64;
// Rounds of taking a folder apart while others keep putting entries into it by a descriptor
// they opened before it moved aside; what is left after them stays for the next sweep.
constexpr int rounds = 8;

[[noreturn]] void fail(std::string_view what, const fs::path& path, int error) {
    throw DeliveryError::fileSystem(fmt::format("cannot {} '{}': {}", what, path.string(), std::strerror(error)));
}

// An error that says the file system cannot do this kind of rename or link at all (exFAT, FAT,
// NFS, SMB, FUSE mounts), rather than that this one failed.
bool unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

void syncFolder(int fd) {
    ::fsync(fd);
}

// The names in the folder open as `fd`, read through a descriptor of their own.
std::vector<std::string> namesIn(int fd) {
    std::vector<std::string> names;
    const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return names;
    DIR* folder = ::fdopendir(own);
    if (!folder) {
        ::close(own);
        return names;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<struct stat> factsOf(int dirfd, const std::string& name) {
    struct stat facts {};
    if (::fstatat(dirfd, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return facts;
}

bool isEmptyFolder(int dirfd, const std::string& name) {
    const FileDescriptor folder(FolderWalk::openFolder(dirfd, name));
    return folder.valid() && namesIn(folder.get()).empty();
}

// The SHA-256 of the regular file `name` in `dirfd` (never through a link, never a FIFO), and
// its bytes into `text` up to `limit` when given; nullopt for anything else.
std::optional<std::string> digestAt(int dirfd, const std::string& name, std::string* text = nullptr,
                                    std::size_t limit = 0) {
    const FileDescriptor in(::openat(dirfd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    struct stat facts {};
    if (!in.valid() || ::fstat(in.get(), &facts) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
    if (text && static_cast<std::size_t>(facts.st_size) > limit) return std::nullopt;
    SHA256 hasher;
    std::string buffer(1 << 20, '\0');
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        const std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
        hasher.update(chunk);
        if (text) {
            if (text->size() + chunk.size() > limit) return std::nullopt;
            text->append(chunk);
        }
    }
    return hasher.finishHex();
}

// Renames `from` in `fromFd` to `to` in `toFd`, where nothing is. A drive that cannot refuse to
// replace (NFS, some FUSE mounts) gets a plain rename where nothing or an empty folder is, which
// the kernel refuses over anything but an empty folder. 0, or why not (EEXIST where something
// is in the way).
int renameToVacant(int fromFd, const std::string& from, int toFd, const std::string& to) {
    if (::renameat2(fromFd, from.c_str(), toFd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (!unsupported(errno)) return errno;
    if (const auto there = factsOf(toFd, to)) {
        if (!S_ISDIR(there->st_mode) || !isEmptyFolder(toFd, to)) return EEXIST;
    } else if (errno != ENOENT) {
        return errno;
    }
    if (::renameat(fromFd, from.c_str(), toFd, to.c_str()) == 0) return 0;
    return errno == ENOTEMPTY ? EEXIST : errno;
}

// `name` with " (kept)" or " (kept n)" before its extension (a receipt document's extension
// after its print's), cut to fit a file name.
std::string keptName(const std::string& name, int n) {
    std::string stem = name, extension;
    if (stem.ends_with(receiptSuffix)) {
        extension = std::string(receiptSuffix);
        stem.resize(stem.size() - receiptSuffix.size());
    }
    if (const auto dot = stem.rfind('.'); dot != std::string::npos && dot > 0) {
        extension = stem.substr(dot) + extension;
        stem.resize(dot);
    }
    const std::string mark = n == 1 ? " (kept)" : fmt::format(" (kept {})", n);
    const std::size_t room = Naming::maxNameBytes > mark.size() + extension.size()
                                 ? Naming::maxNameBytes - mark.size() - extension.size()
                                 : 0;
    if (stem.size() > room) {
        std::size_t end = room;
        while (end > 0 && (static_cast<unsigned char>(stem[end]) & 0xC0) == 0x80)
            --end;
        stem.resize(end);
    }
    return stem + mark + extension;
}

// Moves `name` from `fromFd` into the folder `toFd` (at `shownTo`) under its own name, or beside
// what took that name under a kept name, noted in `keptBeside`. What cannot move stays where it
// is, for the next sweep: nothing is removed for want of a place.
void moveBack(int fromFd, const std::string& name, int toFd, const fs::path& shownTo,
              std::vector<std::string>& keptBeside) {
    int error = renameToVacant(fromFd, name, toFd, name);
    for (int n = 1; error == EEXIST && n < 100; ++n) {
        const std::string beside = keptName(name, n);
        error = renameToVacant(fromFd, name, toFd, beside);
        if (error == 0) keptBeside.push_back((shownTo / beside).string());
    }
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Takes apart the folder `old` (open as `oldFd`, named `oldName` in `holder`) into the folder
// open as `placeFd`, entry by entry: an entry goes when the place holds the very file under its
// name, or the same bytes, or (with a `proof`, at the top) it is a print whose bytes the proof
// lists, a receipt document of a print the proof lists, or the proven delivery document; a folder found
// in both is taken apart into its namesake; everything else moves back into the place (kept
// beside where its name is taken). `restoreVacant` puts back even proven files where their name
// is free (a sweep undoing a delivery that stopped part-way). The folder goes when it is empty,
// never with what is in it. True when it went.
bool takeApart(int holder, const std::string& oldName, int oldFd, int placeFd, const FolderPlacement::Proof* proof,
               const fs::path& shownPlace, bool restoreVacant, std::vector<std::string>& keptBeside) {
    const auto isDocument = [&](const std::string& name) {
        return proof && (name == documentName || name.ends_with(receiptSuffix));
    };
    for (int round = 0; round < rounds; ++round) {
        const auto names = namesIn(oldFd);
        std::set<std::string> removed;
        const auto remove = [&](const std::string& name) {
            if (::unlinkat(oldFd, name.c_str(), 0) == 0) removed.insert(name);
        };
        for (const auto& name : names) {
            if (isDocument(name)) continue;
            const auto facts = factsOf(oldFd, name);
            if (!facts) continue;
            const auto there = factsOf(placeFd, name);
            if (there && !S_ISDIR(facts->st_mode) && sameFile(*facts, *there)) {
                remove(name);
                continue;
            }
            if (S_ISREG(facts->st_mode)) {
                const auto digest = digestAt(oldFd, name);
                const auto listed = proof ? proof->prints.find(name) : std::map<std::string, std::string>::const_iterator{};
                const bool proven = proof && digest && listed != proof->prints.end() && listed->second == *digest &&
                                    !(restoreVacant && !there);
                const bool same = digest && there && S_ISREG(there->st_mode) && digestAt(placeFd, name) == digest;
                if (proven || same) {
                    remove(name);
                    continue;
                }
            }
            if (S_ISDIR(facts->st_mode) && there && S_ISDIR(there->st_mode)) {
                const FileDescriptor inner(FolderWalk::openFolder(oldFd, name)),
                    namesake(FolderWalk::openFolder(placeFd, name));
                if (inner.valid() && namesake.valid()) {
                    takeApart(oldFd, name, inner.get(), namesake.get(), nullptr, shownPlace / name, false, keptBeside);
                    continue;
                }
            }
            moveBack(oldFd, name, placeFd, shownPlace, keptBeside);
        }
        // The documents after the prints they speak for.
        for (const auto& name : names) {
            if (!isDocument(name)) continue;
            const auto facts = factsOf(oldFd, name);
            if (!facts) continue;
            const auto there = factsOf(placeFd, name);
            bool goes = there && sameFile(*facts, *there);
            if (!goes && S_ISREG(facts->st_mode) && !(restoreVacant && !there)) {
                if (name == documentName) {
                    goes = proof->document && digestAt(oldFd, name) == proof->document;
                } else {
                    // The replaced delivery's receipt document goes with its delivery, whatever
                    // became of the print: beside a print kept for another reason it would
                    // certify bytes that are not there.
                    const std::string print = name.substr(0, name.size() - receiptSuffix.size());
                    goes = removed.count(print) || proof->prints.count(print);
                }
            }
            if (goes)
                remove(name);
            else
                moveBack(oldFd, name, placeFd, shownPlace, keptBeside);
        }
        if (::unlinkat(holder, oldName.c_str(), AT_REMOVEDIR) == 0) return true;
        if (errno != ENOTEMPTY && errno != EEXIST) return false;
    }
    return false;
}

// What a folder moved aside ("replaced", locked by the caller, open as `aside` and named
// `asideName` in `parent`) holds, settled as its state says:
//   <place>                  a folder moved aside from the place, or the new delivery waiting
//                            to be exchanged with it: where the place is free it goes back;
//                            otherwise it is taken apart into the place by its own document
//                            (the new delivery's files are all proven by theirs, so they go)
//   .tessaly-staging-<UUID>  a delivery that never reached its place: ours alone, it goes whole;
//                            while it is there a place taken meanwhile is someone else's, and
//                            both stay
//   files                    what a delivery into a root moved aside file by file: taken apart
//                            into the root by their document, and put back where their name is
//                            free.
// True when the folder aside went.
bool settle(int parent, const std::string& asideName, int aside, const fs::path& shownParent,
            std::vector<std::string>& keptBeside) {
    std::vector<std::string> staged, folders, files;
    for (const auto& name : namesIn(aside)) {
        const auto facts = factsOf(aside, name);
        if (Support::TemporaryName::isOurs(name, "staging") && facts && S_ISDIR(facts->st_mode))
            staged.push_back(name);
        else if (facts && S_ISDIR(facts->st_mode))
            folders.push_back(name);
        else
            files.push_back(name);
    }
    if (!files.empty()) {
        const auto proof = FolderPlacement::Proof::of(aside);
        return takeApart(parent, asideName, aside, parent, &proof, shownParent, true, keptBeside);
    }
    for (const auto& name : folders) {
        // A plain rename into an empty folder: the kernel takes nothing but an empty one.
        if (renameToVacant(aside, name, parent, name) == 0 ||
            (isEmptyFolder(parent, name) && ::renameat(aside, name.c_str(), parent, name.c_str()) == 0)) {
            syncFolder(parent);
            continue;
        }
        if (!staged.empty()) return false;
        const FileDescriptor old(FolderWalk::openFolder(aside, name)), place(FolderWalk::openFolder(parent, name));
        if (!old.valid() || !place.valid()) return false;
        const auto proof = FolderPlacement::Proof::of(old.get());
        takeApart(aside, name, old.get(), place.get(), &proof, shownParent / name, false, keptBeside);
    }
    for (const auto& name : staged) {
        std::error_code ignored;
        fs::remove_all(FolderWalk::through(aside, name), ignored);
    }
    return ::unlinkat(parent, asideName.c_str(), AT_REMOVEDIR) == 0;
}

// A second link of `name` in `placeFd` as `name` in `stagingFd`, or a copy of its own on a drive
// that makes no links; a folder is made again with the same done for what it holds. What the
// place keeps goes into the new folder this way, and the old folder keeps it too until the new
// one takes its place.
void keepInNew(int placeFd, const std::string& name, int stagingFd, const fs::path& shown) {
    const auto facts = factsOf(placeFd, name);
    if (!facts) fail("keep", shown, errno);
    if (S_ISDIR(facts->st_mode)) {
        if (::mkdirat(stagingFd, name.c_str(), facts->st_mode & 07777) != 0) fail("keep", shown, errno);
        const FileDescriptor from(FolderWalk::openFolder(placeFd, name)), to(FolderWalk::openFolder(stagingFd, name));
        if (!from.valid() || !to.valid()) fail("keep", shown, errno);
        for (const auto& inner : namesIn(from.get()))
            keepInNew(from.get(), inner, to.get(), shown / inner);
        return;
    }
    if (::linkat(placeFd, name.c_str(), stagingFd, name.c_str(), 0) == 0) return;
    const int linkError = errno;
    if (!unsupported(linkError) && linkError != EPERM && linkError != EMLINK && linkError != EXDEV)
        fail("keep", shown, linkError);
    if (S_ISLNK(facts->st_mode)) {
        std::string target(static_cast<std::size_t>(facts->st_size) + 1, '\0');
        const ssize_t got = ::readlinkat(placeFd, name.c_str(), target.data(), target.size());
        if (got < 0) fail("keep", shown, errno);
        target.resize(static_cast<std::size_t>(got));
        if (::symlinkat(target.c_str(), stagingFd, name.c_str()) != 0) fail("keep", shown, errno);
        return;
    }
    // A FIFO or a device cannot be kept by a copy: it says why it was to be linked.
    if (!S_ISREG(facts->st_mode)) fail("keep", shown, linkError);
    const FileDescriptor in(::openat(placeFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!in.valid()) fail("keep", shown, errno);
    const FileDescriptor out(::openat(stagingFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                      facts->st_mode & 07777));
    if (!out.valid()) fail("keep", shown, errno);
    std::string buffer(1 << 20, '\0');
    for (;;) {
        ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail("keep", shown, errno);
        if (got == 0) break;
        for (ssize_t put = 0; put < got;) {
            const ssize_t wrote = ::write(out.get(), buffer.data() + put, static_cast<std::size_t>(got - put));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote < 0) fail("keep", shown, errno);
            put += wrote;
        }
    }
    ::fchmod(out.get(), facts->st_mode & 07777);
    const struct timespec times[2] = {facts->st_atim, facts->st_mtim};
    ::futimens(out.get(), times);
    if (::fsync(out.get()) != 0) fail("keep", shown, errno);
}

} // namespace

FolderPlacement::Proof FolderPlacement::Proof::of(int folder) {
    Proof proof;
    std::string text;
    const auto digest = digestAt(folder, std::string(documentName), &text, documentLimit);
    if (!digest) return proof;
    try {
        const auto data = KeloDocText::dataBlockOf(text, "json");
        if (!data) return proof;
        const PrintRun run = PrintRun::fromJSON(Support::StrictJSON::parse(*data, documentDepth));
        for (const auto& receipt : run.receipts) {
            const std::string name = fs::path(receipt.file).filename().string();
            if (!name.empty() && name != "." && name != ".." && name.find('\0') == std::string::npos)
                proof.prints[name] = receipt.sha256;
        }
        proof.document = digest;
    } catch (const std::exception&) {
        proof.prints.clear();
    }
    return proof;
}

FolderPlacement::FolderPlacement(int parent, fs::path shownParent, std::string name)
    : parent_(parent), shownParent_(std::move(shownParent)), name_(std::move(name)) {}

void FolderPlacement::intoFreePlace(StagingFolder& staging) {
    // Built where no one else could look; shared as any new folder is, as it takes its place.
    ::fchmod(staging.fd(), 0777 & ~static_cast<mode_t>(Support::creationMask()));
    if (const int error = renameToVacant(parent_, staging.name(), parent_, name_))
        fail("create the folder", shownParent_ / name_, error);
    staging.release();
    syncFolder(parent_);
}

void FolderPlacement::replacing(StagingFolder& staging, int place, const std::vector<std::string>& kept,
                                const Proof& proof) {
    const fs::path shown = shownParent_ / name_;
    for (const auto& name : kept)
        keepInNew(place, name, staging.fd(), shown / name);
    if (struct stat facts {}; ::fstat(place, &facts) == 0) ::fchmod(staging.fd(), facts.st_mode & 07777);
    syncFolder(staging.fd());
    StagingFolder aside(parent_, shownParent_, "replaced");
    aside.removeOnlyWhenEmpty();
    // Whatever stops the work from here leaves the folder aside settled as a sweep would settle it.
    const auto settled = [&](int error) {
        if (settle(parent_, aside.name(), aside.fd(), shownParent_, keptBeside_)) aside.release();
        fail("replace", shown, error);
    };
    // The new delivery waits aside under the place's name, so that whatever a kill leaves, the
    // folder aside holds one delivery under that name which its own document proves: the new one
    // before the exchange, the old one after it.
    if (::renameat(parent_, staging.name().c_str(), aside.fd(), name_.c_str()) != 0) fail("replace", shown, errno);
    staging.release();
    syncFolder(aside.fd());
    syncFolder(parent_);
    // The staging folder's descriptor follows it: after the exchange it is the place.
    const int delivered = staging.fd();
    if (::renameat2(aside.fd(), name_.c_str(), parent_, name_.c_str(), RENAME_EXCHANGE) != 0) {
        if (!unsupported(errno)) settled(errno);
        // A drive that cannot exchange two folders: the new delivery moves to a staging name in
        // the folder aside, the old folder aside under its own name, the new one into the place.
        // A kill between the last two leaves the place free and the old folder whole aside, which
        // the sweep puts back.
        const std::string waiting = Support::TemporaryName::make("staging");
        if (::renameat(aside.fd(), name_.c_str(), aside.fd(), waiting.c_str()) != 0) settled(errno);
        syncFolder(aside.fd());
        if (::renameat(parent_, name_.c_str(), aside.fd(), name_.c_str()) != 0) settled(errno);
        syncFolder(aside.fd());
        syncFolder(parent_);
        if (const int error = renameToVacant(aside.fd(), waiting, parent_, name_)) settled(error);
    }
    syncFolder(parent_);
    syncFolder(aside.fd());
    if (takeApart(aside.fd(), name_, place, delivered, &proof, shown, false, keptBeside_) &&
        ::unlinkat(parent_, aside.name().c_str(), AT_REMOVEDIR) == 0)
        aside.release();
    syncFolder(parent_);
}

void FolderPlacement::fileByFile(StagingFolder& staging, const std::vector<std::string>& names,
                                 const std::vector<std::string>& going, const Proof& proof) {
    const fs::path& place = shownParent_;
    syncFolder(staging.fd());
    StagingFolder aside(parent_, shownParent_, "replaced");
    aside.removeOnlyWhenEmpty();
    const auto settled = [&](const fs::path& shown, int error) {
        if (settle(parent_, aside.name(), aside.fd(), shownParent_, keptBeside_)) aside.release();
        fail("replace", shown, error);
    };
    const auto moveAside = [&](const std::string& name) {
        if (::renameat(parent_, name.c_str(), aside.fd(), name.c_str()) != 0 && errno != ENOENT)
            settled(place / name, errno);
    };
    for (const auto& name : going)
        moveAside(name);
    for (const auto& name : names) {
        moveAside(name);
        // Something that took the name meanwhile is moved aside too, and kept beside.
        int error = renameToVacant(staging.fd(), name, parent_, name);
        for (int again = 0; error == EEXIST && again < 3; ++again) {
            moveAside(name);
            error = renameToVacant(staging.fd(), name, parent_, name);
        }
        if (error) settled(place / name, error);
    }
    syncFolder(parent_);
    syncFolder(aside.fd());
    if (takeApart(parent_, aside.name(), aside.fd(), parent_, &proof, place, false, keptBeside_)) aside.release();
    syncFolder(parent_);
}

namespace {

// The places a folder moved aside (open as `aside`, in `folder`) would settle into: the folder
// each folder in it came from, and `folder` itself for files a delivery into it moved aside.
std::vector<fs::path> placesOf(int aside, const fs::path& folder) {
    std::vector<fs::path> places;
    bool files = false;
    for (const auto& name : namesIn(aside)) {
        if (Support::TemporaryName::isOurs(name)) continue;
        const auto facts = factsOf(aside, name);
        if (facts && S_ISDIR(facts->st_mode))
            places.push_back(folder / name);
        else
            files = true;
    }
    if (files) places.push_back(folder);
    return places;
}

} // namespace

std::size_t FolderPlacement::removeLeftovers(const fs::path& folder,
                                             const std::function<bool(const fs::path& place)>& mayReturnTo) {
    const FileDescriptor held(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!held.valid()) return 0;
    std::size_t removed = 0;
    std::vector<std::string> keptBeside;
    for (const auto& name : namesIn(held.get())) {
        if (!Support::TemporaryName::isOurs(name, "replaced")) continue;
        // Ours alone, and held by no delivery under way.
        const FileDescriptor aside(FolderWalk::openFolder(held.get(), name));
        struct stat facts {};
        if (!aside.valid() || ::fstat(aside.get(), &facts) != 0 || facts.st_uid != ::geteuid() ||
            ::flock(aside.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // A place the caller cannot vouch for is not where this folder goes back: it stays whole.
        if (mayReturnTo) {
            const auto places = placesOf(aside.get(), folder);
            if (!std::all_of(places.begin(), places.end(), mayReturnTo)) continue;
        }
        removed += settle(held.get(), name, aside.get(), folder, keptBeside);
    }
    return removed + Support::removeInterruptedWrites(FolderWalk::through(held.get()));
}

} // namespace TessalyCore
