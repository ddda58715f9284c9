#include "core/delivery/RecordCarrying.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/FolderPlacement.hpp"
#include "core/delivery/FolderWalk.hpp"
#include "core/delivery/ProvenCopy.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace TessalyCore {
namespace {

using Carried = RecordCarrying::Carried;
using Ending = DeliveryOutcome::Ending;

// True where `name` in `folder` is a copy cut short as a delivery's copy leaves one: a plain file
// of this user's, still its owner's alone (its mode is set once the copy is whole).
bool cutShortCopy(int folder, const std::string& name) {
    struct stat facts {};
    return ::fstatat(folder, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(facts.st_mode) &&
           facts.st_uid == ::geteuid() && (facts.st_mode & 07777) == 0600;
}

// An archive's record: the archive is one file, old or new, whole either way. Its temporary beside
// it goes, with the bytes the record gives it; the record, kept under `key` in `ledger`, says so first
// where the archive had not gone in.
Carried archiveAt(const DeliveryLedger& ledger, const DeliveryLedger::Key& key, const PlacementRecord& record,
                  int root, const std::string& forgetting, const RecoveryWords::RunName& name) {
    Carried carried;
    const auto& archive = record.placed.front();
    // The replaced archive set aside on a drive that cannot exchange two names: it goes once the
    // new one is in, else back under its name, only with its bytes read then.
    if (!record.aside.empty() && !record.replaced.empty() &&
        ProvenCopy::digestAt(root, record.aside) == record.replaced.front().sha256) {
        if (ProvenCopy::digestAt(root, archive.name) == archive.sha256)
            ::unlinkat(root, record.aside.c_str(), 0);
        else if (FolderWalk::renameFree(root, record.aside, root, archive.name) != 0)
            return {{RecoveryWords::asideCannotGoBack(record, forgetting, name)}};
    }
    const bool in = ProvenCopy::digestAt(root, archive.name) == archive.sha256;
    if (const auto left = ProvenCopy::digestAt(root, record.staging)) {
        if (*left == archive.sha256 || (!record.replaced.empty() && *left == record.replaced.front().sha256)) {
            if (!in) RecordCarrying::temporaryGoes(ledger, key, record);
            if (::unlinkat(root, record.staging.c_str(), 0) != 0 && errno != ENOENT)
                return {{RecoveryWords::archiveTemporaryStays(record, false, errno, name)}};
        } else if (!in && record.staged == false && cutShortCopy(root, record.staging)) {
            // The copy beside the place was cut short: the record names it, and says it was never
            // whole.
            if (::unlinkat(root, record.staging.c_str(), 0) != 0 && errno != ENOENT)
                return {{RecoveryWords::archiveTemporaryStays(record, true, errno, name)}};
        }
        carried.lines.push_back(in ? RecoveryWords::finished(record, name)
                                   : RecoveryWords::takenBack(record, "its archive had not gone in", name, {}));
    } else if (!in && record.staged != false) {
        return {{RecoveryWords::neitherInArchive(
            record,
            !record.replaced.empty() && ProvenCopy::digestAt(root, archive.name) == record.replaced.front().sha256,
            forgetting, name)}};
    }
    ::fsync(root);
    carried.ending = in ? Ending::finished : Ending::takenBack;
    return carried;
}

// The names in the place holding the bytes `record`'s delivery brings there and nothing before it
// held: what it proves of that delivery.
std::vector<std::string> ownFilesIn(int place, const PlacementRecord& record) {
    std::vector<std::string> ours;
    for (const auto& file : record.placed) {
        if (std::find(record.present.begin(), record.present.end(), file.name) != record.present.end() ||
            std::any_of(record.replaced.begin(), record.replaced.end(),
                        [&](const PlacementRecord::File& old) { return old.sha256 == file.sha256; }))
            continue;
        if (ProvenCopy::digestAt(place, file.name) == file.sha256) ours.push_back(file.name);
    }
    return ours;
}

// A folder delivery stopped while it copied into its temporary (`placement`, open) had moved
// nothing in the place: the place is left as it is, no file there read, and the temporary goes
// with only the names the record gives it, the record saying so first as a take-back does.
Carried copyCutShort(const DeliveryLedger& ledger, const DeliveryLedger::Key& key, const PlacementRecord& record,
                     FolderPlacement& placement, const RecoveryWords::RunName& name) {
    Carried carried{{RecoveryWords::copyCutShort(record, name)}, Ending::takenBack};
    carried.untouched = true;
    RecordCarrying::temporaryGoes(ledger, key, record);
    switch (placement.cleanUp(true)) {
    case FolderPlacement::Left::ours:
        // The drive did not let its temporary go: the record stays until it does.
        return {{RecoveryWords::folderTemporaryStays(record, false, name)}};
    case FolderPlacement::Left::others:
        carried.lines.push_back(RecoveryWords::othersInTemporary(record));
        break;
    case FolderPlacement::Left::nothing:
        break;
    }
    return carried;
}

} // namespace

RecordCarrying::Carried RecordCarrying::carryOut(const DeliveryLedger& ledger, const PlacementRecord& record,
                                                 const DeliveryLedger::Key& key, const std::string& kept,
                                                 const std::string& forgetting, const RecoveryWords::RunName& name,
                                                 std::chrono::milliseconds wait, const Look& look) {
    // An archive's place is its root, where it and its temporary are.
    PlaceReach reach = look(record, wait);
    // A folder moved by hand comes back only by hand: where the record is, and how to forget it.
    if (reach.kind == PlaceReach::Kind::away)
        return {{reach.moved ? RecoveryWords::movedAway(record, reach.why, forgetting, name)
                             : RecoveryWords::away(record, reach.why, name)}};
    if (reach.kind == PlaceReach::Kind::elsewhere)
        return {{RecoveryWords::elsewhere(record, reach.why, forgetting, name)}};
    if (DeliveryLedger::keyOf(record.place) != key.name)
        // Kept under another name than its place leads to now: a folder above the place was moved
        // or made a link since.
        return {{RecoveryWords::movedAbove(record, kept, name)}};
    if (reach.kind == PlaceReach::Kind::gone)
        // Proven gone from a drive that is there: nothing of the delivery is left to act on.
        return {{RecoveryWords::gone(record, name)}, Ending::gone};
    const int place = reach.place->get();
    // A drive that turned read-only lets nothing be finished or taken back until it writes again.
    if (struct statvfs system {}; ::fstatvfs(place, &system) == 0 && (system.f_flag & ST_RDONLY))
        return {{RecoveryWords::readOnly(record, name)}};
    if (record.archive) return archiveAt(ledger, key, record, place, forgetting, name);
    if (record.copied == false)
        if (FolderPlacement cut(place, record.place, record); cut.openStaging())
            return copyCutShort(ledger, key, record, cut, name);
    FolderPlacement placement(place, record.place, record);
    const bool staged = placement.openStaging();
    Carried carried{{}, Ending::finished};
    auto& lines = carried.lines;
    // Whole already, but for its temporary: nothing was interrupted that is finished now.
    bool wasWhole = false;
    try {
        placement.forward(true);
        carried.proven = placement.proven();
        wasWhole = !placement.touched();
        carried.wasWhole = wasWhole && staged;
        if (carried.wasWhole)
            lines.push_back(RecoveryWords::whole(record, name));
        else if (staged || placement.touched())
            lines.push_back(RecoveryWords::finished(record, name));
    } catch (const DeliveryError& error) {
        const auto taken = placement.back();
        if (const auto& unplaced = taken.unplaced; !unplaced.empty())
            return {{RecoveryWords::unplaced(record, error.description(), unplaced, forgetting, name)}};
        if (!staged && !placement.touched() && record.staged != false)
            // Without its temporary nothing of the delivery is proven here: the record stays.
            return {{RecoveryWords::neitherInFolder(record, ownFilesIn(place, record), forgetting, name)}};
        if (staged || placement.touched() || !taken.unproven.empty())
            lines.push_back(RecoveryWords::takenBack(record, error.description(), name, taken.unproven));
        carried.ending = Ending::takenBack;
        if (staged) temporaryGoes(ledger, key, record);
    }
    for (const auto& line : placement.said())
        lines.push_back(line);
    switch (staged ? placement.cleanUp(true) : FolderPlacement::Left::nothing) {
    case FolderPlacement::Left::ours:
        // The drive did not let its temporary go: the record stays until it does.
        if (wasWhole) return {{RecoveryWords::folderTemporaryStays(record, true, name)}};
        lines.push_back(RecoveryWords::folderTemporaryStays(record, false, name));
        carried.ending.reset();
        return carried;
    case FolderPlacement::Left::others:
        lines.push_back(RecoveryWords::othersInTemporary(record));
        break;
    case FolderPlacement::Left::nothing:
        break;
    }
    return carried;
}

void RecordCarrying::temporaryGoes(const DeliveryLedger& ledger, const DeliveryLedger::Key& key,
                                   PlacementRecord record) {
    record.staged = false;
    try {
        // A record forgotten meanwhile, while a look given up on went on, stays forgotten.
        if (ledger.read(key)) ledger.write(key, record);
    } catch (const DeliveryError&) {
        // Kept as it was: a place found without the temporary then keeps the record, said.
    }
}

std::string RecordCarrying::leftAt(const PlacementRecord& record, std::chrono::milliseconds wait) {
    const PlaceReach reach = PlaceReach::of(record, wait);
    if (reach.kind != PlaceReach::Kind::open)
        return RecoveryWords::notLookedAt(record,
                                          reach.kind == PlaceReach::Kind::gone ? "it is no longer there" : reach.why);
    std::vector<std::string> names;
    std::vector<std::string> recorded{record.staging};
    if (!record.archive) recorded.push_back(record.document.name);
    for (const auto* files : {&record.placed, &record.replaced})
        for (const auto& file : *files)
            recorded.push_back(file.name);
    for (const auto& name : recorded)
        if (struct stat facts {};
            std::find(names.begin(), names.end(), name) == names.end() &&
            ::fstatat(reach.place->get(), name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0)
            names.push_back(name);
    return RecoveryWords::left(record, names);
}

} // namespace TessalyCore
