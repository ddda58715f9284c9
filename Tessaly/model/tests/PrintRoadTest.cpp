#include "Tessaly/model/AppModel.hpp"

#include "PTSLKit/transport/PTSLNIOTransport.hpp"
#include "PTSLKit/vocabulary/tracks/DeleteTracks.hpp"
#include "PTSLKit/vocabulary/tracks/RenameTargetTrack.hpp"
#include "Tessaly/model/testing/DAWHarness.hpp"
#include "core/delivery/DeliveryEngine.hpp"
#include "core/recipes/Shipped.hpp"
#include "core/documents/KeloDocText.hpp"
#include "core/print/MutesLedger.hpp"
#include "core/print/SHA256.hpp"
#include "core/session/FolderMutes.hpp"
#include "core/store/LocalStore.hpp"
#include "loudness/testing/TestSignals.hpp"
#include "loudness/wav/WAVFile.hpp"
#include "core/testing/CloudBackend.hpp"
#include "core/testing/TestSupport.hpp"
#include "platform/foundation/KeloError.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/files/StateFolder.hpp"
#include "support/process/ChildProcess.hpp"
#include "support/testing/Eventually.hpp"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <fstream>
#include <set>
#include <thread>
#include <gtest/gtest.h>

namespace {

using TessalyCore::DeliveryDestination;
using TessalyCore::PaletteCommand;
using TessalyCore::PrintRun;
using TessalyModel::AppModel;
using TessalyModelTest::DAWHarness;
using TessalyCoreTest::readBytes;
namespace fs = std::filesystem;

constexpr auto programLimit = std::chrono::seconds(60);

void runURL(DAWHarness& harness, const std::string& url) {
    const auto command = PaletteCommand::fromURL(url);
    ASSERT_TRUE(command) << url;
    harness.model->run(*command);
    harness.settle();
}

std::string sha256sum(const std::string& path) {
    const auto result = Support::ChildProcess::run({"sha256sum", path}, programLimit);
    return result.output.substr(0, 64);
}

/// A model with the band built into the stand-in's session and the full delivery list selected.
struct RoadHarness : DAWHarness {
    explicit RoadHarness(std::shared_ptr<KeloAPIKit::KeloBackend> platform = nullptr,
                         std::vector<std::string> dawArguments = {})
        : DAWHarness(std::move(dawArguments), std::move(platform)) {
        runURL(*this, "tessaly://build?path=" + stems.string());
        model->buildSession();
        settle();
        model->selectedList.set("Full delivery");
    }
    const PrintRun& printed() {
        runURL(*this, "tessaly://print?versions=master,instrumental");
        return *model->currentRun.get();
    }
};

/// A road harness over an in-memory workspace, signed in and connected.
struct WorkspaceRoadHarness : RoadHarness {
    std::shared_ptr<TessalyCoreTest::CloudBackend> platform;
    explicit WorkspaceRoadHarness(
        std::shared_ptr<TessalyCoreTest::CloudBackend> backend = std::make_shared<TessalyCoreTest::CloudBackend>(false))
        : RoadHarness(backend), platform(std::move(backend)) {
        model->session()->signIn("maren@halvorne.example", "kelo", [this] { model->connectCloud(); });
        settle();
    }
};

TEST(PrintRoad, APrintAfterTheDAWRestartedRegistersOnceMoreAndSucceeds) {
    RoadHarness harness;
    const int port = harness.daw->port();
    harness.daw.reset(); // the DAW quits and starts again on its port, its session kept
    harness.daw = std::make_unique<TessalyModelTest::StandInDAW>(harness.scratch.path() / "daw", std::vector<std::string>{}, port);
    runURL(harness, "tessaly://print?versions=master");
    ASSERT_TRUE(harness.model->currentRun.get());
    const PrintRun& run = *harness.model->currentRun.get();
    // Every version printed and was measured: no "unknown session id" reached the run.
    EXPECT_TRUE(run.failures.empty()) << (run.failures.empty() ? "" : run.failures.begin()->second);
    EXPECT_FALSE(run.receipts.empty());
    // One registration at the start, one after the restart: the first refused command was the one
    // that noticed, and nothing registered again after it.
    EXPECT_EQ(harness.daw->requests("RegisterConnection").size(), 2u);
}

TEST(PrintRoad, APrintTheDAWStopsAnsweringInEndsSayingSoAndPrintsAgainOnceTheWatchFindsTheDAWAnswering) {
    // The stand-in stops itself (SIGSTOP) as the first export arrives.
    RoadHarness harness(nullptr, {"--fault", "stop@ExportMix#1"});
    AppModel& model = *harness.model;
    harness.settings->setText("ptslAnswerLimit", "2");
    model.connectPTSL();
    harness.settle();
    const auto client = model.client();

    runURL(harness, "tessaly://print?versions=instrumental");
    EXPECT_NE(harness.daw->output().find("stopping at ExportMix (call 1)"), std::string::npos);
    const std::string stopped = "ExportMix: Pro Tools stopped answering: the request had no answer within 2 s";
    EXPECT_FALSE(model.isPrinting.get());
    const auto& events = model.events.get();
    // The un-mute after the unanswered export fails at once, unsent, and is said as such.
    for (const std::string& line :
         {"  \u2717 Instrumental: " + stopped, "  \u2717 (mutes): could not un-mute Vocals, Lead Vocal: SetTrackMuteState "
                                               "was not sent, as Pro Tools had stopped answering (" + stopped + ")"})
        EXPECT_NE(std::find(events.begin(), events.end(), line), events.end())
            << line << "\n" << fmt::format("{}", fmt::join(events, "\n"));
    // The versions that never reached the DAW count: none passed of what was to be printed.
    ASSERT_TRUE(model.currentRun.get());
    const PrintRun& stalled = *model.currentRun.get();
    EXPECT_EQ(stalled.failures.size(), 1u);
    EXPECT_EQ(model.toast.get(), AppModel::Toast::failure(fmt::format(
                                     "0/{} passed", stalled.receipts.size() + stalled.failures.size())));

    // The connection's next look finds the DAW going on and takes back at once what the print
    // left muted, before anything else is printed; the same connection prints again.
    ::kill(harness.daw->pid(), SIGCONT);
    harness.main->advance(AppModel::connectionPollInterval);
    harness.settle();
    EXPECT_EQ(model.client(), client);
    EXPECT_FALSE(client->lastRequestUnanswered());
    const auto mutes = harness.daw->requests("SetTrackMuteState");
    ASSERT_FALSE(mutes.empty());
    EXPECT_EQ(mutes.back(), (nlohmann::json{{"track_names", {"Vocals", "Lead Vocal"}}, {"enabled", false}}));
    EXPECT_EQ(model.toast.get(),
              AppModel::Toast::report("un-muted Vocals, Lead Vocal, which an earlier print left muted"));
    const std::size_t asked = mutes.size();
    runURL(harness, "tessaly://print?versions=master,instrumental");
    ASSERT_TRUE(model.currentRun.get());
    const PrintRun& again = *model.currentRun.get();
    EXPECT_TRUE(again.failures.empty()) << (again.failures.empty() ? "" : again.failures.begin()->second);
    EXPECT_GE(again.receipts.size(), 2u);
    // Nothing was left for it to take back: the instrumental's mute and un-mute alone.
    EXPECT_EQ(harness.daw->requests("SetTrackMuteState").size(), asked + 2);
    const std::string counted = fmt::format("{}/{} passed", again.passed(), again.receipts.size());
    EXPECT_EQ(model.toast.get(), again.passed() == static_cast<int>(again.receipts.size())
                                     ? AppModel::Toast::report(counted)
                                     : AppModel::Toast::failure(counted));
}

// A print the DAW stopped answering in left the Instrumental's vocals muted. Once the DAW answers
// a new connection (the pill's Connect, or the look's once it found the DAW silent), what the
// note holds is taken back, or the window says which tracks stay muted and why: a print of the
// session under way elsewhere (the road's) holds the note's turn and takes them back itself,
// and nothing un-mutes a track while its print exports.
TEST(PrintRoad, OnceTheDAWAnswersANewConnectionAfterAStallWhatThePrintLeftMutedIsTakenBackOrSaidToStay) {
    struct Case {
        const char* name;
        bool roadPrints; // the note's turn is held by a print of the session elsewhere
        std::size_t unmutes; // un-mute requests the DAW gets
    };
    const Case cases[] = {
        {"nothing else prints", false, 1},
        {"the road prints the session meanwhile", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoadHarness harness(nullptr, {"--fault", "stop@ExportMix#1"});
        AppModel& model = *harness.model;
        harness.settings->setText("ptslAnswerLimit", "2");
        model.connectPTSL();
        harness.settle();
        runURL(harness, "tessaly://print?versions=instrumental");
        ASSERT_NE(harness.daw->output().find("stopping at ExportMix (call 1)"), std::string::npos);
        const auto session = model.ptsl.get().session;
        ASSERT_TRUE(session);
        const auto ledger = TessalyCore::MutesLedger::in(Support::StateFolder::ofUser("Tessaly", std::nullopt, harness.home));
        const auto noted = ledger.read(session->name, session->path).note;
        ASSERT_TRUE(noted);
        ASSERT_EQ(noted->tracks, (std::vector<std::string>{"Vocals", "Lead Vocal"}));
        const AppModel::Toast toast =
            c.roadPrints ? AppModel::Toast::failure("Vocals, Lead Vocal stay muted, which " + noted->leftBy() +
                                                    " left muted: a print of the session is under way, which asks "
                                                    "about them before it prints")
                         : AppModel::Toast::report("un-muted Vocals, Lead Vocal, which an earlier print left muted");
        const auto unmutes = [&] {
            const auto asked = harness.daw->requests("SetTrackMuteState");
            return static_cast<std::size_t>(std::count_if(asked.begin(), asked.end(), [](const nlohmann::json& request) {
                return request.at("enabled") == false;
            }));
        };
        const std::size_t before = unmutes();

        std::optional<TessalyCore::MutesLedger::Turn> road;
        if (c.roadPrints) road = ledger.turn(session->name, session->path, false);
        ::kill(harness.daw->pid(), SIGCONT);
        model.connectPTSL();
        harness.settle();
        ASSERT_TRUE(model.ptsl.get().isConnected) << model.ptsl.get().error.value_or("");
        EXPECT_EQ(model.toast.get(), toast);
        EXPECT_EQ(unmutes(), before + c.unmutes);
        const auto& events = model.events.get();
        EXPECT_EQ(events.back(), "  " + toast.text) << fmt::format("{}", fmt::join(events, "\n"));
        // What stays muted stays noted for the print that holds the turn.
        EXPECT_EQ(ledger.read(session->name, session->path).tracks.empty(), !c.roadPrints);
    }
}

TEST(PrintRoad, TheStandInConnectsAtStartAndNamesTheProject) {
    DAWHarness harness;
    const AppModel& model = *harness.model;
    EXPECT_TRUE(model.ptsl.get().isConnected) << model.ptsl.get().error.value_or("");
    EXPECT_EQ(model.ptsl.get().version->description(), "2025.10.0");
    // The stand-in's session holds every bus the shipped print lists print from.
    const auto& buses = model.ptsl.get().buses;
    for (const auto& list : TessalyCore::Shipped::printLists())
        for (const auto& version : list.versions)
            for (const auto& source : version.allSources())
                EXPECT_NE(std::find(buses.begin(), buses.end(), source), buses.end())
                    << list.name << " · " << version.name << " · " << source;
    ASSERT_TRUE(model.project.get());
    EXPECT_EQ(model.project.get()->title, "Tessaly Stand-in");
    EXPECT_EQ(model.project.get()->outputFolder, harness.deliveryRoot / "Tessaly Stand-in");
    const auto registrations = harness.daw->requests("RegisterConnection");
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations[0]["application_name"], "Tessaly");
}

TEST(PrintRoad, AStandInOfAnOldVersionIsRefused) {
    DAWHarness harness({"--fault", "old-version:2025.6.0"});
    EXPECT_FALSE(harness.model->ptsl.get().isConnected);
    ASSERT_TRUE(harness.model->ptsl.get().error);
    EXPECT_NE(harness.model->ptsl.get().error->find("2025.6.0"), std::string::npos);
    EXPECT_TRUE(harness.daw->requests("GetSessionName").empty());
}

TEST(PrintRoad, MuteAndSoloURLsReachTheDAW) {
    RoadHarness harness;
    runURL(harness, "tessaly://mute?tracks=Kick");
    EXPECT_EQ(harness.model->toast.get(), "muted Kick");
    runURL(harness, "tessaly://unmute?tracks=kick&on=true");
    EXPECT_EQ(harness.model->toast.get(), "unmuted Kick");
    runURL(harness, "tessaly://solo?tracks=lead");
    runURL(harness, "tessaly://solo?tracks=lead&on=false");

    const auto mutes = harness.daw->requests("SetTrackMuteState");
    ASSERT_GE(mutes.size(), 2u);
    EXPECT_EQ(mutes[mutes.size() - 2], (nlohmann::json{{"track_names", {"Kick"}}, {"enabled", true}}));
    EXPECT_EQ(mutes.back(), (nlohmann::json{{"track_names", {"Kick"}}, {"enabled", false}}));
    const auto solos = harness.daw->requests("SetTrackSoloState");
    ASSERT_EQ(solos.size(), 2u);
    const std::string lead = solos[0]["track_names"][0];
    EXPECT_TRUE(lead.starts_with("Lead")) << lead;
    EXPECT_EQ(solos[0]["enabled"], true);
    EXPECT_EQ(solos[1]["enabled"], false);
}

TEST(PrintRoad, BuildPrintAndDeliverThroughURLs) {
    RoadHarness harness;
    AppModel& model = *harness.model;
    std::vector<std::string> eventsWhenDone;
    const auto watch = model.isPrinting.observe([&](const bool& printing) {
        if (!printing) eventsWhenDone = model.events.get();
    });

    const PrintRun& run = harness.printed();
    EXPECT_EQ(model.face.get(), AppModel::Face::print);
    EXPECT_FALSE(model.isPrinting.get());
    ASSERT_EQ(run.receipts.size(), 3u) << "master matches two versions, instrumental one";
    EXPECT_EQ(run.receipts[0].version, "Master");
    EXPECT_TRUE(run.receipts[0].verdict.pass) << run.receipts[0].summary();
    EXPECT_EQ(model.toast.get(), fmt::format("{}/3 passed", run.passed()));
    EXPECT_EQ(run.directory, (harness.deliveryRoot / "Tessaly Stand-in" / "2026-03-14 12.00.00Z").string())
        << "a folder of its own, named after the start, inside the project's output folder";

    const auto& events = model.events.get();
    EXPECT_EQ(eventsWhenDone, events) << "every line is in before the print ends";
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front(), "\u25B6 Master");
    EXPECT_EQ(events[1], "  bounced Master: " + run.receipts[0].file);
    EXPECT_EQ(events[2], "  \u2713 " + run.receipts[0].file + " \u2014 " + run.receipts[0].summary());
    EXPECT_EQ(events.back(), fmt::format("done: {} passed, {} failed", run.passed(), 3 - run.passed()));

    ASSERT_EQ(model.runs.get().size(), 1u);
    EXPECT_EQ(model.runs.get().front(), run);
    const auto stored = TessalyCore::LocalStore(harness.storeRoot).loadRuns();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front(), run);
    EXPECT_TRUE(fs::exists(harness.storeRoot / "runs" / (run.id + ".json")));
    for (const auto& receipt : run.receipts)
        EXPECT_EQ(receipt.sha256, sha256sum(receipt.path)) << receipt.file;

    const fs::path folders = harness.scratch.path() / "delivered";
    const fs::path zips = harness.scratch.path() / "zips";
    model.project.set(AppModel::Project{"Song", "Artist", "Client", harness.stems, run.directory});
    model.destinations.set({DeliveryDestination::folder(folders.string(), "{client}/{artist}/{title}"),
                            DeliveryDestination::zip(zips.string())});
    bool done = false;
    model.deliver(run, [&] { done = true; });
    harness.settle();
    ASSERT_TRUE(done);
    const int passed = run.passed();
    // Each passed print and the delivery document from the folder (receipts travel beside their
    // prints unlisted), and the archive.
    EXPECT_EQ(model.toast.get(), fmt::format("delivered {} item(s)", passed + 1 + 1));
    // The run is marked delivered, with where it went.
    ASSERT_EQ(model.deliveries.get().size(), 1u);
    const auto& record = model.deliveries.get().front();
    EXPECT_EQ(record.runId, run.id);
    EXPECT_EQ(record.destinations, (std::vector<std::string>{model.destinations.get()[0].label(),
                                                             model.destinations.get()[1].label()}));
    EXPECT_EQ(record.paths.size(), static_cast<std::size_t>(passed + 1 + 1));
    for (const auto& receipt : run.receipts) {
        if (receipt.verdict.pass) {
            EXPECT_TRUE(fs::exists(folders / "Client" / "Artist" / "Song" / receipt.file)) << receipt.file;
        }
    }
    ASSERT_TRUE(fs::is_directory(zips));
    const auto archive = fs::directory_iterator(zips)->path();
    const auto test = Support::ChildProcess::run({"unzip", "-t", archive.string()}, programLimit);
    EXPECT_TRUE(test.exit.succeeded()) << test.output << test.errors;
}

TEST(PrintRoad, TheRoadEndsInTheWorkspaceWithEveryPrintAsPrinted) {
    WorkspaceRoadHarness harness;
    const auto& platform = harness.platform;
    AppModel& model = *harness.model;
    ASSERT_TRUE(model.cloud());
    model.selectedList.set("Full delivery");

    const PrintRun run = harness.printed();
    ASSERT_GT(run.passed(), 0);
    for (const auto& receipt : run.receipts)
        EXPECT_EQ(receipt.sha256, sha256sum(receipt.path)) << receipt.file;

    runURL(harness, "tessaly://deliver");
    EXPECT_EQ(model.face.get(), AppModel::Face::deliver);
    const fs::path folders = harness.scratch.path() / "delivered";
    const fs::path zips = harness.scratch.path() / "zips";
    model.destinations.set({DeliveryDestination::folder(folders.string(), "{title}"),
                            DeliveryDestination::zip(zips.string()), DeliveryDestination::cloud()});
    platform->log->clear();
    model.deliver(run);
    harness.settle();

    ASSERT_TRUE(model.toast.get());
    const std::string expected = fmt::format("delivered {} item(s) \u00B7 https://halvorne.example/docs/m/",
                                             run.passed() + 1 + 1 + 1);
    EXPECT_TRUE(model.toast.get()->text.starts_with(expected)) << model.toast.get()->text;
    const auto archive = fs::directory_iterator(zips)->path();
    const auto test = Support::ChildProcess::run({"unzip", "-t", archive.string()}, programLimit);
    EXPECT_TRUE(test.exit.succeeded()) << test.output << test.errors;

    const auto uploads = platform->log->uploads();
    ASSERT_EQ(uploads.size(), static_cast<std::size_t>(run.passed()));
    EXPECT_TRUE(uploads == TessalyCoreTest::passedUploads(run.receipts)) << "uploads are the prints' bytes";
    // The cloud delivery wrote the workspace's record itself: one document, no second one.
    EXPECT_EQ(platform->log->callsStarting("docs.create").size(), 1u);
}

/// The receipt of `version` in `run`; fails the test when there is none.
const TessalyCore::PrintReceipt& receiptOf(const PrintRun& run, const std::string& version) {
    const auto found =
        std::find_if(run.receipts.begin(), run.receipts.end(),
                     [&](const TessalyCore::PrintReceipt& receipt) { return receipt.version == version; });
    if (found == run.receipts.end()) throw std::runtime_error("no receipt of " + version);
    return *found;
}

TEST(PrintRoad, TheInstrumentalMutesTheTracksPlannedIntoTheVocalsFolder) {
    // The stand-in's folders hold no tracks, as a session built through the scripting
    // interface holds none until the engineer drags them in: muting the folder alone would
    // print the master again.
    RoadHarness harness;
    AppModel& model = *harness.model;
    const PrintRun run = harness.printed();
    const auto& master = receiptOf(run, "Master");
    const auto& instrumental = receiptOf(run, "Instrumental");

    EXPECT_EQ(instrumental.mutes, (std::vector<std::string>{"Vocals", "Lead Vocal"}));
    EXPECT_NE(instrumental.sha256, master.sha256);
    ASSERT_TRUE(instrumental.measurement.integratedLUFS && master.measurement.integratedLUFS);
    EXPECT_LT(*instrumental.measurement.integratedLUFS, *master.measurement.integratedLUFS - 1.0);
    const auto mutes = harness.daw->requests("SetTrackMuteState");
    ASSERT_EQ(mutes.size(), 2u);
    EXPECT_EQ(mutes[0], (nlohmann::json{{"track_names", {"Vocals", "Lead Vocal"}}, {"enabled", true}}));

    // The task list says what was muted before the bounce and un-muted after it.
    const auto& events = model.events.get();
    const auto at = [&](const std::string& line) {
        return std::find(events.begin(), events.end(), line) - events.begin();
    };
    const auto muted = at("  muted Vocals, Lead Vocal");
    const auto unmuted = at("  un-muted Vocals, Lead Vocal");
    const auto bounced = at("  bounced Instrumental: " + instrumental.file);
    EXPECT_LT(at("\u25B6 Instrumental"), muted);
    EXPECT_LT(muted, unmuted);
    EXPECT_LT(unmuted, bounced);
    EXPECT_LT(bounced, static_cast<std::ptrdiff_t>(events.size()));
    EXPECT_TRUE(model.printWarnings.get().empty()) << model.printWarnings.get().front();
}

/// Builds `harness.stems` with "Band" into the stand-in's session, as the session face does.
void build(DAWHarness& harness) {
    runURL(harness, "tessaly://build?path=" + harness.stems.string());
    harness.model->buildSession();
    harness.settle();
}

/// The app quits and starts again over the same store, settings and DAW.
void relaunch(DAWHarness& harness) {
    harness.model.reset();
    AppModel::Seams seams = harness.seams();
    seams.networkTransport = nullptr; // the real transport
    harness.model = AppModel::make(std::move(seams));
    harness.settle();
}

/// Prints the versions of a list of their own, "Mutes", selected as the print face does.
const PrintRun& printList(DAWHarness& harness, std::vector<TessalyCore::PrintVersion> versions) {
    AppModel& model = *harness.model;
    auto lists = model.printLists.get();
    std::erase_if(lists, [](const TessalyCore::PrintList& list) { return list.name == "Mutes"; });
    lists.push_back(TessalyCore::PrintList{"Mutes", std::move(versions), std::nullopt, ""});
    model.printLists.set(std::move(lists));
    model.selectedList.set("Mutes");
    model.startPrint();
    harness.settle();
    if (!model.currentRun.get()) throw std::runtime_error("nothing printed");
    return *model.currentRun.get();
}

/// The shipped Master and a version of it named `name` that mutes `muted`.
std::vector<TessalyCore::PrintVersion> masterAnd(const std::string& name, const std::string& muted) {
    const auto& shipped = TessalyCore::Shipped::printLists();
    TessalyCore::PrintVersion master = shipped.at(1).versions.at(0);
    TessalyCore::PrintVersion version = master;
    version.name = name;
    version.mutes = {muted};
    return {master, version};
}

TEST(PrintRoad, AVersionThatMutesAFolderSilencesTheTrackTheBuildMadeInItWhateverItsName) {
    struct Case {
        const char* name;
        std::string renamedStem; // "Lead Vox.wav" is written under this name
        std::string version, folder;
        std::vector<std::string> mutes;
    };
    const Case cases[] = {
        // The bass stem's track cannot be called "Bass" beside the folder Bass: it stays "Bass DI".
        {"a track that kept its import's name", "Lead Vox.wav", "No Bass", "Bass", {"Bass", "Bass DI"}},
        // The DAW numbers the track of "Vocals.wav" beside the folder Vocals.
        {"a stem named like its folder", "Vocals.wav", "Instrumental", "Vocals", {"Vocals", "Vocals.1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DAWHarness harness;
        fs::rename(harness.stems / "Lead Vox.wav", harness.stems / c.renamedStem);
        build(harness);
        const auto tracks = harness.trackNames();
        ASSERT_NE(std::find(tracks.begin(), tracks.end(), c.mutes.back()), tracks.end()) << fmt::format("{}", fmt::join(tracks, ", "));

        const PrintRun run = printList(harness, masterAnd(c.version, c.folder));
        ASSERT_TRUE(run.failures.empty()) << run.failures.begin()->second;
        const auto& master = receiptOf(run, "Master");
        const auto& version = receiptOf(run, c.version);
        EXPECT_EQ(version.mutes, c.mutes);
        EXPECT_FALSE(version.mutedInSession);
        EXPECT_NE(version.sha256, master.sha256);
        EXPECT_EQ(version.sha256, sha256sum(version.path));
        ASSERT_TRUE(version.measurement.integratedLUFS && master.measurement.integratedLUFS);
        EXPECT_LT(*version.measurement.integratedLUFS, *master.measurement.integratedLUFS - 1.0);
        const auto mutes = harness.daw->requests("SetTrackMuteState");
        ASSERT_FALSE(mutes.empty());
        EXPECT_EQ(mutes.front(), (nlohmann::json{{"track_names", c.mutes}, {"enabled", true}}));
        EXPECT_TRUE(harness.model->printWarnings.get().empty()) << harness.model->printWarnings.get().front();
    }
}

TEST(PrintRoad, APrintMutesWhatWasBuiltInTheOpenSessionNotWhatTheLastScanPlanned) {
    RoadHarness harness;
    AppModel& model = *harness.model;
    const std::vector<std::string> built = {"Vocals", "Lead Vocal"};
    // The next song's stems, with backing vocals, scanned and not built.
    const fs::path next = harness.scratch.path() / "next song";
    TessalyModelTest::writeBandStems(next);
    fs::copy_file(next / "Lead Vox.wav", next / "BV.wav");
    model.scanStems(next);
    harness.settle();
    ASSERT_TRUE(model.plan.get());
    ASSERT_EQ(model.plan.get()->tracks.size(), 4u);

    const auto instrumental = [&] {
        model.selectedList.set("Full delivery");
        runURL(harness, "tessaly://print?versions=instrumental");
        return *model.currentRun.get();
    };
    PrintRun run = instrumental();
    ASSERT_TRUE(run.failures.empty()) << run.failures.begin()->second;
    EXPECT_EQ(receiptOf(run, "Instrumental").mutes, built);

    // After a relaunch what the build made is still known: it is kept with the session.
    relaunch(harness);
    AppModel& again = *harness.model;
    again.selectedList.set("Full delivery");
    runURL(harness, "tessaly://print?versions=instrumental");
    run = *again.currentRun.get();
    ASSERT_TRUE(run.failures.empty()) << run.failures.begin()->second;
    EXPECT_EQ(receiptOf(run, "Instrumental").mutes, built);

    // With nothing kept, nothing tells which tracks the folder holds: no print, and why.
    fs::remove_all(harness.storeRoot / "builds");
    relaunch(harness);
    const auto exports = harness.daw->requests("ExportMix").size();
    harness.model->selectedList.set("Full delivery");
    runURL(harness, "tessaly://print?versions=instrumental");
    run = *harness.model->currentRun.get();
    EXPECT_TRUE(run.receipts.empty());
    EXPECT_EQ(run.failures, (std::map<std::string, std::string>{
                                {"Instrumental", TessalyCore::FolderMutes::unknownFolderText("Vocals")}}));
    EXPECT_EQ(harness.daw->requests("ExportMix").size(), exports);
    ASSERT_TRUE(harness.model->toast.get());
    EXPECT_EQ(harness.model->toast.get()->kind, AppModel::Toast::Kind::failure);
}

TEST(PrintRoad, StemsThatPrintOneMixAreWarnedAboutAndTheWarningOutlivesTheLaunch) {
    RoadHarness harness;
    // The stand-in sums every audible track into whichever bus is printed: five buses, one mix.
    runURL(harness, "tessaly://print?versions=stems");
    const PrintRun run = *harness.model->currentRun.get();
    ASSERT_EQ(run.receipts.size(), 5u);
    std::vector<std::string> warned;
    for (std::size_t at = 1; at < run.receipts.size(); ++at) {
        const auto& receipt = run.receipts[at];
        const std::string warning = receipt.file + " has the same SHA-256 as " + run.receipts[0].file +
                                    " of the same version, though their sources differ: the buses printed the same mix";
        EXPECT_EQ(receipt.identicalPrint, warning);
        warned.push_back("Stems: " + warning);
    }
    EXPECT_FALSE(run.receipts[0].identicalPrint);
    EXPECT_EQ(harness.model->printWarnings.get(), warned);
    std::ifstream document(fs::path(run.directory) / "delivery.kelo");
    const std::string text{std::istreambuf_iterator<char>(document), {}};
    EXPECT_NE(text.find(*run.receipts[1].identicalPrint + " |\n"), std::string::npos) << text;

    relaunch(harness);
    ASSERT_FALSE(harness.model->runs.get().empty());
    EXPECT_EQ(harness.model->runs.get().front(), run);
}

TEST(PrintRoad, TracksMutedInTheSessionAreNamedBeforeTheBounceAndInTheDeliveryDocument) {
    RoadHarness harness;
    AppModel& model = *harness.model;
    runURL(harness, "tessaly://mute?tracks=Kick");
    ASSERT_EQ(model.toast.get(), "muted Kick");
    runURL(harness, "tessaly://print?versions=instrumental");
    ASSERT_TRUE(model.currentRun.get());
    const PrintRun run = *model.currentRun.get();
    ASSERT_EQ(run.receipts.size(), 1u);
    const auto& receipt = run.receipts[0];

    const std::string warning = "Instrumental: also muted in the session: Kick";
    EXPECT_EQ(model.printWarnings.get(), std::vector<std::string>{warning});
    const auto& events = model.events.get();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], "\u25B6 Instrumental");
    EXPECT_EQ(events[1], "  \u26A0\uFE0E " + warning) << "named before anything is muted or bounced";
    EXPECT_EQ(events[2], "  muted Vocals, Lead Vocal");
    EXPECT_EQ(receipt.mutedInSession, std::vector<std::string>{"Kick"});
    std::ifstream document(fs::path(run.directory) / "delivery.kelo");
    const std::string text{std::istreambuf_iterator<char>(document), {}};
    // The print's row ends with its notes: the check's reasons, if any, and then the tracks.
    const auto row = text.find("| Instrumental | " + receipt.file + " | ");
    ASSERT_NE(row, std::string::npos) << text;
    const std::string line = text.substr(row, text.find('\n', row) - row);
    EXPECT_TRUE(line.ends_with("also muted in the session: Kick |")) << line;
}

/// The stems of `folder` named, summed sample by sample (left channel; the band is in the middle).
std::vector<double> stemSum(const fs::path& folder, const std::vector<std::string>& names) {
    std::vector<double> sum;
    for (const std::string& name : names) {
        const auto stem = ZuzaridiZid::WAVFile::read(folder / (name + ".wav")).buffer.channels.at(0);
        sum.resize(std::max(sum.size(), stem.size()));
        for (std::size_t i = 0; i < stem.size(); ++i)
            sum[i] += stem[i];
    }
    return sum;
}

// The engineer renames the lead vocal in the DAW after the build: by hand, or with a line end. The
// stand-in, like a session built through the scripting interface, tells no folder membership, but
// keeps each track's id through a rename. The Instrumental mutes the renamed track at once; a
// build again imports nothing; and after it every version is still its stems' sum.
TEST(PrintRoad, AFolderMuteFollowsABuiltTrackRenamedInTheDAWThroughTheNextBuildAndItsPrints) {
    for (const std::string renamed : {"Lead Vox Take 2", "Lead Vocal\nTake 2"}) {
        SCOPED_TRACE(renamed);
        RoadHarness harness;
        AppModel& model = *harness.model;
        model.client()->send(PTSLKit::RenameTargetTrack{.trackId = {}, .newName = renamed, .currentName = "Lead Vocal"});
        model.refreshPTSL();
        harness.settle();
        const auto tracks = harness.trackNames();
        ASSERT_NE(std::find(tracks.begin(), tracks.end(), renamed), tracks.end());

        const std::vector<std::string> muted = {"Vocals", renamed};
        PrintRun run = printList(harness, masterAnd("Instrumental", "Vocals"));
        ASSERT_TRUE(run.failures.empty()) << run.failures.begin()->second;
        EXPECT_EQ(receiptOf(run, "Instrumental").mutes, muted);

        const std::size_t imports = harness.daw->requests("Import").size();
        build(harness);
        EXPECT_EQ(harness.daw->requests("Import").size(), imports) << "nothing imported twice";
        EXPECT_EQ(harness.trackNames(), tracks);
        EXPECT_EQ(model.toast.get(),
                  AppModel::Toast::report(fmt::format("session built: all 3 tracks were there already, nothing "
                                                      "imported ({} folders)",
                                                      model.plan.get()->folders.size())));
        run = printList(harness, masterAnd("Instrumental", "Vocals"));
        ASSERT_TRUE(run.failures.empty()) << run.failures.begin()->second;
        EXPECT_EQ(receiptOf(run, "Instrumental").mutes, muted);
        const std::map<std::string, std::vector<std::string>> plays = {{"Master", {"Kick", "Bass DI", "Lead Vox"}},
                                                                       {"Instrumental", {"Kick", "Bass DI"}}};
        for (const auto& receipt : run.receipts) {
            SCOPED_TRACE(receipt.version);
            EXPECT_LT(TestSignals::largestDifference(ZuzaridiZid::WAVFile::read(receipt.path).buffer,
                                                     stemSum(harness.stems, plays.at(receipt.version))),
                      1e-5);
        }
        // The renamed track is neither a second song nor a second take: the toast carries no
        // note of a mixed session, only the levels against the rows.
        EXPECT_FALSE(model.mixedSession.get()) << *model.mixedSession.get();
        EXPECT_EQ(model.toast.get().value_or(AppModel::Toast{}).text, fmt::format("{}/2 passed", run.passed()));
    }
}

TEST(PrintRoad, ATrackMutedByHandInAFolderAVersionMutesStaysMutedAndEveryPrintIsTheMixLeftPlaying) {
    DAWHarness harness;
    TessalyModelTest::writeBandStems(harness.stems, {{"Kick", 110}, {"Bass DI", 220}, {"Lead Vox", 880}, {"BGV", 660}});
    build(harness);
    AppModel& model = *harness.model;
    runURL(harness, "tessaly://mute?tracks=BVs");
    ASSERT_EQ(model.toast.get(), "muted BVs");

    std::vector<TessalyCore::PrintVersion> versions;
    for (const auto& list : TessalyCore::Shipped::printLists())
        if (list.name == "Full delivery")
            for (const auto& version : list.versions)
                if (version.name == "Master" || version.name == "Instrumental" || version.name == "TV Mix")
                    versions.push_back(version);
    ASSERT_EQ(versions.size(), 3u);
    const PrintRun run = printList(harness, versions);
    ASSERT_TRUE(run.failures.empty()) << run.failures.begin()->second;

    // What plays in each print: never the backing vocals muted by hand.
    const std::map<std::string, std::vector<std::string>> plays = {{"Master", {"Kick", "Bass DI", "Lead Vox"}},
                                                                   {"Instrumental", {"Kick", "Bass DI"}},
                                                                   {"TV Mix", {"Kick", "Bass DI"}}};
    ASSERT_EQ(run.receipts.size(), plays.size());
    for (const auto& receipt : run.receipts) {
        SCOPED_TRACE(receipt.version);
        const auto expected = stemSum(harness.stems, plays.at(receipt.version));
        // A few 24-bit steps at most.
        EXPECT_LT(TestSignals::largestDifference(ZuzaridiZid::WAVFile::read(receipt.path).buffer, expected), 1e-5);
    }
    EXPECT_EQ(receiptOf(run, "TV Mix").mutedInSession, std::vector<std::string>{"BVs"});
    // The instrumental un-muted only what it muted, and the session ends as it was left.
    const auto unmutes = harness.daw->requests("SetTrackMuteState");
    ASSERT_GE(unmutes.size(), 3u);
    EXPECT_EQ(unmutes[2], (nlohmann::json{{"track_names", {"Vocals", "Lead Vocal"}}, {"enabled", false}}));
    std::vector<std::string> muted;
    for (const auto& track : model.ptsl.get().tracks)
        if (track.isMuted()) muted.push_back(track.name);
    EXPECT_EQ(muted, std::vector<std::string>{"BVs"});
}

// A road stalled in the session left Vocals and Lead Vocal muted, noted in the user's state
// folder, and the next road printed into another output folder; the engineer muted Kick by hand,
// and a note naming Kick lies in the app's store, where an earlier version kept them. The app's
// print takes back what the road noted before it prints, and nothing of the store's note: the
// master is the sum of what plays, Kick in none of it.
TEST(PrintRoad, WhatARoadLeftMutedIsAskedAboutBeforeTheAppPrintsAndANoteInTheStoreIsNeverObeyed) {
    RoadHarness harness;
    AppModel& model = *harness.model;
    runURL(harness, "tessaly://mute?tracks=Kick");
    ASSERT_EQ(model.toast.get(), "muted Kick");
    const auto session = model.ptsl.get().session;
    ASSERT_TRUE(session);
    model.client()->setMute({"Vocals", "Lead Vocal"}, true);
    TessalyCore::MutesLedger::in(Support::StateFolder::ofUser("Tessaly", std::nullopt, harness.home))
        .keep(TessalyCore::MutesLeft{session->name, session->path, {"Vocals", "Lead Vocal"}});
    nlohmann::json planted = {{"session", session->name}, {"tracks", {"Kick"}}};
    if (session->path) planted["sessionPath"] = *session->path;
    std::string key = session->name + '\0';
    if (session->path) key += "\1" + *session->path;
    const fs::path inStore = harness.storeRoot / "mutes" / (TessalyCore::SHA256::hex(key) + ".json");
    fs::create_directories(inStore.parent_path());
    Support::writeFileAtomically(inStore, planted.dump());
    const std::size_t before = harness.daw->requests("SetTrackMuteState").size();

    // The road's note (one an earlier version kept, names only) is the engineer's: nothing prints
    // until the question is answered.
    runURL(harness, "tessaly://print?versions=master");
    EXPECT_FALSE(model.currentRun.get());
    EXPECT_FALSE(model.isPrinting.get());
    ASSERT_TRUE(model.mutesQuestion.get());
    EXPECT_TRUE(model.mutesQuestion.get()->printWaits);
    EXPECT_EQ(model.mutesQuestion.get()->text,
              "Vocals, Lead Vocal are still muted, as an earlier print left them when it could not un-mute them. "
              "Nothing is printed over them until you say whether to take them back or keep them as they are");
    EXPECT_EQ(harness.daw->requests("SetTrackMuteState").size(), before);
    EXPECT_TRUE(harness.daw->requests("ExportMix").empty());
    model.answerMutes(true);
    harness.settle();
    EXPECT_FALSE(model.mutesQuestion.get());
    ASSERT_TRUE(model.currentRun.get());
    const PrintRun run = *model.currentRun.get();
    EXPECT_TRUE(run.failures.empty()) << (run.failures.empty() ? "" : run.failures.begin()->second);
    const auto mutes = harness.daw->requests("SetTrackMuteState");
    ASSERT_EQ(mutes.size(), before + 1);
    EXPECT_EQ(mutes.back(), (nlohmann::json{{"track_names", {"Vocals", "Lead Vocal"}}, {"enabled", false}}));
    const auto& events = model.events.get();
    const auto at = [&](const std::string& line) { return std::find(events.begin(), events.end(), line); };
    const auto unmuted = at("  un-muted Vocals, Lead Vocal, which an earlier print left muted");
    EXPECT_NE(unmuted, events.end()) << fmt::format("{}", fmt::join(events, "\n"));
    EXPECT_LT(unmuted, std::find_if(events.begin(), events.end(),
                                    [](const std::string& line) { return line.starts_with("  bounced "); }));
    std::vector<std::string> muted;
    for (const auto& track : model.ptsl.get().tracks)
        if (track.isMuted()) muted.push_back(track.name);
    EXPECT_EQ(muted, std::vector<std::string>{"Kick"});
    ASSERT_FALSE(run.receipts.empty());
    for (const auto& receipt : run.receipts) {
        SCOPED_TRACE(receipt.file);
        EXPECT_LT(TestSignals::largestDifference(ZuzaridiZid::WAVFile::read(receipt.path).buffer,
                                                 stemSum(harness.stems, {"Bass DI", "Lead Vox"})),
                  1e-5);
    }
    EXPECT_EQ(TessalyCoreTest::readBytes(inStore), planted.dump());
}

// A print the DAW stopped answering at the Instrumental's export left Vocals and Lead Vocal muted
// and noted, and the app quit (Cancel and Quit) before the DAW answered again. Then the engineer
// changes the session by hand. The app's next start asks about what is still muted and the next
// print prints nothing until the engineer answers; after the word every print is the sum of the
// stems that play.
TEST(PrintRoad, AfterAStallAndAQuitTheNextStartAndPrintAskAboutTheMutesWhateverWasChangedByHand) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* name;
        std::function<void(PTSLKit::PTSLClient&)> byHand;
        std::string stillMuted; // as the question names them
        bool takeBack;
        Names muted;            // the session's mutes after the print
        Names plays;            // the stems the Master sums
    };
    const Case cases[] = {
        {"no change", [](PTSLKit::PTSLClient&) {}, "Vocals, Lead Vocal are", true, {}, {"Kick", "Bass DI", "Lead Vox"}},
        {"Lead Vocal renamed",
         [](PTSLKit::PTSLClient& daw) {
             daw.send(PTSLKit::RenameTargetTrack{.trackId = {}, .newName = "Lead Vox Take", .currentName = "Lead Vocal"});
         },
         "Vocals, Lead Vox Take are", true, {}, {"Kick", "Bass DI", "Lead Vox"}},
        {"Lead Vocal un-muted by hand", [](PTSLKit::PTSLClient& daw) { daw.setMute({"Lead Vocal"}, false); },
         "Vocals is", true, {}, {"Kick", "Bass DI", "Lead Vox"}},
        {"Lead Vocal un-muted, then muted again by hand, kept",
         [](PTSLKit::PTSLClient& daw) {
             daw.setMute({"Lead Vocal"}, false);
             daw.setMute({"Lead Vocal"}, true);
         },
         "Vocals, Lead Vocal are", false, {"Vocals", "Lead Vocal"}, {"Kick", "Bass DI"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoadHarness harness(nullptr, {"--fault", "stop@ExportMix#1"});
        harness.settings->setText("ptslAnswerLimit", "2");
        harness.model->connectPTSL();
        harness.settle();
        runURL(harness, "tessaly://print?versions=instrumental");
        ASSERT_NE(harness.daw->output().find("stopping at ExportMix (call 1)"), std::string::npos);
        const auto ledger = TessalyCore::MutesLedger::in(Support::StateFolder::ofUser("Tessaly", std::nullopt, harness.home));
        const auto session = harness.model->ptsl.get().session;
        ASSERT_TRUE(session);
        const auto noted = ledger.read(session->name, session->path).note;
        ASSERT_TRUE(noted);
        ASSERT_EQ(noted->tracks, (Names{"Vocals", "Lead Vocal"}));

        // Quit before the DAW answers; the DAW goes on, the engineer changes the session by hand,
        // and the app starts again.
        harness.model.reset();
        ::kill(harness.daw->pid(), SIGCONT);
        {
            PTSLKit::PTSLClient hand(std::make_shared<PTSLKit::PTSLNIOTransport>(
                PTSLKit::PTSLEndpoint{"127.0.0.1", harness.daw->port()}));
            hand.connect("Tessaly", "Tessaly");
            c.byHand(hand);
        }
        // The app again, over the real transport as the first one was.
        harness.network = [](const PTSLKit::PTSLEndpoint& endpoint) {
            return std::make_shared<PTSLKit::PTSLNIOTransport>(endpoint);
        };
        AppModel& model = harness.make();
        harness.settle();
        ASSERT_TRUE(model.ptsl.get().isConnected) << model.ptsl.get().error.value_or("");
        const std::string them = c.stillMuted.ends_with(" is") ? "it" : "them";
        const std::string question = c.stillMuted + " still muted, as " + noted->leftBy() + " left " + them +
                                     " when it could not un-mute " + them +
                                     ". Nothing is printed over them until you say whether to take them back or keep "
                                     "them as they are";
        ASSERT_TRUE(model.mutesQuestion.get());
        EXPECT_EQ(model.mutesQuestion.get()->text, question);
        EXPECT_FALSE(model.mutesQuestion.get()->printWaits);
        // Dismissed, nothing changes, and the print asks again.
        model.answerMutes(std::nullopt);
        const std::size_t exports = harness.daw->requests("ExportMix").size();
        const std::size_t mutes = harness.daw->requests("SetTrackMuteState").size();
        model.selectedList.set("Full delivery");
        runURL(harness, "tessaly://print?versions=master");
        EXPECT_FALSE(model.currentRun.get());
        ASSERT_TRUE(model.mutesQuestion.get());
        EXPECT_TRUE(model.mutesQuestion.get()->printWaits);
        EXPECT_EQ(model.events.get().back(), "  \u2717 nothing printed: " + question);
        EXPECT_EQ(harness.daw->requests("ExportMix").size(), exports);
        EXPECT_EQ(harness.daw->requests("SetTrackMuteState").size(), mutes);

        model.answerMutes(c.takeBack);
        harness.settle();
        EXPECT_FALSE(model.mutesQuestion.get());
        ASSERT_TRUE(model.currentRun.get());
        const PrintRun run = *model.currentRun.get();
        EXPECT_TRUE(run.failures.empty()) << (run.failures.empty() ? "" : run.failures.begin()->second);
        Names muted;
        for (const auto& track : model.ptsl.get().tracks)
            if (track.isMuted()) muted.push_back(track.name);
        EXPECT_EQ(muted, c.muted);
        ASSERT_FALSE(run.receipts.empty());
        for (const auto& receipt : run.receipts) {
            SCOPED_TRACE(receipt.file);
            EXPECT_LT(TestSignals::largestDifference(ZuzaridiZid::WAVFile::read(receipt.path).buffer,
                                                     stemSum(harness.stems, c.plays)),
                      1e-5);
        }
        // Carried out once: the note is gone.
        EXPECT_FALSE(ledger.read(session->name, session->path).note);
    }
}

// A print of the session the road holds the note's turn for waits, says so, and ends at Stop (as
// at Cancel and Quit) without printing anything.
TEST(PrintRoad, APrintWaitingForAnotherPrintOfTheSessionSaysSoAndEndsAtStop) {
    RoadHarness harness;
    AppModel& model = *harness.model;
    const auto session = model.ptsl.get().session;
    ASSERT_TRUE(session);
    const auto ledger = TessalyCore::MutesLedger::in(Support::StateFolder::ofUser("Tessaly", std::nullopt, harness.home));
    auto road = ledger.turn(session->name, session->path, false);
    ASSERT_TRUE(road);
    model.startPrint();
    harness.main->runAll();
    ASSERT_TRUE(model.isPrinting.get());
    // The print's work waits on a thread of its own, as on the model's worker.
    std::thread worker([&harness] { harness.worker.runOne(); });
    const std::string waiting = "  waiting for another print of the session \u201C" + session->name +
                                "\u201D to end: it holds the note of the tracks its print mutes";
    const bool said = SupportTest::eventually([&] {
        harness.main->runAll();
        const auto& events = model.events.get();
        return std::find(events.begin(), events.end(), waiting) != events.end();
    });
    model.cancelPrint();
    worker.join();
    harness.settle();
    EXPECT_TRUE(said) << fmt::format("{}", fmt::join(model.events.get(), "\n"));
    EXPECT_FALSE(model.isPrinting.get());
    EXPECT_FALSE(model.currentRun.get());
    EXPECT_EQ(model.toast.get(),
              AppModel::Toast::failure("nothing printed: stopped while waiting for another print of the session to end"));
    EXPECT_TRUE(harness.daw->requests("ExportMix").empty());
}

TEST(PrintRoad, ASoloIsSaidBeforeEveryPrintAndKeptInItsReceiptTheDeliveryDocumentTheToastAndTheHistory) {
    RoadHarness harness;
    AppModel& model = *harness.model;
    runURL(harness, "tessaly://solo?tracks=kick");
    runURL(harness, "tessaly://print?versions=master,instrumental");
    ASSERT_TRUE(model.currentRun.get());
    const PrintRun run = *model.currentRun.get();
    ASSERT_EQ(run.receipts.size(), 3u) << "Master, Master - No Limiter, Instrumental";
    ASSERT_TRUE(run.failures.empty()) << run.failures.begin()->second;

    const std::string solo = "soloed in the session: Kick";
    std::vector<std::string> warned;
    for (const auto& receipt : run.receipts)
        warned.push_back(receipt.version + ": " + solo);
    EXPECT_EQ(model.printWarnings.get(), warned);
    const auto& events = model.events.get();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[1], "  \u26A0\uFE0E Master: " + solo) << "said before the bounce";
    std::ifstream document(fs::path(run.directory) / "delivery.kelo");
    const std::string text{std::istreambuf_iterator<char>(document), {}};
    for (const auto& receipt : run.receipts) {
        SCOPED_TRACE(receipt.version);
        EXPECT_EQ(receipt.soloedInSession, std::vector<std::string>{"Kick"});
        // A print of Kick alone is no mix of its version: it fails, so Deliver leaves it home.
        EXPECT_FALSE(receipt.verdict.pass);
        EXPECT_EQ(receipt.verdict.reasons.back(), "printed with Kick soloed: it holds that track alone");
        EXPECT_EQ(receipt.verdict.suggestedGainDB, std::nullopt);
        const auto row = text.find("| " + receipt.version + " | " + receipt.file + " | ");
        ASSERT_NE(row, std::string::npos) << text;
        EXPECT_NE(text.substr(row, text.find('\n', row) - row).find(solo), std::string::npos);
    }
    EXPECT_EQ(model.toast.get(), AppModel::Toast::failure(fmt::format("{}/3 passed \u00B7 {}", run.passed(), solo)));
    // The print leaves the solo as it found it.
    const auto& tracks = model.ptsl.get().tracks;
    const auto kick = std::find_if(tracks.begin(), tracks.end(), [](const auto& track) { return track.name == "Kick"; });
    ASSERT_NE(kick, tracks.end());
    EXPECT_TRUE(kick->isSoloed());

    // The history reads it from the kept run after a relaunch.
    relaunch(harness);
    ASSERT_FALSE(harness.model->runs.get().empty());
    EXPECT_EQ(harness.model->runs.get().front(), run);
}

TEST(PrintRoad, ALaterPrintLeavesAnEarlierRunsPrintsAsItsReceiptsCertifyThem) {
    RoadHarness harness;
    AppModel& model = *harness.model;
    const PrintRun first = harness.printed();
    ASSERT_GT(first.passed(), 0);
    // The mix changes before the next print: the same versions print other bytes.
    runURL(harness, "tessaly://mute?tracks=Kick");
    ASSERT_EQ(model.toast.get(), "muted Kick");
    const PrintRun second = harness.printed();
    ASSERT_EQ(second.receipts.size(), first.receipts.size());
    ASSERT_NE(second.receipts[0].sha256, first.receipts[0].sha256) << "the change reached the print";

    const fs::path output = harness.deliveryRoot / "Tessaly Stand-in";
    EXPECT_EQ(fs::path(first.directory), output / "2026-03-14 12.00.00Z");
    EXPECT_EQ(fs::path(second.directory), output / "2026-03-14 12.00.00Z 2") << "same clock, next free name";
    for (const PrintRun& run : {first, second}) {
        SCOPED_TRACE(run.directory);
        for (const auto& receipt : run.receipts) {
            EXPECT_EQ(fs::path(receipt.path).parent_path(), fs::path(run.directory)) << receipt.file;
            EXPECT_EQ(receipt.sha256, sha256sum(receipt.path)) << receipt.file;
            EXPECT_TRUE(fs::exists(receipt.path + ".receipt.kelo")) << receipt.file;
        }
        std::ifstream document(fs::path(run.directory) / "delivery.kelo");
        const std::string text{std::istreambuf_iterator<char>(document), {}};
        EXPECT_NE(text.find(run.id), std::string::npos);
    }
    const auto stored = TessalyCore::LocalStore(harness.storeRoot).loadRuns();
    ASSERT_EQ(stored.size(), 2u);

    // The earlier run can still be delivered: its prints are as its receipts say.
    const fs::path again = harness.scratch.path() / "again";
    model.destinations.set({DeliveryDestination::folder(again.string(), "{title}")});
    model.deliver(first);
    harness.settle();
    EXPECT_EQ(model.toast.get(), fmt::format("delivered {} item(s)", first.passed() + 1));

    // The later run, sent to the same folder, asks first and writes nothing until answered.
    const auto heldRun = [](const fs::path& folder) {
        std::ifstream document(folder / "delivery.kelo");
        const std::string text{std::istreambuf_iterator<char>(document), {}};
        return TessalyCore::KeloDocText::frontmatterOf(text)["run"];
    };
    model.deliver(second);
    harness.settle();
    ASSERT_TRUE(model.deliveryQuestion.get());
    EXPECT_EQ(model.deliveryQuestion.get()->run.id, second.id);
    ASSERT_EQ(model.deliveryQuestion.get()->others.size(), 1u);
    const auto other = model.deliveryQuestion.get()->others[0];
    EXPECT_EQ(other.runId, first.id);
    EXPECT_EQ(heldRun(other.place), first.id);
    ASSERT_EQ(model.deliveries.get().size(), 1u);

    // Cancelled, nothing moves; replaced, the folder holds the later run's delivery alone.
    model.answerDelivery(std::nullopt);
    harness.settle();
    EXPECT_FALSE(model.deliveryQuestion.get());
    EXPECT_EQ(heldRun(other.place), first.id);
    model.deliver(second);
    harness.settle();
    model.answerDelivery(TessalyCore::DeliveryEngine::Clash::replace);
    harness.settle();
    EXPECT_FALSE(model.deliveryQuestion.get());
    EXPECT_EQ(model.toast.get(), fmt::format("delivered {} item(s)", second.passed() + 1));
    EXPECT_EQ(heldRun(other.place), second.id);
    std::set<std::string> expected{"delivery.kelo"}, found;
    for (const auto& receipt : second.receipts)
        if (receipt.verdict.pass) {
            expected.insert({receipt.file, receipt.file + ".receipt.kelo"});
            EXPECT_EQ(sha256sum((fs::path(other.place) / receipt.file).string()), receipt.sha256);
        }
    for (const auto& entry : fs::directory_iterator(other.place))
        found.insert(entry.path().filename().string());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(model.deliveries.get().size(), 2u) << "both deliveries are in the history";
}

TEST(PrintRoad, DeliveryStopsAtTheFirstFailingDestination) {
    RoadHarness harness;
    AppModel& model = *harness.model;
    const PrintRun run = harness.printed();
    const fs::path folder = harness.scratch.path() / "after";

    struct Case {
        const char* name;
        std::function<PrintRun()> run;
        std::vector<DeliveryDestination> destinations;
        AppModel::Toast toast;
    };
    PrintRun nonePassed = run;
    for (auto& receipt : nonePassed.receipts)
        receipt.verdict = {false, {"planted"}, std::nullopt};
    const Case cases[] = {
        {"the cloud alone without a workspace", [&] { return run; }, {DeliveryDestination::cloud()},
         AppModel::Toast::failure("sign in to Halvorne first")},
        {"nothing passed",
         [&] { return nonePassed; },
         {DeliveryDestination::folder(folder.string(), "{title}")},
         AppModel::Toast::failure("no receipt passed QC; nothing to deliver")},
        {"no destination", [&] { return run; }, {}, AppModel::Toast::report("delivered 0 item(s)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.destinations.set(c.destinations);
        model.deliver(c.run());
        harness.settle();
        EXPECT_EQ(model.toast.get(), c.toast);
        EXPECT_FALSE(fs::exists(folder));
    }
    // Only the delivery that ended well (to no destination at all) marks the run.
    ASSERT_EQ(model.deliveries.get().size(), 1u);
    EXPECT_TRUE(model.deliveries.get().front().destinations.empty());

    // Nothing passed where another run's delivery is: refused as such, and the engineer is never
    // asked whether to replace a delivery with nothing.
    const fs::path held = harness.scratch.path() / "held";
    const auto snapshotOf = [](const fs::path& folder) {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file()) files[entry.path().lexically_relative(folder).string()] = TessalyCoreTest::readBytes(entry.path());
        return files;
    };
    model.destinations.set({DeliveryDestination::folder(held.string(), "{title}")});
    model.deliver(run);
    harness.settle();
    const auto before = snapshotOf(held);
    PrintRun otherNonePassed = nonePassed;
    otherNonePassed.id = "0A2B4C6D-8E9F-4A1B-8C3D-5E7F9A1B3C5D";
    model.deliver(otherNonePassed);
    harness.settle();
    EXPECT_EQ(model.toast.get(), AppModel::Toast::failure("no receipt passed QC; nothing to deliver"));
    EXPECT_FALSE(model.deliveryQuestion.get());
    EXPECT_EQ(snapshotOf(held), before);
    model.destinations.set({DeliveryDestination::folder(folder.string(), "{title}")});

    // A print changed after its receipt is refused before anything is copied.
    std::ofstream(run.receipts[0].path, std::ios::app) << "x";
    model.destinations.set({DeliveryDestination::folder(folder.string(), "{title}")});
    model.deliver(run);
    harness.settle();
    ASSERT_TRUE(model.toast.get());
    EXPECT_NE(model.toast.get()->text.find(run.receipts[0].file), std::string::npos)
        << model.toast.get()->text;
    EXPECT_EQ(model.toast.get()->text.find("delivered"), std::string::npos);
}

TEST(PrintRoad, SignedOutTheCloudDestinationIsSkippedAndSaidWhileTheFolderAndZipDeliveriesGoOn) {
    RoadHarness harness;
    AppModel& model = *harness.model;
    const PrintRun run = harness.printed();
    const auto folder = DeliveryDestination::folder((harness.scratch.path() / "a").string(), "{title}");
    const auto zip = DeliveryDestination::zip((harness.scratch.path() / "zips").string());
    // The workspace's destination first: what comes after it is delivered all the same.
    model.destinations.set({DeliveryDestination::cloud(), folder, zip});
    model.deliver(run);
    harness.settle();

    ASSERT_TRUE(model.toast.get());
    EXPECT_EQ(model.toast.get(),
              AppModel::Toast::failure(fmt::format("delivered {} item(s) to {}, {}; Halvorne share link skipped: "
                                                   "sign in to Halvorne first",
                                                   run.passed() + 2, folder.label(), zip.label())));
    EXPECT_TRUE(fs::exists(harness.scratch.path() / "a"));
    EXPECT_TRUE(fs::exists(harness.scratch.path() / "zips"));
    const auto records = TessalyCore::LocalStore(harness.storeRoot).loadDeliveries();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].destinations, (std::vector<std::string>{folder.label(), zip.label()}));
    EXPECT_EQ(records[0].failed, std::vector<std::string>{"Halvorne share link"});
    EXPECT_FALSE(records[0].shareURL);
}

TEST(PrintRoad, ADeliveryThatStopsPartWayRecordsAndNamesWhatWasDeliveredAndWhatNot) {
    RoadHarness harness;
    AppModel& model = *harness.model;
    const PrintRun run = harness.printed();
    const fs::path blocked = harness.scratch.path() / "blocked";
    std::ofstream(blocked) << "a file where a folder should be";
    const auto first = DeliveryDestination::folder((harness.scratch.path() / "a").string(), "{title}");
    const auto failing = DeliveryDestination::zip((blocked / "zips").string());
    const auto last = DeliveryDestination::folder((harness.scratch.path() / "b").string(), "{title}");
    model.destinations.set({first, failing, last});
    model.deliver(run);
    harness.settle();

    ASSERT_TRUE(model.toast.get());
    EXPECT_EQ(model.toast.get()->kind, AppModel::Toast::Kind::failure);
    const std::string& text = model.toast.get()->text;
    const std::string delivered =
        fmt::format("delivered {} item(s) to {}; not delivered to {}: ", run.passed() + 1, first.label(), failing.label());
    EXPECT_TRUE(text.starts_with(delivered)) << text;
    EXPECT_TRUE(text.ends_with("; not tried: " + last.label())) << text;
    EXPECT_NE(text.find("Not a directory"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(harness.scratch.path() / "b"));

    const auto records = TessalyCore::LocalStore(harness.storeRoot).loadDeliveries();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(model.deliveries.get(), records);
    EXPECT_EQ(records[0].destinations, std::vector<std::string>{first.label()});
    EXPECT_EQ(records[0].failed, (std::vector<std::string>{failing.label(), last.label()}));
    EXPECT_EQ(records[0].paths.size(), static_cast<std::size_t>(run.passed() + 1));
}

TEST(PrintRoad, APrintDeliveredWithoutItsReceiptDocumentIsToldForAFolderAndAZipAlike) {
    RoadHarness harness;
    AppModel& model = *harness.model;
    PrintRun run = harness.printed();
    const auto passed = std::find_if(run.receipts.begin(), run.receipts.end(),
                                     [](const auto& receipt) { return receipt.verdict.pass; });
    ASSERT_NE(passed, run.receipts.end());
    // A name that leaves no room for ".receipt.kelo" within a file name's 255 bytes: the print
    // goes, its receipt document cannot.
    const std::string name = std::string(246, 'M') + ".wav";
    passed->file = name;
    struct Case {
        const char* name;
        DeliveryDestination destination;
        int items;
        std::function<std::string(const std::vector<std::string>& paths)> told;
    };
    const Case cases[] = {
        {"folder", DeliveryDestination::folder((harness.scratch.path() / "folder").string(), "{title}"),
         run.passed() + 1,
         [&](const auto& paths) {
             return "the receipt document of '" + (fs::path(paths.back()).parent_path() / name).string() +
                    "' could not be written beside it";
         }},
        {"zip", DeliveryDestination::zip((harness.scratch.path() / "zips").string()), 1,
         [&](const auto& paths) {
             return "the receipt document of '" + name + "' could not be added to '" + paths.front() + "'";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.destinations.set({c.destination});
        model.deliver(run);
        harness.settle();
        ASSERT_FALSE(model.deliveries.get().empty());
        const auto& paths = model.deliveries.get().front().paths;
        ASSERT_EQ(paths.size(), static_cast<std::size_t>(c.items));
        EXPECT_EQ(model.toast.get(),
                  AppModel::Toast::failure(fmt::format("delivered {} item(s); ", c.items) + c.told(paths)));
    }
}

TEST(PrintRoad, ARecordThatCannotBeSavedIsToldBesideTheDelivery) {
    WorkspaceRoadHarness harness;
    const auto& platform = harness.platform;
    AppModel& model = *harness.model;
    ASSERT_TRUE(model.cloud());
    model.selectedList.set("Full delivery");
    const PrintRun run = harness.printed();
    const std::string runs = (harness.storeRoot / "runs").string();
    const std::string savedNowhere = "could not save the delivery record in " + runs + ": cannot keep the delivery of run '" +
                                     run.id + "': 'runs/" + run.id + ".json' holds no run";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string told; ///< after "delivered N item(s); "
    };
    const Case cases[] = {
        {"the local store", [&] { fs::remove(harness.storeRoot / "runs" / (run.id + ".json")); }, savedNowhere},
        {"the workspace",
         [&] {
             TessalyCore::LocalStore(harness.storeRoot).saveRun(run);
             platform->log->before = [](const std::string& call) {
                 if (call.starts_with("docs.create")) throw KeloAPIKit::KeloError::offline();
             };
         },
         "could not save the delivery record in the workspace: " + KeloAPIKit::KeloError::offline().description()},
    };
    char folder = 'a';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        model.destinations.set({DeliveryDestination::folder((harness.scratch.path() / std::string(1, folder++)).string(), "{title}")});
        model.deliver(run);
        harness.settle();
        EXPECT_EQ(model.toast.get(),
                  AppModel::Toast::failure(fmt::format("delivered {} item(s); ", run.passed() + 1) + c.told));
    }
}

TEST(PrintRoad, TheWorkspacesRecordOfAFolderOrZipDeliveryNamesNoLocalPath) {
    WorkspaceRoadHarness harness;
    const auto& platform = harness.platform;
    AppModel& model = *harness.model;
    ASSERT_TRUE(model.cloud());
    const PrintRun run = harness.printed();
    model.destinations.set({DeliveryDestination::folder((harness.scratch.path() / "out").string() + "/", "{title}"),
                            DeliveryDestination::zip((harness.scratch.path() / "zips").string())});
    model.deliver(run);
    harness.settle();
    ASSERT_EQ(model.toast.get(), fmt::format("delivered {} item(s)", run.passed() + 2));

    const auto deliveries = model.cloud()->listDeliveries();
    ASSERT_EQ(deliveries.size(), 1u);
    const std::string content = platform->memory.docs()->get(deliveries[0].id).content;
    const std::string section = content.substr(content.rfind("\n## Delivered\n"));
    EXPECT_EQ(section.find(harness.scratch.path().string()), std::string::npos) << section;
    for (const auto& receipt : run.receipts) {
        if (receipt.verdict.pass) {
            EXPECT_NE(section.find("- `Tessaly Stand-in/" + receipt.file + "`\n"), std::string::npos) << section;
        }
    }
    EXPECT_NE(section.find("- `Tessaly Stand-in/delivery.kelo`\n"), std::string::npos) << section;
    EXPECT_NE(section.find("\n- Folder\n- Zip\n"), std::string::npos) << section;
    const fs::path archive = model.deliveries.get().front().paths.back();
    EXPECT_NE(section.find("- `" + archive.filename().string() + "`\n"), std::string::npos) << section;
    // The engineer's own record keeps the whole paths.
    EXPECT_TRUE(model.deliveries.get().front().paths.front().starts_with(harness.scratch.path().string()));
}

TEST(PrintRoad, TheMasteringPrintIsOneLimiterOffVersion) {
    RoadHarness harness;
    AppModel& model = *harness.model;
    runURL(harness, "tessaly://mastering");
    ASSERT_TRUE(model.currentRun.get());
    EXPECT_EQ(model.currentRun.get()->list, model.selectedList.get());
    EXPECT_TRUE(model.selectedList.get().starts_with("To mastering \u2014 ")) << model.selectedList.get();
    ASSERT_EQ(model.currentRun.get()->receipts.size(), 1u);
    EXPECT_EQ(model.currentRun.get()->receipts[0].version, "Master - No Limiter");
    EXPECT_EQ(model.toast.get(), fmt::format("{}/1 passed", model.currentRun.get()->passed()));
}

TEST(PrintRoad, ANewPrintShowsItsOwnReceiptsAsEachIsMeasuredNeverTheLastRuns) {
    RoadHarness harness;
    AppModel& model = *harness.model;
    const PrintRun first = harness.printed();
    ASSERT_FALSE(first.receipts.empty());
    EXPECT_EQ(model.printReceipts.get(), first.receipts);

    // Each change while the last run is still the current one, by the newest receipt's path.
    std::vector<std::string> during;
    const auto watch = model.printReceipts.observe([&](const std::vector<TessalyCore::PrintReceipt>& receipts) {
        if (model.currentRun.get()->id == first.id) during.push_back(receipts.empty() ? "" : receipts.back().path);
    });
    model.run(*PaletteCommand::fromURL("tessaly://print?versions=master,instrumental"));
    ASSERT_TRUE(model.isPrinting.get());
    EXPECT_TRUE(model.printReceipts.get().empty()) << "the last run's receipts are not this print's";
    harness.settle();
    ASSERT_TRUE(model.currentRun.get());
    const PrintRun& second = *model.currentRun.get();
    ASSERT_NE(second.id, first.id);
    std::vector<std::string> expected{""};
    for (const auto& receipt : second.receipts)
        expected.push_back(receipt.path);
    EXPECT_EQ(during, expected) << "one receipt at a time, from the new run's folder";
    EXPECT_EQ(model.printReceipts.get(), second.receipts);
}

TEST(PrintRoad, ADeliverWhileOneRunsIsRefusedSoTheRunIsDeliveredOnce) {
    RoadHarness harness;
    AppModel& model = *harness.model;
    const PrintRun run = harness.printed();
    model.destinations.set({DeliveryDestination::folder((harness.scratch.path() / "client").string(), "{title}")});
    const auto refused =
        AppModel::Toast::failure("nothing delivered: a delivery is under way; deliver again once it has ended");

    model.deliver(run);
    EXPECT_TRUE(model.isDelivering.get());
    bool told = false;
    model.deliver(run, [&] { told = true; });
    EXPECT_TRUE(told) << "a refused delivery is done at once";
    EXPECT_EQ(model.toast.get(), refused);
    model.toast = std::nullopt;
    model.answerDelivery(TessalyCore::DeliveryEngine::Clash::keepBoth);
    EXPECT_EQ(model.toast.get(), refused) << "an answer that would deliver waits too";
    EXPECT_EQ(harness.worker.pending(), 1u) << "the first delivery's work alone";
    harness.settle();
    EXPECT_FALSE(model.isDelivering.get());
    EXPECT_EQ(model.deliveries.get().size(), 1u);
    EXPECT_EQ(model.toast.get(), AppModel::Toast::report(fmt::format("delivered {} item(s)", run.passed() + 1)));

    // Once it has ended, the next delivery goes; asking about the first one ends it too.
    model.deliver(run);
    EXPECT_TRUE(model.isDelivering.get());
    harness.settle();
    EXPECT_FALSE(model.isDelivering.get());
    EXPECT_NE(model.toast.get(), refused);
}

TEST(PrintRoad, ACancelledPrintIsKeptSavedAndReportedLikeAnyOther) {
    RoadHarness harness;
    AppModel& model = *harness.model;
    model.startPrint();
    ASSERT_TRUE(model.isPrinting.get());
    model.cancelPrint(); // before the runner starts its first version
    harness.settle();
    EXPECT_FALSE(model.isPrinting.get());
    ASSERT_TRUE(model.currentRun.get());
    const PrintRun& run = *model.currentRun.get();
    EXPECT_TRUE(run.receipts.empty());
    EXPECT_EQ(model.toast.get(), "0/0 passed");
    EXPECT_EQ(model.runs.get().front(), run);
    EXPECT_TRUE(fs::exists(harness.storeRoot / "runs" / (run.id + ".json")));
    EXPECT_TRUE(fs::exists(fs::path(run.directory) / "delivery.kelo"));
    EXPECT_TRUE(harness.daw->requests("ExportMix").empty());
}

TEST(PrintRoad, ARunThatCannotBeSavedIsKeptForThisLaunchAndTheToastSaysWhereItFailed) {
    RoadHarness harness;
    AppModel& model = *harness.model;
    // A file where the store's folder of runs should be.
    fs::remove_all(harness.storeRoot / "runs");
    std::ofstream(harness.storeRoot / "runs") << "not a folder";
    model.startPrint();
    model.cancelPrint();
    harness.settle();
    ASSERT_TRUE(model.currentRun.get());
    EXPECT_EQ(model.runs.get().front(), *model.currentRun.get());
    EXPECT_EQ(model.toast.get(), AppModel::Toast::failure("0/0 passed \u00B7 could not save the run in " +
                                                          (harness.storeRoot / "runs").string() +
                                                          ": cannot create the folder 'runs': Not a directory"));
}

TEST(PrintRoad, AFileOfTheRunThatCannotBeSavedIsALineOfTheEvents) {
    const TessalyCore::PrintEvent event{TessalyCore::PrintEvent::NotSaved{
        "the receipt of Song - Master.wav", "/prints/run", "cannot write 'Song - Master.wav.receipt.kelo': Is a directory"}};
    EXPECT_EQ(AppModel::printEventLine(event), "  \u2717 could not save the receipt of Song - Master.wav in /prints/run: "
                                               "cannot write 'Song - Master.wav.receipt.kelo': Is a directory");
}

} // namespace

namespace {

/// The peak of the print at `path` minus the sum of the stem files, in dB full scale.
double residualDB(const std::string& path, const std::vector<fs::path>& stems) {
    const auto printed = ZuzaridiZid::WAVFile::read(path).buffer;
    double peak = 0;
    std::vector<ZuzaridiZid::AudioBuffer> audio;
    for (const fs::path& stem : stems)
        audio.push_back(ZuzaridiZid::WAVFile::read(stem).buffer);
    for (std::size_t c = 0; c < printed.channels.size(); ++c)
        for (std::size_t i = 0; i < printed.frameCount(); ++i) {
            double sum = 0;
            for (const auto& stem : audio)
                if (c < stem.channels.size() && i < stem.frameCount()) sum += stem.channels[c][i];
            peak = std::max(peak, std::abs(printed.channels[c][i] - sum));
        }
    return 20 * std::log10(std::max(peak, 1e-12));
}

} // namespace

TEST(PrintRoad, ASecondSongOfTheSameTrackNamesIsImportedBesideTheFirstAndEachPrintsItsOwnStems) {
    RoadHarness harness;
    AppModel& model = *harness.model;
    const std::vector<fs::path> first = {harness.stems / "Kick.wav", harness.stems / "Bass DI.wav",
                                         harness.stems / "Lead Vox.wav"};
    runURL(harness, "tessaly://print?versions=master");
    EXPECT_LT(residualDB(receiptOf(*model.currentRun.get(), "Master").path, first), -100.0);
    std::vector<std::string> firstTracks;
    for (const auto& track : model.ptsl.get().tracks)
        if (track.type == PTSLKit::PTSLTrackType::audioTrack) firstTracks.push_back(track.name);
    ASSERT_EQ(firstTracks.size(), 3u);

    // The next song of the same recipe: Kick, Bass and Lead Vocal again, other sounds.
    const fs::path next = harness.scratch.path() / "Song 2";
    TessalyModelTest::writeBandStems(next, {{"Kick", 55}, {"Synth Bass", 330}, {"Lead Vox", 660}});
    const std::vector<fs::path> second = {next / "Kick.wav", next / "Synth Bass.wav", next / "Lead Vox.wav"};
    model.scanStems(next);
    harness.settle();
    ASSERT_TRUE(model.plan.get());
    std::vector<std::string> planned;
    for (const auto& track : model.plan.get()->tracks)
        planned.push_back(track.name);
    std::sort(planned.begin(), planned.end());
    EXPECT_EQ(planned, (std::vector<std::string>{"Bass", "Kick", "Lead Vocal"}));

    // Build asks first: nothing is made or imported until the engineer answers.
    const auto created = harness.daw->requests("CreateNewTracks").size();
    model.toast.set(std::nullopt);
    model.buildSession();
    harness.settle();
    ASSERT_TRUE(model.buildQuestion.get());
    EXPECT_EQ(model.buildQuestion.get()->text,
              "the session holds the tracks of an earlier build, from " + harness.stems.string() +
                  "; it has tracks named Kick, Lead Vocal that no build of these stems made: this build would import "
                  "the stems of " + next.string() +
                  " beside them, and every print would hold both; nothing was imported");
    EXPECT_EQ(model.buildQuestion.get()->kind, AppModel::BuildQuestion::Kind::otherTracks);
    EXPECT_EQ(harness.daw->requests("Import").size(), 1u);
    EXPECT_EQ(harness.daw->requests("CreateNewTracks").size(), created);
    EXPECT_FALSE(model.isBuilding.get());
    EXPECT_FALSE(model.toast.get());

    model.answerBuild(true);
    harness.settle();
    EXPECT_FALSE(model.buildQuestion.get());
    const auto imports = harness.daw->requests("Import");
    ASSERT_EQ(imports.size(), 2u);
    for (const fs::path& stem : second)
        EXPECT_NE(imports[1].dump().find(stem.string()), std::string::npos) << imports[1].dump();
    const auto& log = model.buildLog.get();
    for (const auto& line : log)
        EXPECT_FALSE(line.starts_with("skipped ")) << line;
    EXPECT_EQ(model.toast.get(), fmt::format("session built: 3 tracks in {} folders", model.plan.get()->folders.size()));

    // Printed as it is, the Master sums both songs: no gain makes it either song's mix, so none is
    // suggested, and the toast names the mixed session as it names a solo.
    ASSERT_TRUE(model.mixedSession.get());
    runURL(harness, "tessaly://print?versions=master");
    const auto& summed = receiptOf(*model.currentRun.get(), "Master");
    EXPECT_LT(residualDB(summed.path, {first[0], first[1], first[2], second[0], second[1], second[2]}), -100.0);
    EXPECT_FALSE(summed.verdict.pass) << "louder than the row by the second song";
    // Each of its formats, failed or passed at its row's level, says the two songs and is
    // suggested no gain; one that passes leaves the toast a failure all the same.
    const PrintRun& summedRun = *model.currentRun.get();
    for (const auto& receipt : summedRun.receipts) {
        SCOPED_TRACE(receipt.file);
        EXPECT_FALSE(receipt.verdict.suggestedGainDB) << *receipt.verdict.suggestedGainDB;
        EXPECT_EQ(receipt.songsInSession, 2);
        EXPECT_EQ(receipt.mixedSession, model.mixedSession.get());
    }
    EXPECT_TRUE(summedRun.failures.empty());
    EXPECT_EQ(model.toast.get(),
              AppModel::Toast::failure(fmt::format("{}/{} passed \u00B7 {}", summedRun.passed(),
                                                   summedRun.receipts.size(), *model.mixedSession.get())));

    // With the first song's tracks out of the way (muted, as if removed), the print is the
    // second song's stems and nothing else; the first song's tracks are still its own.
    model.client()->setMute(firstTracks, true);
    runURL(harness, "tessaly://print?versions=master");
    const auto& master = receiptOf(*model.currentRun.get(), "Master");
    EXPECT_LT(residualDB(master.path, second), -100.0);
    EXPECT_GT(residualDB(master.path, {second[0], second[1], harness.stems / "Lead Vox.wav"}), -40.0);

    // Built again, the second song's tracks are known as its own: nothing asked, nothing imported.
    model.buildSession();
    harness.settle();
    EXPECT_FALSE(model.buildQuestion.get()) << model.buildQuestion.get()->text;
    EXPECT_EQ(harness.daw->requests("Import").size(), 2u);
    EXPECT_EQ(model.toast.get(), fmt::format("session built: all 3 tracks were there already, nothing imported ({} "
                                             "folders)",
                                             model.plan.get()->folders.size()));
}

TEST(PrintRoad, ASecondSongBuiltBesideAndRemovedAgainLeavesNothingBehindThatStopsTheFirstSongsInstrumental) {
    RoadHarness harness;
    AppModel& model = *harness.model;
    const auto audioTracks = [&] {
        std::vector<std::string> names;
        for (const auto& track : model.ptsl.get().tracks)
            if (track.type == PTSLKit::PTSLTrackType::audioTrack) names.push_back(track.name);
        return names;
    };
    const std::vector<std::string> firstTracks = audioTracks();
    ASSERT_EQ(firstTracks.size(), 3u);

    // The next song of the same recipe and file names, built beside the first.
    const fs::path next = harness.scratch.path() / "Song 2";
    TessalyModelTest::writeBandStems(next, {{"Kick", 55}, {"Bass DI", 330}, {"Lead Vox", 660}});
    model.scanStems(next);
    harness.settle();
    model.buildSession();
    harness.settle();
    ASSERT_TRUE(model.buildQuestion.get());
    model.answerBuild(true);
    harness.settle();
    ASSERT_EQ(audioTracks().size(), 6u);
    ASSERT_TRUE(model.mixedSession.get());

    // A print of the two songs says so in each receipt, its delivery document and History.
    runURL(harness, "tessaly://print?versions=master");
    const auto& mixed = receiptOf(*model.currentRun.get(), "Master");
    EXPECT_EQ(mixed.mixedSession, model.mixedSession.get());
    const std::string document = [&] {
        std::ifstream in(fs::path(model.currentRun.get()->directory) / "delivery.kelo");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // The client's copy names the songs' folders by name only: the engineer's paths stay home.
    EXPECT_EQ(document.find(*model.mixedSession.get()), std::string::npos) << document;
    EXPECT_EQ(document.find(next.string()), std::string::npos) << document;
    ASSERT_TRUE(mixed.mixedSessionForClient);
    EXPECT_NE(document.find(*mixed.mixedSessionForClient), std::string::npos) << document;

    // The engineer removes the second song's tracks, as the app advises, and builds the first again.
    std::vector<std::string> second;
    for (const std::string& name : audioTracks())
        if (std::find(firstTracks.begin(), firstTracks.end(), name) == firstTracks.end()) second.push_back(name);
    PTSLKit::DeleteTracks remove;
    remove.trackNames = second;
    model.client()->send(remove);
    build(harness);
    EXPECT_EQ(model.toast.get(), fmt::format("session built: all 3 tracks were there already, nothing imported ({} "
                                             "folders)",
                                             model.plan.get()->folders.size()));
    EXPECT_EQ(model.mixedSession.get(), std::nullopt);
    const auto kept = TessalyCore::LocalStore(harness.storeRoot).loadBuild(model.ptsl.get().session->name,
                                                                             model.ptsl.get().session->path);
    ASSERT_TRUE(kept);
    for (const auto& track : kept->tracks)
        EXPECT_EQ(track.stems, harness.stems.string()) << track.name << " of the removed song stays kept";

    // The Instrumental mutes the first song's vocals and prints, in this launch and the next.
    for (int launch = 0; launch < 2; ++launch) {
        SCOPED_TRACE(launch);
        if (launch > 0) {
            relaunch(harness);
            harness.model->selectedList.set("Full delivery");
        }
        runURL(harness, "tessaly://print?versions=instrumental");
        ASSERT_TRUE(harness.model->currentRun.get());
        const PrintRun& run = *harness.model->currentRun.get();
        EXPECT_TRUE(run.failures.empty()) << run.failures.begin()->second;
        const auto& instrumental = receiptOf(run, "Instrumental");
        EXPECT_EQ(instrumental.mixedSession, std::nullopt);
        EXPECT_LT(residualDB(instrumental.path, {harness.stems / "Kick.wav", harness.stems / "Bass DI.wav"}), -100.0);
    }
}
