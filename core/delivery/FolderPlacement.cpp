#include "core/delivery/FolderPlacement.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/FolderWalk.hpp"
#include "core/delivery/PlaceJudgement.hpp"
#include "core/delivery/ProvenCopy.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fmt/core.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

using File = PlacementRecord::File;

constexpr const char* documentName = PlaceJudgement::documentName;
// The new copies wait in "in" to go into the place; the replaced files in "out" to go for good.
constexpr const char* inName = "in";
constexpr const char* outName = "out";

// What is under a name now: nothing, or something with its bytes' SHA-256 when it is a regular
// file that reads (and `hash` asks).
struct Look {
    bool there = false;
    std::optional<std::string> digest{};
    bool is(const std::string& sha256) const { return digest && *digest == sha256; }
};

Look look(int folder, const std::string& name, bool hash = true) {
    struct stat facts {};
    if (folder < 0 || ::fstatat(folder, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) return {};
    if (!S_ISREG(facts.st_mode) || !hash) return {true};
    return {true, ProvenCopy::digestAt(folder, name)};
}

// The look at a file in the place before it is exchanged: the proof after the exchange reads the
// bytes that went out, so the digest read under the hold does while the file is unchanged since.
Look lookBeforeMoving(int folder, const std::string& name) {
    struct stat facts {};
    if (folder < 0 || ::fstatat(folder, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) return {};
    if (!S_ISREG(facts.st_mode)) return {true};
    return {true, ProvenCopy::rememberedDigestAt(folder, name)};
}

constexpr auto renameFree = &FolderWalk::renameFree;

const File* named(const std::vector<File>& files, const std::string& name) {
    const auto it = std::find_if(files.begin(), files.end(), [&](const File& file) { return file.name == name; });
    return it == files.end() ? nullptr : &*it;
}

[[noreturn]] void notWhole(const fs::path& path) {
    throw DeliveryError::fileSystem(fmt::format("the staged copy of '{}' is not whole", path.string()));
}

int makeFolder(int parent, const char* name) {
    if (::mkdirat(parent, name, 0700) != 0) return -1;
    return FolderWalk::openFolder(parent, name);
}

} // namespace

FolderPlacement::FolderPlacement(int place, fs::path shown, PlacementRecord record)
    : place_(place), shown_(std::move(shown)), record_(std::move(record)) {}

FolderPlacement::~FolderPlacement() {
    for (const int fd : {in_, out_, staging_})
        if (fd >= 0) ::close(fd);
}

std::vector<std::string> FolderPlacement::stage(const DeliveryContents& contents,
                                                const std::function<void(const PlacementRecord&)>& made) {
    // Made the owner's alone from the start: no one else reads the copies or plants one.
    staging_ = makeFolder(place_, record_.staging.c_str());
    if (staging_ >= 0) {
        ::fsync(place_);
        record_.staged = true;
        if (made) made(record_);
    }
    if (staging_ < 0 || (in_ = makeFolder(staging_, inName)) < 0 || (out_ = makeFolder(staging_, outName)) < 0)
        throw DeliveryError::cannot("deliver into", shown_, errno);
    const auto without = contents.write(in_, shown_);
    for (const auto& print : without)
        std::erase_if(record_.placed,
                      [&](const File& file) { return file.name == print + PlaceJudgement::receiptSuffix; });
    ::fsync(in_);
    ::fsync(staging_);
    ::fsync(place_);
    return without;
}

bool FolderPlacement::openStaging() {
    const int fd = FolderWalk::openFolder(place_, record_.staging);
    struct stat facts {};
    if (fd < 0) return false;
    // Its owner, not its mode, tells: a drive that keeps no modes (exFAT, FAT) shows it 0777.
    if (::fstat(fd, &facts) != 0 || facts.st_uid != ::geteuid()) {
        ::close(fd);
        return false;
    }
    staging_ = fd;
    in_ = FolderWalk::openFolder(staging_, inName);
    out_ = FolderWalk::openFolder(staging_, outName);
    return true;
}

bool FolderPlacement::pull(int to, const File& file) {
    if (to < 0) return false;
    // A copy of it an earlier attempt left there has its bytes, so goes: the file in the place
    // takes its name.
    if (const Look left = look(to, file.name); left.is(file.sha256)) ::unlinkat(to, file.name.c_str(), 0);
    else if (left.there) return false;
    const int error = renameFree(place_, file.name, to, file.name);
    if (error == ENOENT) return true;
    if (error) throw DeliveryError::cannot("move", shown_ / file.name, error);
    touched_ = true;
    ::fsync(place_);
    if (look(to, file.name).is(file.sha256)) return true;
    // Not what was recorded (saved there meanwhile): back under its name, never over anything.
    renameFree(to, file.name, place_, file.name);
    return false;
}

void FolderPlacement::forward(bool proving, const std::function<void()>& beforeDocument) {
    const File& document = record_.document;
    const bool documentStaged = look(in_, documentName, false).there;
    if (const Look there = look(place_, documentName); there.there) {
        // The new document arrived last: all the rest is done.
        if (there.is(document.sha256) && !documentStaged) return;
        const auto& replaced = record_.replacedDocument;
        if (!replaced || !there.is(replaced->sha256) || !pull(out_, *replaced))
            throw DeliveryError::placeTaken(shown_.string());
    }
    for (const File& file : record_.placed) {
        bool placed = false;
        for (int round = 0; round < 4 && !placed; ++round) {
            const Look there = lookBeforeMoving(place_, file.name);
            if (there.is(file.sha256)) {
                placed = true;
                break;
            }
            const Look staged = look(in_, file.name, proving);
            if (!staged.there || (proving && !staged.is(file.sha256))) notWhole(shown_ / file.name);
            if (!there.there) {
                const int error = renameFree(in_, file.name, place_, file.name);
                if (error == 0) touched_ = placed = true;
                else if (error != EEXIST) throw DeliveryError::cannot("deliver", shown_ / file.name, error);
                continue;
            }
            const File* judged = named(record_.replaced, file.name);
            if (!judged || !there.is(judged->sha256)) throw DeliveryError::placeBlocked(shown_.string(), file.name);
            if (::renameat2(in_, file.name.c_str(), place_, file.name.c_str(), RENAME_EXCHANGE) != 0) {
                if (!FolderWalk::driveCannot(errno)) throw DeliveryError::cannot("replace", shown_ / file.name, errno);
                // A drive that cannot exchange: the old file leaves first, checked, and the new
                // one takes the free name on the next round.
                if (!pull(out_, *judged)) throw DeliveryError::placeBlocked(shown_.string(), file.name);
                continue;
            }
            touched_ = true;
            ::fsync(place_);
            if (look(in_, file.name).is(judged->sha256)) {
                // The replaced file waits in "out" until the delivery is whole.
                if (look(out_, file.name).is(judged->sha256)) ::unlinkat(out_, file.name.c_str(), 0);
                renameFree(in_, file.name, out_, file.name);
                placed = true;
                continue;
            }
            // Swapped for another file between the look and the exchange: that file goes back.
            ::renameat2(in_, file.name.c_str(), place_, file.name.c_str(), RENAME_EXCHANGE);
            throw DeliveryError::placeBlocked(shown_.string(), file.name);
        }
        if (!placed) throw DeliveryError::placeBlocked(shown_.string(), file.name);
    }
    // The replaced delivery's files the new one does not bring leave the same checked way; one
    // whose bytes changed since it was judged is someone's now, and stays.
    for (const File& file : record_.replaced)
        if (!named(record_.placed, file.name) && look(place_, file.name).is(file.sha256)) pull(out_, file);
    ::fsync(place_);
    if (beforeDocument) beforeDocument();
    const Look staged = look(in_, documentName, proving);
    if (!staged.there || (proving && !staged.is(document.sha256))) notWhole(shown_ / documentName);
    if (const int error = renameFree(in_, documentName, place_, documentName)) {
        if (error == EEXIST) throw DeliveryError::placeTaken(shown_.string());
        throw DeliveryError::cannot("deliver", shown_ / documentName, error);
    }
    touched_ = true;
    ::fsync(place_);
}

std::vector<std::string> FolderPlacement::back() {
    std::vector<std::string> unplaced;
    try {
        const auto& replacedDocument = record_.replacedDocument;
        const Look document = look(place_, documentName);
        if (document.is(record_.document.sha256) && !(replacedDocument && document.is(replacedDocument->sha256)))
            pull(in_, record_.document);
        const auto& present = record_.present;
        for (const File& file : record_.placed) {
            if (std::find(present.begin(), present.end(), file.name) != present.end()) continue;
            const File* judged = named(record_.replaced, file.name);
            if (judged && judged->sha256 == file.sha256) continue;
            if (!look(place_, file.name).is(file.sha256)) continue;
            // The replaced file waits in "in" where an exchange left it: the two swap back.
            if (judged && look(in_, file.name).is(judged->sha256) &&
                ::renameat2(in_, file.name.c_str(), place_, file.name.c_str(), RENAME_EXCHANGE) == 0) {
                touched_ = true;
                if (!look(place_, file.name).is(judged->sha256))
                    ::renameat2(in_, file.name.c_str(), place_, file.name.c_str(), RENAME_EXCHANGE);
                continue;
            }
            pull(in_, file);
        }
        auto restore = [&](const File& file) {
            const Look there = look(place_, file.name);
            if (there.is(file.sha256)) return;
            if (!there.there) {
                for (const int from : {out_, in_})
                    if (look(from, file.name).is(file.sha256) && renameFree(from, file.name, place_, file.name) == 0) {
                        touched_ = true;
                        return;
                    }
            }
            unplaced.push_back(file.name);
        };
        for (const File& file : record_.replaced)
            restore(file);
        // A receipt document only beside the print it certifies: one whose print could not go
        // back (a file that is not ours holds its name) waits with the record instead.
        const std::string_view suffix = PlaceJudgement::receiptSuffix;
        for (const File& file : record_.replaced)
            if (file.name.ends_with(suffix) &&
                std::find(unplaced.begin(), unplaced.end(), file.name.substr(0, file.name.size() - suffix.size())) !=
                    unplaced.end() &&
                look(place_, file.name).is(file.sha256))
                pull(out_, file);
        // Its document only beside all it names: never a document beside bytes it does not certify.
        if (replacedDocument && unplaced.empty()) restore(*replacedDocument);
        ::fsync(place_);
    } catch (const std::exception&) {
        unplaced.push_back(documentName);
    }
    return unplaced;
}

FolderPlacement::Left FolderPlacement::cleanUp(bool proving) {
    if (staging_ < 0) return Left::nothing;
    bool ours = false;
    // Only what the record names. The replaced delivery's files go only with the bytes it lists;
    // a copy of ours in "in" goes whole or not.
    const auto clear = [&](int folder, const std::vector<File>& files, bool prove) {
        for (const File& file : files)
            if (const Look there = look(folder, file.name, prove); there.there && (!prove || there.is(file.sha256)))
                if (::unlinkat(folder, file.name.c_str(), 0) != 0 && errno != ENOENT) ours = true;
    };
    std::vector<File> replaced = record_.replaced;
    if (record_.replacedDocument) replaced.push_back(*record_.replacedDocument);
    std::vector<File> placed = record_.placed;
    placed.push_back(record_.document);
    clear(out_, replaced, proving);
    clear(in_, placed, false);
    clear(in_, replaced, proving);
    bool others = false;
    // A folder that will not go because something is left in it holds what the record does not
    // name; one that will not go for any other reason is the drive's refusal.
    const auto gone = [&](int dirfd, const char* name) {
        if (::unlinkat(dirfd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
        (errno == ENOTEMPTY || errno == EEXIST ? others : ours) = true;
        return false;
    };
    const bool inGone = gone(staging_, inName);
    const bool outGone = gone(staging_, outName);
    // The folder by its name only while the name still leads to the folder made.
    if (inGone && outGone && FolderWalk::stillNamed(staging_, place_, record_.staging))
        gone(place_, record_.staging.c_str());
    else if (inGone && outGone)
        others = true;
    ::fsync(place_);
    return ours ? Left::ours : others ? Left::others : Left::nothing;
}

} // namespace TessalyCore
