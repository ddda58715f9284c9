/*
 * Holds the application's state as published values and routes requests to the helpers that do the
 * work, such as WorkspaceSync, SessionBuilding, Printing and Delivering, which are made over this
 * model. Slow work goes through onWorker: its function runs on the worker and returns a second
 * one, which is posted to the main executor and gets the model if that still lives. Start-up reads
 * the Spec Sheet and recovers interrupted deliveries; requests that depend on either are queued by
 * whenSpecSheetRead and whenDeliveriesRecovered until it is done. A model must come from make,
 * because posted work finds it through a weak pointer.
 */
#include "Tessaly/model/AppModel.hpp"

#include "core/delivery/DeliveryRecovery.hpp"

#include "PTSLKit/transport/PTSLNIOTransport.hpp"
#include "Tessaly/model/Delivering.hpp"
#include "Tessaly/model/ModelText.hpp"
#include "Tessaly/model/Printing.hpp"
#include "Tessaly/model/SessionBuilding.hpp"
#include "Tessaly/model/StartRecovery.hpp"
#include "Tessaly/model/StoreFiles.hpp"
#include "Tessaly/model/WorkspaceSync.hpp"
#include "core/delivery/DeliveryEngine.hpp"
#include "core/delivery/DeliveryRecovery.hpp"
#include "core/recipes/Shipped.hpp"
#include "core/sheet/Naming.hpp"
#include "support/files/HomePath.hpp"
#include "support/files/StateFolder.hpp"
#include "support/ids/UUID.hpp"
#include "support/text/Text.hpp"
#include "support/text/UnicodeSpace.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <stdexcept>
#include <thread>
#include <utility>

namespace TessalyModel {

namespace {

using namespace TessalyCore;
namespace fs = std::filesystem;

constexpr auto callTimeout = std::chrono::hours(1);
constexpr const char* answerLimitVariable = "TESSALY_PTSL_ANSWER_LIMIT";
/// How much of a value that is no answer limit the start names: enough to recognise it.
constexpr std::size_t answerLimitShown = 40;
constexpr const char* blankEngineerName =
    "Your name cannot be only spaces: type a name, or clear the field to use your account's name.";

/// "no version of Single matches instrumental (its versions: Master)" for the requested names
/// that match no version of `list`; empty when every name matched.
std::string unmatchedNote(const PrintList& list, const std::vector<std::string>& names) {
    const std::vector<std::string> unmatched = list.namesMatchingNothing(names);
    if (unmatched.empty()) return {};
    std::vector<std::string> versionNames;
    for (const PrintVersion& version : list.versions)
        versionNames.push_back(version.name);
    return fmt::format("no version of {} matches {} (its versions: {})", list.name, ModelText::joined(unmatched),
                       versionNames.empty() ? std::string("none") : ModelText::joined(versionNames));
}

} // namespace

std::string_view AppModel::faceText(Face face) {
    switch (face) {
    case Face::session: return "session";
    case Face::print: return "print";
    case Face::deliver: return "deliver";
    }
    // Reached only by a value the switch does not name.
    return "session";
}

// Reads back what faceText writes by comparing with the text of each face in allFaces, so the
// match is exact, letter case included. A new face needs both a case in faceText and a place in
// allFaces to be found here.
std::optional<AppModel::Face> AppModel::faceFromText(std::string_view text) {
    for (const Face face : allFaces)
        if (faceText(face) == text) return face;
    return std::nullopt;
}

AppModel::Environment AppModel::processEnvironment() {
    return [](std::string_view name) -> std::optional<std::string> {
        // The view need not end in a zero byte, which getenv requires, hence the temporary string.
        // A variable set to nothing gives an empty text, not nullopt: callers that test only for
        // presence treat it as set.
        if (const char* value = std::getenv(std::string(name).c_str())) return value;
        return std::nullopt;
    };
}

std::shared_ptr<AppModel> AppModel::make(Seams seams) {
    if (!seams.main || !seams.settings) throw std::invalid_argument("the application model needs an executor and settings");
    std::shared_ptr<AppModel> model(new AppModel(std::move(seams)));
    // Runs once the shared pointer owns the model: inside the constructor weak_from_this is still
    // empty, and the work that start hands to post and onWorker would find no model and be
    // dropped.
    model->start();
    return model;
}

// The helpers are constructed before the body fills in the missing seams, so a helper's
// constructor must not yet use the worker, environment, home, clock, UUID source or network
// transport of the model it is given.
AppModel::AppModel(Seams seams)
    : seams_(std::move(seams)), workspaceSync_(std::make_unique<WorkspaceSync>(*this)),
      delivering_(std::make_unique<Delivering>(*this)), sessionBuilding_(std::make_unique<SessionBuilding>(*this)),
      printing_(std::make_unique<Printing>(*this)), startRecovery_(std::make_unique<StartRecovery>(*this)) {
    // By default a job gets a detached thread of its own, so two jobs may overlap and end in
    // either order; code that depends on another job's result has to wait for it explicitly.
    if (!seams_.worker)
        seams_.worker = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
    if (!seams_.environment) seams_.environment = processEnvironment();
    if (seams_.home.empty()) seams_.home = Support::HomePath::home();
    if (!seams_.now) seams_.now = &std::chrono::system_clock::now;
    if (!seams_.newUUID) seams_.newUUID = &Support::newUUID;
    if (!seams_.networkTransport)
        seams_.networkTransport = [](const PTSLKit::PTSLEndpoint& endpoint) {
            return std::make_shared<PTSLKit::PTSLNIOTransport>(endpoint, callTimeout);
        };

    recipes.set(Shipped::recipes());
    printLists.set(Shipped::printLists());
    // front() needs at least one shipped recipe, and the print list fallback below needs at least
    // one shipped list.
    selectedRecipe.set(Shipped::recipes().front().name);
    // The print list the engineer chose stays chosen from one launch to the next, also one
    // that only the workspace holds and that has not loaded yet: a selection need not name a
    // list that is there.
    const auto keptList = seams_.settings->text(AppSettings::selectedPrintListKey);
    selectedList.set(keptList && !keptList->empty() ? *keptList : Shipped::printLists().front().name);
    listChosen_ = selectedList.observe(
        [this](const std::string& name) { seams_.settings->setText(AppSettings::selectedPrintListKey, name); });
    startRecovery_->sweepStore();
    deliveryRoot.set(defaultDeliveryRoot());
    startRecovery_->readStore();
}

// Defined here, where the helper types are complete: the unique pointers need that to delete them.
AppModel::~AppModel() = default;

void AppModel::start() {
    // The local Spec Sheet may be large: it is read once, on the worker, so the window shows at
    // once and fills when the sheet comes; what needs the sheet waits for it (whenSpecSheetRead).
    onWorker([store = store()]() -> std::function<void(AppModel&)> {
        // Works on its own copy of the store and touches nothing of the model, which may be gone
        // by the time the read ends.
        auto read = StartCheck::readSheet(store);
        return [read = std::move(read)](AppModel& model) mutable { model.specSheetRead(std::move(read)); };
    });
    // The places deliveries went to may be on a share that is slow or does not answer: what an
    // interrupted delivery left there is carried out on the worker, after the sheet's read.
    startRecovery_->recoverDeliveries();
    workspaceSync_->start();
    post([](AppModel& model) { model.connectPTSL(); });
    sessionBuilding_->watchConnection();
    // An unset folder reads as an empty text, and then there is nothing to scan.
    if (const std::string folder = defaultStemsFolder(); !folder.empty()) sessionBuilding_->scanDefaultStems(folder);
}

Support::TimePoint AppModel::now() const {
    return seams_.now();
}

std::optional<std::string> AppModel::environment(std::string_view name) const {
    return seams_.environment(name);
}

void AppModel::specSheetRead(StartCheck::Sheet read) {
    seams_.main->assertMain();
    // Uses read before it is moved into the workspace sync below.
    startRecovery_->sheetRead(read.line);
    // The recovery helper is needed until both the sheet is read and the deliveries are recovered.
    // Whichever of this method and deliveriesRecovered comes second destroys it; afterwards the
    // pointer is null and must not be used.
    if (startRecovery_->deliveriesRecovered()) startRecovery_.reset();
    workspaceSync_->takeLocalSheet(std::move(read));
    // Set after the sheet has been taken over, so the waiting callbacks find its rows, and before
    // they run: one that still read false here would be pushed onto waitingForSheet_ after that
    // queue had been emptied, and would be left there.
    isSpecSheetRead.set(true);
    // In the order asked; one may ask for more, which then runs at once.
    for (auto& then : std::exchange(waitingForSheet_, {}))
        then(*this);
}

// Runs the callback inside this call when the sheet is already read, and later from specSheetRead
// otherwise. A caller must therefore be ready for both, and must let the callback own what it uses
// rather than refer to locals.
void AppModel::whenSpecSheetRead(std::function<void(AppModel&)> then) {
    if (isSpecSheetRead.get())
        then(*this);
    else
        waitingForSheet_.push_back(std::move(then));
}

void AppModel::deliveriesRecovered() {
    seams_.main->assertMain();
    // May destroy the recovery helper, so a method of that helper which calls here must not touch
    // its own members afterwards. If the sheet is not read yet, the helper stays for
    // specSheetRead, which still gives it the sheet's line.
    if (isSpecSheetRead.get()) startRecovery_.reset();
    areDeliveriesRecovered.set(true);
    for (auto& then : std::exchange(waitingForRecovery_, {}))
        then(*this);
}

void AppModel::whenDeliveriesRecovered(std::function<void(AppModel&)> then) {
    if (areDeliveriesRecovered.get())
        then(*this);
    else
        waitingForRecovery_.push_back(std::move(then));
}

TessalyCore::ExportTemporaries AppModel::exportTemporaries() const {
    return TessalyCore::ExportTemporaries(stateFolder() / "exports");
}

Support::StateFolder AppModel::stateFolder() const {
    // The user's, as the road's: the model's environment and home are the process's outside tests.
    return Support::StateFolder::ofUser(Support::StateFolder::appName, seams_.environment("XDG_STATE_HOME"),
                                        seams_.home);
}

TessalyCore::DeliveryLedger AppModel::ledger() const {
    return DeliveryLedger::in(stateFolder());
}

TessalyCore::MutesLedger AppModel::mutesLedger() const {
    return TessalyCore::MutesLedger::in(stateFolder());
}

void AppModel::forgetDelivery(std::string place, Done done) {
    // The ledger and a copy of the runs are taken here, on the calling side, so the worker does
    // not read published values while the main thread changes them.
    onWorker([ledger = ledger(), place = std::move(place), runs = runs.get(),
              done = std::move(done)]() -> std::function<void(AppModel&)> {
        // Its run named by its time, as History and the question before it name it.
        const auto forgot = TessalyCore::DeliveryRecovery::forget(
            ledger, place, [&runs](const std::string& runId) { return ModelText::runNamed(runs, runId); });
        return [text = fmt::format("{}", fmt::join(forgot.lines, "; ")), forgotten = forgot.forgotten, place,
                done](AppModel& model) {
            // The model's records change before the toast and before done, so whoever reacts to
            // either sees the place as forgotten. If the ledger did not forget it, only its lines
            // are shown.
            if (forgotten) model.recordForgotten(place);
            model.toast.set(Toast::report(text));
            if (done) done();
        };
    });
}

void AppModel::recordForgotten(const std::string& place) {
    using TessalyCore::DeliveryLedger;
    std::erase_if(keptPlaces_, [&](const std::string& each) { return DeliveryLedger::spells(each, place); });
    auto absent = absentDeliveries.get();
    // Old entries for the place go first, so the one added below is the sole entry for it.
    std::erase_if(absent, [&](const Absent& each) { return DeliveryLedger::spells(each.place, place); });
    // History's newest delivery there no longer stands for what the place holds: the forgotten
    // delivery may have moved part of it out, and nothing finishes or takes that back now.
    auto list = deliveries.get();
    // Takes the first record that went to the place, which is the newest because the list is kept
    // newest first; a list in another order would mark the wrong delivery.
    const auto newest = std::find_if(list.begin(), list.end(), [&](const TessalyCore::DeliveryRecord& record) {
        const auto places = record.places();
        return std::any_of(places.begin(), places.end(),
                           [&](const std::string& each) { return DeliveryLedger::spells(each, place); });
    });
    if (newest != list.end()) {
        const auto places = newest->places();
        // Takes the record's own spelling of the place, not the caller's, so the entries made from
        // it equal the record's text. The search must succeed, since newest was found by the same
        // test.
        const std::string spelt = *std::find_if(places.begin(), places.end(), [&](const std::string& each) {
            return DeliveryLedger::spells(each, place);
        });
        auto forgotten = newest->forgotten.value_or(std::vector<std::string>{});
        if (std::find(forgotten.begin(), forgotten.end(), spelt) == forgotten.end()) forgotten.push_back(spelt);
        newest->forgotten = std::move(forgotten);
        try {
            // Written before the list is published; if the write fails, the change still holds in
            // memory until the program ends.
            store().keepDelivery(*newest);
        } catch (const std::exception&) {
            // Said for this launch all the same; the store's own words come with its next write.
        }
        // Built while newest still points into list: the next line moves the list away, and the
        // iterator must not be used after that.
        absent.push_back({newest->id, spelt, false, false, true});
        deliveries.set(std::move(list));
    }
    // Published even when no delivery matched, because entries for the place may have been removed
    // above.
    absentDeliveries.set(std::move(absent));
}

void AppModel::recordKeptFor(std::string place, RecordKept then) {
    // Matched by the place as the record spells it: the ledger is read, no place is looked at.
    onWorker([ledger = ledger(), place = std::move(place), then = std::move(then)]() -> std::function<void(AppModel&)> {
        std::optional<TessalyCore::PlacementRecord> record;
        if (auto entry = ledger.find(place)) record = std::move(entry->record);
        return [record = std::move(record), place, then](AppModel& model) {
            auto& kept = model.keptPlaces_;
            // Removed under whatever spelling it had, then added again in the record's spelling if
            // the ledger still has one. A place asked about twice is thus held once, and one whose
            // record is gone drops out.
            std::erase_if(kept, [&](const std::string& each) {
                return TessalyCore::DeliveryLedger::spells(each, place);
            });
            if (record) kept.push_back(record->place);
            // Gets nullopt when the ledger has no record for the place; keptPlaces_ is already up
            // to date by then, so the callback may call isRecordKept.
            if (then) then(record);
        };
    });
}

// Answers from memory at once and does not read the ledger. It is as fresh as the last
// recordKeptFor whose result has come back to the main thread.
bool AppModel::isRecordKept(const std::string& place) const {
    return std::any_of(keptPlaces_.begin(), keptPlaces_.end(), [&](const std::string& each) {
        return TessalyCore::DeliveryLedger::spells(each, place);
    });
}

// Gathers the places of one run over its deliveries, in the order they first appear. Paths
// /d/Song/a.wav, /d/Song/b.wav and /d/Song.zip give /d/Song and /d/Song.zip: the second file
// repeats its parent folder and is skipped. The extension is compared exactly, so .ZIP counts as a
// file in a folder.
std::vector<std::string> AppModel::deliveryPlaces(const std::string& runId) const {
    std::vector<std::string> places;
    for (const auto& record : deliveries.get()) {
        if (record.runId != runId) continue;
        for (const auto& path : record.paths) {
            // A folder delivery's paths are its files in the place; an archive is its place.
            const std::filesystem::path at(path);
            const std::string place = at.extension() == ".zip" ? path : at.parent_path().string();
            if (std::find(places.begin(), places.end(), place) == places.end()) places.push_back(place);
        }
    }
    return places;
}

void AppModel::post(std::function<void(AppModel&)> then) {
    // Holds the model weakly, so queued work does not keep it alive; if it has gone by the time
    // the turn comes, the work is dropped without a word, including a done callback inside it.
    seams_.main->post([weak = weak_from_this(), then = std::move(then)] {
        if (const auto model = weak.lock()) then(*model);
    });
}

// The work gets no model and must capture by value what it needs. It must return a callable
// function, since the result is called without a test, and it must catch its own exceptions: on
// the default worker thread one that escapes ends the process. The executor is held by a shared
// pointer, so the way back exists even if the model dies meanwhile.
void AppModel::onWorker(std::function<std::function<void(AppModel&)>()> work) {
    seams_.worker([weak = weak_from_this(), main = seams_.main, work = std::move(work)] {
        auto then = work();
        main->post([weak, then = std::move(then)] {
            if (const auto model = weak.lock()) then(*model);
        });
    });
}

// Settings.

std::string AppModel::defaultStemsFolder() const {
    return seams_.settings->text(AppSettings::defaultStemsFolderKey).value_or("");
}

void AppModel::setDefaultStemsFolder(std::string folder) {
    seams_.settings->setText(AppSettings::defaultStemsFolderKey, std::move(folder));
}

std::string AppModel::defaultDeliveryRoot() const {
    return seams_.settings->text(AppSettings::defaultDeliveryRootKey)
        .value_or((seams_.home / "Music" / "Tessaly").string());
}

std::string AppModel::setDefaultDeliveryRoot(std::string folder) {
    // An empty folder changes nothing; the empty result tells the caller that no root was stored.
    if (folder.empty()) return "";
    if (folder == "~" || folder.starts_with("~/"))
        folder = (seams_.home / std::string_view(folder).substr(std::min<std::size_t>(folder.size(), 2))).string();
    fs::path whole = fs::path(folder).is_absolute() ? fs::path(folder) : seams_.home / folder;
    // Works on the text alone, without looking at the disk: "/a/b/../c/" becomes "/a/c/", and the
    // next line takes off the last slash to give "/a/c". The root "/" is its own parent and so
    // stays as it is.
    whole = whole.lexically_normal();
    if (whole.has_parent_path() && !whole.has_filename()) whole = whole.parent_path(); // no trailing "/"
    // Read before the setting is overwritten, because the test below needs the root the project's
    // folder was derived from.
    const fs::path oldRoot = defaultDeliveryRoot();
    seams_.settings->setText(AppSettings::defaultDeliveryRootKey, whole.string());
    deliveryRoot.set(whole.string());
    // The open project follows the new root only while its folder is still the derived one. With
    // old root /m and title Song, /m/Song moves to the new root's Song; a folder chosen elsewhere
    // is left alone.
    if (auto current = project.get(); current && current->outputFolder == oldRoot / Naming::sanitize(current->title)) {
        current->outputFolder = whole / Naming::sanitize(current->title);
        project.set(std::move(*current));
    }
    return whole.string();
}

std::string AppModel::paletteHotkey() const {
    return seams_.settings->text(AppSettings::paletteHotkeyKey).value_or("\u2325Space");
}

void AppModel::setPaletteHotkey(std::string hotkey) {
    seams_.settings->setText(AppSettings::paletteHotkeyKey, std::move(hotkey));
}

bool AppModel::showDockIcon() const {
    return seams_.settings->flag(AppSettings::showDockIconKey).value_or(true);
}

void AppModel::setShowDockIcon(bool show) {
    seams_.settings->setFlag(AppSettings::showDockIconKey, show);
}

std::string AppModel::engineerName() const {
    return seams_.settings->text(AppSettings::engineerNameKey).value_or("");
}

std::optional<std::string> AppModel::setEngineerName(std::string name) {
    // Stored as the platform would store the folder name, so the next connect finds the folder
    // it made instead of making another beside it.
    const std::string_view trimmed = Support::UnicodeSpace::trimmed(name);
    // Spaces alone are refused and the stored name stays. An input that was empty to begin with
    // passes and stores an empty text, which clears the name; "  Mix A " is stored as "Mix A".
    if (trimmed.empty() && !name.empty()) return blankEngineerName;
    seams_.settings->setText(AppSettings::engineerNameKey, std::string(trimmed));
    return std::nullopt;
}

// Tries the environment variable, then the setting, then the default; a text that cannot be read
// falls through to the next source instead of stopping the search. unreadableAnswerLimit explains
// the result and must keep to the same order.
std::chrono::nanoseconds AppModel::ptslAnswerLimit() const {
    if (const auto text = environment("TESSALY_PTSL_ANSWER_LIMIT"))
        if (const auto limit = PTSLKit::PTSLClient::answerLimitFrom(*text)) return *limit;
    if (const auto text = seams_.settings->text(AppSettings::ptslAnswerLimitKey))
        if (const auto limit = PTSLKit::PTSLClient::answerLimitFrom(*text)) return *limit;
    return PTSLKit::PTSLClient::defaultAnswerLimit;
}

std::optional<std::string> AppModel::unreadableAnswerLimit() const {
    const auto quoted = [](const std::string& value) {
        // Repaired before it is counted and cut, so broken bytes in the value do not reach the
        // message. Cutting by graphemes keeps a visible character whole, and the ellipsis appears
        // only beyond 40 of them.
        const std::string text = Support::Text::repairedUTF8(value);
        const bool cut = Support::Text::graphemeCount(text) > answerLimitShown;
        // Built by appending: g++ 12 warns falsely (-Wrestrict) of a literal put before a temporary.
        std::string shown(1, '"');
        shown.append(Support::Text::graphemePrefix(text, answerLimitShown));
        shown.append(cut ? "\u2026\"" : "\"");
        return shown;
    };
    // Only the values the limit is read from: a readable environment variable hides the setting.
    std::vector<std::string> unread;
    const char* source = nullptr;
    if (const auto text = environment(answerLimitVariable)) {
        if (PTSLKit::PTSLClient::answerLimitFrom(*text)) return std::nullopt;
        unread.push_back(std::string(answerLimitVariable) + "=" + quoted(*text));
    }
    if (const auto text = seams_.settings->text(AppSettings::ptslAnswerLimitKey)) {
        // A readable setting matters only after an unreadable variable: the message then names the
        // variable and says that the setting decides. If both are unreadable, both are named and
        // the default decides; if there is no variable, unread stays empty and nothing is said.
        if (PTSLKit::PTSLClient::answerLimitFrom(*text)) source = "as the setting ptslAnswerLimit says";
        else unread.push_back("the setting " + std::string(AppSettings::ptslAnswerLimitKey) + "=" + quoted(*text));
    }
    if (unread.empty()) return std::nullopt;
    return fmt::format("{} cannot be read as an answer limit (seconds from 0.001 to 86400): Tessaly waits {:g} s "
                       "for Pro Tools to answer instead, {}",
                       fmt::join(unread, " and "), std::chrono::duration<double>(ptslAnswerLimit()).count(),
                       source ? source : "the default");
}

// The DAW.

PTSLKit::PTSLEndpoint AppModel::networkEndpoint() const {
    return sessionBuilding_->networkEndpoint();
}

std::shared_ptr<PTSLKit::PTSLTransport> AppModel::makeTransport() const {
    return sessionBuilding_->makeTransport();
}

std::string AppModel::ptslAddress() const {
    return sessionBuilding_->ptslAddress();
}

const std::shared_ptr<PTSLKit::PTSLClient>& AppModel::client() const {
    return sessionBuilding_->client();
}

void AppModel::connectPTSL(Done done) {
    sessionBuilding_->connectPTSL(std::move(done));
}

void AppModel::connectPTSLAndSay(Done done) {
    // Kept from before the attempt, so the closing message names the same address as the opening
    // one even if the setting changes in between.
    const std::string address = ptslAddress();
    // A press that ends as the last one did still shows it was tried.
    toast.set(Toast::report("connecting to Pro Tools at " + address + "\u2026"));
    connectPTSL([weak = weak_from_this(), address, done = std::move(done)] {
        if (const auto model = weak.lock()) {
            const PTSLState& state = model->ptsl.get();
            // A connection without an open session counts as a failure here, and "no session" is
            // said when the state holds no error of its own.
            if (state.isConnected && state.session)
                model->toast.set(Toast::report(fmt::format(
                    "connected to Pro Tools {}: session \"{}\"",
                    state.version ? state.version->description() : std::string("?"), state.session->name)));
            else
                model->toast.set(Toast::failure(fmt::format("could not connect to Pro Tools at {}: {}", address,
                                                            state.error.value_or("no session"))));
        }
        // Called even when the model has gone, so whoever waits for the attempt is released.
        if (done) done();
    });
}

void AppModel::refreshPTSL(Done done) {
    sessionBuilding_->refreshPTSL(std::move(done));
}

// The workspace.

const std::shared_ptr<KeloAPIKit::KeloSession>& AppModel::session() const {
    return workspaceSync_->session();
}

const std::shared_ptr<TessalyCloud>& AppModel::cloud() const {
    return workspaceSync_->cloud();
}

// Returns the reason a destination cannot be used, or nullopt when it can; a destination of
// another kind than the cloud does not depend on signing in.
std::optional<std::string> AppModel::destinationUnavailable(const DeliveryDestination& destination) const {
    if (destination.kind != DeliveryDestination::Kind::cloud || isCloudConnected.get()) return std::nullopt;
    return "needs signing in";
}

// A link stored in the record is withheld while the cloud is not connected.
std::optional<std::string> AppModel::shareLink(const TessalyCore::DeliveryRecord& record) const {
    if (!isCloudConnected.get()) return std::nullopt;
    return record.shareURL;
}

void AppModel::connectCloud(Done done) {
    whenSpecSheetRead([done = std::move(done)](AppModel& model) mutable {
        model.workspaceSync_->connectCloud(std::move(done));
    });
}

// The Spec Sheet.

void AppModel::saveSpecRow(SpecRow row, Done done) {
    whenSpecSheetRead([row = std::move(row), done = std::move(done)](AppModel& model) mutable {
        model.workspaceSync_->saveSpecRow(std::move(row), std::move(done));
    });
}

void AppModel::markSpecRowChecked(std::string id, Done done) {
    whenSpecSheetRead([id = std::move(id), done = std::move(done)](AppModel& model) mutable {
        model.workspaceSync_->markSpecRowChecked(std::move(id), std::move(done));
    });
}

// Unlike saveSpecRow and markSpecRowChecked, this and refreshSpecSheet go straight to the
// workspace sync without waiting for the local sheet.
void AppModel::answerSpecSheet(std::optional<SpecSheetAnswer> answer, Done done) {
    workspaceSync_->answerSpecSheet(answer, std::move(done));
}

void AppModel::refreshSpecSheet(Done done) {
    workspaceSync_->refreshSpecSheet(std::move(done));
}

// Commands.

const PrintList* AppModel::currentList() const {
    const auto& lists = printLists.get();
    for (const PrintList& list : lists)
        if (list.name == selectedList.get()) return &list;
    return lists.empty() ? nullptr : &lists.front();
}

const SessionRecipe* AppModel::currentRecipe() const {
    const auto& all = recipes.get();
    for (const SessionRecipe& recipe : all)
        if (recipe.name == selectedRecipe.get()) return &recipe;
    return all.empty() ? nullptr : &all.front();
}

// Picks the branch by the command's type at compile time. The chain has no final else, so a new
// command type without a branch compiles and does nothing.
void AppModel::run(const PaletteCommand& command) {
    seams_.main->assertMain();
    std::visit(
        [this](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, PaletteCommand::Build>) {
                face.set(Face::session);
                if (c.path) scanStems(fs::path(*c.path));
            } else if constexpr (std::is_same_v<C, PaletteCommand::Print>) {
                face.set(Face::print);
                if (c.versions.empty()) {
                    startPrint();
                } else if (const PrintList* list = currentList()) {
                    // A name that matches nothing is said, never dropped; with nothing left to
                    // print nothing runs.
                    std::vector<PrintVersion> chosen = list->versionsNamed(c.versions);
                    std::string note = unmatchedNote(*list, c.versions);
                    // With a list that holds just Master, asking for "master" and "foo" prints
                    // Master and passes the note about foo along; asking for "foo" alone prints
                    // nothing and shows the note as a failure.
                    if (chosen.empty() && !note.empty())
                        toast.set(Toast::failure(note + "; nothing printed"));
                    else
                        startPrint(std::move(chosen), std::move(note));
                } else {
                    // There is no list to match the names against, so an empty choice is passed,
                    // which differs from the absent choice that stands for no names given.
                    startPrint(std::vector<PrintVersion>{});
                }
            } else if constexpr (std::is_same_v<C, PaletteCommand::PrintToMastering>) {
                face.set(Face::print);
                // The engineer is copied into the callback, because the command is a reference
                // that may be gone when the sheet has been read.
                whenSpecSheetRead(
                    [engineer = c.engineer](AppModel& model) { model.printing_->printToMastering(engineer); });
            } else if constexpr (std::is_same_v<C, PaletteCommand::Mute>) {
                sessionBuilding_->toggleTracks(c.tracks, c.on, false);
            } else if constexpr (std::is_same_v<C, PaletteCommand::Solo>) {
                // The last argument tells solo from mute; the rest of the path is shared.
                sessionBuilding_->toggleTracks(c.tracks, c.on, true);
            } else if constexpr (std::is_same_v<C, PaletteCommand::Unknown>) {
                toast.set(Toast::failure("I don't know \"" + c.text +
                                         "\". Try: build from \u2026, print master + instrumental, deliver, "
                                         "mute toms, open spec sheet."));
            } else if constexpr (std::is_same_v<C, PaletteCommand::Deliver>) {
                // Brings up the deliver face and starts no delivery.
                face.set(Face::deliver);
            } else if constexpr (std::is_same_v<C, PaletteCommand::OpenSpec>) {
                if (openSpecWindow) openSpecWindow();
            }
        },
        command.value);
}

std::vector<std::string> AppModel::matchTracks(const std::vector<std::string>& typedNames) const {
    return sessionBuilding_->matchTracks(typedNames);
}

// Stems and the session.

void AppModel::scanStems(const fs::path& folder, Done done) {
    sessionBuilding_->scanStems(folder, std::move(done));
}

void AppModel::replan() {
    sessionBuilding_->replan();
}

void AppModel::buildSession() {
    sessionBuilding_->buildSession();
}

void AppModel::answerBuild(bool importBeside) {
    sessionBuilding_->answerBuild(importBeside);
}

// Prints and deliveries.

std::string AppModel::printEventLine(const PrintEvent& event) {
    return Printing::eventLine(event);
}

void AppModel::startPrint(std::optional<std::vector<PrintVersion>> versions, std::string note) {
    // A print checks its files against the Spec Sheet's rows.
    whenSpecSheetRead([versions = std::move(versions), note = std::move(note)](AppModel& model) mutable {
        model.printing_->startPrint(std::move(versions), std::move(note));
    });
}

void AppModel::cancelPrint() {
    printing_->cancelPrint();
}

void AppModel::cancelPrintToQuit() {
    printing_->cancelPrintToQuit();
}

void AppModel::answerMutes(std::optional<bool> takeBack) {
    printing_->answerMutes(takeBack);
}

// Claims the single delivery slot. On false, done has already been called and the caller must
// simply return; on true, done has been replaced by a wrapper that frees the slot, and the caller
// must pass on that wrapper, not a copy taken earlier. A path that loses it would leave
// isDelivering set and later deliveries refused.
bool AppModel::startDelivering(Done& done) {
    seams_.main->assertMain();
    if (isDelivering.get()) {
        toast.set(Toast::failure("nothing delivered: a delivery is under way; deliver again once it has ended"));
        if (done) done();
        return false;
    }
    isDelivering.set(true);
    // Every way a delivery ends, its question included, calls `done` on the main thread.
    done = [weak = weak_from_this(), done = std::move(done)] {
        // Cleared before the caller's done runs, so that callback may start the next delivery
        // itself.
        if (const auto model = weak.lock()) model->isDelivering.set(false);
        if (done) done();
    };
    return true;
}

void AppModel::answerDelivery(std::optional<DeliveryEngine::Clash> answer, Done done) {
    // Cancelling writes nothing, so only an answer that delivers waits for a running delivery;
    // a refused one leaves no question behind that nothing would ask again.
    if (answer && !startDelivering(done)) {
        deliveryQuestion.set(std::nullopt);
        return;
    }
    // For a cancel, done is still the caller's own, since startDelivering was skipped and no slot
    // was claimed.
    delivering_->answerDelivery(std::move(answer), std::move(done));
}

void AppModel::deliver(PrintRun run, Done done, std::optional<DeliveryEngine::Clash> answer) {
    // Comes before the slot is claimed, so a held delivery leaves isDelivering as it was;
    // deliveriesHeld_ carries the text to show.
    if (deliveriesHeld_) {
        toast.set(Toast::failure(*deliveriesHeld_));
        if (done) done();
        return;
    }
    if (!startDelivering(done)) return;
    // Noted before queueing, because by the time the callback runs the deliveries count as
    // recovered whether it had to wait or not.
    const bool waits = !areDeliveriesRecovered.get();
    if (waits) toast.set(Toast::report(deliveryWaits));
    // Marked as under way at once, so a second press is refused while it waits.
    whenDeliveriesRecovered([run = std::move(run), done = std::move(done), answer, waits](AppModel& model) mutable {
        // The recovery has just said what it finished, took back or could not carry out: the
        // delivery's outcome follows those words rather than wiping them before they are read.
        if (const auto said = model.recoverySaid_; waits && said && model.toast.get() == said)
            done = [weak = model.weak_from_this(), said = *said, done = std::move(done)] {
                // An unchanged or cleared toast means the delivery said nothing to add. Otherwise
                // the two texts are joined on separate lines, and one failure makes the whole a
                // failure: a recovery report followed by a failed delivery shows as failed.
                if (const auto model = weak.lock(); model && model->toast.get() && *model->toast.get() != said) {
                    const Toast outcome = *model->toast.get();
                    const std::string text = said.text + "\n" + outcome.text;
                    model->toast.set(said.kind == Toast::Kind::failure || outcome.kind == Toast::Kind::failure
                                         ? Toast::failure(text)
                                         : Toast::report(text));
                }
                // This is the wrapper from startDelivering, so the joined toast is in place before
                // isDelivering is cleared and the caller hears of the end.
                if (done) done();
            };
        model.delivering_->deliver(std::move(run), std::move(done), answer);
    });
}

} // namespace TessalyModel
