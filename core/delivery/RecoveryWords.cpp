/*
 * Turns what recovery and delivery found in a place into the sentences shown for it, built from a
 * PlacementRecord and the facts the caller hands in, with no state kept between calls. The
 * sentences say what was done, so a caller has to pick the one that matches what it did:
 * RecordCarrying::carryOut() returns them as lines, beside the ending that lets the record go.
 * Several are layered, with the phrases of run(), restored(), unproven() and away() set into
 * longer ones. reachesFurther() is of another kind: it judges a record's names and paths, and
 * gives a reason where they lead outside what a delivery makes.
 */
#include "core/delivery/RecoveryWords.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/FolderPlacement.hpp"
#include "core/delivery/PlaceJudgement.hpp"
#include "support/files/TemporaryName.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <fmt/core.h>
#include <fmt/ranges.h>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

// True where `name` can only mean an entry directly in a folder: 'a.wav' and '..a' pass, while '',
// '.', '..' and 'a/b' do not.
bool plainName(const std::string& name) {
    // The length 2 keeps the NUL in the set, since a string built from the literal alone would end
    // at the slash. A NUL inside a name has to be caught because a system call given c_str() would
    // stop there and act on a shorter name.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

// A record whose place holds no temporary of its delivery, where the record says it was made, nor
// any of its bytes but `ours`: the place may be a copy of the drive the delivery went to, mounted
// where it was, and the record is what finishes the delivery once that drive is back; a place
// whose temporary someone removed can be neither finished nor taken back from it.
std::string neither(const PlacementRecord& record, const std::vector<std::string>& ours, const std::string& held,
                    const std::string& forgetting, const RecoveryWords::RunName& name) {
    // An archive's place is the archive file itself, so the folder that was searched is its root;
    // for a folder's delivery the place is that folder.
    const std::string in = record.archive ? record.root : record.place;
    // With files of the delivery found, they are the evidence shown and `held` goes unused. The
    // join puts the inner quotes between names and the format string has the outer ones, so a and
    // b read 'a', 'b'.
    if (!ours.empty())
        return fmt::format("the delivery of {} into '{}' was interrupted, and '{}' holds its files '{}' but not its "
                           "temporary '{}', from which it is finished or taken back: nothing was finished or taken "
                           "back, and Tessaly keeps its record. {}",
                           RecoveryWords::run(name, record.runId), record.place, in, fmt::join(ours, "', '"),
                           record.staging, forgetting);
    // Nothing of the delivery was found, so `held` says what the place has instead. It has to read
    // as a clause of its own, as it follows a colon.
    return fmt::format("the delivery of {} into '{}' was interrupted, but '{}' holds neither its temporary '{}' nor "
                       "any file of that delivery: {}. It may be a copy of the drive the delivery went to: nothing "
                       "was finished or taken back, and Tessaly keeps its record to carry out once that drive is "
                       "there. {}",
                       RecoveryWords::run(name, record.runId), record.place, in, record.staging, held, forgetting);
}

} // namespace

// An empty `name` is allowed: the run is then called by the first eight graphemes of its id.
std::string RecoveryWords::run(const RunName& name, const std::string& runId) {
    return name ? name(runId) : "run " + Support::Text::graphemePrefix(runId, 8);
}

// The run names a record's lines use, fixed before any work that may outlive the call: the
// caller's namer reaches what the caller owns.
RecoveryWords::RunName RecoveryWords::namesOf(const PlacementRecord& record, const RunName& name) {
    // Both ids are resolved now, while the caller's namer can still be called. Should the two ids
    // be equal, emplace() keeps the first name.
    std::map<std::string, std::string> names;
    // An empty id, as replacedRunId is where no run was replaced, has no name to look up.
    for (const std::string& id : {record.runId, record.replacedRunId})
        if (!id.empty()) names.emplace(id, run(name, id));
    // The map is moved into the returned function, which so refers to neither `record` nor `name`
    // and may outlive both. An id outside the map falls back to the start of the id, never to the
    // caller's namer.
    return [names = std::move(names)](const std::string& id) {
        const auto found = names.find(id);
        return found != names.end() ? found->second : run({}, id);
    };
}

// Gives the first reason found why `record` cannot be acted on as a delivery's, or nullopt when
// there is none. The order counts: names are proven plain before they are joined into a path, and
// an archive is known to have one placed file before code elsewhere takes placed.front().
std::optional<std::string> RecoveryWords::reachesFurther(const PlacementRecord& record) {
    // Gathers the folder levels, both documents and the files placed and replaced for one test.
    // The temporaries are left out, as they have to meet the stricter test below.
    std::vector<std::string> names = record.levels;
    names.push_back(record.document.name);
    for (const auto* files : {&record.placed, &record.replaced})
        for (const auto& file : *files)
            names.push_back(file.name);
    if (record.replacedDocument) names.push_back(record.replacedDocument->name);
    for (const auto& name : names)
        if (!plainName(name)) return fmt::format("'{}' is no plain name in a folder", name);
    // Recovery removes what stands under this name, so a plain name is not enough: it must be one
    // that a delivery gives its temporary.
    if (!Support::TemporaryName::isOurs(record.staging, FolderPlacement::stagingKind))
        return fmt::format("its temporary '{}' is not a name Tessaly gives one", record.staging);
    // An empty `aside` is ordinary: it names the replaced archive set aside on a drive that cannot
    // exchange two names.
    if (!record.aside.empty() && !Support::TemporaryName::isOurs(record.aside, FolderPlacement::stagingKind))
        return fmt::format("its temporary '{}' is not a name Tessaly gives one", record.aside);
    if (!record.aside.empty() && !record.archive) return std::string("it is a folder's, but names an archive's temporary");
    const fs::path root(record.root);
    // A relative root would lead to different places depending on the working directory.
    if (!root.is_absolute()) return fmt::format("its root '{}' is no full path", record.root);
    // Rebuilds the place from its parts: root '/a' with levels 'b' and 'c' gives '/a/b/c'.
    // Appending an absolute path would discard everything before it, which the plain name test
    // above has ruled out for a level.
    fs::path place = root;
    for (const auto& level : record.levels)
        place /= level;
    if (record.archive) {
        // The size is tested before front() is called, so an archive's record with no placed file
        // is refused without reading an empty vector.
        if (!record.levels.empty() || record.placed.size() != 1 || record.document != record.placed.front())
            return std::string("it is an archive's, but names more than one file");
        // An archive's place includes the file name: root '/a' with document 'x.zip' leads to
        // '/a/x.zip'.
        place /= record.document.name;
    } else if (record.document.name != PlaceJudgement::documentName ||
               (record.replacedDocument && record.replacedDocument->name != PlaceJudgement::documentName)) {
        return fmt::format("its delivery document is not named '{}'", PlaceJudgement::documentName);
    }
    // Compares the paths as text and follows no link on the disk. '/a/./b' equals '/a/b' once
    // normalized, but a trailing slash on one side alone still counts as a difference.
    if (place.lexically_normal() != fs::path(record.place).lexically_normal())
        return fmt::format("its place is not '{}', where its root and folders lead", place.string());
    return std::nullopt;
}

// Words what the place holds after a take-back, the part takenBack() puts after its colon. A
// replaced run is named where there was one; otherwise the place is said to hold what it held
// before.
std::string RecoveryWords::restored(const PlacementRecord& record, const RunName& name,
                                    const std::vector<UnprovenFile>& unproven) {
    const std::string held = record.replacedRunId.empty()
                                 ? fmt::format("'{}' holds what it held before", record.place)
                                 : fmt::format("'{}' holds the delivery of {} again", record.place,
                                               run(name, record.replacedRunId));
    // 'whole' is said only of an earlier delivery that is back with every file proven. With no
    // replaced run there is no delivery to call whole.
    if (unproven.empty()) return record.replacedRunId.empty() ? held : held + ", whole";
    // One print that no longer matches is enough to keep the document out, and the sentence then
    // names the prints at fault. The call is qualified because the parameter `unproven` hides the
    // function of that name.
    return fmt::format("{}, but without its delivery document, which stays out: {}; the receipt document of {} "
                       "went with it",
                       held, RecoveryWords::unproven(record.place, unproven),
                       unproven.size() == 1 ? "that print" : "those prints");
}

// Joins one clause per file, its full path followed by what DeliveryError says of the bytes named
// and held, with semicolons between. An empty list gives an empty string, so restored() calls it
// only when there is something to list.
std::string RecoveryWords::unproven(const std::string& place, const std::vector<UnprovenFile>& files) {
    std::vector<std::string> each;
    for (const UnprovenFile& file : files)
        each.push_back(fmt::format("'{}' {}", (fs::path(place) / file.name).string(),
                                   DeliveryError::otherBytes(file.named, file.holds)));
    return fmt::format("{}", fmt::join(each, "; "));
}

// Offers the way through the window every time and the command only for a place whose name can be
// pasted as it is shown.
std::string RecoveryWords::howToForget(const fs::path& kept, const std::string& place) {
    std::string text = fmt::format("Tessaly keeps its record in '{}'; forgetting it changes nothing in the place: "
                                   "right-click its line in History (Deliver, in Tessaly's window) and choose "
                                   "Forget Tessaly's Record\u2026",
                                   kept.string());
    // The place's name is the DAW's or a drive's: quoted so that no character of it ends the
    // quoting or runs anything when pasted. A name with a control character is shown escaped,
    // and pasting that would name another place, so none is offered for it.
    if (Support::Text::shown(place) == place)
        text += ", or run: tessaly-road --forget " + Support::Text::shellQuoted(place);
    // No full stop is added, so a command at the end of the text can be copied up to its last
    // character.
    return text;
}

// Divides by a floating 1000.0 to keep fractions: 1500 ms reads as 1.5 seconds, where whole
// division would say 1.
std::string RecoveryWords::silentFor(std::chrono::milliseconds wait) {
    return fmt::format("it did not answer within {} seconds", wait.count() / 1000.0);
}

// `why` is a clause without a full stop, as reachesFurther() gives it. The run is not named, since
// the record's contents are what is in doubt.
std::string RecoveryWords::furtherThanItsDelivery(const PlacementRecord& record, const std::string& why,
                                                  const std::string& forgetting) {
    return fmt::format("the record of a delivery into '{}' reaches further than its delivery could have: {}. "
                       "Nothing was finished or taken back from it. {}",
                       record.place, why, forgetting);
}

// The advice to remove the file goes only with a path whose extension is exactly '.json'. For
// another path, such as the folder's own, the sentence ends after saying that nothing was done.
std::string RecoveryWords::unread(const std::string& error, const fs::path& file) {
    // A record that is not read is the engineer's to judge; the folder's own trouble is said with
    // what to do about it.
    return fmt::format("{}; it stays, and nothing was finished or taken back from it{}", error,
                       file.extension() == ".json"
                           ? fmt::format(": look at its place yourself, then remove '{}' to forget it", file.string())
                           : std::string());
}

std::string RecoveryWords::notKeptForHistory(const std::string& why) {
    return fmt::format("{}; Tessaly keeps its record of that delivery until History can hear of it", why);
}

// carryOut() says this only where there was something to finish or clear away: it found the
// temporary, or it moved something. A delivery found whole without its temporary gets no such
// line.
std::string RecoveryWords::finished(const PlacementRecord& record, const RunName& name) {
    return fmt::format("finished the delivery of {} into '{}', which was interrupted", run(name, record.runId),
                       record.place);
}

// For a delivery that needed no move, only the removal of its temporary. carryOut() adds this line
// before it tries that removal, and returns folderTemporaryStays() alone in its stead when the
// drive refuses.
std::string RecoveryWords::whole(const PlacementRecord& record, const RunName& name) {
    return fmt::format("the delivery of {} into '{}' was whole; its temporary '{}', which was left behind, is "
                       "removed",
                       run(name, record.runId), record.place, (fs::path(record.place) / record.staging).string());
}

// `reason` stands in parentheses, so it is a clause without a full stop. An archive passes no
// `unproven` files and gets the plain ending of restored().
std::string RecoveryWords::takenBack(const PlacementRecord& record, const std::string& reason, const RunName& name,
                                     const std::vector<UnprovenFile>& unproven) {
    return fmt::format("the delivery of {} into '{}' was interrupted and cannot be finished ({}); it was taken "
                       "back: {}",
                       run(name, record.runId), record.place, reason, restored(record, name, unproven));
}

// The common frame for a delivery that has to wait, shared by movedAway(), readOnly() and the
// sentences for a temporary that stays. It promises a later attempt, so it fits only where the
// record is kept. It ends without a full stop, which lets movedAway() continue it.
std::string RecoveryWords::away(const PlacementRecord& record, const std::string& why, const RunName& name) {
    return fmt::format("the delivery of {} into '{}' was interrupted ({}): '{}' cannot be reached now; Tessaly "
                       "keeps its record and finishes the delivery when it can",
                       run(name, record.runId), record.place, why, record.place);
}

std::string RecoveryWords::movedAway(const PlacementRecord& record, const std::string& why,
                                     const std::string& forgetting, const RunName& name) {
    // A folder moved by hand comes back only by hand: where the record is, and how to forget it.
    return fmt::format("{}. Put that folder back, or look at the place and forget the record: {}",
                       away(record, why, name), forgetting);
}

// Here `why` follows 'and' instead of standing in parentheses as in away(), so it needs a subject
// and verb of its own.
std::string RecoveryWords::elsewhere(const PlacementRecord& record, const std::string& why,
                                     const std::string& forgetting, const RunName& name) {
    return fmt::format("the delivery of {} into '{}' was interrupted, and {}. Nothing was finished or taken "
                       "back there: Tessaly keeps its record and finishes the delivery when that drive is "
                       "there. {}",
                       run(name, record.runId), record.place, why, forgetting);
}

// Chosen when the key made from the record's place no longer matches the key it is kept under. It
// takes the path of the record's file, not `forgetting`, because it words its own way out.
std::string RecoveryWords::movedAbove(const PlacementRecord& record, const std::string& kept, const RunName& name) {
    // Where the place is now is the engineer's to say.
    return fmt::format("the delivery of {} into '{}' was interrupted, and a folder above that place was moved "
                       "or made a link since: nothing was finished or taken back. Put the folder back and "
                       "start Tessaly again, or look at the place and forget Tessaly's record of it: it is kept "
                       "in '{}'",
                       run(name, record.runId), record.place, kept);
}

// Says the record is cleared although nothing here clears it, so it belongs with Ending::gone,
// which carryOut() returns beside it to let the record go.
std::string RecoveryWords::gone(const PlacementRecord& record, const RunName& name) {
    return fmt::format("'{}' is no longer on its drive: the delivery of {} into it, which was interrupted, "
                       "cannot be finished, and Tessaly's record of it is cleared",
                       record.place, run(name, record.runId));
}

std::string RecoveryWords::readOnly(const PlacementRecord& record, const RunName& name) {
    return away(record, "its drive is read-only now", name);
}

// Both ways failed: `reason` is why the delivery could not be finished, and `unplaced` names the
// files that could not go back. The list must not be empty, or the sentence would show an empty
// pair of quotes; carryOut() tests that first.
std::string RecoveryWords::unplaced(const PlacementRecord& record, const std::string& reason,
                                    const std::vector<std::string>& unplaced, const std::string& forgetting,
                                    const RunName& name) {
    return fmt::format("the delivery of {} into '{}' was interrupted and can be neither finished ({}) "
                       "nor taken back: '{}' cannot go back there, as a file that is not the delivery's "
                       "holds the name or it is gone. Move that file away, or put it back, then start "
                       "Tessaly again. {}",
                       run(name, record.runId), record.place, reason, fmt::join(unplaced, "', '"), forgetting);
}

// Used when the temporary is missing, nothing was moved and the record does not say `staged` is
// false. That last condition keeps it apart from a take-back that had already announced its
// temporary's removal, after which a missing temporary is expected.
std::string RecoveryWords::neitherInFolder(const PlacementRecord& record, const std::vector<std::string>& ours,
                                           const std::string& forgetting, const RunName& name) {
    return neither(record, ours,
                   record.replacedRunId.empty()
                       ? "it holds none of the names that delivery brings"
                       : fmt::format("it holds the delivery of {} whole, as before that delivery began",
                                     run(name, record.replacedRunId)),
                   forgetting, name);
}

// Passes no files of the delivery's own: an archive brings one file, and this is reached when the
// file under that name is not it.
std::string RecoveryWords::neitherInArchive(const PlacementRecord& record, bool holdsReplaced,
                                            const std::string& forgetting, const RunName& name) {
    // Needs a placed file to exist, which reachesFurther() demands of an archive's record.
    const auto& archive = record.placed.front();
    return neither(record, {},
                   holdsReplaced ? fmt::format("'{}' holds the archive it replaces", archive.name)
                                 : fmt::format("'{}' is not the archive it brings", archive.name),
                   forgetting, name);
}

// Said when the rename of the set-aside archive back to its own name fails. Both names are in the
// root, while record.place is the archive file, so the path shown is built from the root.
std::string RecoveryWords::asideCannotGoBack(const PlacementRecord& record, const std::string& forgetting,
                                             const RunName& name) {
    return fmt::format("the delivery of {} into '{}' was interrupted: the archive it replaces waits as "
                       "'{}', and another file holds its name: nothing was finished or taken back, and "
                       "Tessaly keeps its record. {}",
                       run(name, record.runId), record.place, (fs::path(record.root) / record.aside).string(),
                       forgetting);
}

// `error` is the errno of the failed unlink, passed by value so that later calls cannot change
// what is reported. `cutShort` tells a copy that never became whole from a temporary whose bytes
// were recognised.
std::string RecoveryWords::archiveTemporaryStays(const PlacementRecord& record, bool cutShort, int error,
                                                 const RunName& name) {
    const std::string temporary = (fs::path(record.root) / record.staging).string();
    return away(record,
                cutShort ? fmt::format("the part of its archive copied to '{}' cannot be removed: {}", temporary,
                                       std::strerror(error))
                         : fmt::format("its temporary '{}' cannot be removed: {}", temporary, std::strerror(error)),
                name);
}

// A folder's temporary is inside the place, unlike an archive's, which is beside it in the root.
std::string RecoveryWords::folderTemporaryStays(const PlacementRecord& record, bool whole, const RunName& name) {
    const std::string temporary = (fs::path(record.place) / record.staging).string();
    // away() would promise to finish the delivery, which is already whole here, so this case has
    // its own sentence with only the removal outstanding.
    if (whole)
        return fmt::format("the delivery of {} into '{}' is whole, but its temporary '{}' cannot be removed "
                           "yet; Tessaly keeps its record and removes it when it can",
                           run(name, record.runId), record.place, temporary);
    return away(record, fmt::format("its temporary '{}' cannot be removed", temporary), name);
}

// Goes in as an extra line and does not hold the record back: files that are not the delivery's
// stay, and carryOut() keeps its ending.
std::string RecoveryWords::othersInTemporary(const PlacementRecord& record) {
    return fmt::format("'{}' holds what Tessaly did not put there; it stays as it is",
                       (fs::path(record.place) / record.staging).string());
}

// `names` has to list the temporary first when it is there, as leftAt() does by looking for
// record.staging before the other names.
std::string RecoveryWords::left(const PlacementRecord& record, const std::vector<std::string>& names) {
    if (names.empty()) return fmt::format("'{}' holds none of the names that delivery brings or replaces", record.place);
    // Looks at the first name only: staging followed by 'a.wav' gets the note on the temporary,
    // 'a.wav' alone does not. The return above has dealt with an empty list, on which front()
    // would be undefined.
    const bool temporary = names.front() == record.staging;
    std::string words = fmt::format(
        "'{}' still holds, as they are: '{}'{}", record.place, fmt::join(names, "', '"),
        !temporary ? ""
        : record.archive
            ? fmt::format(" ('{}' is the delivery's own temporary archive beside it)", record.staging)
            : fmt::format(" ('{}' is the delivery's own temporary folder, with the copies it was moving)",
                          record.staging));
    // Tessaly keeps what it knows it placed there: that, and nothing a document found there vouches
    // for, is what a later delivery may take away.
    if (record.archive)
        words += ". Tessaly keeps what it knows of that delivery: its temporary goes at Tessaly's next start, only "
                 "while it holds the bytes Tessaly wrote; nothing else there is touched";
    else
        words += ". Tessaly keeps what it knows it placed there: its temporary folder goes at Tessaly's next start, "
                 "and the next delivery there names the rest in its question; Replace takes it away, each file only "
                 "while it holds the bytes Tessaly placed; Keep Both goes beside it; nothing else there is touched";
    return words;
}

// An empty `to` means no new location is known. `named` is printed without added quotes, unlike
// `to`, so the caller brings them if it wants them; `what` completes the words after 'before'.
std::string RecoveryWords::placeLeftBefore(const std::string& named, const std::string& to, const std::string& what) {
    if (to.empty()) return fmt::format("{} was removed, or its drive taken away, before {}; nothing was delivered", named, what);
    return fmt::format("{} was moved to '{}' before {}; nothing was delivered", named, to, what);
}

std::string RecoveryWords::placeUnreached(const std::string& place) {
    return fmt::format("'{}' was removed, or its drive taken away, while the delivery ran", place);
}

// Differs from placeUnreached() in what is certain: with the document in, the delivery is complete
// and only the path to it is lost.
std::string RecoveryWords::placeUnreachedAsDocumentWentIn(const std::string& place) {
    return fmt::format("'{}' was removed, or its drive taken away, as the delivery's document went in: the delivery is "
                       "whole in that folder, which no path leads to now",
                       place);
}

std::string RecoveryWords::placeMovedWhileDelivering(const std::string& place, const std::string& to) {
    return fmt::format("'{}' was moved while the delivery ran: the delivery is whole in '{}'", place, to);
}

// Prints `staging` as handed in, where folderTemporaryStays() joins the name to the place. A
// caller that wants the full path shown has to pass it, here and in the next two.
std::string RecoveryWords::ownTemporaryStays(const std::string& staging) {
    return fmt::format("'{}', the delivery's temporary folder, could not be removed yet; Tessaly keeps its record and "
                       "removes it when it can",
                       staging);
}

std::string RecoveryWords::othersInOwnTemporary(const std::string& staging) {
    return fmt::format("'{}' holds what Tessaly did not put there; it stays as it is", staging);
}

std::string RecoveryWords::leftStagingStays(const std::string& staging) {
    return fmt::format("'{}', the temporary folder of an interrupted delivery, was not taken away whole: it holds what "
                       "Tessaly cannot prove its own now, and stays as it is",
                       staging);
}

// Sorts the replaced files by whether the new delivery brings the same name. With 'a' and 'b'
// replaced and 'b' and 'c' placed, 'a' was taken away, 'b' has a new file in its place, and 'c' is
// not mentioned because it replaced nothing.
std::string RecoveryWords::replacing(const std::string& place, const PlacementRecord& record,
                                     const std::vector<std::string>& temporaries, const std::vector<std::string>& kept) {
    std::vector<std::string> removed, broughtAgain;
    for (const auto& file : record.replaced) {
        const bool again = std::any_of(record.placed.begin(), record.placed.end(),
                                       [&](const PlacementRecord::File& placed) { return placed.name == file.name; });
        (again ? broughtAgain : removed).push_back(file.name);
    }
    // Temporaries cleared along the way are reported as taken away too, after the replaced files,
    // so 'nothing' is said only when both lists are empty.
    removed.insert(removed.end(), temporaries.begin(), temporaries.end());
    std::string words = fmt::format("Replace in '{}' took away ", place);
    words += removed.empty() ? std::string("nothing") : fmt::format("'{}'", fmt::join(removed, "', '"));
    if (!broughtAgain.empty())
        words += fmt::format(" and put the new files in place of '{}'", fmt::join(broughtAgain, "', '"));
    // The wording follows the count: one file is left 'as it is', two or more 'as they are'.
    if (!kept.empty())
        words += fmt::format("; it left '{}' as {} {}: Tessaly's records do not make {} its own", fmt::join(kept, "', '"),
                             kept.size() == 1 ? "it" : "they", kept.size() == 1 ? "is" : "are",
                             kept.size() == 1 ? "it" : "them");
    return words;
}

// The temporary is looked for in the root for an archive and in the place for a folder. `name`
// comes from the caller and need not be record.staging.
std::string RecoveryWords::forgottenTemporaryGone(const PlacementRecord& record, const std::string& name) {
    return fmt::format("'{}', the temporary {} of the delivery into '{}' whose record you forgot, was taken away: it "
                       "held only what that delivery wrote",
                       (fs::path(record.archive ? record.root : record.place) / name).string(), record.archive ? "archive" : "folder", record.place);
}

// The counterpart for a temporary whose contents could not be proven the delivery's: it is left in
// place, and removing it is left to the reader.
std::string RecoveryWords::forgottenTemporaryStays(const PlacementRecord& record, const std::string& name) {
    return fmt::format("'{}', named as the temporary {} of the delivery into '{}' whose record you forgot, stays as it "
                       "is: it holds what Tessaly cannot prove that delivery wrote; remove it by hand if no one needs it",
                       (fs::path(record.archive ? record.root : record.place) / name).string(), record.archive ? "archive" : "folder", record.place);
}

// `why` opens the sentence, so it has to read as its beginning.
std::string RecoveryWords::forgottenUnkept(const PlacementRecord& record, const std::string& why) {
    return fmt::format("{}; what that delivery left in '{}' is no longer known to be Tessaly's, so it stays there "
                       "until you remove it by hand",
                       why, record.place);
}

// Keeps a place that could not be looked at apart from one that holds nothing, which left() words.
// leftAt() uses it whenever the place did not open, also when it is gone.
std::string RecoveryWords::notLookedAt(const PlacementRecord& record, const std::string& why) {
    return fmt::format("what '{}' holds could not be looked at: {}", record.place, why);
}

std::string RecoveryWords::noRecord(const std::string& place) {
    return fmt::format("Tessaly keeps no record of a delivery into '{}'", place);
}

std::string RecoveryWords::heldStill(const std::string& place, const std::string& why) {
    return fmt::format("Tessaly's record of '{}' is kept: {}", place, why);
}

// Takes the place alone: a record that did not read gives no run to name.
std::string RecoveryWords::unreadForgotten(const std::string& place, const std::string& why) {
    return fmt::format("Tessaly's record of a delivery into '{}' did not read ({}); it is forgotten, and nothing in "
                       "that place was changed",
                       place, why);
}

std::string RecoveryWords::forgotten(const PlacementRecord& record, const RunName& name) {
    return fmt::format("Tessaly's record of the interrupted delivery of {} into '{}' is forgotten; nothing in that "
                       "place was changed",
                       run(name, record.runId), record.place);
}

// Claims the temporary is removed before that has been tried. RecordCarrying's copyCutShort()
// therefore drops this line and returns folderTemporaryStays() when the removal fails.
std::string RecoveryWords::copyCutShort(const PlacementRecord& record, const RunName& name) {
    return fmt::format("the delivery of {} into '{}' was interrupted while it copied into its temporary '{}', before "
                       "anything in the place changed: the temporary is removed, and '{}' is left as it was",
                       run(name, record.runId), record.place, (fs::path(record.place) / record.staging).string(),
                       record.place);
}

} // namespace TessalyCore
