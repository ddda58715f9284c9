/*
 * Keeps the small files by which deliveries survive an interruption: records of deliveries under
 * way, lock files, notes of outcomes and records the user has forgotten, each sort in its own
 * folder. A delivery takes the lock for its key with hold(), and while it has it writes the
 * record, later leaving a note or a forgotten record under the same protection. That key also goes
 * into the names of temporary files for notes and forgotten records, which is how
 * removeUnfinished() can find the lock that guards a half-written file. Methods that must not go
 * on without an answer throw DeliveryError, while listings and clean-up swallow failures or report
 * them inside their results. Folders are opened afresh for each operation, and no record is cached
 * between calls.
 */
#include "core/delivery/DeliveryLedger.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "core/print/SHA256.hpp"
#include "support/coding/RecordCoder.hpp"
#include "support/errors/SupportError.hpp"
#include "support/files/FileDescriptor.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

using Support::StateRecords;

// Added to the messages for a folder that cannot be opened and a lock that cannot be taken, so the
// user learns how to put it right.
constexpr const char* folderWords =
    "Tessaly keeps its records of deliveries and its place locks only in a folder of your own (yours alone, mode "
    "0700, reached without a link): make it so, remove it so that Tessaly makes it afresh, or set XDG_STATE_HOME "
    "to a folder of your own";

// The key an outcome is kept under: one a delivery, whose staging name is its own.
std::string outcomeKey(const DeliveryOutcome& outcome) {
    // The line breaks keep the parts apart, so that "a" with "bc" and "ab" with "c" hash
    // differently. The same delivery always gives the same key, so a later outcome replaces the
    // earlier note. The first 32 hex digits carry 128 bits of the hash.
    return SHA256::hex(outcome.record.place + '\n' + outcome.record.runId + '\n' + outcome.record.staging)
        .substr(0, 32);
}

// Writes `text` as the record `key` of `records`, held by `writer`; throws DeliveryError::fileSystem
// starting with `doing` and naming the file.
void writeSaying(const StateRecords& records, const Support::FileDescriptor& folder, const std::string& key,
                 const std::string& text, const std::string& doing, const std::string& writer = {}) {
    // Callers of the ledger handle DeliveryError, so the storage layer's error is translated here,
    // with the step that failed and the file it concerned.
    try {
        records.write(folder, key, text, writer);
    } catch (const Support::SupportError& error) {
        throw DeliveryError::fileSystem(
            fmt::format("{}: '{}': {}", doing, records.fileOf(key).string(), error.description()));
    }
}

// A record of one delivery and the note of its outcome alike: a few hundred bytes a file.
constexpr const char* mostOfOne = "record of one delivery";

} // namespace

// The folder path is read from the member records_, because the parameter has been moved from by
// then. This relies on records_ being declared before folder_, as members are initialised in order
// of declaration.
DeliveryLedger::DeliveryLedger(Support::StateFolder records, Support::StateFolder locks, Support::StateFolder outcomes,
                               Support::StateFolder forgotten)
    : records_(std::move(records), mostOfOne), locks_(std::move(locks)), outcomes_(std::move(outcomes), mostOfOne),
      forgotten_(std::move(forgotten), mostOfOne), folder_(records_.path()) {}

// Splits each path into its parent and last name, the form StateFolder is given. With /t/p and no
// lock folder, records go in /t/p and the rest in /t/p/locks, /t/p/outcomes and /t/p/forgotten.
DeliveryLedger::DeliveryLedger(fs::path folder, fs::path locks)
    : DeliveryLedger(Support::StateFolder(folder.parent_path(), {folder.filename().string()}),
                     locks.empty() ? Support::StateFolder(folder.parent_path(), {folder.filename().string(), "locks"})
                                   : Support::StateFolder(locks.parent_path(), {locks.filename().string()}),
                     Support::StateFolder(folder.parent_path(), {folder.filename().string(), "outcomes"}),
                     Support::StateFolder(folder.parent_path(), {folder.filename().string(), "forgotten"})) {}

DeliveryLedger DeliveryLedger::forUser() {
    return in(Support::StateFolder::ofUser(Support::StateFolder::appName));
}

DeliveryLedger DeliveryLedger::in(const Support::StateFolder& state) {
    // Here the four folders are siblings, whereas the public constructor nests the other three
    // inside the records' folder.
    return DeliveryLedger(state / "placements", state / "locks", state / "outcomes", state / "forgotten");
}

std::string DeliveryLedger::keyOf(const std::string& place) {
    // The folders above the place resolved, the place itself by its name: it is never followed.
    const fs::path given = fs::path(place).lexically_normal();
    std::error_code error;
    // weakly_canonical resolves the part of the path that exists and keeps the rest as written, so
    // a place whose parent folders are not made yet still gets a key. The error_code form reports
    // failure without throwing.
    fs::path resolved = fs::weakly_canonical(given.parent_path(), error);
    // Falls back to the path as written, so a key comes out even where the parents cannot be
    // looked at. Such a key can differ from the one the resolved path would give.
    if (error) resolved = given.parent_path();
    // If /out is a link to /mnt/a, then /out/run1 and /mnt/a/run1 both hash /mnt/a/run1 and so
    // share one lock. A link at run1 itself is not resolved.
    return SHA256::hex((resolved / given.filename()).string()).substr(0, 32);
}

// The throwing way to open a folder. Methods that promise not to throw mostly call the folder's
// own open() and catch SupportError instead.
Support::FileDescriptor DeliveryLedger::open(const Support::StateFolder& where, const std::string& doing) const {
    try {
        return where.open();
    } catch (const Support::SupportError& error) {
        throw DeliveryError::fileSystem(fmt::format("{}: {}. {}", doing, error.description(), folderWords));
    }
}

std::optional<PlacementRecord> DeliveryLedger::readAt(const Support::FileDescriptor& folder,
                                                      const std::string& key) const {
    const fs::path file = records_.fileOf(key);
    PlacementRecord record;
    try {
        const auto text = records_.read(folder, key);
        // Only an absent file counts as no record. One that is there but cannot be read or decoded
        // throws, so a caller cannot mistake it for a free place.
        if (!text) return std::nullopt;
        record = StateRecords::decoded(
            *text, [](const nlohmann::json& json) { return Support::RecordCoder::read<PlacementRecord>(json); });
    } catch (const Support::SupportError& error) {
        throw DeliveryError::fileSystem(
            fmt::format("the delivery record '{}' is not read: {}", file.string(), error.description()));
    }
    // Checked after decoding, because the machine and user stand inside the record. The refusal
    // names the record's own place, which the caller may not know.
    if (const auto why = StateRecords::notOurs(record))
        throw DeliveryError::fileSystem(
            fmt::format("the delivery record '{}' of '{}' is not carried out: {}, and Tessaly carries out only the "
                        "records this user wrote on this machine",
                        file.string(), record.place, *why));
    return record;
}

DeliveryLedger::Hold DeliveryLedger::hold(const Key& key, const std::string& place) const {
    // This descriptor only serves to reach the lock file and closes on return; the lock itself
    // lives on the descriptor opened next.
    const auto locks = open(locks_, fmt::format("cannot deliver into '{}': its lock cannot be taken", place));
    const std::string name = key.name + ".lock";
    // O_NOFOLLOW refuses a link put under the lock's name, and O_CLOEXEC keeps a program started
    // later from inheriting the descriptor and holding the lock beyond this process. The file's
    // content is never used.
    Hold held = std::make_shared<Support::FileDescriptor>(
        ::openat(locks.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    // LOCK_NB makes a busy place fail at once instead of waiting. A flock lock belongs to the
    // opened file, so a second hold() on the same key is refused even within one process, and
    // closing the last shared copy releases it.
    if (held->valid() && ::flock(held->get(), LOCK_EX | LOCK_NB) == 0) return held;
    // EWOULDBLOCK means someone else has the lock. Any other failure, of the open or of the lock,
    // falls through to the general error with the system's reason.
    if (held->valid() && errno == EWOULDBLOCK) throw DeliveryError::underWay(place);
    throw DeliveryError::fileSystem(fmt::format("cannot deliver into '{}': its lock '{}' cannot be taken: {}. {}",
                                                place, (locks_.path() / name).string(), std::strerror(errno),
                                                folderWords));
}

bool DeliveryLedger::heldElsewhere(const Key& key) const {
    try {
        const auto locks = locks_.open();
        // Opened without O_CREAT, so a mere question leaves no lock file behind; where there is
        // none, nobody holds the place. O_NONBLOCK keeps the open from hanging if the name turns
        // out to be a pipe.
        const Support::FileDescriptor fd(
            ::openat(locks.get(), (key.name + ".lock").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd.valid()) return false;
        // A shared lock is refused while a delivery has its exclusive one, yet several callers can
        // ask at the same time. A Hold within this process counts as held too. The answer is only
        // a snapshot, so a caller about to change the place still needs hold().
        if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK;
        ::flock(fd.get(), LOCK_UN);
    } catch (const Support::SupportError&) {
    }
    // Also reached when the folder cannot be opened: false means that no holder was seen, not that
    // hold() would succeed.
    return false;
}

// The caller must already have the Hold for this key. The record is stamped with machine and user
// on the way out, which readAt() demands when it comes back.
void DeliveryLedger::write(const Key& key, const PlacementRecord& record) const {
    const std::string doing = fmt::format("cannot deliver into '{}': its record could not be kept", record.place);
    const auto folder = open(records_.folder(), doing);
    // One writer a place: its delivery holds it.
    writeSaying(records_, folder, key.name, Support::RecordCoder::write(StateRecords::stamped(record)).dump(), doing);
}

void DeliveryLedger::keep(const Key& key, const DeliveryOutcome& outcome) const {
    const std::string doing =
        fmt::format("what became of the delivery into '{}' could not be kept for History", outcome.record.place);
    // The note's own key comes from the outcome, while the key of the place is passed as writer,
    // so that a half-written note can be traced back to the lock protecting it.
    const auto folder = open(outcomes_.folder(), doing);
    // One writer a note: the record's carrier, which holds its place, and so names its key.
    writeSaying(outcomes_, folder, outcomeKey(outcome),
                Support::RecordCoder::write(StateRecords::stamped(outcome)).dump(), doing, key.name);
}

std::vector<DeliveryLedger::Note> DeliveryLedger::outcomes() const {
    std::vector<Note> notes;
    try {
        const auto folder = outcomes_.open();
        for (const std::string& name : Support::FileDescriptor::namesIn(folder.get())) {
            const auto key = StateRecords::keyOf(name);
            // Names that are not those of finished records, such as temporaries of a write in
            // progress, are passed over.
            if (!key) continue;
            // The path is set first, so that a note which fails below can still be named in its
            // error.
            Note note{outcomes_.fileOf(*key)};
            // Caught for each note separately: one damaged note is reported in its place and the
            // others are still listed.
            try {
                const auto text = outcomes_.read(folder, *key);
                if (!text) continue; // gone since the listing: taken meanwhile
                auto outcome = StateRecords::decoded(*text, [](const nlohmann::json& json) {
                    return Support::RecordCoder::read<DeliveryOutcome>(json);
                });
                if (const auto why = StateRecords::notOurs(outcome))
                    note.error = fmt::format("the note '{}' of what became of a delivery into '{}' is not taken into "
                                             "History: {}",
                                             note.file.string(), outcome.record.place, *why);
                else
                    note.outcome = std::move(outcome);
            } catch (const Support::SupportError& failure) {
                note.error = fmt::format("the note '{}' of what became of a delivery is not read: {}",
                                         note.file.string(), failure.description());
            }
            notes.push_back(std::move(note));
        }
    } catch (const Support::SupportError&) {
        // No outcomes kept yet, or a folder that is not the user's own: nothing is taken from it.
    }
    // A directory lists its names in no particular order; sorting gives the same sequence at each
    // call.
    std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.file < b.file; });
    return notes;
}

void DeliveryLedger::taken(const fs::path& file) const {
    try {
        // Only the last part of the path is used, so whatever folder it names, nothing outside the
        // outcomes' folder is removed.
        const auto key = StateRecords::keyOf(file.filename().string());
        // If the removal fails the note stays and outcomes() offers it again, so the one taking
        // notes has to cope with seeing one twice.
        if (key) outcomes_.remove(outcomes_.open(), *key);
    } catch (const Support::SupportError&) {
    }
}

std::optional<PlacementRecord> DeliveryLedger::read(const Key& key, const std::string& place) const {
    return readKept(key, place.empty() ? std::string("the records of deliveries are not read")
                                       : fmt::format("the record of a delivery into '{}' cannot be read", place));
}

std::optional<PlacementRecord> DeliveryLedger::readKept(const Key& key, const std::string& doing) const {
    // Unlike remove(), a folder that cannot be opened throws here: treating it as no record could
    // let a delivery go ahead over an interrupted one.
    return readAt(open(records_.folder(), doing), key.name);
}

// A record that could not be removed is still listed by all(), and the caller is not told.
void DeliveryLedger::remove(const Key& key) const {
    try {
        records_.remove(records_.open(), key.name);
    } catch (const Support::SupportError&) {
    }
}

std::vector<DeliveryLedger::Entry> DeliveryLedger::all() const {
    std::vector<Entry> entries;
    try {
        const auto folder = open(records_.folder(), "the records of deliveries are not read");
        for (const std::string& name : Support::FileDescriptor::namesIn(folder.get())) {
            const auto key = StateRecords::keyOf(name);
            if (!key) continue;
            Entry entry{folder_ / name};
            entry.key.name = *key;
            // A record that is refused or does not read keeps its entry, with the reason in place
            // of the record, so it can be shown to the user.
            try {
                entry.record = readAt(folder, *key);
                if (!entry.record) continue; // gone since the listing: its delivery ended meanwhile
            } catch (const DeliveryError& failure) {
                entry.error = failure.description();
            }
            entries.push_back(std::move(entry));
        }
    } catch (const DeliveryError& failure) {
        // When the folder itself cannot be opened, the list holds one entry naming the folder and
        // the reason, so an empty list really means that no records were found.
        return {Entry{folder_, std::nullopt, failure.description()}};
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.file < b.file; });
    return entries;
}

bool DeliveryLedger::spells(const std::string& recorded, const std::string& place) {
    // As the engineer or History names it, which may end in a separator; never resolved.
    const auto spelt = [](const std::string& path) {
        // Normalising /out/run1/ keeps an empty last part, so the parent, /out/run1, is taken and
        // equals the spelling without the separator. Steps such as /out/./run1 are evened out as
        // well, but links are not, unlike in keyOf().
        const fs::path normal = fs::path(path).lexically_normal();
        return normal.has_filename() ? normal : normal.parent_path();
    };
    return spelt(recorded) == spelt(place);
}

std::optional<DeliveryLedger::Entry> DeliveryLedger::find(const std::string& place) const {
    // Entries without a readable record cannot match, so an unreadable one is not reported here.
    // Should several match, the first in file order is returned. The list is a temporary owned by
    // the loop, so its entry can be moved out.
    for (auto& entry : all())
        if (entry.record && spells(entry.record->place, place)) return std::move(entry);
    return std::nullopt;
}

// Runs three separate sweeps, each with its own catch, so a folder that is missing or refused does
// not keep the others from being cleaned.
void DeliveryLedger::removeUnfinished() const {
    // ".<key>.json.writing" beside the records, ".<key>.<note>.json.writing" beside the outcomes:
    // each by the key its writer holds, and removed only while no one does.
    const auto heldBy = [&](const std::string& key) -> StateRecords::Held {
        try {
            // Taking the lock, not just asking heldElsewhere(), keeps a new delivery from starting
            // to write the same file while it is being removed. The key stands in for the place
            // because the message is discarded.
            return hold(Key{key}, key);
        } catch (const DeliveryError&) {
            return nullptr; // a delivery there is writing it now
        }
    };
    try {
        records_.sweep(records_.open(), [&](const StateRecords::Unfinished& left) -> StateRecords::Held {
            // A record is written by the holder of its own key, and names no other.
            return left.writer ? nullptr : heldBy(left.key);
        });
    } catch (const Support::SupportError&) {
    }
    try {
        outcomes_.sweep(outcomes_.open(), [&](const StateRecords::Unfinished& left) -> StateRecords::Held {
            // A note an earlier version was writing names no key: it had no writer but that version.
            return left.writer ? heldBy(*left.writer) : StateRecords::nothingToHold();
        });
    } catch (const Support::SupportError&) {
    }
    // Temporaries of forgotten records carry their writer's key as the notes do, since
    // keepForgotten() passes it, and are judged in the same way.
    try {
        forgotten_.sweep(forgotten_.open(), [&](const StateRecords::Unfinished& left) -> StateRecords::Held {
            return left.writer ? heldBy(*left.writer) : StateRecords::nothingToHold();
        });
    } catch (const Support::SupportError&) {
    }
}

// The id joins the place's key, a dash and 16 hex digits of the hashed staging name, so several
// forgotten deliveries into one place are kept side by side.
void DeliveryLedger::keepForgotten(const Key& key, const PlacementRecord& record) const {
    const std::string doing =
        fmt::format("what Tessaly placed in '{}' could not be kept once its record was forgotten", record.place);
    const auto folder = open(forgotten_.folder(), doing);
    // One a delivery: its temporary's name is its own. Written by the holder of its place's key.
    const std::string id = key.name + "-" + SHA256::hex(record.staging).substr(0, 16);
    // The writer is the place's key and not the id, because lock files are named by that key
    // alone.
    writeSaying(forgotten_, folder, id, Support::RecordCoder::write(StateRecords::stamped(record)).dump(), doing,
                key.name);
}

std::vector<DeliveryLedger::Forgotten> DeliveryLedger::forgotten(const std::string& place) const {
    std::vector<Forgotten> known;
    try {
        const auto folder = forgotten_.open();
        for (const std::string& name : Support::FileDescriptor::namesIn(folder.get())) {
            const auto id = StateRecords::keyOf(name);
            if (!id) continue;
            // Caught for each record, so one that cannot be read does not hide the proof the
            // others give.
            try {
                const auto text = forgotten_.read(folder, *id);
                if (!text) continue;
                auto record = StateRecords::decoded(
                    *text, [](const nlohmann::json& json) { return Support::RecordCoder::read<PlacementRecord>(json); });
                // Proof only of what this user on this machine placed.
                if (StateRecords::notOurs(record)) continue;
                // Matched by spelling and not by key: a place reached by another path, through a
                // link for instance, is not found here.
                if (place.empty() || spells(record.place, place)) known.push_back({*id, std::move(record)});
            } catch (const Support::SupportError&) {
                // Proves nothing: what it would have named stays as it is.
            }
        }
    } catch (const Support::SupportError&) {
        // None kept yet, or a folder that is not the user's own: nothing is proven by it.
    }
    std::sort(known.begin(), known.end(), [](const Forgotten& a, const Forgotten& b) { return a.id < b.id; });
    return known;
}

// Saves under the id it was read with, not one worked out anew, so the earlier file is replaced
// even if the record's fields have changed.
void DeliveryLedger::rewriteForgotten(const Forgotten& forgotten) const {
    try {
        const auto folder = forgotten_.open();
        // Takes back the place's key by cutting at the last dash: "ab12-9f" gives "ab12". It is
        // passed as writer so that an interrupted rewrite is guarded by the same lock as the first
        // write.
        const std::string key = forgotten.id.substr(0, forgotten.id.rfind('-'));
        // Calls the store directly and not writeSaying(), as a failure is swallowed here and needs
        // no wording.
        forgotten_.write(folder, forgotten.id, Support::RecordCoder::write(StateRecords::stamped(forgotten.record)).dump(),
                         key);
    } catch (const Support::SupportError&) {
    }
}

// If the removal fails, the record goes on being returned by forgotten(), so a caller may meet an
// id whose files are already gone.
void DeliveryLedger::forgetForgotten(const std::string& id) const {
    try {
        forgotten_.remove(forgotten_.open(), id);
    } catch (const Support::SupportError&) {
    }
}

std::optional<std::string> DeliveryLedger::earlierRecords(const fs::path& where) const {
    // The names in braces are placeholders left for earlierIn() to fill in, such as the count and
    // the singular or plural words; the text is not formatted here, so they must keep these exact
    // names.
    return records_.earlierIn(
        where, "'{where}' holds {count} record{s} of deliveries kept by an earlier version of Tessaly. {they} not "
               "read, and nothing is finished or taken back from {them}: a record kept in a store or an output folder, "
               "which may be synced or shared, could have been written by anyone, so Tessaly now reads its records "
               "only from '{here}', which is yours alone. Where a delivery was cut short before this version, look at "
               "its place yourself; then remove '{where}'");
}

} // namespace TessalyCore
