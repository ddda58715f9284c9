#include "core/delivery/FolderPlacement.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/FolderWalk.hpp"
#include "core/delivery/PlaceJudgement.hpp"
#include "core/delivery/ProvenCopy.hpp"
#include "core/sheet/Naming.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <fmt/core.h>
#include <fmt/ranges.h>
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

// The look at a file in the place before it moves or counts as placed: the digest the judgement
// under the hold read, while the file's identity is the one it read; else read now. Never the last
// word on a file: what an exchange or a move out took out is read after it, where it went, and
// every print is read in the place before the delivery document goes in.
Look lookBefore(int folder, const std::string& name, const std::map<std::string, ProvenCopy::Read>& judged) {
    struct stat facts {};
    if (folder < 0 || ::fstatat(folder, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) return {};
    if (!S_ISREG(facts.st_mode)) return {true};
    if (const auto read = judged.find(name);
        read != judged.end() && read->second.identity && *read->second.identity == ProvenCopy::Identity::of(facts))
        return {true, read->second.sha256};
    return {true, ProvenCopy::digestAt(folder, name)};
}

constexpr auto renameFree = &FolderWalk::renameFree;

const File* named(const std::vector<File>& files, const std::string& name) {
    const auto it = std::find_if(files.begin(), files.end(), [&](const File& file) { return file.name == name; });
    return it == files.end() ? nullptr : &*it;
}

// A receipt document of a print the record brings too: it goes in only once that print was read
// in the place.
bool receiptOfPlaced(const std::vector<File>& placed, const File& file) {
    const std::string_view suffix = PlaceJudgement::receiptSuffix;
    return file.name.ends_with(suffix) && named(placed, file.name.substr(0, file.name.size() - suffix.size()));
}

[[noreturn]] void notWhole(const fs::path& path) {
    throw DeliveryError::fileSystem(fmt::format("the staged copy of '{}' is not whole", path.string()));
}

int makeFolder(int parent, const char* name) {
    if (::mkdirat(parent, name, 0700) != 0) return -1;
    return FolderWalk::openFolder(parent, name);
}

} // namespace

FolderPlacement::FolderPlacement(int place, fs::path shown, PlacementRecord record,
                                 std::map<std::string, ProvenCopy::Read> judged)
    : place_(place), shown_(std::move(shown)), record_(std::move(record)), judged_(std::move(judged)) {}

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
        record_.copied = false;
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
    // Said before anything moves: a stop until here left the place as it was, and its recovery
    // takes the temporary away without reading a file in the place.
    record_.copied = true;
    if (made) made(record_);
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
    // The proof of what left, read where it went: the look before may have been the judgement's.
    if (look(to, file.name).is(file.sha256)) {
        met_ = met_ || to == out_;
        return true;
    }
    // Not what was recorded (saved there meanwhile): back under its name, never over anything;
    // where another file took that name meanwhile, under a name of its own.
    if (renameFree(to, file.name, place_, file.name) != 0) setAside(to, file.name);
    return false;
}

void FolderPlacement::setAside(int from, const std::string& name) {
    const fs::path path(name);
    const std::string stem = path.stem().string(), extension = path.extension().string();
    for (const int folder : {place_, from}) {
        for (int n = 1; n <= 20; ++n) {
            const std::string mark = n == 1 ? " (set aside by Tessaly)" : fmt::format(" (set aside by Tessaly {})", n);
            const std::size_t room = NAME_MAX > mark.size() + extension.size() ? NAME_MAX - mark.size() - extension.size() : 0;
            const std::string aside = Naming::cutToBytes(stem, room) + mark + extension;
            const int error = renameFree(from, name, folder, aside);
            if (error == EEXIST) continue;
            if (error != 0) break;
            ::fsync(folder);
            said_.push_back(fmt::format("'{}' was saved over while the delivery moved it, and another file took its "
                                        "name before it could go back: it is kept as '{}'",
                                        (shown_ / name).string(),
                                        (folder == place_ ? shown_ / aside : shown_ / record_.staging / aside).string()));
            return;
        }
    }
    // Nowhere to go: it waits where it is, which the clean-up leaves, and the delivery stops.
    stuck_.emplace_back(from, name);
    said_.push_back(fmt::format("'{}' was saved over while the delivery moved it and could neither go back nor be set "
                                "aside: it is kept as '{}'",
                                (shown_ / name).string(),
                                (shown_ / record_.staging / (from == out_ ? outName : inName) / name).string()));
}

void FolderPlacement::stopIfStuck() const {
    if (stuck_.empty()) return;
    throw DeliveryError::fileSystem("a file saved over while the delivery moved it could go nowhere");
}

bool FolderPlacement::present(const std::string& name) const {
    return std::find(record_.present.begin(), record_.present.end(), name) != record_.present.end();
}

void FolderPlacement::prove(const File& file) const {
    if (const Look there = look(place_, file.name); !there.is(file.sha256))
        throw DeliveryError::unproven(shown_.string(), file.name, file.sha256, there.digest);
}

void FolderPlacement::place(const File& file, bool proving) {
    for (int round = 0; round < 4; ++round) {
        const Look there = lookBefore(place_, file.name, judged_);
        if (there.is(file.sha256)) return;
        // A file that held these very bytes before the delivery began was saved over since.
        if (there.there && present(file.name))
            throw DeliveryError::unproven(shown_.string(), file.name, file.sha256, there.digest);
        const Look staged = look(in_, file.name, proving);
        if (!staged.there || (proving && !staged.is(file.sha256))) notWhole(shown_ / file.name);
        if (!there.there) {
            const int error = renameFree(in_, file.name, place_, file.name);
            if (error == 0) {
                touched_ = true;
                return;
            }
            if (error != EEXIST) throw DeliveryError::cannot("deliver", shown_ / file.name, error);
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
        // The proof of what the exchange took out, read where it went.
        if (look(in_, file.name).is(judged->sha256)) {
            met_ = true;
            // The replaced file waits in "out" until the delivery is whole.
            if (look(out_, file.name).is(judged->sha256)) ::unlinkat(out_, file.name.c_str(), 0);
            renameFree(in_, file.name, out_, file.name);
            return;
        }
        // Swapped for another file between the look and the exchange: that file goes back.
        if (::renameat2(in_, file.name.c_str(), place_, file.name.c_str(), RENAME_EXCHANGE) != 0)
            setAside(in_, file.name);
        throw DeliveryError::placeBlocked(shown_.string(), file.name);
    }
    throw DeliveryError::placeBlocked(shown_.string(), file.name);
}

void FolderPlacement::forward(bool proving, const std::function<void()>& beforeDocument) {
    const File& document = record_.document;
    const bool documentStaged = look(in_, documentName, false).there;
    if (const Look there = lookBefore(place_, documentName, judged_); there.there) {
        // The new document arrived last: all the rest is done.
        if (there.is(document.sha256) && !documentStaged) return;
        const auto& replaced = record_.replacedDocument;
        if (!replaced || !there.is(replaced->sha256) || !pull(out_, *replaced)) {
            stopIfStuck();
            throw documentInTheWay();
        }
    }
    const auto placeEach = [&](bool receipts) {
        for (const File& file : record_.placed)
            if (receiptOfPlaced(record_.placed, file) == receipts) {
                try {
                    place(file, proving);
                } catch (const DeliveryError&) {
                    stopIfStuck();
                    throw;
                }
            }
    };
    // The prints first; the receipt documents go in last, with the delivery's own.
    placeEach(false);
    // The replaced delivery's files the new one does not bring leave the same checked way (read
    // where they went); one whose bytes changed since it was judged is someone's now, and stays.
    for (const File& file : record_.replaced)
        if (!named(record_.placed, file.name) && lookBefore(place_, file.name, judged_).is(file.sha256) &&
            !pull(out_, file))
            stopIfStuck();
    ::fsync(place_);
    if (beforeDocument) beforeDocument();
    const Look staged = look(in_, documentName, proving);
    if (!staged.there || (proving && !staged.is(document.sha256))) notWhole(shown_ / documentName);
    // Every print read in the place once, right before its receipt document and then the delivery
    // document go in: a save over one since it was placed gets no document certifying bytes that
    // are not there. One read serves both, so a print the delivery brings again, which stays where
    // it is, is read three times in all (by the question, under the hold and here).
    for (const File& file : record_.placed)
        if (!receiptOfPlaced(record_.placed, file)) prove(file);
    placeEach(true);
    if (const int error = renameFree(in_, documentName, place_, documentName)) {
        if (error == EEXIST) throw documentInTheWay();
        throw DeliveryError::cannot("deliver", shown_ / documentName, error);
    }
    touched_ = proven_ = true;
    ::fsync(place_);
}

DeliveryError FolderPlacement::documentInTheWay() const {
    // Another delivery's document reads as one; anything else under its name is someone's file,
    // named as such: no delivery ran where none did.
    std::string text;
    if (ProvenCopy::digestAt(place_, documentName, &text, PlaceJudgement::documentLimit) &&
        PlaceJudgement::ofDocument(text).readable)
        return DeliveryError::placeTaken(shown_.string());
    return DeliveryError::placeBlocked(shown_.string(), documentName);
}

FolderPlacement::TakenBack FolderPlacement::back() {
    TakenBack result;
    std::vector<std::string>& unplaced = result.unplaced;
    // The name at hand, which a failure names: what could not go back.
    std::string atHand = documentName;
    try {
        const auto& replacedDocument = record_.replacedDocument;
        const Look document = look(place_, documentName);
        if (document.is(record_.document.sha256) && !(replacedDocument && document.is(replacedDocument->sha256)))
            pull(in_, record_.document);
        const auto& present = record_.present;
        for (const File& file : record_.placed) {
            atHand = file.name;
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
            atHand = file.name;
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
        // The replaced delivery's prints first, then what certifies them, each only beside what it
        // names as read then: never a document beside bytes it does not certify. A print both
        // deliveries bring was never moved, so a save over it shows only by this read.
        const std::string_view suffix = PlaceJudgement::receiptSuffix;
        const auto receiptOf = [&](const File& file) -> std::optional<std::string> {
            if (!file.name.ends_with(suffix)) return std::nullopt;
            return file.name.substr(0, file.name.size() - suffix.size());
        };
        for (const File& file : record_.replaced)
            if (!receiptOf(file)) restore(file);
        if (replacedDocument && unplaced.empty() && !look(place_, documentName).is(replacedDocument->sha256))
            result.unproven = unprovenBy(*replacedDocument);
        const auto withheld = [&](const std::string& print) {
            return std::find(unplaced.begin(), unplaced.end(), print) != unplaced.end() ||
                   std::any_of(result.unproven.begin(), result.unproven.end(),
                               [&](const Unproven& file) { return file.name == print; });
        };
        // A receipt document whose print could not go back (a file that is not ours holds its
        // name) or holds other bytes goes as a replaced print's does; the record keeps the rest.
        for (const File& file : record_.replaced) {
            const auto print = receiptOf(file);
            if (!print) continue;
            atHand = file.name;
            if (!withheld(*print)) restore(file);
            else if (look(place_, file.name).is(file.sha256)) pull(out_, file);
        }
        for (const Unproven& print : result.unproven)
            if (const File* ours = named(record_.placed, print.name + std::string(suffix));
                ours && std::find(present.begin(), present.end(), ours->name) != present.end() &&
                look(place_, ours->name).is(ours->sha256)) {
                atHand = ours->name;
                pull(in_, *ours);
            }
        if (replacedDocument && unplaced.empty() && result.unproven.empty()) restore(*replacedDocument);
        ::fsync(place_);
    } catch (const std::exception&) {
        if (std::find(unplaced.begin(), unplaced.end(), atHand) == unplaced.end()) unplaced.push_back(atHand);
    }
    return result;
}

std::vector<FolderPlacement::Unproven> FolderPlacement::unprovenBy(const File& document) const {
    // What it names, read from its copy waiting in the staging folder; without one it cannot go
    // back anyway.
    std::optional<PlaceJudgement> listing;
    for (const int folder : {out_, in_}) {
        std::string text;
        if (folder >= 0 &&
            ProvenCopy::digestAt(folder, document.name, &text, PlaceJudgement::documentLimit) == document.sha256) {
            listing = PlaceJudgement::ofDocument(text);
            break;
        }
    }
    std::vector<Unproven> unproven;
    if (!listing) return unproven;
    for (const auto& [name, sha256] : listing->digests) {
        // A print it names that its delivery never placed (one that failed) is no file to prove.
        struct stat facts {};
        if (!named(record_.replaced, name) && !present(name) &&
            ::fstatat(place_, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (const Look there = look(place_, name); !there.is(sha256)) unproven.push_back({name, sha256, there.digest});
    }
    return unproven;
}

bool FolderPlacement::removeLeft(int place, const PlaceJudgement::LeftStaging& left) {
    const int staging = FolderWalk::openFolder(place, left.name);
    if (staging < 0) return errno == ENOENT;
    struct stat facts {};
    bool gone = false;
    if (::fstat(staging, &facts) == 0 && facts.st_uid == ::geteuid()) {
        bool empty = true;
        for (const auto& [sub, files] : left.files) {
            const int folder = FolderWalk::openFolder(staging, sub);
            if (folder < 0) continue;
            for (const File& file : files)
                if (!look(folder, file.name).is(file.sha256) || ::unlinkat(folder, file.name.c_str(), 0) != 0)
                    empty = false;
            ::close(folder);
            empty = ::unlinkat(staging, sub.c_str(), AT_REMOVEDIR) == 0 && empty;
        }
        gone = empty && FolderWalk::stillNamed(staging, place, left.name) &&
               ::unlinkat(place, left.name.c_str(), AT_REMOVEDIR) == 0;
        ::fsync(place);
    }
    ::close(staging);
    return gone;
}

FolderPlacement::Left FolderPlacement::cleanUp(bool proving) {
    if (staging_ < 0) return Left::nothing;
    bool ours = false;
    // Only what the record names. The replaced delivery's files go only with the bytes it lists;
    // a copy of ours in "in" goes whole or not.
    const auto clear = [&](int folder, const std::vector<File>& files, bool prove) {
        for (const File& file : files)
            if (std::find(stuck_.begin(), stuck_.end(), std::pair{folder, file.name}) != stuck_.end())
                continue;
            else if (const Look there = look(folder, file.name, prove); there.there && (!prove || there.is(file.sha256)))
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
