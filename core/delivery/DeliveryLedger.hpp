#pragma once

#include "core/delivery/DeliveryName.hpp"
#include "core/delivery/DeliveryOutcome.hpp"
#include "core/delivery/PlacementRecord.hpp"
#include "support/files/FileDescriptor.hpp"
#include "support/files/StateFolder.hpp"
#include "support/files/StateRecords.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TessalyCore {

/// The engineer's own record of the deliveries under way: one PlacementRecord a place, written and
/// synced before a delivery's first change to its place and removed once it is whole; recovery
/// works from these alone, as a database from its log. It lives where only this user on this
/// machine writes, never in a store, an output folder or $TMPDIR, which may be synced, shared or
/// made by someone else: its folder is checked as the user's own at each use and then read and
/// written only through its descriptor. A record names the machine and user that wrote it; one
/// from elsewhere, or from an earlier version that did not say, is named and never carried out.
/// Beside the records, one lock a place, shared by the app and the road whatever their $TMPDIR:
/// one delivery per place per user, which nothing planted in a place or made by another user can
/// hold. Any thread.
class DeliveryLedger {
public:
    /// This user's ledger on this machine, the app's and the road's: records in "placements",
    /// locks in "locks" and outcomes History has yet to take in "outcomes" of "$XDG_STATE_HOME/Tessaly", else "~/.local/state/Tessaly"
    /// (Support::StateFolder::ofUser). Reads nothing yet.
    static DeliveryLedger forUser();
    /// The ledger kept in `state`, as forUser() keeps it in the user's: for a model given its
    /// environment and home.
    static DeliveryLedger in(const Support::StateFolder& state);

    /// A ledger of records in `folder` and locks in `locks` ("locks" in `folder` by default), outcomes
    /// in "outcomes" and forgotten deliveries in "forgotten" in `folder`, each
    /// made 0700 where missing and checked as this user's own: for tests and benches.
    explicit DeliveryLedger(std::filesystem::path folder, std::filesystem::path locks = {});

    /// Where the records are, for words.
    const std::filesystem::path& folder() const { return folder_; }
    /// Where the record kept under `key` is, for words.
    std::filesystem::path fileOf(const DeliveryName::Key& key) const { return folder_ / (key.name + ".json"); }

    /// The name a record is kept under and its place's lock goes by: the name it was written under,
    /// which its record is found by ever after, whatever the folders above its place lead to now.
    using Key = DeliveryName::Key;

    /// A place held until its last holder lets go (a look given up on holds it on until it ends).
    /// Its lock file stays: removed, a second delivery could lock a new file of the name while a
    /// third waits on the old one.
    using Hold = std::shared_ptr<Support::FileDescriptor>;
    /// Holds the place kept under `key` (its place `place`, for words), resolving nothing: a new
    /// delivery's by the key its place resolves to once (keyOf), a record's by the key it is kept
    /// under. Throws DeliveryError::underWay while another delivery of this user holds it,
    /// DeliveryError::fileSystem saying why and what to do where the lock cannot be taken.
    Hold hold(const Key& key, const std::string& place) const;
    /// True while another delivery of this user holds the place kept under `key`. Never throws.
    bool heldElsewhere(const Key& key) const;

    /// Writes `record` under `key` whole and synced, naming this machine and user, resolving
    /// nothing. Throws DeliveryError::fileSystem naming the record.
    void write(const Key& key, const PlacementRecord& record) const;
    /// The record kept under `key` (its place `place`, for words, where the caller knows it), if
    /// any. Throws DeliveryError::fileSystem for one that does not read or is not this machine's
    /// and user's (words naming it and why it is not carried out).
    std::optional<PlacementRecord> read(const Key& key, const std::string& place = {}) const;
    /// Removes the record kept under `key`, synced. Never throws.
    void remove(const Key& key) const;

    /// Every record kept, or why one is not read (its `record` then empty), in name order. Never
    /// throws.
    struct Entry {
        std::filesystem::path file;
        std::optional<PlacementRecord> record{};
        std::string error{};
        Key key{}; ///< the name it is kept under
    };
    std::vector<Entry> all() const;
    /// The record written for a delivery into `place`, matched by its place as the record spells
    /// it (a trailing separator aside), from the ledger alone: nothing on the way to the place is
    /// looked at. Never throws.
    std::optional<Entry> find(const std::string& place) const;
    /// True where `recorded`, a place as a record spells it, is `place` as the engineer or History
    /// names it (a trailing separator aside), as find() matches them: nothing is resolved.
    static bool spells(const std::string& recorded, const std::string& place);
    /// Removes what a write cut short left beside the records and beside the outcomes, where no
    /// delivery holds its place (one that does may be writing it now). Never throws.
    void removeUnfinished() const;

    /// Keeps `outcome` of the record kept under `key`, whose place the caller holds, whole and
    /// synced beside the records, naming this machine and user, until the
    /// app's History has taken it (taken()): a record carried out where History cannot hear it at
    /// once (the road, a delivery's taking) tells History at the app's next start. One note a
    /// delivery: the same record carried out again keeps its latest outcome. Throws
    /// DeliveryError::fileSystem naming the note.
    void keep(const Key& key, const DeliveryOutcome& outcome) const;
    /// Every outcome kept, or why one is not read (its `outcome` then empty: a note of another
    /// machine or user, or one that does not read, is never taken), in name order. Never throws.
    struct Note {
        std::filesystem::path file;
        std::optional<DeliveryOutcome> outcome{};
        std::string error{};
    };
    std::vector<Note> outcomes() const;
    /// History has taken the outcome kept as `file` (one outcomes() gave): it goes, synced. Never
    /// throws.
    void taken(const std::filesystem::path& file) const;

    /// What this Tessaly knows it placed in a place once the engineer forgot the record of that
    /// delivery: Forget ends a record's authority to act at a start, not what Tessaly knows it put
    /// there. Kept in "forgotten" beside the records, named by the record's key and its temporary
    /// (one delivery each), stamped like a record; the only proof by which a later delivery there
    /// takes away what that delivery left (a print, a receipt document, a temporary) that no document
    /// there names. `id` names it for forgetForgotten().
    struct Forgotten {
        std::string id;
        PlacementRecord record;
        bool operator==(const Forgotten&) const = default;
    };
    /// Keeps `record`, kept under `key` until now, as forgotten. Throws DeliveryError::fileSystem
    /// naming the file.
    void keepForgotten(const Key& key, const PlacementRecord& record) const;
    /// The forgotten deliveries of this user on this machine whose place is spelt `place` (as
    /// find() matches them), or every one where `place` is empty: from the ledger alone, nothing on
    /// the way to a place is resolved. One that does not read or is another's proves nothing and
    /// is passed over. Never throws.
    std::vector<Forgotten> forgotten(const std::string& place = {}) const;
    /// Keeps `forgotten` as it is now (its temporaries gone, say) in place of what was kept under
    /// its id. Never throws: where it cannot be written, what was kept stays.
    void rewriteForgotten(const Forgotten& forgotten) const;
    /// What Tessaly knew of the forgotten delivery `id` is no longer needed: nothing of it is left
    /// in its place. Never throws.
    void forgetForgotten(const std::string& id) const;

    /// What to say of records an earlier version kept in `where` (a store's or an output folder's
    /// "placements"): they are not read, where they are and why; nothing where none is. Reads no
    /// record. Never throws.
    std::optional<std::string> earlierRecords(const std::filesystem::path& where) const;

    /// The name a new delivery's record and lock go by: the SHA-256 of the place as the folders
    /// above it lead to it (links resolved), so that two ways of naming one place share one lock.
    /// Touches the folders above the place: a record already kept is found by its own key.
    static std::string keyOf(const std::string& place);

    /// The largest record read, in bytes: a record lists the files of one delivery.
    static constexpr std::size_t recordLimit = Support::StateRecords::limit;

private:
    DeliveryLedger(Support::StateFolder records, Support::StateFolder locks, Support::StateFolder outcomes,
                   Support::StateFolder forgotten);
    Support::FileDescriptor open(const Support::StateFolder& where, const std::string& doing) const;
    /// The record kept under `key` in `folder` (the records' folder, open), none where none is.
    /// Throws DeliveryError::fileSystem naming it and why it is not read or not carried out.
    std::optional<PlacementRecord> readAt(const Support::FileDescriptor& folder, const std::string& key) const;
    std::optional<PlacementRecord> readKept(const Key& key, const std::string& doing) const;

    Support::StateRecords records_;
    Support::StateFolder locks_;
    Support::StateRecords outcomes_;
    Support::StateRecords forgotten_;
    std::filesystem::path folder_;
};

} // namespace TessalyCore
