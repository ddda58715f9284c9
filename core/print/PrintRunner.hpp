#pragma once

#include "PTSLKit/vocabulary/session/PTSLBitDepth.hpp"
#include "PTSLKit/client/PTSLClient.hpp"
#include "PTSLKit/client/PTSLVersion.hpp"
#include "core/sheet/NamingContext.hpp"
#include "core/print/ExportTemporaries.hpp"
#include "core/print/MutesLeft.hpp"
#include "core/print/PrintEvent.hpp"
#include "core/recipes/PrintList.hpp"
#include "core/print/PrintRun.hpp"
#include "core/recipes/PrintVersion.hpp"
#include "core/session/SessionBuild.hpp"
#include "core/sheet/SpecSheet.hpp"
#include "loudness/meter/LoudnessMeasurement.hpp"
#include "loudness/wav/WAVFormat.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace TessalyCore {

/// Prints the versions of a print list through the DAW: for each version it names the tracks
/// the session holds muted beyond the version's mutes and those it holds soloed, mutes the
/// version's tracks, exports its mix into the output folder under a hidden name, un-mutes what
/// it muted itself (a track muted before the version stays muted), then reads, measures, checks, hashes
/// and receipts every print that export made, and gives each its print's name once its receipt
/// document is written. Ends by writing "delivery.kelo" into the output folder. Failures are
/// recorded in the run and reported as events, never thrown.
///
/// A runner holds only its client; the application makes one per print. `run` blocks the
/// calling thread; events are delivered synchronously on that thread, one at a time.
class PrintRunner {
public:
    using EventCallback = std::function<void(const PrintEvent&)>;

    struct Job {
        PrintList list;
        std::optional<std::vector<PrintVersion>> versions; ///< absent: the list's enabled versions
        SpecSheet specs;
        std::filesystem::path directory; ///< where the DAW writes the prints and we the receipts;
                                         ///< a relative one is taken from the current folder
        NamingContext context;
        PTSLKit::PTSLClient::SessionFacts session;       ///< only `name` is used
        std::optional<PTSLKit::PTSLVersion> ptslVersion; ///< absent: "?" in the run and receipts
        /// What Tessaly built in the session being printed, for the folders the versions mute
        /// (see FolderMutes); absent: nothing is known of a build.
        std::optional<SessionBuild> built{};
        /// Why every print of the session sums more than one song (or take), noted in each
        /// receipt's `mixedSession`; absent: it holds one.
        std::optional<std::string> mixedSession{};
        /// The same said for the client, noted in each receipt's `mixedSessionForClient`.
        std::optional<std::string> mixedSessionForClient{};
        /// How many songs' tracks the session holds when two or more, noted in each receipt's
        /// `songsInSession`: such a print is suggested no gain. Absent: one.
        std::optional<std::int64_t> songsInSession{};
        /// The note of the tracks a print muted in this session and did not un-mute, as read
        /// before the run (MutesLedger::Found::note); absent: none is kept. No version is printed
        /// while a noted track plays silent (MutesLeft::inSession: found muted, or known by name
        /// alone and not found) without `mutesAnswer`: each fails "not printed:" and the
        /// question's words (mutesQuestion), and nothing is sent to the DAW but the track list.
        /// Settled before anything prints: `takeBack` un-mutes the noted tracks found muted, known
        /// by their ids, so a renamed one too (the request never cancelled by `stop`; while it
        /// fails no version prints, and the note stays); `keep` leaves them as they are (each
        /// print names them muted in the session). The note then goes (`noteMutes` with none),
        /// as it does without a word where nothing of it plays silent; it stays while the track
        /// list cannot be read to tell, and no version prints.
        std::optional<MutesLeft> mutesFound{};
        enum class MutesAnswer { none, takeBack, keep };
        MutesAnswer mutesAnswer = MutesAnswer::none;
        /// Keeps the tracks the run has muted and not un-muted yet: called with the note of them
        /// (the session, each track's name and id, the run, the list, the version and when)
        /// before each mute is asked for (the DAW may carry out a mute it left unanswered past
        /// the answer limit), and with a note of no tracks once they are un-muted, or a found
        /// note is settled. Called on the running thread; a throw is reported and the run goes
        /// on. None: nothing outlives the run.
        std::function<void(const MutesLeft& note)> noteMutes{};
        /// Stopped, with `stop` or after it, when the engineer gives up on a DAW that does not
        /// answer (a quit that must not wait out the answer limit): an un-mute, which `stop` never
        /// cancels, is then not asked for, or given up on where it is out, and nothing more goes to
        /// the DAW. The tracks stay muted and noted (`noteMutes`): the next print of the session
        /// asks the engineer about them.
        std::stop_token giveUp{};
    };

    /// The hidden name the DAW is asked to export a print under, from the print's own name.
    using ExportNamer = std::function<std::string(const std::string& fileName)>;

    /// `exportName` absent: a new `Support::TemporaryName` of the kind "export" for every export.
    explicit PrintRunner(std::shared_ptr<PTSLKit::PTSLClient> client, ExportNamer exportName = {});

    /// A runner that records each hidden name in `exports` before the DAW is asked to export
    /// under it, and removes only what was recorded: what is left under a name the DAW answered
    /// for once its version is done, what it wrote after the run gave up on a request when the
    /// run starts and ends (ExportTemporaries::carryOut), and so what an earlier run or a killed
    /// one left. A version whose name cannot be recorded fails before it is exported.
    PrintRunner(std::shared_ptr<PTSLKit::PTSLClient> client, ExportTemporaries exports, ExportNamer exportName = {});

    /// Prints the job and returns its finished run; never throws. `stop` is looked at before
    /// each version and handed to the mute and export requests, so a cancelled export ends
    /// that version with the client's error; the run still un-mutes, writes its delivery
    /// document and reports `finished`. An export that fails or is cancelled leaves no print of
    /// its version behind: the DAW wrote only under the hidden name, and what it wrote of it by
    /// then is removed. A print reaches its own name only after its receipt document is
    /// written, never over a file already there, so no file without a receipt bears a print's
    /// name, also when the run is killed. (A DAW that goes on writing after the run has given up
    /// on the export is beyond the runner's reach.)
    /// Each print is read once (see measurePrint): its receipt's digest and byte count are of
    /// the very bytes that were measured.
    ///
    /// A request the DAW leaves unanswered for the client's answer limit (PTSLError
    /// stoppedAnswering) fails its version, and the versions after it fail unsent ("not printed:"
    /// and that reason); the un-mute is still asked for, the client then fails it at once, unsent
    /// (see PTSLClient::lastRequestUnanswered), and its failure says so of SetTrackMuteState,
    /// naming the tracks and, as the cause, the request the DAW left unanswered.
    ///
    /// A version's mutes are expanded against the session's track list, read before anything of
    /// it is muted, and `built` (FolderMutes): the receipt names what was muted. A version that
    /// mutes a folder whose tracks cannot be told fails before anything is muted or exported.
    /// Every one of its mutes is asked for, but only those the list did not show muted are
    /// un-muted after its export, so the session ends the run with the mutes it had before it.
    /// (Without a list, every mute counts as the version's own.) Those are the run's from the
    /// moment they are asked for (and noted, Job::noteMutes): a mute the DAW refused with an
    /// error changed nothing, but one left unanswered or cut off may still be carried out, and is
    /// un-muted with the rest. An un-mute that fails leaves them the run's: the next version
    /// asks again before anything of it is muted or exported and is not printed while they stay
    /// muted ("not printed: could not un-mute …"). The note knows each track by its id too,
    /// from the track list read before the mute.
    ///
    /// A version takes only the prints its own export made: of those printedFiles() finds, the
    /// ones new or changed since the export began, and never one an earlier version of the run
    /// took. A naming pattern that gives an empty name fails its version before anything is
    /// sent. Warnings, which fail nothing: tracks muted in the session beyond the version's
    /// mutes (named again in the receipt's `mutedInSession`), tracks soloed in the session, which
    /// leave only themselves playing (PrintReceipt::soloedText; in `soloedInSession`), and a print
    /// with the same SHA-256 as an earlier print of the run that should differ from it: another
    /// version's whose mutes differ, or another source of the same version (kept in the receipt's
    /// `identicalPrint`; folder tracks, which silence nothing of their own, do not make mutes
    /// differ). A track list that cannot be read gives no warning of the session's mutes or
    /// solos. A print made while a track was soloed fails its check (PrintReceipt::soloedReason)
    /// and carries no suggested gain: it holds those tracks alone, whatever its level. Nor does
    /// a print of a session holding two songs (Job::songsInSession): it sums both at any level.
    PrintRun run(const Job& job, std::stop_token stop, const EventCallback& onEvent = {}) const;

    /// Takes back, outside a print, what a run of this program noted and could not un-mute
    /// (`left`), once the DAW answers again: each noted track the session holds muted, known by
    /// its id (MutesLeft::inSession), is un-muted (the request never cancelled) and reported as
    /// `restoredMutes` of an earlier run; a track un-muted by hand, or gone, needs nothing. Then
    /// `noteMutes` is called with none. A track list or un-mute that fails is `failed` for
    /// "(mutes)" saying why; the tracks then stay muted and noted, and the next print asks about
    /// them. Never throws. Only for the run's own note: a note found later is the engineer's
    /// (Job::mutesFound).
    void undoMutesLeft(const MutesLeft& left, const std::function<void(const MutesLeft& note)>& noteMutes,
                       const EventCallback& onEvent = {}) const;

    /// Settles, outside a print, a note found later (`found`, as read) with the engineer's
    /// `answer`, as Job::mutesFound is settled before a print: true once settled (the noted
    /// tracks the session holds muted un-muted, known by their ids, for `takeBack`; the note
    /// then gone through `noteMutes` with none); false, with `failed` for "(mutes)" saying why,
    /// where the track list or the un-mute fails, or without an answer while a noted track plays
    /// silent (mutesQuestion). The requests are never cancelled. Never throws.
    bool settleMutes(const MutesLeft& found, Job::MutesAnswer answer,
                     const std::function<void(const MutesLeft& note)>& noteMutes,
                     const EventCallback& onEvent = {}) const;

    /// The words of a note found later that the session still holds as `now` (not settled):
    /// which tracks are muted, which print left them and since when, and that nothing prints
    /// until the engineer says whether to take them back or keep them. Pure: any thread.
    static std::string mutesQuestion(const MutesLeft& found, const MutesLeft::InSession& now);

    /// The prints of one version in `directory`: entries whose name begins with `prefix`,
    /// holds no ".receipt" and ends in .wav, .aif, .aiff or .mp3 (any case), in ascending name
    /// order, whoever wrote them and when. An unreadable folder gives none.
    static std::vector<std::filesystem::path> printedFiles(const std::filesystem::path& directory,
                                                           const std::string& prefix);

    /// A print as it was read: its figures and format, and the digest and length of the very
    /// bytes that were measured.
    struct MeasuredPrint {
        ZuzaridiZid::LoudnessMeasurement measurement;
        ZuzaridiZid::WAVFormat format;
        std::string sha256;
        std::int64_t bytes = 0;
    };

    /// Reads the print once, in blocks, handing every block both to SHA-256 and to the decoder
    /// and meter, so memory does not grow with the print and a file that changes while it is
    /// read still gets the digest of the bytes measured. Throws WAVError (io for a file that
    /// cannot be read, else as WAVFile::readData() on the bytes).
    static MeasuredPrint measurePrint(const std::filesystem::path& print);

    /// The export bit depth for a row's bits: 16 and 32 (float) as such, anything else 24.
    static PTSLKit::PTSLBitDepth bitDepth(std::int64_t bits);
    /// The bits of a bit depth as shown to the user ("24-bit"): 16, 32 for float, else 24.
    static int bits(PTSLKit::PTSLBitDepth depth);

private:
    std::shared_ptr<PTSLKit::PTSLClient> client_;
    ExportNamer exportName_;
    std::optional<ExportTemporaries> exports_;
};

} // namespace TessalyCore
