#include "core/delivery/DeliveryRecovery.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/FolderPlacement.hpp"
#include "core/delivery/FolderWalk.hpp"
#include "core/delivery/PlaceJudgement.hpp"
#include "core/delivery/ProvenCopy.hpp"
#include "support/concurrency/BoundedWork.hpp"
#include "support/files/TemporaryName.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <thread>
#include <fmt/core.h>
#include <fmt/ranges.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

using Support::FileDescriptor;

std::string runText(const DeliveryRecovery::RunName& name, const std::string& runId) {
    return name ? name(runId) : "run " + Support::Text::graphemePrefix(runId, 8);
}

bool plainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

std::string finishedLine(const PlacementRecord& record, const DeliveryRecovery::RunName& name) {
    return fmt::format("finished the delivery of {} into '{}', which was interrupted", runText(name, record.runId),
                       record.place);
}

std::string takenBackLine(const PlacementRecord& record, const std::string& reason,
                          const DeliveryRecovery::RunName& name,
                          const std::vector<FolderPlacement::Unproven>& unproven) {
    return fmt::format("the delivery of {} into '{}' was interrupted and cannot be finished ({}); it was taken "
                       "back: {}",
                       runText(name, record.runId), record.place, reason,
                       DeliveryRecovery::restored(record, name, unproven));
}

std::string awayLine(const PlacementRecord& record, const std::string& why, const DeliveryRecovery::RunName& name) {
    return fmt::format("the delivery of {} into '{}' was interrupted ({}): '{}' cannot be reached now; Tessaly "
                       "keeps its record and finishes the delivery when it can",
                       runText(name, record.runId), record.place, why, record.place);
}

// What became of `record`, kept under `key`, kept in the ledger for History, then the record
// cleared; where the outcome cannot be kept, the record stays for the next time and the line says so.
std::optional<std::string> keptFor(const DeliveryLedger& ledger, const DeliveryLedger::Key& key,
                                   const PlacementRecord& record, DeliveryRecovery::Ending ending,
                                   DeliveryRecovery::By by, bool wasWhole) {
    try {
        auto outcome = DeliveryOutcome::of(record, ending, by);
        outcome.wasWhole = wasWhole;
        ledger.keep(key, outcome);
    } catch (const DeliveryError& error) {
        return fmt::format("{}; Tessaly keeps its record of that delivery until History can hear of it",
                           error.description());
    }
    ledger.remove(key);
    return std::nullopt;
}

// A record whose place holds no temporary of its delivery, where the record says it was made, nor
// any of its bytes but `ours`: the place may be a copy of the drive the delivery went to, mounted
// where it was, and the record is what finishes the delivery once that drive is back; a place
// whose temporary someone removed can be neither finished nor taken back from it.
std::string neitherLine(const PlacementRecord& record, const std::vector<std::string>& ours,
                        const std::string& held, const std::string& forgetting,
                        const DeliveryRecovery::RunName& name) {
    const std::string in = record.archive ? record.root : record.place;
    if (!ours.empty())
        return fmt::format("the delivery of {} into '{}' was interrupted, and '{}' holds its files '{}' but not its "
                           "temporary '{}', from which it is finished or taken back: nothing was finished or taken "
                           "back, and Tessaly keeps its record. {}",
                           runText(name, record.runId), record.place, in, fmt::join(ours, "', '"), record.staging,
                           forgetting);
    return fmt::format("the delivery of {} into '{}' was interrupted, but '{}' holds neither its temporary '{}' nor "
                       "any file of that delivery: {}. It may be a copy of the drive the delivery went to: nothing "
                       "was finished or taken back, and Tessaly keeps its record to carry out once that drive is "
                       "there. {}",
                       runText(name, record.runId), record.place, in, record.staging, held,
                       forgetting);
}

// What carrying out a record came to, on the thread that touched its place: the lines, and how
// it ended where the record may go once what became of it is kept.
struct Carried {
    std::vector<std::string> lines;
    std::optional<DeliveryRecovery::Ending> ending{};
    bool wasWhole = false; ///< the delivery was whole: only its temporary went
};

// The run names a record's lines use, fixed before any work that may outlive the call: the
// caller's namer reaches what the caller owns.
DeliveryRecovery::RunName namesOf(const PlacementRecord& record, const DeliveryRecovery::RunName& name) {
    std::map<std::string, std::string> names;
    for (const std::string& id : {record.runId, record.replacedRunId})
        if (!id.empty()) names.emplace(id, runText(name, id));
    return [names = std::move(names)](const std::string& id) {
        const auto found = names.find(id);
        return found != names.end() ? found->second : runText({}, id);
    };
}

std::string silentFor(std::chrono::milliseconds wait) {
    return fmt::format("it did not answer within {} seconds", wait.count() / 1000.0);
}

// The places whose work this process gave up waiting for, by key, while that work may still hold
// them: forgetting their record is not kept waiting for it (the work's outcome is dropped). Never
// destroyed: such work may end while the process does.
struct GivenUp {
    std::mutex mutex;
    std::map<std::string, int> keys;
};
GivenUp& givenUp() {
    static auto* const places = new GivenUp;
    return *places;
}

// Held by a place's work; counts its key as given up on from the moment it is, until it ends.
struct Watched {
    std::string key;
    bool abandoned = false;
    ~Watched() {
        auto& given = givenUp();
        const std::scoped_lock lock(given.mutex);
        if (abandoned && --given.keys[key] == 0) given.keys.erase(key);
    }
    void giveUp() {
        auto& given = givenUp();
        const std::scoped_lock lock(given.mutex);
        abandoned = true;
        ++given.keys[key];
    }
};

bool givenUpOn(const DeliveryLedger::Key& key) {
    auto& given = givenUp();
    const std::scoped_lock lock(given.mutex);
    return given.keys.count(key.name) != 0;
}

// `work`, which touches a recorded place, given `wait` in all when `bounded`: the place's hold
// goes with it, so nothing else acts there while it may still be under way.
template <class Result>
std::optional<Result> touching(const DeliveryLedger::Key& key, const DeliveryLedger::Hold& hold,
                               std::chrono::milliseconds wait, bool bounded, std::function<Result()> work) {
    if (!bounded) return work();
    const auto watched = std::make_shared<Watched>();
    watched->key = key.name;
    auto result = Support::BoundedWork::run<Result>(wait, [watched, hold, work = std::move(work)] { return work(); });
    if (!result) watched->giveUp();
    return result;
}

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
                  int root, const std::string& forgetting, const DeliveryRecovery::RunName& name) {
    Carried carried;
    const auto& archive = record.placed.front();
    // The replaced archive set aside on a drive that cannot exchange two names: it goes once the
    // new one is in, else back under its name, only with its bytes read then.
    if (!record.aside.empty() && !record.replaced.empty() &&
        ProvenCopy::digestAt(root, record.aside) == record.replaced.front().sha256) {
        if (ProvenCopy::digestAt(root, archive.name) == archive.sha256)
            ::unlinkat(root, record.aside.c_str(), 0);
        else if (FolderWalk::renameFree(root, record.aside, root, archive.name) != 0)
            return {{fmt::format("the delivery of {} into '{}' was interrupted: the archive it replaces waits as "
                                 "'{}', and another file holds its name: nothing was finished or taken back, and "
                                 "Tessaly keeps its record. {}",
                                 runText(name, record.runId), record.place,
                                 (fs::path(record.root) / record.aside).string(), forgetting)}};
    }
    const bool in = ProvenCopy::digestAt(root, archive.name) == archive.sha256;
    if (const auto left = ProvenCopy::digestAt(root, record.staging)) {
        if (*left == archive.sha256 || (!record.replaced.empty() && *left == record.replaced.front().sha256)) {
            if (!in) DeliveryRecovery::temporaryGoes(ledger, key, record);
            if (::unlinkat(root, record.staging.c_str(), 0) != 0 && errno != ENOENT)
                return {{awayLine(record,
                                  fmt::format("its temporary '{}' cannot be removed: {}",
                                              (fs::path(record.root) / record.staging).string(), std::strerror(errno)),
                                  name)}};
        } else if (!in && record.staged == false && cutShortCopy(root, record.staging)) {
            // The copy beside the place was cut short: the record names it, and says it was never
            // whole.
            if (::unlinkat(root, record.staging.c_str(), 0) != 0 && errno != ENOENT)
                return {{awayLine(record,
                                  fmt::format("the part of its archive copied to '{}' cannot be removed: {}",
                                              (fs::path(record.root) / record.staging).string(), std::strerror(errno)),
                                  name)}};
        }
        carried.lines.push_back(in ? finishedLine(record, name)
                                   : takenBackLine(record, "its archive had not gone in", name, {}));
    } else if (!in && record.staged != false) {
        return {{neitherLine(record, {},
                             record.replaced.empty() ||
                                     ProvenCopy::digestAt(root, archive.name) != record.replaced.front().sha256
                                 ? fmt::format("'{}' is not the archive it brings", archive.name)
                                 : fmt::format("'{}' holds the archive it replaces", archive.name),
                             forgetting, name)}};
    }
    ::fsync(root);
    carried.ending = in ? DeliveryRecovery::Ending::finished : DeliveryRecovery::Ending::takenBack;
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

// Carries out `record`, kept under `key` in `ledger`, in its place: every step that touches the
// place, the look included. `forgetting` says where the record is kept and how to forget it.
Carried carryOut(const DeliveryLedger& ledger, const PlacementRecord& record, const DeliveryLedger::Key& key,
                 const std::string& kept, const std::string& forgetting, const DeliveryRecovery::RunName& name,
                 std::chrono::milliseconds wait, const DeliveryRecovery::Look& look) {
    // An archive's place is its root, where it and its temporary are.
    PlaceReach reach = look(record, wait);
    // A folder moved by hand comes back only by hand: where the record is, and how to forget it.
    if (reach.kind == PlaceReach::Kind::away)
        return {{reach.moved ? fmt::format("{}. Put that folder back, or look at the place and forget the record: {}",
                                           awayLine(record, reach.why, name), forgetting)
                             : awayLine(record, reach.why, name)}};
    if (reach.kind == PlaceReach::Kind::elsewhere)
        return {{fmt::format("the delivery of {} into '{}' was interrupted, and {}. Nothing was finished or taken "
                             "back there: Tessaly keeps its record and finishes the delivery when that drive is "
                             "there. {}",
                             runText(name, record.runId), record.place, reach.why, forgetting)}};
    if (DeliveryLedger::keyOf(record.place) != key.name)
        // Kept under another name than its place leads to now: a folder above the place was moved
        // or made a link since. Where the place is now is the engineer's to say.
        return {{fmt::format("the delivery of {} into '{}' was interrupted, and a folder above that place was moved "
                             "or made a link since: nothing was finished or taken back. Put the folder back and "
                             "start Tessaly again, or look at the place and forget Tessaly's record of it: it is kept "
                             "in '{}'",
                             runText(name, record.runId), record.place, kept)}};
    if (reach.kind == PlaceReach::Kind::gone)
        // Proven gone from a drive that is there: nothing of the delivery is left to act on.
        return {{fmt::format("'{}' is no longer on its drive: the delivery of {} into it, which was interrupted, "
                             "cannot be finished, and Tessaly's record of it is cleared",
                             record.place, runText(name, record.runId))},
                DeliveryRecovery::Ending::gone};
    const int place = reach.place->get();
    // A drive that turned read-only lets nothing be finished or taken back until it writes again.
    if (struct statvfs system {}; ::fstatvfs(place, &system) == 0 && (system.f_flag & ST_RDONLY))
        return {{awayLine(record, "its drive is read-only now", name)}};
    if (record.archive) return archiveAt(ledger, key, record, place, forgetting, name);
    FolderPlacement placement(place, record.place, record);
    const bool staged = placement.openStaging();
    Carried carried{{}, DeliveryRecovery::Ending::finished};
    auto& lines = carried.lines;
    // Whole already, but for its temporary: nothing was interrupted that is finished now.
    bool wasWhole = false;
    try {
        placement.forward(true);
        wasWhole = !placement.touched();
        carried.wasWhole = wasWhole && staged;
        if (carried.wasWhole)
            lines.push_back(fmt::format("the delivery of {} into '{}' was whole; its temporary '{}', which was left "
                                        "behind, is removed",
                                        runText(name, record.runId), record.place,
                                        (fs::path(record.place) / record.staging).string()));
        else if (staged || placement.touched())
            lines.push_back(finishedLine(record, name));
    } catch (const DeliveryError& error) {
        const auto taken = placement.back();
        if (const auto& unplaced = taken.unplaced; !unplaced.empty())
            return {{fmt::format("the delivery of {} into '{}' was interrupted and can be neither finished ({}) "
                                 "nor taken back: '{}' cannot go back there, as a file that is not the delivery's "
                                 "holds the name or it is gone. Move that file away, or put it back, then start "
                                 "Tessaly again. {}",
                                 runText(name, record.runId), record.place, error.description(),
                                 fmt::join(unplaced, "', '"), forgetting)}};
        if (!staged && !placement.touched() && record.staged != false) {
            // Without its temporary nothing of the delivery is proven here: the record stays.
            const auto ours = ownFilesIn(place, record);
            return {{neitherLine(record, ours,
                                 record.replacedRunId.empty()
                                     ? "it holds none of the names that delivery brings"
                                     : fmt::format("it holds the delivery of {} whole, as before that delivery began",
                                                   runText(name, record.replacedRunId)),
                                 forgetting, name)}};
        }
        if (staged || placement.touched() || !taken.unproven.empty())
            lines.push_back(takenBackLine(record, error.description(), name, taken.unproven));
        carried.ending = DeliveryRecovery::Ending::takenBack;
        if (staged) DeliveryRecovery::temporaryGoes(ledger, key, record);
    }
    for (const auto& line : placement.said())
        lines.push_back(line);
    switch (staged ? placement.cleanUp(true) : FolderPlacement::Left::nothing) {
    case FolderPlacement::Left::ours:
        // The drive did not let its temporary go: the record stays until it does.
        if (wasWhole)
            return {{fmt::format("the delivery of {} into '{}' is whole, but its temporary '{}' cannot be removed "
                                 "yet; Tessaly keeps its record and removes it when it can",
                                 runText(name, record.runId), record.place,
                                 (fs::path(record.place) / record.staging).string())}};
        lines.push_back(awayLine(record,
                                 fmt::format("its temporary '{}' cannot be removed",
                                             (fs::path(record.place) / record.staging).string()),
                                 name));
        carried.ending.reset();
        return carried;
    case FolderPlacement::Left::others:
        lines.push_back(fmt::format("'{}' holds what Tessaly did not put there; it stays as it is",
                                    (fs::path(record.place) / record.staging).string()));
        break;
    case FolderPlacement::Left::nothing:
        break;
    }
    return carried;
}

// What of `record`'s delivery its place still holds, by name: the engineer's to look at.
std::string leftAt(const PlacementRecord& record, std::chrono::milliseconds wait) {
    const PlaceReach reach = PlaceReach::of(record, wait);
    if (reach.kind != PlaceReach::Kind::open)
        return fmt::format("what '{}' holds could not be looked at: {}", record.place,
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
    if (names.empty()) return fmt::format("'{}' holds none of the names that delivery brings or replaces", record.place);
    std::string words = fmt::format("'{}' still holds, as they are: '{}'{}", record.place, fmt::join(names, "', '"),
                                    names.front() == record.staging
                                        ? fmt::format(" ('{}' is the delivery's own temporary folder, with the "
                                                      "copies it was moving)",
                                                      record.staging)
                                        : "");
    // With the record gone, only what the files prove of themselves tells them from a client's.
    if (!record.archive)
        words += ". What of it Tessaly's receipt and delivery documents prove Tessaly's own, the next delivery "
                 "there names in its question: Replace takes it away, each file only while it holds the bytes "
                 "they certify; Keep Both goes beside it; nothing else there is touched";
    return words;
}

} // namespace

std::optional<std::string> DeliveryRecovery::reachesFurther(const PlacementRecord& record) {
    std::vector<std::string> names = record.levels;
    names.push_back(record.document.name);
    for (const auto* files : {&record.placed, &record.replaced})
        for (const auto& file : *files)
            names.push_back(file.name);
    if (record.replacedDocument) names.push_back(record.replacedDocument->name);
    for (const auto& name : names)
        if (!plainName(name)) return fmt::format("'{}' is no plain name in a folder", name);
    if (!Support::TemporaryName::isOurs(record.staging, FolderPlacement::stagingKind))
        return fmt::format("its temporary '{}' is not a name Tessaly gives one", record.staging);
    if (!record.aside.empty() && !Support::TemporaryName::isOurs(record.aside, FolderPlacement::stagingKind))
        return fmt::format("its temporary '{}' is not a name Tessaly gives one", record.aside);
    if (!record.aside.empty() && !record.archive) return std::string("it is a folder's, but names an archive's temporary");
    const fs::path root(record.root);
    if (!root.is_absolute()) return fmt::format("its root '{}' is no full path", record.root);
    fs::path place = root;
    for (const auto& level : record.levels)
        place /= level;
    if (record.archive) {
        if (!record.levels.empty() || record.placed.size() != 1 || record.document != record.placed.front())
            return std::string("it is an archive's, but names more than one file");
        place /= record.document.name;
    } else if (record.document.name != PlaceJudgement::documentName ||
               (record.replacedDocument && record.replacedDocument->name != PlaceJudgement::documentName)) {
        return fmt::format("its delivery document is not named '{}'", PlaceJudgement::documentName);
    }
    if (place.lexically_normal() != fs::path(record.place).lexically_normal())
        return fmt::format("its place is not '{}', where its root and folders lead", place.string());
    return std::nullopt;
}

std::string DeliveryRecovery::howToForget(const DeliveryLedger& ledger, const DeliveryLedger::Key& key,
                                          const std::string& place) {
    std::string text = fmt::format("Tessaly keeps its record in '{}'; forgetting it changes nothing in the place: "
                                   "right-click its line in History (Deliver, in Tessaly's window) and choose "
                                   "Forget Tessaly's Record\u2026",
                                   (ledger.folder() / (key.name + ".json")).string());
    // The place's name is the DAW's or a drive's: quoted so that no character of it ends the
    // quoting or runs anything when pasted. A name with a control character is shown escaped,
    // and pasting that would name another place, so none is offered for it.
    if (Support::Text::shown(place) == place)
        text += ", or run: tessaly-road --forget " + Support::Text::shellQuoted(place);
    return text;
}

std::vector<std::string> DeliveryRecovery::at(const DeliveryLedger& ledger, const DeliveryLedger::Key& key,
                                              const PlacementRecord& record, const DeliveryLedger::Hold& hold,
                                              By by, const RunName& name, std::chrono::milliseconds wait,
                                              bool bounded, const Look& look) {
    const std::string forgetting = howToForget(ledger, key, record.place);
    if (const auto why = reachesFurther(record))
        return {fmt::format("the record of a delivery into '{}' reaches further than its delivery could have: {}. "
                            "Nothing was finished or taken back from it. {}",
                            record.place, *why, forgetting)};
    const RunName names = namesOf(record, name);
    const std::string kept = (ledger.folder() / (key.name + ".json")).string();
    // The ledger goes with the work as a copy: the work may outlive the caller's.
    const auto carried =
        touching<Carried>(key, hold, wait, bounded, [ledger, record, key, kept, forgetting, names, wait, look] {
            return carryOut(ledger, record, key, kept, forgetting, names, wait, look);
        });
    if (!carried) return {awayLine(record, silentFor(wait), names)};
    // What became of the record is kept for History before the record goes.
    auto lines = carried->lines;
    if (carried->ending)
        if (auto kept = keptFor(ledger, key, record, *carried->ending, by, carried->wasWhole))
            lines.push_back(std::move(*kept));
    return lines;
}

void DeliveryRecovery::temporaryGoes(const DeliveryLedger& ledger, const DeliveryLedger::Key& key,
                                     PlacementRecord record) {
    record.staged = false;
    try {
        // A record forgotten meanwhile, while a look given up on went on, stays forgotten.
        if (ledger.read(key)) ledger.write(key, record);
    } catch (const DeliveryError&) {
        // Kept as it was: a place found without the temporary then keeps the record, said.
    }
}

std::string DeliveryRecovery::restored(const PlacementRecord& record, const RunName& name,
                                       const std::vector<FolderPlacement::Unproven>& unproven) {
    const std::string held = record.replacedRunId.empty()
                                 ? fmt::format("'{}' holds what it held before", record.place)
                                 : fmt::format("'{}' holds the delivery of {} again", record.place,
                                               runText(name, record.replacedRunId));
    if (unproven.empty()) return record.replacedRunId.empty() ? held : held + ", whole";
    return fmt::format("{}, but without its delivery document, which stays out: {}; the receipt document of {} "
                       "went with it",
                       held, FolderPlacement::unprovenWords(record.place, unproven),
                       unproven.size() == 1 ? "that print" : "those prints");
}

void DeliveryRecovery::clear(const DeliveryLedger& ledger, const PlacementRecord& record) {
    // Found by the delivery's own name (its place as its record spells it, its run, the temporary
    // it was made under) among the records, from the ledger alone: nothing on the way to its
    // place is resolved, so a share that stopped answering holds no one. The ledger's own folder
    // may be on a network home: the clear is given the start's wait.
    Support::BoundedWork::run<bool>(PlaceReach::startWait, [ledger, record] {
        for (const auto& entry : ledger.all()) {
            if (!entry.record || entry.record->place != record.place || entry.record->runId != record.runId ||
                entry.record->staging != record.staging)
                continue;
            try {
                const DeliveryLedger::Hold hold = ledger.hold(entry.key, record.place);
                // The ledger stamps what it writes with its machine and user, which read() has proven ours.
                auto kept = ledger.read(entry.key);
                if (kept) {
                    kept->machine = record.machine;
                    kept->user = record.user;
                }
                if (kept == record) ledger.remove(entry.key);
            } catch (const DeliveryError&) {
                // Held by a delivery there, which carries the record out before it writes its own.
            }
        }
        return true;
    });
}

bool DeliveryRecovery::stillLooking(const DeliveryLedger::Key& key) {
    return givenUpOn(key);
}

std::vector<std::string> DeliveryRecovery::all(const DeliveryLedger& ledger, By by, const RunName& name,
                                               const std::vector<std::string>& first, std::chrono::milliseconds wait,
                                               const Look& look) {
    // A record cut short while it was written is no record: its delivery had changed nothing yet.
    ledger.removeUnfinished();
    auto entries = ledger.all();
    // The places about to be delivered to first: their lines come first.
    std::stable_partition(entries.begin(), entries.end(), [&](const DeliveryLedger::Entry& entry) {
        if (!entry.record) return false;
        const fs::path place = fs::path(entry.record->place).lexically_normal();
        return std::any_of(first.begin(), first.end(), [&](const std::string& folder) {
            const fs::path below = place.lexically_relative(fs::path(folder).lexically_normal());
            return !below.empty() && *below.begin() != "..";
        });
    });
    // One wait for all the places: each is carried out on a thread of its own, side by side, and
    // given what is left of the wait when it starts, so that places that do not answer cost the
    // start that wait once, not once each.
    const auto until = std::chrono::steady_clock::now() + wait;
    std::vector<std::vector<std::string>> said(entries.size());
    std::vector<std::thread> carrying;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        if (!entry.record) {
            // A record that is not read is the engineer's to judge; the folder's own trouble is
            // said with what to do about it.
            const bool file = entry.file.extension() == ".json";
            said[i].push_back(fmt::format("{}; it stays, and nothing was finished or taken back from it{}", entry.error,
                                          file ? fmt::format(": look at its place yourself, then remove '{}' to "
                                                             "forget it",
                                                             entry.file.string())
                                               : std::string()));
            continue;
        }
        carrying.emplace_back([&ledger, &entry, &lines = said[i], by, &name, until, &look] {
            try {
                // By the name it is kept under: nothing on the way to its place is looked at here.
                const DeliveryLedger::Hold hold = ledger.hold(entry.key, entry.record->place);
                const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               until - std::chrono::steady_clock::now()),
                                           std::chrono::milliseconds(0));
                // Read again under the hold: a delivery that ended meanwhile cleared it.
                if (const auto record = ledger.read(entry.key))
                    lines = at(ledger, entry.key, *record, hold, by, name, left, true, look);
            } catch (const DeliveryError& error) {
                // A delivery under way (this Tessaly's or another's) holds its place, and its record.
                if (error.kind() != DeliveryError::Kind::underWay) lines.push_back(error.description());
            }
        });
    }
    for (auto& thread : carrying)
        thread.join();
    std::vector<std::string> lines;
    for (auto& each : said)
        for (auto& line : each)
            lines.push_back(std::move(line));
    return lines;
}

DeliveryRecovery::Forgetting DeliveryRecovery::forget(const DeliveryLedger& ledger, const std::string& place,
                                                      const RunName& name, std::chrono::milliseconds wait) {
    // Found by the place as its record spells it; one that does not read spells none, and is
    // found by the key a delivery there would take, resolved within the wait.
    auto entry = ledger.find(place);
    if (!entry)
        if (const auto key = Support::BoundedWork::run<std::string>(
                wait, [place] { return DeliveryLedger::keyOf(place); }))
            for (auto& each : ledger.all())
                if (each.key.name == *key) entry = std::move(each);
    if (!entry) return {false, {fmt::format("Tessaly keeps no record of a delivery into '{}'", place)}};
    const DeliveryLedger::Key key = entry->key;
    DeliveryLedger::Hold hold;
    try {
        hold = ledger.hold(key, place);
    } catch (const DeliveryError& error) {
        // A look this Tessaly gave up on may hold it still: its outcome is dropped, so the record
        // is this Tessaly's to forget; any other holder is a delivery under way.
        if (error.kind() != DeliveryError::Kind::underWay || !givenUpOn(key))
            return {false, {fmt::format("Tessaly's record of '{}' is kept: {}", place, error.description())}};
    }
    std::optional<PlacementRecord> record;
    try {
        record = ledger.read(key);
    } catch (const DeliveryError& error) {
        ledger.remove(key);
        return {true, {fmt::format("Tessaly's record of a delivery into '{}' did not read ({}); it is forgotten, and "
                                   "nothing in that place was changed",
                                   place, error.description())}};
    }
    if (!record) return {false, {fmt::format("Tessaly keeps no record of a delivery into '{}'", place)}};
    ledger.remove(key);
    Forgetting forgot{true,
                      {fmt::format("Tessaly's record of the interrupted delivery of {} into '{}' is forgotten; "
                                   "nothing in that place was changed",
                                   runText(name, record->runId), record->place)}};
    if (reachesFurther(*record)) return forgot;
    // What stays there is looked at within the wait, as any look at a recorded place.
    const auto left = touching<std::string>(key, hold, wait, true,
                                            [record = *record, wait] { return leftAt(record, wait); });
    forgot.lines.push_back(left ? *left
                                : fmt::format("what '{}' holds could not be looked at: {}", record->place,
                                              silentFor(wait)));
    return forgot;
}

} // namespace TessalyCore
