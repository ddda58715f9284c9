#pragma once

#include "core/delivery/PlacementRecord.hpp"
#include "core/delivery/UnprovenFile.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace TessalyCore {

/// What the engineer reads of an interrupted delivery's record: each line a pure function of the
/// record and of what was found at its place, which the caller passes in. `forgetting` is
/// howToForget()'s text; `name` names a run as RunName says. Touches no file; any thread.
struct RecoveryWords {
    /// How the lines name a run by its id ("the run printed 2026-03-01 14.05.09Z"); empty: "run "
    /// and the id's first 8 characters.
    using RunName = std::function<std::string(const std::string& runId)>;

    /// The run `runId` as `name` names it.
    static std::string run(const RunName& name, const std::string& runId);
    /// The names of `record`'s runs fixed now, for work that may outlive `name` and what it reaches.
    static RunName namesOf(const PlacementRecord& record, const RunName& name);
    /// Why `record` reaches further than its own delivery could have (a name that is no plain
    /// entry, a staging name not of our shape, a place that is not its root and levels); nullopt
    /// for a record that keeps to its place.
    static std::optional<std::string> reachesFurther(const PlacementRecord& record);
    /// What the place holds, taken back; `unproven` are the files the replaced document names that
    /// hold other bytes, for which it stays out.
    static std::string restored(const PlacementRecord& record, const RunName& name = {},
                                const std::vector<UnprovenFile>& unproven = {});
    /// Where the record of `place` is kept (the file `kept`), and how the engineer forgets it.
    static std::string howToForget(const std::filesystem::path& kept, const std::string& place);
    /// What the engineer reads of `files` in `place`.
    static std::string unproven(const std::string& place, const std::vector<UnprovenFile>& files);
    /// A place that gave no answer within `wait`.
    static std::string silentFor(std::chrono::milliseconds wait);

    /// The record reaches further than its delivery (`why`): nothing is done with it.
    static std::string furtherThanItsDelivery(const PlacementRecord& record, const std::string& why,
                                              const std::string& forgetting);
    /// A record in the ledger that did not read (`error`), kept as `file`.
    static std::string unread(const std::string& error, const std::filesystem::path& file);
    /// What became of a record carried out could not be kept for History (`why`): the record stays.
    static std::string notKeptForHistory(const std::string& why);

    /// The delivery finished forward.
    static std::string finished(const PlacementRecord& record, const RunName& name);
    /// The delivery was whole already; only its temporary, left behind, went.
    static std::string whole(const PlacementRecord& record, const RunName& name);
    /// The delivery taken back, as it could not be finished (`reason`).
    static std::string takenBack(const PlacementRecord& record, const std::string& reason, const RunName& name,
                                 const std::vector<UnprovenFile>& unproven);
    /// The place cannot be reached now (`why`): the record stays until it can.
    static std::string away(const PlacementRecord& record, const std::string& why, const RunName& name);
    /// The place cannot be reached as a folder above it on its drive was moved or removed by hand.
    static std::string movedAway(const PlacementRecord& record, const std::string& why,
                                 const std::string& forgetting, const RunName& name);
    /// Another drive is where the record's drive was (`why`).
    static std::string elsewhere(const PlacementRecord& record, const std::string& why,
                                 const std::string& forgetting, const RunName& name);
    /// The place leads elsewhere than when the record, kept in `kept`, was written.
    static std::string movedAbove(const PlacementRecord& record, const std::string& kept, const RunName& name);
    /// The place is proven gone from a drive that is there: the record is cleared.
    static std::string gone(const PlacementRecord& record, const RunName& name);
    /// The place's drive turned read-only.
    static std::string readOnly(const PlacementRecord& record, const RunName& name);
    /// Neither finished (`reason`) nor taken back: `unplaced` cannot take their names back.
    static std::string unplaced(const PlacementRecord& record, const std::string& reason,
                                const std::vector<std::string>& unplaced, const std::string& forgetting,
                                const RunName& name);
    /// A folder's place found without its delivery's temporary, holding of its bytes only `ours`.
    static std::string neitherInFolder(const PlacementRecord& record, const std::vector<std::string>& ours,
                                       const std::string& forgetting, const RunName& name);
    /// An archive's root found without its temporary and without the archive it brings; the
    /// archive's name holds the archive it replaces where `holdsReplaced`.
    static std::string neitherInArchive(const PlacementRecord& record, bool holdsReplaced,
                                        const std::string& forgetting, const RunName& name);
    /// The archive a delivery replaces, set aside, cannot take its name back: another file holds it.
    static std::string asideCannotGoBack(const PlacementRecord& record, const std::string& forgetting,
                                         const RunName& name);
    /// An archive's temporary, or the part of its archive copied there (`cutShort`), cannot be
    /// removed (errno `error`).
    static std::string archiveTemporaryStays(const PlacementRecord& record, bool cutShort, int error,
                                             const RunName& name);
    /// A folder's temporary cannot be removed: of a delivery that was whole where `whole`.
    static std::string folderTemporaryStays(const PlacementRecord& record, bool whole, const RunName& name);
    /// A folder's temporary holds what Tessaly did not put there.
    static std::string othersInTemporary(const PlacementRecord& record);

    /// What the looks at a delivery's place say where its way no longer leads there: `named` (the
    /// place, or the level on the way, quoted) removed or on a drive taken away (`to` empty), or
    /// moved to `to`, before `what` ("the delivery began"); nothing was delivered.
    static std::string placeLeftBefore(const std::string& named, const std::string& to, const std::string& what);
    /// `place` was removed, or its drive taken away, while its delivery ran.
    static std::string placeUnreached(const std::string& place);
    /// The same, as its document went in: the delivery is whole where no path leads.
    static std::string placeUnreachedAsDocumentWentIn(const std::string& place);
    /// `place` was moved while its delivery ran, which is whole in `to`.
    static std::string placeMovedWhileDelivering(const std::string& place, const std::string& to);
    /// The delivery's own temporary folder `staging` could not be removed yet; its record stays.
    static std::string ownTemporaryStays(const std::string& staging);
    /// The delivery's own temporary folder `staging` holds what Tessaly did not put there.
    static std::string othersInOwnTemporary(const std::string& staging);
    /// `staging`, a forgotten delivery's temporary folder, did not go whole.
    static std::string leftStagingStays(const std::string& staging);
    /// What a Replace into `place`, whole as `record` says, took away (the replaced files that left,
    /// and `temporaries` of forgotten deliveries), what its new files took the place of, and what it
    /// `kept` as it was.
    static std::string replacing(const std::string& place, const PlacementRecord& record,
                                 const std::vector<std::string>& temporaries, const std::vector<std::string>& kept);
    /// What of the forgotten record's delivery its place still holds: `names` of those the record
    /// names that are there.
    static std::string left(const PlacementRecord& record, const std::vector<std::string>& names);
    /// What the place holds could not be looked at (`why`).
    static std::string notLookedAt(const PlacementRecord& record, const std::string& why);
    /// No record of a delivery into `place` is kept.
    static std::string noRecord(const std::string& place);
    /// The record of `place` is not forgotten, as it is held (`why`).
    static std::string heldStill(const std::string& place, const std::string& why);
    /// The record of `place`, which did not read (`why`), is forgotten.
    static std::string unreadForgotten(const std::string& place, const std::string& why);
    /// What Tessaly placed at the record's place could not be kept once it was forgotten (`why`).
    static std::string forgottenUnkept(const PlacementRecord& record, const std::string& why);
    /// `name`, a temporary of the forgotten delivery `record`, went: it held the bytes Tessaly wrote.
    static std::string forgottenTemporaryGone(const PlacementRecord& record, const std::string& name);
    /// `name`, named as a temporary of the forgotten delivery `record`, stays: it holds what Tessaly
    /// cannot prove it wrote.
    static std::string forgottenTemporaryStays(const PlacementRecord& record, const std::string& name);
    /// The record is forgotten, its place unchanged.
    static std::string forgotten(const PlacementRecord& record, const RunName& name);
    /// The delivery was stopped while it copied into its temporary, which goes: nothing in the
    /// place had changed.
    static std::string copyCutShort(const PlacementRecord& record, const RunName& name);
};

} // namespace TessalyCore
