#include "Tessaly/model/AppModel.hpp"

#include "PTSLKit/transport/PTSLNIOTransport.hpp"
#include "Tessaly/model/Delivering.hpp"
#include "Tessaly/model/ModelText.hpp"
#include "Tessaly/model/Printing.hpp"
#include "Tessaly/model/SessionBuilding.hpp"
#include "core/cloud/TessalyCloudError.hpp"
#include "core/delivery/DeliveryEngine.hpp"
#include "core/delivery/ZipStaging.hpp"
#include "core/recipes/Shipped.hpp"
#include "core/sheet/Naming.hpp"
#include "core/sheet/SheetMerge.hpp"
#include "support/files/HomePath.hpp"
#include "support/ids/UUID.hpp"
#include "support/text/UnicodeSpace.hpp"

#include <cstdlib>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

namespace TessalyModel {

namespace {

using namespace TessalyCore;
namespace fs = std::filesystem;

constexpr auto callTimeout = std::chrono::hours(1);
constexpr const char* specSheetFile = "spec-sheet.kelo";
/// The ids of the rows the workspace has not taken yet, beside the sheet they belong to.
constexpr const char* specPendingFile = "spec-sheet.pending";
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

/// `sheet` with each row in place of the first row of its id, or appended when there is none.
SpecSheet withRows(SpecSheet sheet, const std::vector<SpecRow>& rows) {
    for (const SpecRow& row : rows) {
        const auto found = std::find_if(sheet.rows.begin(), sheet.rows.end(),
                                        [&](const SpecRow& existing) { return existing.id == row.id; });
        if (found != sheet.rows.end())
            *found = row;
        else
            sheet.rows.push_back(row);
    }
    return sheet;
}

} // namespace

std::string_view AppModel::faceText(Face face) {
    switch (face) {
    case Face::session: return "session";
    case Face::print: return "print";
    case Face::deliver: return "deliver";
    }
    return "session";
}

std::optional<AppModel::Face> AppModel::faceFromText(std::string_view text) {
    for (const Face face : allFaces)
        if (faceText(face) == text) return face;
    return std::nullopt;
}

AppModel::Environment AppModel::processEnvironment() {
    return [](std::string_view name) -> std::optional<std::string> {
        if (const char* value = std::getenv(std::string(name).c_str())) return value;
        return std::nullopt;
    };
}

std::shared_ptr<AppModel> AppModel::make(Seams seams) {
    if (!seams.main || !seams.settings) throw std::invalid_argument("the application model needs an executor and settings");
    std::shared_ptr<AppModel> model(new AppModel(std::move(seams)));
    model->start();
    return model;
}

AppModel::AppModel(Seams seams)
    : seams_(std::move(seams)), sessionBuilding_(std::make_unique<SessionBuilding>(*this)),
      printing_(std::make_unique<Printing>(*this)), delivering_(std::make_unique<Delivering>(*this)) {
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
    selectedRecipe.set(Shipped::recipes().front().name);
    selectedList.set(Shipped::printLists().front().name);
    // What a write or a zip delivery cut short by a crash or a kill left behind goes first.
    store().removeInterruptedWrites();
    ZipStaging::removeLeftovers();
    // A file of ours that cannot be read must not stop the start: the seeded sheet stands in.
    if (const auto text = store().readText(specSheetFile); text) {
        specSheet.set(SpecSheet::parse(*text));
        // Rows edited before the last quit that the workspace never took: the next connect
        // saves them. Without the sheet they were edited in there is nothing to save.
        if (const auto pending = store().readJSON(specPendingFile); pending && pending->is_array())
            for (const auto& id : *pending)
                if (id.is_string()) specPending_.insert(id.get<std::string>());
    } else {
        specSheet.set(Shipped::starterSpecSheet("you"));
    }
    deliveryRoot.set(defaultDeliveryRoot());
    delivering_->keepDestinations();
    runs.set(store().loadRuns());
    deliveries.set(store().loadDeliveries());
}

AppModel::~AppModel() = default;

void AppModel::start() {
    if (seams_.backend) {
        if (!seams_.notifications) seams_.notifications = std::make_shared<Support::NotificationCenter>();
        session_ = KeloAPIKit::KeloSession::make(seams_.backend, seams_.main, seams_.notifications, seams_.worker);
        // Signing out ends the workspace connection; what it loaded stays on show.
        sessionWatch_ = session_->observeState([weak = weak_from_this()](const KeloAPIKit::SessionState& state) {
            if (const auto model = weak.lock(); model && state.is<KeloAPIKit::SessionState::SignedOut>())
                model->setCloud(nullptr);
        });
        post([](AppModel& model) {
            model.session_->restore([weak = model.weak_from_this()] {
                if (const auto model = weak.lock()) model->connectCloud();
            });
        });
    }
    post([](AppModel& model) { model.connectPTSL(); });
}

Support::TimePoint AppModel::now() const {
    return seams_.now();
}

std::optional<std::string> AppModel::environment(std::string_view name) const {
    return seams_.environment(name);
}

void AppModel::post(std::function<void(AppModel&)> then) {
    seams_.main->post([weak = weak_from_this(), then = std::move(then)] {
        if (const auto model = weak.lock()) then(*model);
    });
}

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
    if (folder.empty()) return "";
    if (folder == "~" || folder.starts_with("~/"))
        folder = (seams_.home / std::string_view(folder).substr(std::min<std::size_t>(folder.size(), 2))).string();
    fs::path whole = fs::path(folder).is_absolute() ? fs::path(folder) : seams_.home / folder;
    whole = whole.lexically_normal();
    if (whole.has_parent_path() && !whole.has_filename()) whole = whole.parent_path(); // no trailing "/"
    const fs::path oldRoot = defaultDeliveryRoot();
    seams_.settings->setText(AppSettings::defaultDeliveryRootKey, whole.string());
    deliveryRoot.set(whole.string());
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
    if (trimmed.empty() && !name.empty()) return blankEngineerName;
    seams_.settings->setText(AppSettings::engineerNameKey, std::string(trimmed));
    return std::nullopt;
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

void AppModel::refreshPTSL(Done done) {
    sessionBuilding_->refreshPTSL(std::move(done));
}

std::vector<std::string> AppModel::matchTracks(const std::vector<std::string>& typedNames) const {
    return sessionBuilding_->matchTracks(typedNames);
}

void AppModel::scanStems(const fs::path& folder, Done done) {
    sessionBuilding_->scanStems(folder, std::move(done));
}

void AppModel::replan() {
    sessionBuilding_->replan();
}

void AppModel::buildSession() {
    sessionBuilding_->buildSession();
}

// The workspace.

void AppModel::connectCloud(Done done) {
    seams_.main->assertMain();
    const auto profile = session_ ? session_->state().profile() : std::nullopt;
    if (!profile) {
        if (done) done();
        return;
    }
    // A name stored before names were trimmed reads the way the platform filed its folder.
    std::string engineer(Support::UnicodeSpace::trimmed(engineerName()));
    if (engineer.empty())
        engineer = Support::UnicodeSpace::trimmed(profile->displayName ? *profile->displayName : profile->email);
    if (engineer.empty()) {
        cloudError.set(TessalyCloudError::noEngineer().description());
        if (done) done();
        return;
    }
    const auto cloud = std::make_shared<TessalyCloud>(seams_.backend, engineer, seams_.now, seams_.newUUID);
    setCloud(cloud);
    std::string seed = Shipped::starterSpecSheet(engineer).render(now());
    seams_.worker([weak = weak_from_this(), main = seams_.main, cloud, seed = std::move(seed),
                   pending = pendingRows(), done = std::move(done)] {
        const auto deliver = [&](std::function<void(AppModel&)> then) {
            main->post([weak, then = std::move(then)] {
                if (const auto model = weak.lock()) then(*model);
            });
        };
        try {
            auto loaded = cloud->loadSpecSheet(seed);
            // Rows edited here go into the workspace's sheet rather than being replaced by it;
            // its other rows, which may have changed elsewhere, stay as the workspace has them.
            SpecSheet merged = withRows(loaded.record, pending);
            std::size_t took = 0;
            if (merged != loaded.record) {
                auto saved = cloud->saveSpecSheet(merged, loaded.document);
                loaded.document = std::move(saved.document);
                loaded.record = std::move(saved.merged.sheet);
                took = pending.size();
            }
            deliver([loaded = std::move(loaded), took](AppModel& model) {
                model.adoptWorkspaceSheet(loaded.record, loaded.document, took);
            });
            cloud->seedIfEmpty(Shipped::recipes(), Shipped::printLists());
            std::vector<SessionRecipe> recipes;
            for (auto& loaded : cloud->loadRecipes())
                recipes.push_back(std::move(loaded.record));
            deliver([recipes = std::move(recipes)](AppModel& model) {
                if (!recipes.empty()) model.recipes.set(recipes);
            });
            std::vector<PrintList> lists;
            for (auto& loaded : cloud->loadPrintLists())
                lists.push_back(std::move(loaded.record));
            deliver([lists = std::move(lists), done](AppModel& model) {
                if (!lists.empty()) model.printLists.set(lists);
                model.cloudError.set(std::nullopt);
                if (done) done();
            });
        } catch (...) {
            deliver([error = ModelText::describe(std::current_exception()), done](AppModel& model) {
                model.cloudError.set(error);
                if (done) done();
            });
        }
    });
}

// The Spec Sheet.

void AppModel::setCloud(std::shared_ptr<TessalyCloud> cloud) {
    cloud_ = std::move(cloud);
    if (isCloudConnected.get() != (cloud_ != nullptr)) isCloudConnected.set(cloud_ != nullptr);
}

void AppModel::writeLocalSpecSheet(const std::string& text) {
    try {
        store().writeText(text, specSheetFile);
    } catch (const std::exception& error) {
        // The sheet stays in the model; the next change writes the file again.
        toast.set(Toast::failure(ModelText::notSaved("the Spec Sheet", store().root(), error.what())));
    }
}

std::vector<SpecRow> AppModel::pendingRows() const {
    std::vector<SpecRow> rows;
    std::set<std::string> taken;
    for (const SpecRow& row : specSheet.get().rows)
        if (specPending_.contains(row.id) && taken.insert(row.id).second) rows.push_back(row);
    return rows;
}

void AppModel::setPending(std::set<std::string> ids) {
    if (ids == specPending_) return;
    specPending_ = std::move(ids);
    // Noted on disk at once, so an edit made signed out still reaches the workspace after a
    // restart; a note that cannot be written leaves it to this launch.
    if (specPending_.empty()) {
        std::error_code ignored;
        fs::remove(store().root() / specPendingFile, ignored);
        return;
    }
    try {
        store().writeJSON(nlohmann::json(specPending_), specPendingFile);
    } catch (const std::exception& error) {
        toast.set(Toast::failure(ModelText::notSaved("the Spec Sheet", store().root(), error.what())));
    }
}

void AppModel::adoptWorkspaceSheet(SpecSheet sheet, KeloAPIKit::DocDetail document, std::size_t tookRows) {
    // Rows edited while the connect waited for the workspace are still to be saved there.
    SpecSheet merged = withRows(sheet, pendingRows());
    const bool newer = merged != sheet;
    specSheet.set(std::move(merged));
    specDoc.set(std::move(document));
    if (tookRows > 0)
        toast.set(Toast::report(fmt::format("your Spec Sheet edits are kept: {} row(s) saved to the workspace", tookRows)));
    if (newer) {
        writeLocalSpecSheet(specSheet.get().render(now()));
        pushSheet({});
        return;
    }
    writeLocalSpecSheet(specDoc.get()->content);
    setPending({});
}

void AppModel::saveSheet(const std::string& rowId, Done done) {
    // Pending before anything is written: a quit at any point after leaves the row to be saved.
    auto pending = specPending_;
    pending.insert(rowId);
    setPending(std::move(pending));
    writeLocalSpecSheet(specSheet.get().render(now()));
    pushSheet(std::move(done));
}

void AppModel::pushSheet(Done done) {
    const auto cloud = cloud_;
    const auto& document = specDoc.get();
    if (!cloud || !document) {
        if (done) done();
        return;
    }
    onWorker([cloud, sheet = specSheet.get(), document = *document, done = std::move(done)]()
                 -> std::function<void(AppModel&)> {
        try {
            auto saved = cloud->saveSpecSheet(sheet, document);
            return [saved = std::move(saved), sheet, done](AppModel& model) {
                model.specDoc.set(saved.document);
                // Rows changed in the workspace come in; a row edited while this save was under
                // way stays as edited and waits for its own save.
                const bool editedSince = model.specSheet.get() != sheet;
                model.specSheet.set(SheetMerge::merge(sheet, model.specSheet.get(), saved.merged.sheet).sheet);
                if (const auto clash = saved.merged.message()) model.toast.set(Toast::failure(*clash));
                model.writeLocalSpecSheet(model.specSheet.get().render(model.now()));
                if (!editedSince) model.setPending({});
                if (done) done();
            };
        } catch (...) {
            // The rows stay pending: the next connect saves them into the workspace's copy
            // instead of reading that older copy over them.
            return [error = ModelText::describe(std::current_exception()), done](AppModel& model) {
                model.specDoc.set(std::nullopt);
                model.cloudError.set(error);
                if (done) done();
            };
        }
    });
}

void AppModel::saveSpecRow(SpecRow row, Done done) {
    seams_.main->assertMain();
    const std::string id = row.id;
    specSheet.set(withRows(specSheet.get(), {std::move(row)}));
    saveSheet(id, std::move(done));
}

void AppModel::markSpecRowChecked(std::string id, Done done) {
    seams_.main->assertMain();
    SpecSheet sheet = specSheet.get();
    const auto found = std::find_if(sheet.rows.begin(), sheet.rows.end(),
                                    [&](const SpecRow& existing) { return existing.id == id; });
    if (found == sheet.rows.end()) {
        if (done) done();
        return;
    }
    found->lastVerified = Support::localDay(now());
    specSheet.set(std::move(sheet));
    saveSheet(id, std::move(done));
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
                    if (chosen.empty() && !note.empty())
                        toast.set(Toast::failure(note + "; nothing printed"));
                    else
                        startPrint(std::move(chosen), std::move(note));
                } else {
                    startPrint(std::vector<PrintVersion>{});
                }
            } else if constexpr (std::is_same_v<C, PaletteCommand::PrintToMastering>) {
                face.set(Face::print);
                printing_->printToMastering(c.engineer);
            } else if constexpr (std::is_same_v<C, PaletteCommand::Mute>) {
                sessionBuilding_->toggleTracks(c.tracks, c.on, false);
            } else if constexpr (std::is_same_v<C, PaletteCommand::Solo>) {
                sessionBuilding_->toggleTracks(c.tracks, c.on, true);
            } else if constexpr (std::is_same_v<C, PaletteCommand::Unknown>) {
                toast.set(Toast::failure("I don't know \"" + c.text +
                                         "\". Try: build from \u2026, print master + instrumental, deliver, "
                                         "mute toms, open spec sheet."));
            } else if constexpr (std::is_same_v<C, PaletteCommand::Deliver>) {
                face.set(Face::deliver);
            } else if constexpr (std::is_same_v<C, PaletteCommand::OpenSpec>) {
                if (openSpecWindow) openSpecWindow();
            }
        },
        command.value);
}

// Prints and deliveries.

std::string AppModel::printEventLine(const PrintEvent& event) {
    return Printing::eventLine(event);
}

void AppModel::startPrint(std::optional<std::vector<PrintVersion>> versions, std::string note) {
    printing_->startPrint(std::move(versions), std::move(note));
}

void AppModel::cancelPrint() {
    printing_->cancelPrint();
}

void AppModel::answerDelivery(std::optional<DeliveryEngine::Clash> answer, Done done) {
    delivering_->answerDelivery(std::move(answer), std::move(done));
}

void AppModel::deliver(PrintRun run, Done done, std::optional<DeliveryEngine::Clash> answer) {
    delivering_->deliver(std::move(run), std::move(done), std::move(answer));
}

} // namespace TessalyModel
