#include "core/print/PrintRunner.hpp"

#include "PTSLKit/vocabulary/export/ExportMix.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLTrack.hpp"
#include "core/print/SHA256.hpp"
#include "core/session/FolderMutes.hpp"
#include "core/sheet/Naming.hpp"
#include "core/sheet/QCRules.hpp"
#include "loudness/meter/LoudnessMeter.hpp"
#include "loudness/meter/WAVMeter.hpp"
#include "loudness/wav/WAVError.hpp"
#include "loudness/wav/WAVFile.hpp"
#include "support/errors/SupportError.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/files/TemporaryName.hpp"
#include "support/ids/UUID.hpp"
#include "support/text/Text.hpp"
#include "support/time/TimeText.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fmt/core.h>
#include <fmt/ranges.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace TessalyCore {

namespace fs = std::filesystem;

namespace {

/// The text of the exception being handled: its description for the system's errors (their
/// `what()` is the user's text). Call only inside a catch block.
std::string currentErrorText() {
    try {
        throw;
    } catch (const std::system_error& error) {
        // The engineer stopped the run: the library's "Operation canceled" says it in other words.
        if (error.code() == std::errc::operation_canceled) return "cancelled";
        return error.what();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

/// Whether the exception being handled says the DAW stopped answering. Call only inside a
/// catch block.
bool isStall() {
    try {
        throw;
    } catch (const PTSLKit::PTSLError& error) {
        return error.kind() == PTSLKit::PTSLError::Kind::stoppedAnswering;
    } catch (...) {
        return false;
    }
}

/// `folder` as a full path: a relative one is taken from the current folder. A full path is kept
/// exactly as given.
fs::path fullPath(const fs::path& folder) {
    if (folder.is_absolute()) return folder;
    std::error_code error;
    const fs::path current = fs::current_path(error);
    return error ? folder : (current / folder).lexically_normal();
}

/// The folder's whole path without a trailing "/", as the engineer is told where to look.
std::string wholeFolder(const fs::path& folder) {
    return (folder.has_filename() || !folder.has_parent_path() ? folder : folder.parent_path()).string();
}

PTSLKit::PTSLEMFileType exportFileType(const std::string& fileType) {
    const std::string upper = Support::Text::uppercased(fileType);
    if (upper == "AIFF") return PTSLKit::PTSLEMFileType::emfTypeAIFF;
    if (upper == "MP3") return PTSLKit::PTSLEMFileType::emfTypeMP3;
    return PTSLKit::PTSLEMFileType::emfTypeWAV;
}

PTSLKit::ExportMix exportRequest(const std::string& fileName, const fs::path& directory,
                                 const PrintVersion& version, const SpecRow& row) {
    std::vector<PTSLKit::PTSLEMSourceInfo> sources;
    for (const std::string& source : version.allSources())
        sources.push_back(PTSLKit::PTSLEMSourceInfo::bus(source));
    const auto sampleRate = PTSLKit::enumFromRaw<PTSLKit::PTSLSampleRate>(row.sampleRate)
                                .value_or(PTSLKit::PTSLSampleRate::sr48000);
    return PTSLKit::ExportMix::make(
        fileName, directory.string(), std::move(sources),
        PTSLKit::PTSLEMAudioInfo::make(PrintRunner::bitDepth(row.bitDepth), sampleRate,
                                       PTSLKit::PTSLExportFormat::efInterleaved,
                                       PTSLKit::PTSLEMDeliveryFormat::emDFFilePerMixSource, false),
        exportFileType(row.fileType), true);
}

/// Hands `note` to `keeper`, if any; what it throws becomes the failure to say.
std::optional<PrintEvent::Failed> keepNote(const std::function<void(const MutesLeft&)>& keeper,
                                           const MutesLeft& note) {
    if (!keeper) return std::nullopt;
    try {
        keeper(note);
    } catch (...) {
        if (note.tracks.empty())
            return PrintEvent::Failed{"(mutes)", "could not remove the note of the tracks a print left muted (" +
                                                     currentErrorText() + "); the next print asks about them again"};
        return PrintEvent::Failed{"(mutes)", "could not keep the note of the tracks the print mutes (" +
                                                 currentErrorText() +
                                                 "); should Pro Tools stop answering, the next print cannot name "
                                                 "them"};
    }
    return std::nullopt;
}

/// The note that says the session holds nothing a print left muted.
MutesLeft noNote(const MutesLeft& of) {
    return MutesLeft{of.session, of.sessionPath, {}};
}

/// "Vocals is" / "Vocals, BVs are": the names joined, with the verb that fits their count.
std::string namesAre(const std::vector<std::string>& names, const char* one, const char* more) {
    return fmt::format("{} {}", fmt::join(names, ", "), names.size() == 1 ? one : more);
}

/// Takes out of `names` the tracks `tracks` do not hold.
void keepHeld(std::vector<std::string>& names, const std::vector<PTSLKit::PTSLTrack>& tracks) {
    std::erase_if(names, [&](const std::string& name) {
        return std::none_of(tracks.begin(), tracks.end(),
                            [&](const PTSLKit::PTSLTrack& track) { return track.name == name; });
    });
}

/// Everything one run collects; lives for the duration of `run`.
struct RunState {
    const PrintRunner::Job& job;
    const PrintRunner::EventCallback& onEvent;
    std::string ptslText;
    std::map<std::string, std::string> failures;
    std::vector<PrintReceipt> receipts;
    std::vector<std::string> specIds;
    /// The tracks the run muted and has not un-muted yet, from the moment it asks to mute them.
    std::vector<std::string> muted;
    std::optional<QCReference> masterReference;
    std::set<std::string> taken; ///< names of the prints earlier versions of the run took
    std::set<std::string> oneBus; ///< prints of one bus of a version printed bus by bus
    std::optional<std::string> stall{}; ///< why the DAW was found to have stopped answering
    /// The DAW's id of each track by its name, from the latest track list read: the note knows
    /// the tracks by these.
    std::map<std::string, std::string> ids{};
    std::string runId{};
    std::string version{}; ///< the version being printed, for the note
    std::set<std::string> folders{};    ///< folder tracks of the session, which hold no audio of their own

    template <class Event> void report(Event event) const {
        if (onEvent) onEvent(PrintEvent{std::move(event)});
    }

    /// A later failure of the same version replaces the earlier reason.
    void fail(const std::string& version, const std::string& reason) {
        failures[version] = reason;
        report(PrintEvent::Failed{version, reason});
    }

    /// Fails `version` with the error being handled, and notes a DAW that stopped answering.
    /// Call only inside a catch block.
    void failWithCurrentError(const std::string& version) {
        const std::string reason = currentErrorText();
        if (isStall()) stall = reason;
        fail(version, reason);
    }

    /// The same for an export under the hidden name `hidden`: the engineer knows the print by
    /// `shown`, so the DAW's text (a full prints folder, say) names that instead.
    void failWithCurrentError(const std::string& version, const std::string& hidden, const std::string& shown) {
        std::string reason = currentErrorText();
        if (isStall()) stall = reason;
        for (auto at = reason.find(hidden); at != std::string::npos; at = reason.find(hidden, at + shown.size()))
            reason.replace(at, hidden.size(), shown);
        fail(version, reason);
    }

    /// Hands `muted` to the job's keeper; a keeper that fails is said, and the run goes on.
    void noteMutes() const {
        MutesLeft note{job.session.name, job.session.path, muted};
        if (!muted.empty()) {
            note.trackIds.emplace();
            for (const std::string& name : muted) {
                const auto id = ids.find(name);
                note.trackIds->push_back(id == ids.end() ? std::string() : id->second);
            }
            note.run = runId;
            note.list = job.list.name;
            note.version = version;
            note.since = Support::internetDateTime(std::chrono::system_clock::now());
        }
        if (const auto failure = keepNote(job.noteMutes, note)) report(std::move(*failure));
    }

    void useSpec(const std::string& id) {
        if (std::find(specIds.begin(), specIds.end(), id) == specIds.end()) specIds.push_back(id);
    }
};

/// How an entry of the output folder lay at one moment. A print written anew (the DAW's atomic
/// write gives it another inode) or written over (its size or times change) differs from it.
struct EntryStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0; ///< ns
    std::int64_t changed = 0;  ///< ns
    bool operator==(const EntryStamp&) const = default;
};

/// The prints of one version (by name) as they lay at one moment.
using PrintStamps = std::map<std::string, EntryStamp>;

PrintStamps printStamps(const fs::path& directory, const std::string& fileName) {
    const auto nanoseconds = [](const timespec& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    };
    PrintStamps stamps;
    for (const fs::path& print : PrintRunner::printedFiles(directory, fileName)) {
        struct stat status {};
        if (::stat(print.c_str(), &status) != 0) continue;
        stamps.emplace(print.filename().string(),
                       EntryStamp{status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim),
                                  nanoseconds(status.st_ctim)});
    }
    return stamps;
}

/// The names of the prints of one version that are new, or changed, since `before`.
std::vector<std::string> madeSince(const fs::path& directory, const std::string& fileName,
                                   const PrintStamps& before) {
    std::vector<std::string> made;
    for (const auto& [name, stamp] : printStamps(directory, fileName)) {
        const auto earlier = before.find(name);
        if (earlier == before.end() || earlier->second != stamp) made.push_back(name);
    }
    return made;
}

/// An export that failed or was cancelled may have left a file under the very name a
/// finished print would have, and without a receipt nobody could tell it apart from one. Every
/// print of the version that is new, or changed, since `before` goes; those that lay there
/// untouched (an earlier run's, as a rule) stay.
void removeUnfinished(const fs::path& directory, const std::string& fileName, const PrintStamps& before) {
    for (const std::string& name : madeSince(directory, fileName, before)) {
        std::error_code ignored;
        fs::remove(directory / name, ignored);
    }
}

/// The prints this version's export made: found by the expected name as a prefix, but only those
/// new or changed since the export began, and none an earlier version of the run took. A list
/// pattern ending in "{version}" makes "Song - Master" a prefix of "Song - Master - No Limiter":
/// without this, one version's print would be receipted and delivered as another's.
std::vector<fs::path> printsOfThisExport(RunState& state, const fs::path& directory,
                                         const std::string& fileName, const PrintStamps& before) {
    std::vector<fs::path> prints;
    for (const std::string& name : madeSince(directory, fileName, before))
        if (state.taken.insert(name).second) prints.push_back(directory / name);
    return prints;
}


/// The tracks of `tracks` muted in the session that `version` does not mute.
std::vector<std::string> mutedBeyond(const std::vector<PTSLKit::PTSLTrack>& tracks, const PrintVersion& version) {
    std::vector<std::string> beyond;
    for (const PTSLKit::PTSLTrack& track : tracks)
        if (track.isMuted() &&
            std::find(version.mutes.begin(), version.mutes.end(), track.name) == version.mutes.end())
            beyond.push_back(track.name);
    return beyond;
}

/// The tracks of `tracks` soloed in the session, in the list's order.
std::vector<std::string> soloed(const std::vector<PTSLKit::PTSLTrack>& tracks) {
    std::vector<std::string> names;
    for (const PTSLKit::PTSLTrack& track : tracks)
        if (track.isSoloed()) names.push_back(track.name);
    return names;
}

/// Of the version's `mutes`, those it mutes itself: the ones `tracks` does not already show
/// muted. A track the engineer muted stays muted through the version and after it. Without a
/// track list nothing is known to be muted, and every mute is the version's.
std::vector<std::string> ownMutes(const std::vector<std::string>& mutes,
                                  const std::optional<std::vector<PTSLKit::PTSLTrack>>& tracks) {
    if (!tracks) return mutes;
    std::set<std::string> muted;
    for (const PTSLKit::PTSLTrack& track : *tracks)
        if (track.isMuted()) muted.insert(track.name);
    std::vector<std::string> own;
    for (const std::string& name : mutes)
        if (!muted.contains(name)) own.push_back(name);
    return own;
}

/// What the session held beyond a version's own mutes while it printed, for its receipts.
struct SessionState {
    std::vector<std::string> mutedBeyond;
    std::vector<std::string> soloed;
};

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

/// Why `receipt`'s bytes are suspect, when an earlier print of the run has the same SHA-256
/// though it should differ: another version's that mutes other tracks (the mutes silenced
/// nothing: a folder that holds no tracks, as a rule), another source of the same version
/// (two buses carry one mix), or another version's when either print is one bus of a version
/// printed bus by bus (`oneBus` names those files; a stem is never the whole mix). Versions
/// that mute the same tracks may well print the same bytes, a track muted by hand is as
/// silent as one the version mutes, and the folder tracks (`folders`) are left out of the
/// mutes compared. Prints made while a track was soloed are not compared: the
/// solo makes them one mix, and each says so already.
std::optional<std::string> identicalPrint(const std::vector<PrintReceipt>& earlier, const PrintReceipt& receipt,
                                          const std::set<std::string>& oneBus, const std::set<std::string>& folders) {
    const auto silenced = [&folders](const PrintReceipt& print) {
        std::vector<std::string> names = print.mutes;
        if (print.mutedInSession) names.insert(names.end(), print.mutedInSession->begin(), print.mutedInSession->end());
        // A folder track sums no audio of its own: muting it beside its tracks silences no more.
        std::erase_if(names, [&folders](const std::string& name) { return folders.contains(name); });
        names = sorted(std::move(names));
        names.erase(std::unique(names.begin(), names.end()), names.end());
        return names;
    };
    if (receipt.soloedInSession) return std::nullopt;
    for (const PrintReceipt& other : earlier) {
        if (other.sha256 != receipt.sha256 || other.soloedInSession) continue;
        if (other.version == receipt.version)
            return fmt::format("{} has the same SHA-256 as {} of the same version, though their sources differ: "
                               "the buses printed the same mix",
                               receipt.file, other.file);
        if (silenced(other) != silenced(receipt))
            return fmt::format("{} has the same SHA-256 as {} of {}, though their mutes differ: the mutes "
                               "silenced nothing",
                               receipt.file, other.file, other.version);
        for (const std::string* stem : {&receipt.file, &other.file})
            if (oneBus.contains(*stem))
                return fmt::format("{} has the same SHA-256 as {} of {}, though {} is the print of one bus of "
                                   "several: the buses printed the same mix",
                                   receipt.file, other.file, other.version, *stem);
    }
    return std::nullopt;
}

/// The print's own name for a file the DAW exported under the hidden `exportName`: what
/// follows that name (" (Print Bus).wav", ".wav") follows the print's `fileName`.
fs::path finalPath(const fs::path& exported, const std::string& exportName, const std::string& fileName) {
    return exported.parent_path() / (fileName + exported.filename().string().substr(exportName.size()));
}

/// Measures and hashes the file the DAW exported, then checks and receipts it as `print`, and
/// only then gives it the print's name: a print killed before its receipt is written stays
/// under its hidden export name, and no file without a receipt bears a print's name.
void receiptPrint(RunState& state, const PrintVersion& version, const SpecRow& row, const fs::path& exported,
                  const fs::path& print, double bounceSeconds, const SessionState& session) {
    const std::string file = print.filename().string();
    const auto drop = [&](const std::string& reason) {
        std::error_code ignored;
        fs::remove(exported, ignored);
        state.fail(version.name, reason);
    };
    // The engineer knows the print by its name: a reader's text names the hidden export.
    const auto byPrintName = [&](std::string text) {
        const std::string hidden = exported.filename().string();
        for (auto at = text.find(hidden); at != std::string::npos; at = text.find(hidden, at + file.size()))
            text.replace(at, hidden.size(), file);
        return text;
    };
    PrintRunner::MeasuredPrint measured;
    try {
        measured = PrintRunner::measurePrint(exported);
    } catch (...) {
        drop("printed " + file + " but could not read it: " + byPrintName(currentErrorText()));
        return;
    }
    // Two versions whose names come out the same: the later one must not take the earlier one's
    // name, and with it the file its receipt certifies.
    if (!state.taken.insert(file).second) {
        drop("printed " + file + " but an earlier version of the run has that name");
        return;
    }
    const ZuzaridiZid::LoudnessMeasurement& measurement = measured.measurement;
    const ZuzaridiZid::WAVFormat& format = measured.format;

    const std::string lowerName = Support::Text::lowercased(version.name);
    const std::optional<QCReference> reference = lowerName == "master" ? std::nullopt : state.masterReference;
    QCVerdict verdict = QCRules::evaluate(measurement, format, row, version.limiterOff, reference);
    // A solo leaves only the soloed tracks playing: the print is not the version's mix at any
    // level, and a gain would not make it one.
    if (!session.soloed.empty()) {
        verdict.pass = false;
        verdict.reasons.push_back(PrintReceipt::soloedReason(session.soloed));
        verdict.suggestedGainDB.reset();
    }
    // Two songs summed are neither song's mix: a gain would make the print pass, not make it right.
    if (state.job.songsInSession) verdict.suggestedGainDB.reset();
    if (!state.masterReference && lowerName.starts_with("master"))
        state.masterReference = QCReference{format, measurement.durationSeconds};

    PrintReceipt receipt =
        PrintReceipt::make(version.name, file, print.string(), version.source, version.mutes, row.id,
                           measurement, format, measured.sha256, measured.bytes, state.ptslText,
                           state.job.session.name, std::chrono::system_clock::now(), bounceSeconds, verdict);
    if (!session.mutedBeyond.empty()) receipt.mutedInSession = session.mutedBeyond;
    if (!session.soloed.empty()) receipt.soloedInSession = session.soloed;
    if (version.allSources().size() > 1) state.oneBus.insert(file);
    receipt.identicalPrint = identicalPrint(state.receipts, receipt, state.oneBus, state.folders);
    receipt.mixedSession = state.job.mixedSession;
    receipt.mixedSessionForClient = state.job.mixedSessionForClient;
    receipt.songsInSession = state.job.songsInSession;
    // A receipt that cannot be written is still kept and counted: the run holds it, and the
    // delivery writes the document again. The engineer is told it is missing beside the print.
    std::optional<std::string> unsaved;
    try {
        fs::path document = print;
        document += ".receipt.kelo";
        Support::writeFileAtomically(document, receipt.receiptDocument());
    } catch (...) {
        unsaved = currentErrorText();
    }
    if (::rename(exported.c_str(), print.c_str()) != 0) {
        // A full prints folder (the new name needs room in it) is told of the print and where.
        const std::string reason = fmt::format("printed {} but could not give it its name in {}: {}", file,
                                               wholeFolder(print.parent_path()), std::strerror(errno));
        std::error_code ignored;
        fs::path document = print;
        if (!unsaved) fs::remove(document += ".receipt.kelo", ignored);
        drop(reason);
        return;
    }
    std::optional<PrintEvent::Warned> warning;
    if (receipt.identicalPrint) warning = PrintEvent::Warned{version.name, *receipt.identicalPrint};
    state.receipts.push_back(receipt);
    state.report(PrintEvent::Measured{std::move(receipt)});
    if (unsaved) state.report(PrintEvent::NotSaved{"the receipt of " + file, print.parent_path().string(), *unsaved});
    if (warning) state.report(std::move(*warning));
}

/// Un-mutes what the run holds muted, and forgets (and notes) it once the DAW has done so. The
/// request is never cancelled by a stop: a run that was stopped must still leave no track muted
/// that it muted. Only the engineer's giving up on the DAW (Job::giveUp) ends it, and the note
/// then keeps the tracks. A failure is said as one of "(mutes)"; returns its words, nothing once
/// none is left.
std::optional<std::string> unmuteHeld(PTSLKit::PTSLClient& client, RunState& state) {
    if (state.muted.empty()) return std::nullopt;
    const std::vector<std::string> names = state.muted;
    const auto fail = [&](const std::string& why) {
        std::string reason = fmt::format("could not un-mute {}: {}", fmt::join(names, ", "), why);
        state.report(PrintEvent::Failed{"(mutes)", reason});
        return reason;
    };
    const std::stop_token& giveUp = state.job.giveUp;
    const auto givenUp = [&] {
        // Nothing more goes to a DAW given up on.
        state.stall = "Pro Tools did not answer and was given up on";
        return fail("given up, as Pro Tools did not answer; they stay muted and noted, and the next print of the "
                    "session asks whether to take them back");
    };
    if (giveUp.stop_requested()) return givenUp();
    // A DAW that counts as stopped is not asked: the client fails the un-mute at once in the
    // words of the request the DAW left unanswered, which name that request, not the un-mute.
    const bool unsent = client.lastRequestUnanswered();
    try {
        client.setMute(names, false, giveUp);
    } catch (...) {
        if (giveUp.stop_requested()) return givenUp();
        if (isStall()) state.stall = currentErrorText();
        return fail(unsent && isStall() ? fmt::format("SetTrackMuteState was not sent, as Pro Tools had stopped "
                                                      "answering ({})",
                                                      currentErrorText())
                                        : currentErrorText());
    }
    state.muted.clear();
    state.noteMutes();
    state.report(PrintEvent::RestoredMutes{names, false});
    return std::nullopt;
}

/// How settling a note found later ended: the words that keep the print from going on while it
/// is not settled, and why the DAW counts as stopped, where it does.
struct Settled {
    std::optional<std::string> unsettled{};
    std::optional<std::string> stall{};
};

/// Settles `found` with the engineer's `answer` (see Job::mutesFound): reads the track list,
/// carries out the answer where a noted track plays silent, and removes the note once settled.
Settled settle(PTSLKit::PTSLClient& client, const MutesLeft& found, PrintRunner::Job::MutesAnswer answer,
               std::stop_token stop, std::stop_token giveUp, const std::function<void(const MutesLeft&)>& noteMutes,
               const std::function<void(PrintEvent)>& say) {
    Settled settled;
    if (found.tracks.empty()) return settled;
    std::vector<PTSLKit::PTSLTrack> tracks;
    try {
        tracks = client.trackList(stop);
    } catch (...) {
        if (isStall()) settled.stall = currentErrorText();
        settled.unsettled = fmt::format("{} noted as muted by {}: the session's tracks could not be read to tell "
                                        "whether they still are ({})",
                                        namesAre(found.tracks, "is", "are"), found.leftBy(), currentErrorText());
        return settled;
    }
    const MutesLeft::InSession now = found.inSession(tracks);
    if (!now.settled()) {
        if (answer == PrintRunner::Job::MutesAnswer::none) {
            settled.unsettled = PrintRunner::mutesQuestion(found, now);
            return settled;
        }
        if (answer == PrintRunner::Job::MutesAnswer::takeBack && !now.muted.empty()) {
            // As a run's own un-mute: the engineer's answer is carried out whatever stops the run.
            try {
                client.setMute(now.muted, false, giveUp);
            } catch (...) {
                if (isStall()) settled.stall = currentErrorText();
                settled.unsettled = fmt::format("could not un-mute {}, which {} left muted: {}",
                                                fmt::join(now.muted, ", "), found.leftBy(), currentErrorText());
                return settled;
            }
            say(PrintEvent{PrintEvent::RestoredMutes{now.muted, true}});
        }
    }
    // Settled by the engineer's word, or nothing of it plays silent any more.
    if (auto failure = keepNote(noteMutes, noNote(found))) say(PrintEvent{std::move(*failure)});
    return settled;
}

/// Whether the exception being handled says the DAW answered the request with its own refusal,
/// having changed nothing. Call only inside a catch block.
bool isRefusal() {
    try {
        throw;
    } catch (const PTSLKit::PTSLError& error) {
        return error.kind() == PTSLKit::PTSLError::Kind::command;
    } catch (...) {
        return false;
    }
}

} // namespace

PrintRunner::MeasuredPrint PrintRunner::measurePrint(const fs::path& print) {
    SHA256 hasher;
    std::int64_t byteCount = 0;
    ZuzaridiZid::WAVMeter meter;
    ZuzaridiZid::WAVFile::readBlocks(print, [&](std::string_view bytes) {
        hasher.update(bytes);
        meter.feed(bytes);
        byteCount += static_cast<std::int64_t>(bytes.size());
    });
    if (auto streamed = meter.finish())
        return {streamed->measurement, streamed->format, hasher.finishHex(), byteCount};

    // A format chunk after the samples changed how they are coded: they can only be decoded
    // whole. Read the file again into memory and measure and hash that one copy, so the digest
    // still certifies the bytes measured.
    std::string bytes;
    try {
        bytes = Support::readWholeFile(print);
    } catch (const Support::SupportError& error) {
        throw ZuzaridiZid::WAVError(ZuzaridiZid::WAVError::Kind::io, error.description());
    }
    const ZuzaridiZid::WAVFile::Contents contents = ZuzaridiZid::WAVFile::readData(bytes);
    return {ZuzaridiZid::LoudnessMeter::measure(contents.buffer), contents.format, sha256Hex(bytes),
            static_cast<std::int64_t>(bytes.size())};
}

PrintRunner::PrintRunner(std::shared_ptr<PTSLKit::PTSLClient> client, ExportNamer exportName)
    : client_(std::move(client)), exportName_(std::move(exportName)) {
    if (!exportName_) exportName_ = [](const std::string&) { return Support::TemporaryName::make("export"); };
}

PrintRunner::PrintRunner(std::shared_ptr<PTSLKit::PTSLClient> client, ExportTemporaries exports, ExportNamer exportName)
    : PrintRunner(std::move(client), std::move(exportName)) {
    exports_ = std::move(exports);
}

PTSLKit::PTSLBitDepth PrintRunner::bitDepth(std::int64_t bits) {
    if (bits == 16) return PTSLKit::PTSLBitDepth::bit16;
    if (bits == 32) return PTSLKit::PTSLBitDepth::bit32Float;
    return PTSLKit::PTSLBitDepth::bit24;
}

int PrintRunner::bits(PTSLKit::PTSLBitDepth depth) {
    if (depth == PTSLKit::PTSLBitDepth::bit16) return 16;
    if (depth == PTSLKit::PTSLBitDepth::bit32Float) return 32;
    return 24;
}

std::vector<fs::path> PrintRunner::printedFiles(const fs::path& directory, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) || name.find(".receipt") != std::string::npos) continue;
        const auto dot = name.rfind('.');
        if (dot == std::string::npos) continue;
        const std::string extension = Support::Text::lowercased(std::string_view(name).substr(dot + 1));
        if (extension == "wav" || extension == "aif" || extension == "aiff" || extension == "mp3")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::vector<fs::path> files;
    for (const std::string& name : names)
        files.push_back(directory / name);
    return files;
}

bool PrintRunner::settleMutes(const MutesLeft& found, Job::MutesAnswer answer,
                              const std::function<void(const MutesLeft&)>& noteMutes,
                              const EventCallback& onEvent) const {
    const auto say = [&](PrintEvent event) {
        if (onEvent) onEvent(std::move(event));
    };
    const Settled settled = settle(*client_, found, answer, {}, {}, noteMutes, say);
    if (settled.unsettled) say(PrintEvent{PrintEvent::Failed{"(mutes)", *settled.unsettled}});
    return !settled.unsettled;
}

void PrintRunner::undoMutesLeft(const MutesLeft& left, const std::function<void(const MutesLeft&)>& noteMutes,
                                const EventCallback& onEvent) const {
    if (left.tracks.empty()) return;
    const auto say = [&](auto event) {
        if (onEvent) onEvent(PrintEvent{std::move(event)});
    };
    MutesLeft::InSession now;
    try {
        now = left.inSession(client_->trackList());
        if (!now.muted.empty()) client_->setMute(now.muted, false, std::stop_token{});
    } catch (...) {
        say(PrintEvent::Failed{"(mutes)", fmt::format("could not un-mute {}, which {} left muted: {}; they stay "
                                                      "noted, and the next print asks whether to take them back",
                                                      fmt::join(left.tracks, ", "), left.leftBy(),
                                                      currentErrorText())});
        return;
    }
    if (!now.muted.empty()) say(PrintEvent::RestoredMutes{now.muted, true});
    // A track known by name alone that is not found may be muted under another name.
    if (!now.unknown.empty()) {
        say(PrintEvent::Failed{"(mutes)", fmt::format("{} not in the session under that name, so not un-muted: the "
                                                      "note stays, and the next print asks about it",
                                                      namesAre(now.unknown, "is", "are"))});
        return;
    }
    if (const auto failure = keepNote(noteMutes, noNote(left))) say(*failure);
}

std::string PrintRunner::mutesQuestion(const MutesLeft& found, const MutesLeft::InSession& now) {
    std::string words;
    if (!now.muted.empty())
        words = fmt::format("{} still muted, as {} left {} when it could not un-mute {}",
                            namesAre(now.muted, "is", "are"), found.leftBy(), now.muted.size() == 1 ? "it" : "them",
                            now.muted.size() == 1 ? "it" : "them");
    if (!now.unknown.empty())
        words += fmt::format("{}{} left {} muted, and the session holds no track of {} name now: renamed, {} may "
                             "still be muted",
                             words.empty() ? "" : "; ", words.empty() ? found.leftBy() : "it",
                             fmt::join(now.unknown, ", "), now.unknown.size() == 1 ? "that" : "those",
                             now.unknown.size() == 1 ? "it" : "they");
    return words + ". Nothing is printed over them until you say whether to take them back or keep them as they are";
}

PrintRun PrintRunner::run(const Job& job, std::stop_token stop, const EventCallback& onEvent) const {
    const auto startedAt = std::chrono::system_clock::now();
    const std::string runId = Support::newUUID();
    const std::string ptslText = job.ptslVersion ? job.ptslVersion->description() : "?";
    RunState state{job, onEvent, ptslText, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    state.runId = runId;
    if (job.built)
        for (const SessionBuild::Folder& folder : job.built->folders)
            state.folders.insert(folder.name);

    // The DAW resolves a relative folder against its own working folder, and receipts and runs
    // are read from anywhere: both get the full path.
    const fs::path directory = fullPath(job.directory);
    // A folder that cannot be made shows up later as an export or a search that fails.
    std::error_code ignored;
    fs::create_directories(directory, ignored);

    // What the DAW wrote under a recorded name after a run gave up on it goes before this run
    // adds its own, and again once this one is done.
    if (exports_) exports_->carryOut();
    const std::vector<PrintVersion> versions = job.versions ? *job.versions : job.list.enabledVersions();
    // What a note found later holds is the engineer's to settle before anything prints.
    std::optional<std::string> unsettled;
    if (job.mutesFound && !versions.empty() && !stop.stop_requested()) {
        Settled settled = settle(*client_, *job.mutesFound, job.mutesAnswer, stop, job.giveUp, job.noteMutes,
                                 [&state](PrintEvent event) { state.report(std::move(event.value)); });
        if (settled.stall) state.stall = settled.stall;
        unsettled = settled.unsettled;
        if (unsettled) state.report(PrintEvent::Failed{"(mutes)", *unsettled});
    }
    for (const PrintVersion& listed : versions) {
        PrintVersion version = listed;
        if (stop.stop_requested()) break;
        state.report(PrintEvent::Started{version.name});
        state.version = version.name;
        if (unsettled) {
            state.fail(version.name, "not printed: " + *unsettled);
            continue;
        }
        // Every request to a DAW that stopped would wait out the client's limit once more.
        if (state.stall) {
            state.fail(version.name, "not printed: " + *state.stall);
            continue;
        }

        std::optional<SpecRow> row = job.specs.row(version.spec);
        if (!row) {
            if (job.specs.rows.empty()) {
                state.fail(version.name, "no Spec Sheet row " + version.spec);
                continue;
            }
            row = job.specs.rows.front();
        }
        state.useSpec(row->id);

        const std::string pattern = job.list.namingPattern.value_or(row->namingPattern);
        const std::string fileName =
            Naming::name(pattern, version.name, row->sampleRate, row->bitDepth, job.context);
        // An empty name is the prefix of every print in the folder.
        if (fileName.empty()) {
            state.fail(version.name, "the naming pattern \"" + pattern + "\" gives an empty file name");
            continue;
        }
        const auto bounceStart = std::chrono::steady_clock::now();
        // The DAW exports under a hidden name of this system's; each print gets its own name
        // once its receipt is written (see receiptPrint).
        const std::string exportName = exportName_(fileName);
        const PrintStamps before = printStamps(directory, exportName);

        // The session as it is now, not as a plan once saw it: a folder stands for the tracks
        // the build made in it, whatever the DAW named them.
        // A list that cannot be read says nothing, and the print goes on, unless the DAW stopped.
        std::optional<std::vector<PTSLKit::PTSLTrack>> tracks;
        try {
            tracks = client_->trackList(stop);
        } catch (...) {
            if (isStall()) {
                state.failWithCurrentError(version.name);
                continue;
            }
        }
        if (tracks) {
            // A track of the run's muted ones renamed since is followed by its id.
            for (std::string& name : state.muted) {
                const auto id = state.ids.find(name);
                if (id == state.ids.end()) continue;
                const auto now = std::find_if(tracks->begin(), tracks->end(),
                                              [&](const PTSLKit::PTSLTrack& track) { return track.id == id->second; });
                if (now != tracks->end()) name = now->name;
            }
            for (const PTSLKit::PTSLTrack& track : *tracks) {
                if (track.isFolder()) state.folders.insert(track.name);
                if (track.id) state.ids[track.name] = *track.id;
            }
        }

        // No version prints over mutes of the run's that are still on.
        if (!state.muted.empty()) {
            if (tracks) {
                // A track gone from the session has no mute left to take back.
                keepHeld(state.muted, *tracks);
                if (state.muted.empty()) state.noteMutes();
            }
            const std::vector<std::string> unmuting = state.muted;
            if (const auto failure = unmuteHeld(*client_, state)) {
                state.fail(version.name, "not printed: " + *failure);
                continue;
            }
            // The list was read with them muted: they are the engineer's un-muted tracks now.
            if (tracks)
                for (PTSLKit::PTSLTrack& track : *tracks)
                    if (std::find(unmuting.begin(), unmuting.end(), track.name) != unmuting.end() &&
                        track.trackAttributes)
                        track.trackAttributes->isMuted = false;
        }

        FolderMutes::Expanded expanded = FolderMutes::expand(version.mutes, job.built, tracks);
        if (expanded.failure) {
            state.fail(version.name, *expanded.failure);
            continue;
        }
        version.mutes = std::move(expanded.tracks);

        // Named before the bounce, so a print without the drums someone muted, or of the one
        // track someone soloed, is no surprise.
        SessionState session;
        if (tracks) session = {mutedBeyond(*tracks, version), soloed(*tracks)};
        if (!session.mutedBeyond.empty())
            state.report(PrintEvent::Warned{version.name, PrintReceipt::mutedText(session.mutedBeyond)});
        if (!session.soloed.empty())
            state.report(PrintEvent::Warned{version.name, PrintReceipt::soloedText(session.soloed)});

        if (!version.mutes.empty()) {
            // Every mute is asked for, so the print is right even for a track un-muted by hand
            // since the list was read; only the version's own are un-muted after it.
            // The version's own mutes are the run's from before the request: a DAW that leaves it
            // unanswered past the limit may still carry it out, and the note must say so.
            state.muted = ownMutes(version.mutes, tracks);
            state.noteMutes();
            try {
                client_->setMute(version.mutes, true, stop);
            } catch (...) {
                const bool refused = isRefusal();
                state.failWithCurrentError(version.name);
                if (refused) {
                    // The DAW said no and muted nothing.
                    state.muted.clear();
                    state.noteMutes();
                } else {
                    unmuteHeld(*client_, state);
                }
                continue;
            }
            state.report(PrintEvent::Muted{version.mutes});
        }
        // The name is the engineer's record's before the DAW hears it: whatever the DAW writes
        // under it, whenever, is then known as ours, and nothing else ever is.
        std::optional<ExportTemporaries::Noted> noted;
        if (exports_) {
            try {
                noted = exports_->note(directory, exportName);
            } catch (...) {
                state.fail(version.name, "not printed: " + currentErrorText());
                unmuteHeld(*client_, state);
                continue;
            }
        }
        const auto settle = [&] {
            if (noted) exports_->settle(std::move(*std::exchange(noted, std::nullopt)));
        };
        try {
            client_->send(exportRequest(exportName, directory, version, *row), stop);
        } catch (...) {
            removeUnfinished(directory, exportName, before);
            state.failWithCurrentError(version.name, exportName, fileName);
            // A DAW that did not answer may still write under the name: the record stays.
            if (client_->lastRequestUnanswered() || stop.stop_requested()) {
                if (noted) ExportTemporaries::letGo(std::move(*std::exchange(noted, std::nullopt)));
            } else {
                settle();
            }
            unmuteHeld(*client_, state);
            continue;
        }
        unmuteHeld(*client_, state);
        const double bounceSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - bounceStart).count();

        const std::vector<fs::path> exported = printsOfThisExport(state, directory, exportName, before);
        if (exported.empty()) {
            state.fail(version.name, "the bounce reported done but no file starting with \"" + fileName +
                                         "\" appeared in " + wholeFolder(directory));
            settle();
            continue;
        }
        std::vector<std::string> names;
        for (const fs::path& file : exported)
            names.push_back(finalPath(file, exportName, fileName).filename().string());
        state.report(PrintEvent::Printed{version.name, std::move(names)});
        for (const fs::path& file : exported)
            receiptPrint(state, version, *row, file, finalPath(file, exportName, fileName), bounceSeconds, session);
        settle();
    }

    // A DAW that stopped answering fails the request at once, in words said already; the note
    // kept names the mutes to the app once it answers again, or to the next print of the session.
    if (!state.stall) unmuteHeld(*client_, state);
    if (exports_) exports_->carryOut();
    PrintRun run = PrintRun::make(runId, job.session.name, job.list.name, directory.string(), startedAt,
                                  state.ptslText, state.receipts, state.failures, state.specIds);
    run.finishedAt = Support::internetDateTime(std::chrono::system_clock::now());
    // The run is returned and saved by the caller even when its document cannot be written.
    try {
        Support::writeFileAtomically(directory / "delivery.kelo", run.deliveryDocument(std::nullopt, ""));
    } catch (...) {
        state.report(PrintEvent::NotSaved{"the run's delivery document", directory.string(), currentErrorText()});
    }
    const int passed = run.passed();
    state.report(PrintEvent::Finished{passed, static_cast<int>(run.receipts.size()) - passed +
                                                  static_cast<int>(run.failures.size())});
    return run;
}

} // namespace TessalyCore
