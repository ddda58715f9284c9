#pragma once

#include "PTSLKit/client/PTSLClient.hpp"
#include "PTSLKit/client/PTSLVersion.hpp"
#include "PTSLKit/transport/PTSLEndpoint.hpp"
#include "PTSLKit/transport/PTSLTransport.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLTrack.hpp"
#include "Tessaly/model/AppSettings.hpp"
#include "Tessaly/model/StartCheck.hpp"
#include "core/cloud/TessalyCloud.hpp"
#include "core/commands/PaletteCommand.hpp"
#include "core/delivery/DeliveryDestination.hpp"
#include "core/delivery/DeliveryEngine.hpp"
#include "core/delivery/DeliveryLedger.hpp"
#include "core/delivery/DeliveryRecord.hpp"
#include "core/delivery/PlacementRecord.hpp"
#include "core/print/ExportTemporaries.hpp"
#include "core/print/MutesLedger.hpp"
#include "core/print/PrintEvent.hpp"
#include "core/print/PrintRun.hpp"
#include "core/recipes/PrintList.hpp"
#include "core/recipes/PrintVersion.hpp"
#include "core/recipes/SessionRecipe.hpp"
#include "core/session/SessionPlan.hpp"
#include "core/session/StemInventory.hpp"
#include "core/sheet/NamingContext.hpp"
#include "core/sheet/SpecRow.hpp"
#include "core/sheet/SpecSheet.hpp"
#include "core/store/LocalStore.hpp"
#include "platform/account/KeloSession.hpp"
#include "platform/documents/DocDetail.hpp"
#include "platform/foundation/KeloBackend.hpp"
#include "support/concurrency/MainExecutor.hpp"
#include "support/concurrency/NotificationCenter.hpp"
#include "support/concurrency/Published.hpp"
#include "support/time/TimeText.hpp"

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TessalyModel {

class Delivering;
class Printing;
class SessionBuilding;
class StartRecovery;
class WorkspaceSync;

/// The one object behind every window: what they show, as published values, and every
/// connection, build, print and delivery they ask for, as operations. Commands from the
/// palette, URLs, menus and intents all end in these operations.
///
/// Main actor: made with make() and used only on the main executor's thread; every published
/// value is read, assigned and observed there. Long work (the DAW's requests, stem scans,
/// builds, prints, deliveries) runs on the worker and comes back through the main executor: an operation's
/// progress lines are posted before its completion, so they are always in place when it ends.
/// No operation throws: failures become text in `toast`, `ptsl.error`, `buildLog` or
/// `events`. Work that comes back after the model was released is dropped.
///
/// The operations are carried out by one type per journey, which the model owns and forwards
/// to: SessionBuilding (the DAW, stems and the build), Printing, Delivering, and WorkspaceSync
/// (sign-in, the workspace and the Spec Sheet).
class AppModel : public std::enable_shared_from_this<AppModel> {
public:
    /// The project the windows show: made from the DAW's session name on the first connect.
    struct Project {
        std::string title{};
        std::string artist{};
        std::string client{};
        std::optional<std::filesystem::path> stemsFolder{};
        std::filesystem::path outputFolder{}; ///< where prints are written
        bool operator==(const Project&) const = default;
    };

    /// The DAW connection as last read.
    struct PTSLState {
        bool isConnected = false; ///< the last connect succeeded
        std::optional<PTSLKit::PTSLVersion> version{};
        std::optional<PTSLKit::PTSLClient::SessionFacts> session{};
        std::vector<PTSLKit::PTSLTrack> tracks{};
        std::vector<std::string> buses{}; ///< bus names usable as export sources
        std::optional<std::string> error{}; ///< why the last connect failed
        bool operator==(const PTSLState&) const = default;
    };

    /// A message over the project window. A report of work done goes after a while; a failure
    /// stays until the engineer dismisses it or another message replaces it.
    struct Toast {
        enum class Kind { report, failure };
        std::string text{};
        Kind kind = Kind::report;
        /// The place whose record of an interrupted delivery cannot be carried out, which the
        /// engineer may forget from the message (forgetDelivery()); empty for none.
        std::string forgettable{};

        static Toast report(std::string text) { return {std::move(text), Kind::report}; }
        static Toast failure(std::string text) { return {std::move(text), Kind::failure}; }
        bool operator==(const Toast&) const = default;
        /// True when the toast says `said`, whatever its kind.
        friend bool operator==(const Toast& toast, std::string_view said) { return toast.text == said; }
    };

    /// The faces of the project window, in this order.
    enum class Face { session, print, deliver };
    static constexpr std::array<Face, 3> allFaces{Face::session, Face::print, Face::deliver};
    /// "session", "print", "deliver".
    static std::string_view faceText(Face face);
    /// The face whose text is exactly `text` (case-sensitive); nullopt for any other text.
    static std::optional<Face> faceFromText(std::string_view text);

    /// Runs blocking work away from the main thread.
    using Worker = std::function<void(std::function<void()> work)>;
    /// Called on the main thread when an asynchronous operation has finished.
    using Done = std::function<void()>;
    /// The value of a process environment variable; nullopt when it is not set.
    using Environment = std::function<std::optional<std::string>(std::string_view name)>;
    /// A network transport to the DAW at `endpoint`.
    using TransportFactory = std::function<std::shared_ptr<PTSLKit::PTSLTransport>(const PTSLKit::PTSLEndpoint& endpoint)>;

    /// Everything the model reaches outside itself. Each member left empty takes the real thing
    /// (see make()); tests replace what they must control.
    struct Seams {
        std::shared_ptr<Support::MainExecutor> main;   ///< required
        std::shared_ptr<AppSettings> settings;         ///< required
        TessalyCore::LocalStore store;                 ///< the local document and run store
        std::shared_ptr<KeloAPIKit::KeloBackend> backend{}; ///< none: the workspace stays out of reach
        /// Where the back end posts the session's expiry; empty: a center of the model's own.
        std::shared_ptr<Support::NotificationCenter> notifications{};
        Worker worker{};                    ///< empty: a new thread for each piece of work
        Environment environment{};          ///< empty: the process environment
        std::filesystem::path home{};       ///< empty: the user's home folder
        std::function<Support::TimePoint()> now{}; ///< empty: the system clock
        std::function<std::string()> newUUID{};    ///< empty: random UUIDs
        TransportFactory networkTransport{}; ///< empty: the gRPC transport with a one-hour call limit
    };

    /// The model with its initial values (the stored runs, the shipped recipes and print lists,
    /// one folder destination), once what killed writes left in the store is removed, after
    /// handing the worker the read of the local Spec Sheet file (see `isSpecSheetRead`) and then
    /// the recovery of interrupted deliveries, whose lines join the `toast` when it comes back
    /// (see `areDeliveriesRecovered` and StartRecovery), and posting its
    /// two start-up tasks: restore the sign-in and then connect the workspace, and connect the
    /// DAW. A store file that could not be read (a run file, the destinations, the uploads, a
    /// build, a Spec Sheet without rows) is named in a failure `toast` and left as it is (see
    /// StartCheck); the Spec Sheet's line joins it when the sheet is read. Throws std::invalid_argument without an
    /// executor or settings. With a "Default stems folder" set, that folder is scanned and
    /// planned as scanStems() does, quietly: its stems and plan are shown when it holds stems
    /// and no other scan came first; otherwise nothing is said or changed.
    static std::shared_ptr<AppModel> make(Seams seams);
    /// The process environment, read at each call.
    static Environment processEnvironment();

    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;
    ~AppModel();

    // Published values, in the order the windows read them. Assigning one notifies its observers.
    Support::Published<Face> face{Face::session};
    Support::Published<PTSLState> ptsl{};
    /// "waiting for Pro Tools: 14 s" while a request to the DAW (a connect's, a look's, a
    /// build's or a print's) has gone unanswered for `ptslWaitShownAfter` or longer, counting
    /// in whole seconds of the model's clock from when the DAW stopped answering (the request
    /// out longest, or an earlier one it left unanswered since its last answer, such as a failed
    /// print's), renewed every second; nullopt otherwise. A DAW that stopped answering would
    /// else look connected for the whole answer limit.
    Support::Published<std::optional<std::string>> ptslWaiting{};
    Support::Published<std::optional<Project>> project{};
    /// The local Spec Sheet file's sheet (the seeded one when it does not read), with the rows
    /// the workspace's connects bring; empty until `isSpecSheetRead`.
    Support::Published<TessalyCore::SpecSheet> specSheet{};
    /// False until the start has read the local Spec Sheet file, once, on the worker. Meanwhile
    /// the operations that act on the sheet (connectCloud(), saveSpecRow(),
    /// markSpecRowChecked(), startPrint(), the print to mastering) wait and are carried out,
    /// in the order asked, as soon as it is read.
    Support::Published<bool> isSpecSheetRead{false};
    Support::Published<std::optional<KeloAPIKit::DocDetail>> specDoc{}; ///< the workspace's copy of the sheet
    Support::Published<std::vector<TessalyCore::SessionRecipe>> recipes{};
    Support::Published<std::vector<TessalyCore::PrintList>> printLists{};
    Support::Published<std::string> selectedRecipe{}; ///< a name; need not name an entry of `recipes`
    /// A name; need not name an entry of `printLists`. Kept in the settings from one launch to the next.
    Support::Published<std::string> selectedList{};
    Support::Published<std::optional<TessalyCore::StemInventory>> inventory{};
    Support::Published<std::optional<TessalyCore::SessionPlan>> plan{};
    Support::Published<std::vector<std::string>> buildLog{};
    /// Set while the DAW's session holds the tracks that builds made from more than one stems
    /// folder (another song built into the same session): what the Print face says, since every
    /// print then sums the songs. Follows each read of the session's tracks.
    Support::Published<std::optional<std::string>> mixedSession{};
    /// A build held back before anything was made: the session holds tracks no build of these
    /// stems made, another song's or of the names planned, or only earlier takes of the stems
    /// (`text` says which); answered with answerBuild().
    struct BuildQuestion {
        enum class Kind {
            otherTracks, ///< tracks of another song's build, or of a planned name no build made
            newTakes,    ///< only earlier takes of stems this build imports again
        };
        Kind kind = Kind::otherTracks;
        std::string text;
        bool operator==(const BuildQuestion&) const = default;
    };
    Support::Published<std::optional<BuildQuestion>> buildQuestion{};
    /// Tracks a print left muted in the DAW's session and noted, which no print of this launch
    /// made (the road's, or a print before a quit or a crash), found muted still by a new
    /// connection or before a print: nothing of the session is printed over them until the
    /// engineer answers with answerMutes().
    struct MutesQuestion {
        std::string text;            ///< which tracks, which print left them and when
        TessalyCore::MutesLeft note; ///< the note as read, which the answer settles
        bool printWaits = false;     ///< a print was asked for, and starts once answered
        bool operator==(const MutesQuestion&) const = default;
    };
    Support::Published<std::optional<MutesQuestion>> mutesQuestion{};
    Support::Published<bool> isBuilding{false};
    Support::Published<bool> isPrinting{false};
    Support::Published<std::vector<std::string>> events{}; ///< log lines of the running or last print
    /// What the running or last print warned of ("Master: also muted in the session: Kick"), in order.
    Support::Published<std::vector<std::string>> printWarnings{};
    Support::Published<std::optional<TessalyCore::PrintRun>> currentRun{};
    /// The receipts of the running print as each print is measured (none yet at its start), then
    /// those of the run it made; none before the first print of the launch.
    Support::Published<std::vector<TessalyCore::PrintReceipt>> printReceipts{};
    Support::Published<std::vector<TessalyCore::PrintRun>> runs{}; ///< newest first
    Support::Published<std::optional<Toast>> toast{};
    Support::Published<std::optional<std::string>> cloudError{};
    /// True while `cloud()` holds a workspace connection: from a connect that got as far as
    /// making one (even when a later step failed) until signing out.
    Support::Published<bool> isCloudConnected{false};
    /// Where deliveries go, kept in the store's "destinations.json" as they change. Empty when
    /// that file is there but did not read at start: no destination stands in for the
    /// engineer's own, and what is set then is used for this launch and never written over the
    /// file (see `destinationsUnreadable`).
    Support::Published<std::vector<TessalyCore::DeliveryDestination>> destinations{};
    /// Set for the whole launch when the kept destinations did not read at start: what the
    /// Deliver face says about them, naming the file and why.
    Support::Published<std::optional<std::string>> destinationsUnreadable{};
    /// The "Default delivery root" setting as defaultDeliveryRoot() reads it, for the faces that
    /// show it.
    Support::Published<std::string> deliveryRoot{};
    Support::Published<std::string> sentTo{}; ///< whom the prints go to; copied into delivery records
    /// The deliveries that ended well, kept with their runs in the store, newest first: which
    /// run went where.
    Support::Published<std::vector<TessalyCore::DeliveryRecord>> deliveries{};
    /// A place of a recorded delivery that holds no delivery of its run, as the start found it.
    struct Absent {
        std::string deliveryId; ///< the record's id
        std::string place;      ///< one of its places
        /// The engineer's record of a delivery there is still kept after the start (the place
        /// cannot be reached now, or the record could be neither finished nor taken back): what
        /// the place holds is not known, so it is not said to lack the delivery.
        bool recordKept = false;
        /// The place did not answer the start's look: what it holds is not known either.
        bool unanswered = false;
        /// The engineer forgot Tessaly's record of a delivery interrupted there after this one:
        /// the place is as that delivery left it, which nothing finishes or takes back now.
        bool forgotten = false;
        bool operator==(const Absent&) const = default;
    };
    /// The places where a delivery was interrupted whose newest delivery in History the start found
    /// missing there (no delivery document of its run, or not the prints it names), or where the
    /// engineer forgot the record of a delivery interrupted there (DeliveryRecord::forgotten, at
    /// the start and from the Forget on): History does not show them as delivered. Empty until
    /// `areDeliveriesRecovered`.
    Support::Published<std::vector<Absent>> absentDeliveries{};
    /// The places the engineer's record held as interrupted when the launch began, each with the
    /// newest delivery History records there, until the start's recovery has ended: a place that
    /// may be half-way is not shown as holding that delivery meanwhile. Read from the private
    /// store alone, so a share that does not answer holds neither this nor the window. Empty once
    /// `areDeliveriesRecovered`.
    Support::Published<std::vector<Absent>> recoveringDeliveries{};
    /// False until the start has finished or taken back, on the worker, every delivery the
    /// engineer's record holds as interrupted, and recorded one put in place but never recorded.
    /// Meanwhile deliver() waits and is carried out, in the order asked, as soon as it is done.
    Support::Published<bool> areDeliveriesRecovered{false};
    /// True from a delivery's start until it ends or asks `deliveryQuestion`: deliver() and
    /// answerDelivery() refuse meanwhile, so a second press never delivers the run twice.
    Support::Published<bool> isDelivering{false};
    /// A delivery held back because a folder or archive it would write already holds another
    /// run's delivery, or because its prints sum two songs; answered with answerDelivery().
    struct DeliveryQuestion {
        TessalyCore::PrintRun run;
        std::vector<TessalyCore::DeliveryEngine::OtherDelivery> others; ///< what the plans found, in order
        /// What else the places hold that the engineer hears (another user's temporary folder).
        std::vector<std::string> notes{};
        /// The judgement of each destination the question shows; the answer carries these.
        std::vector<TessalyCore::DeliveryPlan> plans{};
        /// Set when the prints to deliver were made in a session holding two songs' tracks, which
        /// each of them sums: their receipt's words of it. Asked before any place is judged, and
        /// without `others`.
        std::optional<std::string> twoSongs{};
    };
    Support::Published<std::optional<DeliveryQuestion>> deliveryQuestion{};
    /// The workspace's Spec Sheet no longer reads as a sheet, or lost rows since this machine
    /// read it: it is neither saved over nor merged into the local sheet until the engineer
    /// answers with answerSpecSheet(). `text` says what happened (TessalyCloudError::sheetLost).
    struct SpecSheetQuestion {
        std::string text;
        KeloAPIKit::DocDetail document; ///< the workspace's copy the answer writes or takes
        bool operator==(const SpecSheetQuestion&) const = default;
    };
    Support::Published<std::optional<SpecSheetQuestion>> specSheetQuestion{};

    /// Set by the windows: opens the Spec Sheet window. The open-spec command calls it.
    std::function<void()> openSpecWindow;

    // Settings, read from and written to the settings store at once.
    std::string defaultStemsFolder() const;
    void setDefaultStemsFolder(std::string folder);
    /// "~/Music/Tessaly" below the home folder unless set.
    std::string defaultDeliveryRoot() const;
    /// Stores `folder` whole: "~" is the home folder, and a relative folder is taken from the
    /// home folder (the app has no folder of the engineer's to read it from). A project whose
    /// output folder is still the one the old root gave moves to the new root; one the engineer
    /// chose stays. Returns the folder as stored; an empty text stores nothing and returns "".
    std::string setDefaultDeliveryRoot(std::string folder);
    /// "⌥Space" unless set.
    std::string paletteHotkey() const;
    void setPaletteHotkey(std::string hotkey);
    /// True unless set.
    bool showDockIcon() const;
    void setShowDockIcon(bool show);
    /// Empty unless set.
    std::string engineerName() const;
    /// Stores the name without white space at its ends (Unicode's, as the platform trims a
    /// folder name); an empty name clears it, so the profile names the folder. A name of white
    /// space only is refused: nothing is stored, and the refusal's text is returned.
    std::optional<std::string> setEngineerName(std::string name);

    /// How long the DAW may leave a request unanswered, or a bounce without progress, before a
    /// client takes it for one that stopped answering, in seconds: the environment variable
    /// TESSALY_PTSL_ANSWER_LIMIT, else the ptslAnswerLimit setting, else 120 (a text that is no
    /// limit PTSLClient::answerLimitFrom reads counts as unset). Read at every connect. A value
    /// set that is no limit is named at start in the failure `toast`, with the limit used instead.
    std::chrono::nanoseconds ptslAnswerLimit() const;
    /// The engineer's record of the hidden names prints are exported under: "Tessaly/exports" in
    /// the user's state folder ($XDG_STATE_HOME, else "~/.local/state" in `Seams::home`), never
    /// the store, which may be synced or shared. Reads nothing.
    TessalyCore::ExportTemporaries exportTemporaries() const;

    const TessalyCore::LocalStore& store() const { return seams_.store; }
    /// The engineer's record of deliveries in places: the user's ledger on this machine, shared
    /// with the road and kept whatever store is used (DeliveryLedger::forUser, found through the
    /// model's environment and home). Reads nothing.
    TessalyCore::DeliveryLedger ledger() const;
    /// The engineer's notes of what prints muted and have not un-muted, one a DAW session, beside
    /// the ledger and shared with the road (TessalyCore::MutesLedger). Reads nothing.
    TessalyCore::MutesLedger mutesLedger() const;
    const std::shared_ptr<KeloAPIKit::KeloBackend>& backend() const { return seams_.backend; }
    /// The sign-in state of the platform account, over `backend()`; none without a back end.
    const std::shared_ptr<KeloAPIKit::KeloSession>& session() const;
    /// The workspace of the latest connect; none before it and after signing out.
    const std::shared_ptr<TessalyCore::TessalyCloud>& cloud() const;
    /// What stands beside `destination` while the model cannot deliver to it: a cloud
    /// destination without a workspace connection (`isCloudConnected`) needs signing in, and
    /// deliver() refuses the whole delivery until then. None otherwise; the destination stays in
    /// `destinations` as kept.
    std::optional<std::string> destinationUnavailable(const TessalyCore::DeliveryDestination& destination) const;
    /// The share link of `record` to offer for copying: only while a workspace is connected
    /// (`isCloudConnected`). A link kept from a workspace the app no longer holds (signed out, or
    /// the in-memory one of an earlier launch) is not offered as if it led somewhere;
    /// `shareLinkWithoutWorkspace` says what the record has instead. None for a record without a
    /// cloud delivery.
    std::optional<std::string> shareLink(const TessalyCore::DeliveryRecord& record) const;
    static constexpr char shareLinkWithoutWorkspace[] = "shared in the Halvorne workspace: sign in to see its link";
    /// What deliver() says when it waits for the start's recovery (`areDeliveriesRecovered`).
    static constexpr char deliveryWaits[] =
        "the delivery waits until the start has finished or taken back what earlier deliveries left interrupted";
    /// The DAW client of the latest connect; none before the first.
    const std::shared_ptr<PTSLKit::PTSLClient>& client() const;

    // The DAW (TESSALY_PTSL, TESSALY_PTSL_PORT and TESSALY_PTSL_FIXTURES are read at every connect).

    /// The transport a connect uses: recorded fixtures for "replay" (when they load), the
    /// loopback port of TESSALY_PTSL_PORT (31417 when unset or no number) for "fake", else the
    /// default endpoint. A port outside 1–65535 gives a transport whose every request fails
    /// with "invalid port", so the connect reports it.
    std::shared_ptr<PTSLKit::PTSLTransport> makeTransport() const;
    /// Where a connect reaches the DAW, as the engineer reads it: "127.0.0.1:31417" for the
    /// network transports, "recorded replies in <folder>" for "replay".
    std::string ptslAddress() const;
    /// The DAW's address for the network transports (TESSALY_PTSL "fake" and the default).
    PTSLKit::PTSLEndpoint networkEndpoint() const;
    /// A new client over a new transport: registers, reads the version, session, tracks and
    /// buses into `ptsl`, and makes the project on the first success. A session of another
    /// name or path than the last connect's clears the build log and a failure toast.
    void connectPTSL(Done done = {});
    /// connectPTSL for the engineer who asked for it, whose `toast` then says what it got: the
    /// version and session reached, or where it tried and why it failed, also when that is
    /// what `ptsl` already said.
    void connectPTSLAndSay(Done done = {});
    /// Reads the session facts, the tracks and the buses again, each assigned as it arrives.
    void refreshPTSL(Done done = {});

    /// How often the model looks at the DAW, from its start, so `ptsl` follows a DAW that dies
    /// or comes back without a command. Connected, it asks for the session's name on the worker
    /// (at most `connectionPollTimeout`), also while the client counts the DAW as stopped (an
    /// answer then lets the other requests through again): a failure leaves `ptsl` not connected
    /// with its text, and another name or a restarted DAW reads the session again. Not connected, it connects
    /// quietly (`ptsl` is assigned only when it changes). No look while a build or a print
    /// talks to the DAW. When the session a build made tracks in is then another one, or has
    /// none of those tracks left, `toast` says that the session Tessaly built is gone, once.
    static constexpr std::chrono::seconds connectionPollInterval{2};
    static constexpr std::chrono::seconds connectionPollTimeout{5};
    /// How long a request to the DAW goes unanswered before `ptslWaiting` says so: longer than
    /// any request a DAW that is there takes to answer (a long command runs as a task, whose
    /// polls it answers at once).
    static constexpr std::chrono::seconds ptslWaitShownAfter{3};

    // The workspace.

    /// When signed in: a new workspace for the engineer (the engineerName setting, else the
    /// profile's display name, else its e-mail; trimmed, and refused in `cloudError` when
    /// blank), then the Spec Sheet (made from the local file's sheet, else the seeded one, when
    /// the workspace has none) into `specSheet`, `specDoc` and the local file (a workspace copy
    /// that lacks rows of the local file is taken only on the answer to `specSheetQuestion`), the shipped recipes and print lists
    /// written where the workspace has none, and the workspace's recipes and print lists. Rows
    /// edited here that the workspace has not taken (edited while signed out, or whose save
    /// failed, in this launch or an earlier one) are saved into the workspace's sheet instead of
    /// being replaced by its rows, and `toast` says so. The first failure stops it with its
    /// text in `cloudError`; a complete connect clears `cloudError`. Signed out: nothing
    /// changes.
    void connectCloud(Done done = {});

    // The Spec Sheet ("spec-sheet.kelo" in the store's folder, and the workspace's copy).

    /// Replaces the first row with the same id, or appends it, writes the local file and, when
    /// the workspace's copy is known, saves it there, merged with the rows changed in the
    /// workspace since it was read (they come into `specSheet`; a row changed on both sides
    /// keeps this edit and `toast` says so). Until the workspace has taken it the row is
    /// pending, noted beside the local file so a restart keeps it; the next connect saves it.
    /// A workspace copy that no longer reads as a sheet or lost rows is not saved over:
    /// `specSheetQuestion` asks. A failed save shows in `cloudError`, a local file that cannot
    /// be written in `toast`.
    void saveSpecRow(TessalyCore::SpecRow row, Done done = {});
    /// Dates the first row with this id today and saves as saveSpecRow does; nothing for an
    /// unknown id.
    void markSpecRowChecked(std::string id, Done done = {});
    /// The answers to `specSheetQuestion`.
    enum class SpecSheetAnswer {
        keepLocal,     ///< write the local sheet over the workspace's copy as it stands
        takeWorkspace, ///< read the workspace's copy into `specSheet` and the local file
    };
    /// Carries out `answer` and clears the question; with none, both copies stay as they are
    /// (saves stay local until the next connect asks again). Nothing without a question.
    void answerSpecSheet(std::optional<SpecSheetAnswer> answer, Done done = {});
    /// For the engineer coming back to the app: reads the workspace's copy of the sheet again
    /// (one read, on the worker) and, when it is another version than `specDoc` (its update
    /// stamp or content differ), takes it into `specSheet`, `specDoc` and the local file as a
    /// connect does, or asks `specSheetQuestion` where a connect would. Nothing is read without
    /// a connection and a known `specDoc`, while an edit waits to reach the workspace, while
    /// the question waits, or while a connect, save or answer is under way; an answer that
    /// finds any of them, or another sheet or `specDoc`, changes nothing. A read that fails
    /// changes nothing and says nothing.
    void refreshSpecSheet(Done done = {});

    // Commands.

    /// Carries out a palette or URL command; returns at once, after starting any task it needs.
    void run(const TessalyCore::PaletteCommand& command);
    /// The DAW tracks the typed names designate, in the order typed: the first track whose name
    /// equals a typed name (without regard to case), else the first containing it; names that
    /// match nothing are dropped.
    std::vector<std::string> matchTracks(const std::vector<std::string>& typedNames) const;

    // Stems and the session.

    /// Scans the folder on the worker and plans it with the selected recipe; the results are
    /// assigned on the main thread, then `done` runs. Either way the build log and a failure
    /// toast go (they were about the earlier content); a scan that fails also clears the stems
    /// and the plan and shows its error. One that a later scan overtook changes nothing at all.
    void scanStems(const std::filesystem::path& folder, Done done = {});
    /// Plans the scanned stems again with the selected recipe; nothing before a scan.
    void replan();
    /// Builds the plan in the DAW session; nothing without a plan or a client, or while a build
    /// runs. A track of a planned name is taken for its stem's only when the kept build record
    /// says a stem of the same stems folder with the same bytes made it. Before anything is made
    /// in a session that holds tracks no build of these stems made (another song's, or of the
    /// planned names), the build stops and sets `buildQuestion`. The toast counts the stems
    /// imported.
    void buildSession();
    /// Answers `buildQuestion`: builds, importing the stems beside those tracks (the DAW names
    /// the new ones), or, without `importBeside`, ends the build log with the question's text.
    /// Clears the question; nothing without one.
    void answerBuild(bool importBeside);

    // Prints and deliveries.

    /// Prints the versions given (none: the list's enabled versions) of the selected list into a
    /// new folder of its own inside the project's output folder (see TessalyCore::RunFolder). A
    /// version that mutes a folder also mutes the tracks a build made in it in the session being
    /// printed, as this launch's build or the store kept them, or the DAW says (see
    /// TessalyCore::FolderMutes); shows "not connected to Pro Tools" without a session and does nothing while a print runs.
    /// With no version to print it says so and neither runs, saves nor writes anything. While
    /// another print of the session holds the note of mutes (the road's), the print waits, says
    /// so in `events`, and ends at cancelPrint() without printing. While a note of mutes no
    /// print of this launch made holds a track the session plays muted, nothing is printed:
    /// `mutesQuestion` asks, and the print starts once answered. A
    /// `note` (what a request could not match) heads the print's events and ends its toast.
    /// Each file of the run that could not be saved (the run in the store, a receipt, the
    /// run's delivery document) is named with its folder at the end of the toast, which is
    /// then a failure.
    void startPrint(std::optional<std::vector<TessalyCore::PrintVersion>> versions = std::nullopt,
                    std::string note = {});
    /// Asks the running print to stop after its current version; the run so far is kept like a
    /// complete one.
    void cancelPrint();
    /// cancelPrint(), for a quit, which must not wait out a DAW that does not answer: while, or
    /// once, `ptslWaiting` shows a request of the print unanswered, the print gives up on the DAW
    /// (TessalyCore::PrintRunner::Job::giveUp) and ends without reading it again. What it leaves
    /// muted stays muted and in the note of mutes: the next print of the session, or a later
    /// start's connection, asks about it (`mutesQuestion`). A print waiting for another print of
    /// the session to end stops waiting at once.
    void cancelPrintToQuit();
    /// Answers `mutesQuestion` on the worker: `takeBack` true un-mutes the noted tracks the
    /// session holds muted, known by their DAW ids (a renamed one too), false keeps them as they
    /// are; either way once, and the note goes. A print that waited for the answer then starts.
    /// None: the question goes and nothing changes; the next print asks again. Nothing without a
    /// question; a note changed since it was asked is not acted on, and `toast` says so.
    void answerMutes(std::optional<bool> takeBack);
    /// Delivers the run's passed prints to every destination in order, each print proven
    /// unchanged against its receipt first; a cloud destination without a workspace connection
    /// refuses the whole delivery before anything is written. The first failure stops it: with
    /// nothing delivered its description is the `toast`; after some destinations the record
    /// keeps those (and names the others as not delivered) and the failure `toast` names what
    /// was delivered, where it failed and why, and what was not tried. Otherwise `toast` counts
    /// what was delivered, with the share link of a cloud delivery. The record is kept with the
    /// run in the store and, without a cloud delivery, goes to the workspace when it is
    /// connected (its paths from each destination's root); a save that fails, or a receipt
    /// document missing beside a delivered print, is added to the `toast`, which is then a
    /// failure. With Replace, the record names each other run's delivery it took the place of.
    /// Before any place is judged, prints that sum two songs (PrintReceipt::songsInSession) set
    /// `deliveryQuestion` with `twoSongs` and the delivery waits for the engineer to say it goes.
    /// Before anything is written, a destination that holds another run's delivery sets
    /// `deliveryQuestion` and the delivery waits for its answer; `answer` is that answer.
    /// While the kept destinations could not be read at start and none were chosen since,
    /// nothing is delivered and `toast` says why; so it does while another delivery runs
    /// (`isDelivering`). Asked for before the start's recovery has ended, it waits for it, and
    /// `toast` says so (`deliveryWaits`); its outcome is then said after what the recovery
    /// said, never in its place.
    void deliver(TessalyCore::PrintRun run, Done done = {},
                 std::optional<TessalyCore::DeliveryEngine::Clash> answer = std::nullopt);
    /// Forgets, on the worker, the engineer's record of an interrupted delivery into `place`
    /// (TessalyCore::DeliveryRecovery::forget): nothing in the place changes, and `toast` says
    /// so and what of that delivery stays there; History's newest delivery there says the record
    /// was forgotten (`absentDeliveries`), and keeps saying so after a restart
    /// (DeliveryRecord::forgotten); `done` is called after.
    void forgetDelivery(std::string place, Done done = {});
    /// Reads, on the worker, the record the engineer's ledger keeps of an interrupted delivery into
    /// `place` (its path spelt with or without ".", ".." or a closing "/"), and gives it to `then`
    /// on the main thread: nullopt where none is kept, or the ledger does not read. Reads the
    /// user's own state folder only, never the place, which may be on a share that does not answer.
    using RecordKept = std::function<void(std::optional<TessalyCore::PlacementRecord>)>;
    void recordKeptFor(std::string place, RecordKept then);
    /// True where the engineer's ledger kept a record of an interrupted delivery into `place` when
    /// it was last read (at the start, by a delivery that stopped there, by recordKeptFor()) and
    /// it was not forgotten since: for the windows to offer forgetDelivery(). Reads nothing.
    bool isRecordKept(const std::string& place) const;
    /// The places History's deliveries of run `runId` went to, whose records the engineer may
    /// forget: each folder delivery's folder and each archive, newest first, once each.
    std::vector<std::string> deliveryPlaces(const std::string& runId) const;
    /// Delivers the run of `deliveryQuestion` with `answer` (replace or keep both), or, with
    /// none, leaves every destination as it is. To a question about two songs any answer says
    /// the prints go: the delivery goes on as a new one, judging its places and asking about
    /// another run's delivery there. Clears the question. An answer that delivers is refused
    /// as deliver() is while another delivery runs, and the question goes.
    void answerDelivery(std::optional<TessalyCore::DeliveryEngine::Clash> answer, Done done = {});

    /// The log line of one print event.
    static std::string printEventLine(const TessalyCore::PrintEvent& event);

private:
    // The journeys carry out the operations on the seams and helpers below, which stay private.
    friend class Delivering;
    friend class Printing;
    friend class SessionBuilding;
    friend class StartRecovery;
    friend class WorkspaceSync;

    explicit AppModel(Seams seams);

    void start();
    /// Takes what the start's read of the local Spec Sheet found, then runs what waited for it.
    void specSheetRead(StartCheck::Sheet read);
    /// Runs `then` once the local Spec Sheet is read: at once when it is.
    void whenSpecSheetRead(std::function<void(AppModel&)> then);
    /// Marks the start's recovery of the deliveries done, then runs what waited for it.
    void deliveriesRecovered();
    /// Runs `then` once the start's recovery of the deliveries is done: at once when it is.
    void whenDeliveriesRecovered(std::function<void(AppModel&)> then);
    Support::TimePoint now() const;
    std::optional<std::string> environment(std::string_view name) const;
    /// Runs `work` on the worker; its result reaches `then` on the main thread while the model lives.
    void onWorker(std::function<std::function<void(AppModel&)>()> work);
    /// The user's state folder the ledger and the notes of mutes live in, found through the
    /// model's environment and home.
    Support::StateFolder stateFolder() const;
    void post(std::function<void(AppModel&)> then);
    const TessalyCore::PrintList* currentList() const;
    const TessalyCore::SessionRecipe* currentRecipe() const;
    /// The start's words for each answer limit set that is no limit, with the limit used
    /// instead; nullopt when every one set reads.
    std::optional<std::string> unreadableAnswerLimit() const;
    /// False, with the reason in `toast` and `done` called, while a delivery runs; otherwise
    /// marks one as running until `done`, which it wraps, is called.
    bool startDelivering(Done& done);

    Seams seams_;
    /// Why deliveries wait (the kept destinations did not read at start); cleared when the
    /// engineer sets destinations.
    std::optional<std::string> deliveriesHeld_;
    Support::Subscription destinationsChosen_;
    Support::Subscription listChosen_; ///< keeps `selectedList` in the settings
    // The operations of each journey with its own state; last, so they go before the values
    // and seams they reach.
    std::unique_ptr<WorkspaceSync> workspaceSync_;
    std::unique_ptr<Delivering> delivering_;
    std::unique_ptr<SessionBuilding> sessionBuilding_;
    std::unique_ptr<Printing> printing_;
    /// From the making until the local Spec Sheet is read and the deliveries are recovered, whose
    /// lines it still has to say.
    std::unique_ptr<StartRecovery> startRecovery_;
    std::vector<std::function<void(AppModel&)>> waitingForSheet_;
    std::vector<std::function<void(AppModel&)>> waitingForRecovery_;
    /// What the start's recovery of the deliveries said, when it said anything.
    std::optional<Toast> recoverySaid_;
    /// The places whose records the ledger kept when it was last read (isRecordKept()).
    std::vector<std::string> keptPlaces_;
    /// History after the record of `place` was forgotten: its newest delivery there says so.
    void recordForgotten(const std::string& place);
};

} // namespace TessalyModel
