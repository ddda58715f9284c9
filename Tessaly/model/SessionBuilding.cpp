#include "Tessaly/model/SessionBuilding.hpp"

#include "PTSLKit/fixtures/PTSLRecordedTransport.hpp"
#include "PTSLKit/vocabulary/export/GetExportMixSourceList.hpp"
#include "PTSLKit/vocabulary/export/PTSLEMSourceType.hpp"
#include "PTSLKit/vocabulary/session/GetSessionName.hpp"
#include "PTSLKit/vocabulary/tracks/SetTrackSoloState.hpp"
#include "Tessaly/model/InvalidPortTransport.hpp"
#include "Tessaly/model/ModelText.hpp"
#include "Tessaly/model/Printing.hpp"
#include "core/print/SHA256.hpp"
#include "core/session/SessionBuilder.hpp"
#include "core/session/SessionError.hpp"
#include "core/session/StemScanner.hpp"
#include "core/sheet/Naming.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>

namespace TessalyModel {

namespace {

using namespace TessalyCore;
namespace fs = std::filesystem;

constexpr const char* companyName = "Halvorne";
constexpr const char* applicationName = "Tessaly";
constexpr std::int64_t fakePort = 31417;

/// An integer written as an optional sign and decimal digits only, within 64 bits.
std::optional<std::int64_t> decimal(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (text.starts_with('-') && text.size() == 1) return std::nullopt;
    return value;
}

std::vector<std::string> busNames(PTSLKit::PTSLClient& client) {
    PTSLKit::GetExportMixSourceList request;
    request.type = PTSLKit::PTSLEMSourceType::emsTypeBus;
    return client.send(request).sourceList;
}

/// Facts, tracks and buses as one refresh reads them: each absent when its read failed.
struct SessionReading {
    std::optional<PTSLKit::PTSLClient::SessionFacts> facts;
    std::vector<PTSLKit::PTSLTrack> tracks;
    std::vector<std::string> buses;
};

} // namespace

PTSLKit::PTSLEndpoint SessionBuilding::networkEndpoint() const {
    if (model_.environment("TESSALY_PTSL") != "fake") return PTSLKit::PTSLEndpoint::defaultEndpoint();
    const auto text = model_.environment("TESSALY_PTSL_PORT");
    return {"127.0.0.1", text ? decimal(*text).value_or(fakePort) : fakePort};
}

std::shared_ptr<PTSLKit::PTSLTransport> SessionBuilding::makeTransport() const {
    if (model_.environment("TESSALY_PTSL") == "replay") {
        if (const auto folder = model_.environment("TESSALY_PTSL_FIXTURES")) {
            try {
                return std::make_shared<PTSLKit::PTSLRecordedTransport>(fs::path(*folder));
            } catch (const std::exception&) {
                // A folder that does not load leaves the real DAW to talk to.
            }
        }
    }
    const PTSLKit::PTSLEndpoint endpoint = networkEndpoint();
    // The resolver would keep only the low 16 bits and reach another port.
    if (endpoint.port < 1 || endpoint.port > 65535) return std::make_shared<InvalidPortTransport>(endpoint);
    return model_.seams_.networkTransport(endpoint);
}

std::string SessionBuilding::ptslAddress() const {
    if (model_.environment("TESSALY_PTSL") == "replay")
        if (const auto folder = model_.environment("TESSALY_PTSL_FIXTURES"))
            if (std::error_code error; fs::is_directory(*folder, error)) return "recorded replies in " + *folder;
    return networkEndpoint().authority();
}

void SessionBuilding::connectPTSL(AppModel::Done done) {
    connect(std::move(done), false);
}

void SessionBuilding::connect(AppModel::Done done, bool quietly) {
    model_.seams_.main->assertMain();
    auto client = std::make_shared<PTSLKit::PTSLClient>(makeTransport(), PTSLKit::PTSLVersion::minimumForTessaly());
    client->setAnswerLimit(model_.ptslAnswerLimit());
    client->setRequestWatch([weak = model_.weak_from_this(), main = model_.seams_.main,
                             number = ++connects_](std::uint64_t request, PTSLKit::PTSLClient::RequestStage stage) {
        main->post([weak, number, request, stage] {
            if (const auto model = weak.lock()) model->sessionBuilding_->noteRequest(number, request, stage);
        });
    });
    client_ = client;
    model_.onWorker([client, quietly, done = std::move(done)]() -> std::function<void(AppModel&)> {
        PTSLKit::PTSLVersion version;
        PTSLKit::PTSLClient::SessionFacts facts;
        try {
            version = client->connect(companyName, applicationName);
            facts = client->sessionFacts();
        } catch (...) {
            return [error = ModelText::describe(std::current_exception()), quietly, done](AppModel& model) {
                // A DAW that stays away is looked at every few seconds: the windows redraw only
                // when something changed.
                AppModel::PTSLState failed{.error = error};
                if (!quietly || model.ptsl.get() != failed) model.ptsl.set(std::move(failed));
                if (done) done();
            };
        }
        SessionReading reading{facts, {}, {}};
        // A DAW that left the track list unanswered fails the read of the buses at once.
        try {
            reading.tracks = client->trackList();
        } catch (...) {
        }
        try {
            reading.buses = busNames(*client);
        } catch (...) {
        }
        return [version, reading = std::move(reading), quietly, done](AppModel& model) {
            SessionBuilding& building = *model.sessionBuilding_;
            const PTSLKit::PTSLClient::SessionFacts& facts = *reading.facts;
            const auto& seen = building.sessionSeen_;
            if (seen && (seen->name != facts.name || seen->path != facts.path)) building.dropStaleContent();
            building.sessionSeen_ = facts;
            AppModel::PTSLState connected{true, version, facts, reading.tracks, reading.buses, std::nullopt};
            if (!quietly || model.ptsl.get() != connected) model.ptsl.set(std::move(connected));
            if (!model.project.get())
                model.project.set(AppModel::Project{.title = facts.name,
                                                    .outputFolder = fs::path(model.defaultDeliveryRoot()) /
                                                                    Naming::sanitize(facts.name)});
            building.checkBuilt();
            // A DAW found answering again by a new connection (after a look that found it silent,
            // or at start) is one a print may have left tracks muted in: taken back now, or said.
            model.printing_->undoMutesLeft(facts);
            if (done) done();
        };
    });
}

void SessionBuilding::refreshPTSL(AppModel::Done done) {
    model_.seams_.main->assertMain();
    const auto client = client_;
    if (!client) {
        if (done) done();
        return;
    }
    model_.seams_.worker([weak = model_.weak_from_this(), main = model_.seams_.main, client, done = std::move(done)] {
        const auto deliver = [&](std::function<void(AppModel&)> then) {
            main->post([weak, then = std::move(then)] {
                if (const auto model = weak.lock()) then(*model);
            });
        };
        // A DAW that left a request unanswered (a build or a print that just failed on it) fails
        // each read at once, which would empty what the window shows: what is shown stays until
        // the connection's watch finds the DAW answering again.
        if (client->lastRequestUnanswered()) {
            deliver([done](AppModel& model) {
                model.sessionBuilding_->refreshOwed_ = true;
                if (done) done();
            });
            return;
        }
        std::optional<PTSLKit::PTSLClient::SessionFacts> facts;
        try {
            facts = client->sessionFacts();
        } catch (...) {
        }
        deliver([facts](AppModel& model) {
            AppModel::PTSLState state = model.ptsl.get();
            state.session = facts;
            model.ptsl.set(std::move(state));
        });
        // A DAW that left a read unanswered fails the later ones at once.
        std::vector<PTSLKit::PTSLTrack> tracks;
        try {
            tracks = client->trackList();
        } catch (...) {
        }
        deliver([tracks = std::move(tracks)](AppModel& model) {
            AppModel::PTSLState state = model.ptsl.get();
            state.tracks = tracks;
            model.ptsl.set(std::move(state));
        });
        std::vector<std::string> buses;
        try {
            buses = busNames(*client);
        } catch (...) {
        }
        deliver([buses = std::move(buses), done](AppModel& model) {
            AppModel::PTSLState state = model.ptsl.get();
            state.buses = buses;
            model.ptsl.set(std::move(state));
            model.sessionBuilding_->checkBuilt();
            if (done) done();
        });
    });
}

void SessionBuilding::noteRequest(std::uint64_t client, std::uint64_t request,
                                  PTSLKit::PTSLClient::RequestStage stage) {
    using Stage = PTSLKit::PTSLClient::RequestStage;
    const auto key = std::pair(client, request);
    if (stage == Stage::out) {
        requestsOut_.emplace(key, model_.now());
    } else if (const auto sent = requestsOut_.find(key); sent != requestsOut_.end()) {
        if (stage == Stage::answered) silentSince_.reset();
        else silentSince_ = std::min(silentSince_.value_or(sent->second), sent->second);
        requestsOut_.erase(sent);
    }
    showWaiting();
}

void SessionBuilding::showWaiting() {
    std::optional<std::string> text;
    if (!requestsOut_.empty()) {
        Support::TimePoint oldest = silentSince_.value_or(requestsOut_.begin()->second);
        for (const auto& [request, since] : requestsOut_)
            oldest = std::min(oldest, since);
        const auto waited = std::chrono::floor<std::chrono::seconds>(model_.now() - oldest);
        if (waited >= AppModel::ptslWaitShownAfter) text = fmt::format("waiting for Pro Tools: {} s", waited.count());
    }
    if (model_.ptslWaiting.get() != text) model_.ptslWaiting.set(std::move(text));
    // Renewed every second while a request is out, so the count runs on a DAW that says nothing.
    if (requestsOut_.empty() || waitTicking_) return;
    waitTicking_ = true;
    model_.seams_.main->postAfter(std::chrono::seconds(1), [weak = model_.weak_from_this()] {
        if (const auto model = weak.lock()) {
            model->sessionBuilding_->waitTicking_ = false;
            model->sessionBuilding_->showWaiting();
        }
    });
}

void SessionBuilding::watchConnection() {
    model_.seams_.main->postAfter(AppModel::connectionPollInterval, [weak = model_.weak_from_this()] {
        if (const auto model = weak.lock()) model->sessionBuilding_->pollConnection();
    });
}

void SessionBuilding::pollConnection() {
    model_.seams_.main->assertMain();
    watchConnection();
    // A build or a print talks to the DAW itself and says what went wrong; a look still under
    // way (a DAW slow to answer) is not doubled.
    if (polling_ || model_.isBuilding.get() || model_.isPrinting.get()) return;
    polling_ = true;
    const auto finished = [weak = model_.weak_from_this()] {
        if (const auto model = weak.lock()) model->sessionBuilding_->polling_ = false;
    };
    const auto client = client_;
    if (!client || !model_.ptsl.get().isConnected) {
        connect(finished, true);
        return;
    }
    // A DAW that hangs is cut off after a while, as one that died.
    auto stop = std::make_shared<std::stop_source>();
    model_.seams_.main->postAfter(AppModel::connectionPollTimeout, [stop] { stop->request_stop(); });
    model_.onWorker([client, stop, finished]() -> std::function<void(AppModel&)> {
        const std::string registration = client->sessionId();
        // A DAW that left a request unanswered (a print's mute, say) and answers this look is back.
        const bool unanswered = client->lastRequestUnanswered();
        std::optional<std::string> name;
        std::string failure;
        try {
            // Also to a DAW the client counts as stopped: this look is how it finds the DAW back.
            name = client->probe(PTSLKit::GetSessionName{}, stop->get_token()).sessionName.value_or("");
        } catch (...) {
            failure = stop->stop_requested() ? fmt::format("Pro Tools did not answer within {} s",
                                                           AppModel::connectionPollTimeout.count())
                                             : ModelText::describe(std::current_exception());
        }
        // The client registers again when the DAW no longer knows it: the DAW restarted.
        const bool restarted = client->sessionId() != registration;
        return [client, name, failure, restarted, unanswered, finished](AppModel& model) {
            finished();
            // A connect made meanwhile has the say.
            if (client != model.sessionBuilding_->client_) return;
            if (!name) {
                model.ptsl.set(AppModel::PTSLState{.error = failure});
                return;
            }
            const auto& session = model.ptsl.get().session;
            SessionBuilding& building = *model.sessionBuilding_;
            if (restarted || !session || session->name != *name || building.refreshOwed_) {
                building.refreshOwed_ = false;
                model.refreshPTSL();
            }
            // What a print the DAW stopped answering in left muted is taken back now, not at the
            // next print: the engineer listens to the session meanwhile.
            if (unanswered) model.printing_->undoMutesLeft();
        };
    });
}

void SessionBuilding::noteBuilt(const std::vector<std::string>& before) {
    const auto& state = model_.ptsl.get();
    if (!state.session) return;
    Built built{state.session->name, state.session->path, {}};
    for (const auto& track : state.tracks)
        if (std::find(before.begin(), before.end(), track.name) == before.end())
            built.tracks.push_back(track.name);
    if (!built.tracks.empty()) watched_ = std::move(built);
}

namespace {

/// "A, B and C".
std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + Support::Text::shown(names[i]);
    return text;
}

/// The folder's own name, as the client may read it: never the engineer's folders above it.
std::string folderName(const std::string& folder) {
    const std::filesystem::path path = std::filesystem::path(folder).lexically_normal();
    const std::string name = (path.has_filename() ? path : path.parent_path()).filename().string();
    return name.empty() ? folder : name;
}

/// "the session holds the tracks of builds from A and B: …" for two or more stems folders; for
/// the client, each folder by its name and without the advice.
std::string mixedSessionText(const std::vector<std::string>& folders, bool forClient) {
    std::vector<std::string> names = folders;
    if (forClient) std::transform(names.begin(), names.end(), names.begin(), folderName);
    return "the session holds the tracks of builds from " + listed(names) + ": every print sums them" +
           (forClient ? "" : "; remove the tracks of the song that does not belong in Pro Tools, or build each "
                             "song into a session of its own");
}

/// "the session holds two takes of Lead Vox (Lead Vox and Lead Vox.1): …" for each stem of several
/// takes; for the client without the advice.
std::string takesText(const std::vector<SessionBuild::Takes>& takes, bool forClient) {
    std::vector<std::string> each;
    for (const SessionBuild::Takes& stem : takes)
        each.push_back(fmt::format("{} takes of {} ({})", stem.tracks.size() == 2 ? "two" : std::to_string(stem.tracks.size()),
                                   Support::Text::shown(stem.planned), listed(stem.tracks)));
    return fmt::format("the session holds {}: every print sums them{}", fmt::join(each, " and "),
                       forClient ? "" : "; remove the take that does not belong in Pro Tools");
}

/// What a finished build says: how many tracks it imported, and how many were there already.
std::string builtText(std::size_t imported, std::size_t held, std::size_t folders) {
    if (held == 0) return fmt::format("session built: {} tracks in {} folders", imported, folders);
    if (imported == 0)
        return fmt::format("session built: all {} tracks were there already, nothing imported ({} folders)", held,
                           folders);
    return fmt::format("session built: {} tracks imported, {} there already, in {} folders", imported, held, folders);
}

} // namespace

SessionBuilding::SessionBuilding(AppModel& model)
    : model_(model),
      mixedWatch_(model.ptsl.observe([this](const AppModel::PTSLState& state) { checkMixed(state); })) {}

void SessionBuilding::checkMixed(const AppModel::PTSLState& state) {
    std::optional<std::string> text, forClient;
    std::optional<std::int64_t> songs;
    if (state.isConnected && state.session)
        if (const auto kept = builtIn(*state.session)) {
            // The built tracks under the names the session gives them now, renamed by hand or not.
            const SessionBuild build = kept->renamedAs(state.tracks);
            std::vector<std::string> names;
            for (const auto& track : state.tracks)
                names.push_back(track.name);
            std::vector<std::string> texts, shared;
            if (const auto folders = build.stemsFoldersIn(names); folders.size() > 1) {
                songs = static_cast<std::int64_t>(folders.size());
                texts.push_back(mixedSessionText(folders, false));
                shared.push_back(mixedSessionText(folders, true));
            }
            if (const auto takes = build.takesIn(names); !takes.empty()) {
                texts.push_back(takesText(takes, false));
                shared.push_back(takesText(takes, true));
            }
            if (!texts.empty()) {
                text = fmt::format("{}", fmt::join(texts, "; "));
                forClient = fmt::format("{}", fmt::join(shared, "; "));
            }
        }
    mixedForClient_ = std::move(forClient);
    songs_ = songs;
    if (model_.mixedSession.get() != text) model_.mixedSession.set(std::move(text));
}

void SessionBuilding::checkBuilt() {
    const auto& state = model_.ptsl.get();
    if (!watched_ || !state.isConnected || !state.session) return;
    const auto& session = *state.session;
    const bool same = session.name == watched_->session && session.path == watched_->path;
    const auto kept = [&](const std::string& name) {
        return std::any_of(state.tracks.begin(), state.tracks.end(),
                           [&](const PTSLKit::PTSLTrack& track) { return track.name == name; });
    };
    if (same && std::any_of(watched_->tracks.begin(), watched_->tracks.end(), kept)) return;
    const std::string where =
        same ? fmt::format("Pro Tools has \"{}\" open again, without the {} the build made (did Pro Tools "
                           "restart?)",
                           session.name,
                           watched_->tracks.size() == 1 ? "track"
                                                      : std::to_string(watched_->tracks.size()) + " tracks")
             : fmt::format("Pro Tools has \"{}\" open instead", session.name);
    const std::string text =
        fmt::format("the session Tessaly built (\"{}\") is gone: {}; build it again from the "
                    "stems before printing",
                    watched_->session, where);
    watched_.reset();
    dropStaleContent();
    model_.toast.set(AppModel::Toast::failure(text));
}

std::vector<std::string> SessionBuilding::matchTracks(const std::vector<std::string>& typedNames) const {
    const auto& tracks = model_.ptsl.get().tracks;
    std::vector<std::string> matched;
    for (const std::string& typed : typedNames) {
        const std::string wanted = Support::Text::lowercased(typed);
        const PTSLKit::PTSLTrack* found = nullptr;
        for (const auto& track : tracks)
            if (!found && Support::Text::lowercased(track.name) == wanted) found = &track;
        for (const auto& track : tracks)
            if (!found && Support::Text::lowercased(track.name).find(wanted) != std::string::npos) found = &track;
        if (found) matched.push_back(found->name);
    }
    return matched;
}

void SessionBuilding::toggleTracks(std::vector<std::string> typedNames, bool on, bool solo) {
    // Each task works on the client of the moment it was asked for, even if a connect replaces it.
    model_.post([client = client_, typedNames = std::move(typedNames), on, solo](AppModel& model) {
        if (solo) {
            if (!client) {
                model.refreshPTSL();
                return;
            }
            PTSLKit::SetTrackSoloState request{model.matchTracks(typedNames), on};
            // The solo state shows only through the refreshed track list: success and failure
            // alike end in a refresh and no message.
            model.onWorker([client, request] {
                try {
                    client->send(request);
                } catch (...) {
                }
                return [](AppModel& model) { model.refreshPTSL(); };
            });
            return;
        }
        if (!client) {
            model.toast.set(AppModel::Toast::failure(ModelText::notConnected));
            return;
        }
        const auto matched = model.matchTracks(typedNames);
        if (matched.empty()) {
            model.toast.set(AppModel::Toast::failure("no track matches " + ModelText::joined(typedNames)));
            return;
        }
        model.onWorker([client, matched, on]() -> std::function<void(AppModel&)> {
            try {
                client->setMute(matched, on);
            } catch (...) {
                return [error = ModelText::describe(std::current_exception())](AppModel& model) {
                    model.toast.set(AppModel::Toast::failure(error));
                };
            }
            return [matched, on](AppModel& model) {
                model.refreshPTSL([weak = model.weak_from_this(), matched, on] {
                    if (const auto model = weak.lock())
                        model->toast.set(AppModel::Toast::report(std::string(on ? "muted " : "unmuted ") +
                                                                 ModelText::joined(matched)));
                });
            };
        });
    });
}

// Stems and the session.

void SessionBuilding::scanStems(const fs::path& folder, AppModel::Done done) {
    scan(folder, std::move(done), false);
}

void SessionBuilding::scanDefaultStems(const fs::path& folder) {
    scan(folder, {}, true);
}

void SessionBuilding::scan(const fs::path& folder, AppModel::Done done, bool quietly) {
    model_.seams_.main->assertMain();
    const std::uint64_t scan = ++scans_;
    const auto chosen = [](const SessionRecipe* recipe) { return recipe ? std::optional(*recipe) : std::nullopt; };
    // A stems folder comes from outside: it may be large, slow or hold special files, so it is
    // read on the worker and the window keeps answering.
    model_.onWorker([folder, recipe = chosen(model_.currentRecipe()), scan, chosen, quietly,
                     done = std::move(done)]() -> std::function<void(AppModel&)> {
        std::optional<StemInventory> scanned;
        std::optional<SessionPlan> planned;
        std::string failure;
        try {
            scanned = StemScanner::scan(folder);
            if (recipe) planned = SessionPlan::make(*scanned, *recipe);
        } catch (...) {
            failure = ModelText::describe(std::current_exception());
        }
        return [=](AppModel& model) {
            SessionBuilding& building = *model.sessionBuilding_;
            // The folder the settings name is a start, not the engineer's request: it neither
            // clears what start-up said nor says that it holds no stems.
            if (quietly && !(scanned && !scanned->files.empty())) {
                if (done) done();
                return;
            }
            // Only the latest scan counts; a recipe chosen meanwhile plans the stems anew.
            if (scan == building.scans_ && !quietly) building.dropStaleContent();
            if (scan == building.scans_ && !scanned) {
                // The earlier folder's stems are no longer what the engineer asked for: no plan,
                // so nothing can be built from them.
                model.inventory.set(std::nullopt);
                model.plan.set(std::nullopt);
                model.toast.set(AppModel::Toast::failure(failure));
            }
            if (scan == building.scans_ && scanned) {
                model.inventory.set(*scanned);
                if (auto current = model.project.get()) {
                    current->stemsFolder = folder;
                    model.project.set(std::move(current));
                }
                if (chosen(model.currentRecipe()) != recipe) model.replan();
                else if (planned) model.plan.set(*planned);
            }
            if (done) done();
        };
    });
}

std::optional<SessionBuild> SessionBuilding::builtIn(const PTSLKit::PTSLClient::SessionFacts& session) const {
    if (built_ && built_->isOf(session.name, session.path)) return built_;
    return std::nullopt;
}

void SessionBuilding::dropStaleContent() {
    // A question about another session's tracks, or about other stems, is no longer asked.
    if (model_.buildQuestion.get()) model_.buildQuestion.set(std::nullopt);
    // A running build's log is about the session it builds into; it ends on its own.
    if (!model_.isBuilding.get()) model_.buildLog.set({});
    if (const auto& shown = model_.toast.get(); shown && shown->kind == AppModel::Toast::Kind::failure)
        model_.toast.set(std::nullopt);
}

void SessionBuilding::replan() {
    model_.seams_.main->assertMain();
    const auto& scanned = model_.inventory.get();
    if (!scanned) return;
    if (const SessionRecipe* recipe = model_.currentRecipe()) model_.plan.set(SessionPlan::make(*scanned, *recipe));
}

void SessionBuilding::buildSession(bool importBeside) {
    model_.seams_.main->assertMain();
    const auto client = client_;
    // A second build beside the first would import every stem again into the same session.
    if (!model_.plan.get() || !client || model_.isBuilding.get()) return;
    model_.isBuilding.set(true);
    model_.buildLog.set({});
    if (model_.buildQuestion.get()) model_.buildQuestion.set(std::nullopt);
    // Until it ends, no earlier build's session is watched for.
    watched_.reset();
    std::vector<std::string> before;
    for (const auto& track : model_.ptsl.get().tracks)
        before.push_back(track.name);
    const SessionPlan planned = *model_.plan.get();
    const auto shownSession = model_.ptsl.get().session;
    model_.onWorker([weak = model_.weak_from_this(), main = model_.seams_.main, client, planned, before, importBeside,
                     shown = shownSession, store = model_.store(),
                     known = shownSession ? builtIn(*shownSession) : std::nullopt] {
        SessionBuilder builder(client);
        const auto appendLine = [&](const std::string& line) {
            main->post([weak, line] {
                if (const auto model = weak.lock()) {
                    auto lines = model->buildLog.get();
                    lines.push_back(line);
                    model->buildLog.set(std::move(lines));
                }
            });
        };
        // What tells this song's tracks from another song's of the same names: the kept record of
        // what was built from which stems, and the stems' bytes.
        const auto facts = shown.value_or(PTSLKit::PTSLClient::SessionFacts{});
        // The imports an earlier build left pending are kept only in the store: it notes them
        // before each import, and this launch may have built there before.
        const auto stored = store.loadBuild(facts.name, facts.path);
        auto kept = known ? known : stored;
        if (kept && stored && stored->importing) kept->importing = stored->importing;
        SessionBuilder::Earlier earlier{kept, {}, importBeside, [&store, &facts](const SessionBuild& note) {
                                            SessionBuild noted = note;
                                            noted.session = facts.name;
                                            noted.sessionPath = facts.path;
                                            store.saveBuild(noted);
                                        }};
        for (const PlannedTrack& track : planned.tracks) {
            try {
                earlier.sha256.push_back(SHA256::hexOfFile(track.stem));
            } catch (const std::exception&) {
                earlier.sha256.emplace_back(); // the import says what is wrong with the file
            }
        }
        std::optional<std::string> failure;
        std::optional<AppModel::BuildQuestion> question;
        try {
            builder.build(planned, appendLine, {}, earlier);
        } catch (const SessionError& error) {
            if (error.kind() == SessionError::Kind::otherTracks)
                question = AppModel::BuildQuestion{AppModel::BuildQuestion::Kind::otherTracks, error.description()};
            else if (error.kind() == SessionError::Kind::newTakes)
                question = AppModel::BuildQuestion{AppModel::BuildQuestion::Kind::newTakes, error.description()};
            else failure = error.description();
        } catch (...) {
            failure = ModelText::describe(std::current_exception());
        }
        // Kept with the session it was built into, so a print of that session, in this launch or
        // a later one, mutes what the build made and not what a later scan plans.
        std::optional<SessionBuild> built;
        std::optional<std::string> notKept;
        // Under the session the model shows, as a print of it will look it up.
        if (SessionBuild made = builder.made(facts.name, facts.path); !made.folders.empty() || !made.tracks.empty()) {
            // Without the tracks gone from the session since: a song built beside and removed
            // again, as the app advises, must not stay in what its folders stand for.
            const auto before = builder.keptBefore();
            built = before ? before->followedBy(made) : made;
            built->session = made.session;
            built->sessionPath = made.sessionPath;
            try {
                store.replaceBuild(*built);
            } catch (const std::exception& error) {
                notKept = ModelText::notSaved("what the build made", store.root() / "builds", error.what());
            }
        }
        return [failure, question, planned, built, notKept, before, imported = builder.imported(),
                held = builder.held()](AppModel& model) {
            if (built) model.sessionBuilding_->built_ = built;
            if (question) model.buildQuestion.set(question);
            if (failure || notKept) {
                auto lines = model.buildLog.get();
                if (notKept) lines.push_back("\u2717 " + *notKept);
                if (failure) lines.push_back("\u2717 " + *failure);
                model.buildLog.set(std::move(lines));
            }
            const bool finished = !failure && !question;
            if (finished) {
                model.toast.set(AppModel::Toast::report(builtText(imported, held, planned.folders.size())));
            }
            model.refreshPTSL([weak = model.weak_from_this(), finished, before] {
                if (const auto model = weak.lock()) {
                    if (finished) model->sessionBuilding_->noteBuilt(before);
                    model->isBuilding.set(false);
                }
            });
        };
    });
}

void SessionBuilding::answerBuild(bool importBeside) {
    model_.seams_.main->assertMain();
    const auto question = model_.buildQuestion.get();
    if (!question) return;
    model_.buildQuestion.set(std::nullopt);
    if (importBeside) {
        buildSession(true);
        return;
    }
    auto lines = model_.buildLog.get();
    lines.push_back("\u2717 " + question->text);
    model_.buildLog.set(std::move(lines));
}

} // namespace TessalyModel
