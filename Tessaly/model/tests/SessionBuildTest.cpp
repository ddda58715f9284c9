/*
 * Checks the way from a folder of stems to tracks in a DAW session: a scan gives an inventory, the
 * inventory and the chosen recipe give a plan, and a build sends that plan to the DAW and fills
 * the build log. Scans and builds are queued for a worker and their results are published on the
 * main thread, so a test calls settle() before reading them, or reads first to see the state in
 * between. The build tests mostly use a DAWHarness, whose DAW process records its requests and can
 * be made to fail or stop. A build that finds tracks it should not mix with halts with a question
 * and imports after answerBuild(true).
 */
#include "Tessaly/model/AppModel.hpp"

#include "PTSLKit/vocabulary/tracks/CreateNewTracks.hpp"
#include "PTSLKit/vocabulary/tracks/DeleteTracks.hpp"
#include "Tessaly/model/testing/DAWHarness.hpp"
#include "core/recipes/Shipped.hpp"
#include "core/session/SessionPlan.hpp"
#include "core/session/StemScanner.hpp"

#include "core/testing/StemFixtures.hpp"
#include "support/testing/StoppedProcess.hpp"

#include <algorithm>
#include <csignal>
#include <functional>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using TessalyCore::PaletteCommand;
using TessalyCore::SessionPlan;
using TessalyCore::Shipped;
using TessalyModel::AppModel;
using TessalyModelTest::DAWHarness;
using TessalyModelTest::ModelHarness;
namespace fs = std::filesystem;

// Finds a shipped recipe by its exact name. An unknown name throws rather than yielding the first
// recipe: the model falls back to the first one itself, so the same fallback here would let a
// misspelt name agree with it unnoticed.
const TessalyCore::SessionRecipe& recipe(const std::string& name) {
    for (const auto& recipe : Shipped::recipes())
        if (recipe.name == name) return recipe;
    throw std::runtime_error("no recipe " + name);
}

TEST(StemsScan, PlansWithTheSelectedRecipeElseTheFirstAndRecordsTheFolderInTheProject) {
    ModelHarness harness;
    const fs::path stems = harness.scratch.path() / "stems";
    TessalyModelTest::writeBandStems(stems);
    AppModel& model = harness.make();
    model.project.set(AppModel::Project{.title = "Song", .outputFolder = "/out"});
    // Scanned directly, without the model, to give the tests below an independent value to compare
    // the model's inventory and plans with.
    const auto inventory = TessalyCore::StemScanner::scan(stems);

    model.selectedRecipe.set("Electronic");
    model.scanStems(stems);
    harness.settle();
    ASSERT_TRUE(model.inventory.get());
    EXPECT_EQ(*model.inventory.get(), inventory);
    EXPECT_EQ(model.plan.get(), SessionPlan::make(inventory, recipe("Electronic")));
    EXPECT_EQ(model.project.get()->stemsFolder, stems);

    // A name that matches no recipe must still give a plan, made with the front of the shipped
    // list. The replan reuses the inventory already held and works at once, which is why no
    // settle() follows it.
    model.selectedRecipe.set("no such recipe");
    model.replan();
    EXPECT_EQ(model.plan.get(), SessionPlan::make(inventory, Shipped::recipes().front()));
}

TEST(StemsScan, AFailedScanClearsTheEarlierPlanAndBuildLogSoNothingCanBeBuiltFromThem) {
    ModelHarness harness;
    const fs::path stems = harness.scratch.path() / "stems";
    TessalyModelTest::writeBandStems(stems);
    AppModel& model = harness.make();
    model.scanStems(stems);
    harness.settle();
    // The failed scan below has to have something to clear; without a plan here the later checks
    // would pass for a model that clears nothing.
    ASSERT_TRUE(model.plan.get());
    model.buildLog.set({"skipped Bass.wav: the session already has its track Bass.1"});
    // This folder is never created, so listing it fails with the system's own message, which the
    // toast must carry along with the full path.
    model.scanStems(harness.scratch.path() / "gone");
    harness.settle();
    EXPECT_EQ(model.toast.get(),
              "cannot list '" + (harness.scratch.path() / "gone").string() + "': No such file or directory");
    EXPECT_FALSE(model.inventory.get());
    EXPECT_FALSE(model.plan.get());
    EXPECT_TRUE(model.buildLog.get().empty());
}

TEST(StemsScan, ANewScanDropsTheEarlierBuildLogAndFailureToastButKeepsAReport) {
    // The toast set before the scan and the one expected after it. A failure speaks of an earlier
    // attempt and goes, while a report of a finished build stays, equal in kind and text.
    struct Case {
        std::optional<AppModel::Toast> before;
        std::optional<AppModel::Toast> after;
    };
    const Case cases[] = {
        {AppModel::Toast::failure("cannot list '/old': No such file or directory"), std::nullopt},
        {AppModel::Toast::report("session built: 3 tracks in 2 folders"),
         AppModel::Toast::report("session built: 3 tracks in 2 folders")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before ? c.before->text : "");
        ModelHarness harness;
        const fs::path stems = harness.scratch.path() / "stems";
        TessalyModelTest::writeBandStems(stems);
        AppModel& model = harness.make();
        // Lets the start-up work finish first, so that a change to the log or the toast set below
        // comes from the scan and not from the start.
        harness.settle();
        model.buildLog.set({"skipped Bass.wav: the session already has its track Bass.1"});
        model.toast.set(c.before);
        model.scanStems(stems);
        harness.settle();
        ASSERT_TRUE(model.plan.get());
        EXPECT_TRUE(model.buildLog.get().empty());
        EXPECT_EQ(model.toast.get(), c.after);
    }
}

TEST(StemsScan, RunsOnTheWorkerAndListsAFIFOUnopened) {
    ModelHarness harness;
    const fs::path stems = harness.scratch.path() / "stems";
    TessalyModelTest::writeBandStems(stems);
    // Opening a FIFO for reading blocks until something opens it for writing, so a scan that
    // opened each entry to look at it would hang here. The assertion on mkfifo also shows that the
    // band stems have no Snare.wav of their own, as it fails on a name already taken.
    const fs::path fifo = stems / "Snare.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    AppModel& model = harness.make();
    // Empties the worker's queue of start-up work, so that the pending count of 1 below can be the
    // scan alone.
    harness.settle();

    const bool inTime = TessalyCoreTest::endsBeforeDeadline(
        [&] {
            // The three stages are checked one by one: the call merely queues the scan, runOne()
            // carries it out without publishing, and settle() lets the main thread publish. The
            // inventory must stay empty through the first two.
            model.scanStems(stems);
            EXPECT_FALSE(model.inventory.get()) << "the caller's thread reads no stem";
            EXPECT_EQ(harness.worker.pending(), 1u);
            harness.worker.runOne();
            EXPECT_FALSE(model.inventory.get()) << "published on the main thread, not the worker";
            harness.settle();
        },
        {fifo});
    // Checked before the inventory is read, so that a hang is reported as one and not just as a
    // missing result.
    EXPECT_TRUE(inTime) << "the scan blocked on the FIFO";

    ASSERT_TRUE(model.inventory.get());
    const auto& files = model.inventory.get()->files;
    const auto snare = std::find_if(files.begin(), files.end(), [](const auto& stem) { return stem.name == "Snare"; });
    ASSERT_NE(snare, files.end());
    // The FIFO is not left out silently: it stays in the inventory with a problem the user can
    // read, and the plan below has no track for it.
    EXPECT_EQ(snare->problem, "not a regular file");
    ASSERT_TRUE(model.plan.get());
    for (const auto& track : model.plan.get()->tracks)
        EXPECT_NE(track.stem, fifo);
}

TEST(StemsScan, OnlyTheLatestScanAndTheRecipeChosenMeanwhileCount) {
    ModelHarness harness;
    const fs::path first = harness.scratch.path() / "first", second = harness.scratch.path() / "second";
    TessalyModelTest::writeBandStems(first);
    TessalyModelTest::writeBandStems(second);
    // The worker's pieces run when the test says, here the later scan first.
    std::vector<std::function<void()>> scans;
    auto seams = harness.seams();
    // Replaces the harness's worker with a plain list, which lets the test choose the order in
    // which queued pieces run. The lambda holds a reference to scans, so the list has to be there
    // whenever the model hands over work.
    seams.worker = [&](std::function<void()> work) { scans.push_back(std::move(work)); };
    harness.model = AppModel::make(std::move(seams));
    AppModel& model = *harness.model;
    scans[0](); // the start's read of the Spec Sheet
    scans[1](); // and its recovery of the deliveries
    // Drops the two start-up pieces already run, so the indexes start afresh: the connect becomes
    // scans[0], the scan of first scans[1] and the scan of second scans[2]. The size check below
    // guards that numbering.
    scans.erase(scans.begin(), scans.begin() + 2);
    harness.main->runAll(); // the start-up connect waits in scans[0]

    model.scanStems(first);
    model.scanStems(second);
    model.selectedRecipe.set("Electronic"); // chosen while the scans run
    ASSERT_EQ(scans.size(), 3u);
    // The later scan ends and is published first, then the earlier one ends. If the model took
    // whichever result came last, the inventory's folder would be first instead of second.
    scans[2]();
    harness.main->runAll();
    scans[1]();
    harness.main->runAll();
    ASSERT_TRUE(model.inventory.get());
    EXPECT_EQ(model.inventory.get()->folder, second) << "the earlier scan, ending later, is dropped";
    // Electronic was chosen after both scans were asked for, so this holds only if the recipe is
    // read when the result is published and not when the scan is queued.
    EXPECT_EQ(model.plan.get(), SessionPlan::make(*model.inventory.get(), recipe("Electronic")));
}

TEST(StemsScan, ReplanBeforeAnyScanChangesNothing) {
    ModelHarness harness;
    AppModel& model = harness.make();
    int changes = 0;
    // Counts notifications rather than comparing values: setting the plan to empty again would
    // leave the same value but could still wake its observers.
    const auto watch = model.plan.observe([&](const auto&) { ++changes; });
    model.replan();
    EXPECT_EQ(changes, 0);
}

TEST(SessionBuild, NothingHappensWithoutAPlanOrAClient) {
    ModelHarness harness;
    const fs::path stems = harness.scratch.path() / "stems";
    TessalyModelTest::writeBandStems(stems);
    // No settle() after this, on purpose: it would run the start-up connect, and the second build
    // below could then find a client.
    AppModel& model = harness.make();
    model.buildLog.set({"earlier"});
    model.buildSession(); // neither plan nor client
    model.plan.set(SessionPlan::make(TessalyCore::StemScanner::scan(stems), Shipped::recipes().front()));
    model.buildSession(); // a plan, but the start-up connect has not run: no client
    EXPECT_FALSE(model.isBuilding.get());
    EXPECT_EQ(model.buildLog.get(), std::vector<std::string>{"earlier"});
    // An ignored build must leave no trace: no building flag, no cleared log and no work queued
    // that would run later.
    EXPECT_EQ(harness.worker.pending(), 0u);
}

TEST(SessionBuild, BuildsIntoTheDAWWithEveryLineBeforeTheEnd) {
    DAWHarness harness;
    AppModel& model = *harness.model;
    ASSERT_TRUE(model.ptsl.get().isConnected) << model.ptsl.get().error.value_or("");
    std::vector<std::string> linesWhenDone;
    // Copies the log at the moment building turns false. A line published after that would be in
    // the final log but not in this copy, and the comparison below would fail.
    const auto watch = model.isBuilding.observe([&](const bool& building) {
        if (!building) linesWhenDone = model.buildLog.get();
    });

    // The URL command shows the session face and scans the stems it names, which gives the plan.
    // The build itself is still asked for separately below.
    model.run(*PaletteCommand::fromURL("tessaly://build?path=" + harness.stems.string()));
    harness.settle();
    EXPECT_EQ(model.face.get(), AppModel::Face::session);
    ASSERT_TRUE(model.plan.get());
    // A copy, so that the expected counts and names stay those of the plan the build was given.
    const SessionPlan plan = *model.plan.get();
    model.buildSession();
    // Read before settle(): the flag has to be up as soon as the call returns, since it is what
    // turns away a second build asked for meanwhile.
    EXPECT_TRUE(model.isBuilding.get());
    harness.settle();

    EXPECT_FALSE(model.isBuilding.get());
    EXPECT_EQ(model.toast.get(),
              fmt::format("session built: {} tracks in {} folders", plan.tracks.size(), plan.folders.size()));
    EXPECT_EQ(plan.tracks.size(), 3u);
    EXPECT_FALSE(model.buildLog.get().empty());
    EXPECT_EQ(linesWhenDone, model.buildLog.get()) << "every line is in before the build ends";
    for (const auto& track : plan.tracks)
        EXPECT_NE(std::find(harness.trackNames().begin(), harness.trackNames().end(), track.name),
                  harness.trackNames().end())
            << track.name << " is in the refreshed track list";
}

TEST(SessionBuild, ABuildAskedForWhileOneRunsIsIgnored) {
    DAWHarness harness;
    AppModel& model = *harness.model;
    model.scanStems(harness.stems);
    harness.settle();
    model.buildSession();
    // The first build is queued but has not run yet, so the second request arrives while it is
    // surely still under way.
    ASSERT_EQ(harness.worker.pending(), 1u);
    // A marker line: a second build that got as far as starting a new log would wipe it, even if
    // it queued nothing.
    model.buildLog.set({"first build's line"});
    model.buildSession();
    EXPECT_EQ(harness.worker.pending(), 1u) << "no second builder";
    EXPECT_EQ(model.buildLog.get(), std::vector<std::string>{"first build's line"});
    harness.settle();

    const auto imports = harness.daw->requests("Import");
    EXPECT_EQ(imports.size(), 1u) << "the stems were imported once";
}

TEST(SessionBuild, BuildingAgainAddsNoTrackAndSaysWhichStemsItSkipped) {
    DAWHarness harness;
    AppModel& model = *harness.model;
    harness.build();
    const std::vector<std::string> first = harness.trackNames();
    ASSERT_TRUE(model.plan.get());
    const SessionPlan plan = *model.plan.get();

    model.buildSession();
    harness.settle();
    EXPECT_EQ(harness.trackNames(), first) << "no stem was imported a second time";
    EXPECT_EQ(harness.daw->requests("Import").size(), 1u);
    // Gathers the skip lines in log order. They are then matched with the plan's tracks by index,
    // so the build must report one line per planned track and in the plan's order.
    std::vector<std::string> skipped;
    for (const auto& line : model.buildLog.get())
        if (line.starts_with("skipped ")) skipped.push_back(line);
    ASSERT_EQ(skipped.size(), plan.tracks.size()) << fmt::format("{}", fmt::join(model.buildLog.get(), "\n"));
    // Compares just the start of each line, up to the name of the session's track, because the DAW
    // may have named that track differently from the plan.
    for (std::size_t t = 0; t < plan.tracks.size(); ++t)
        EXPECT_TRUE(skipped[t].starts_with("skipped " + plan.tracks[t].stem.filename().string() +
                                           ": the session already has its track "))
            << skipped[t];
    EXPECT_EQ(model.toast.get(), fmt::format("session built: all {} tracks were there already, nothing imported ({} "
                                             "folders)",
                                             plan.tracks.size(), plan.folders.size()))
        << "the toast says what the build found";
}

TEST(SessionBuild, AnotherSongBuiltIntoTheFirstsSessionIsToldBeforeItsImportAndWhileBothAreThere) {
    DAWHarness harness;
    AppModel& model = *harness.model;
    harness.build();
    EXPECT_EQ(model.mixedSession.get(), std::nullopt);
    // The same song built again is no other song.
    model.buildSession();
    harness.settle();
    EXPECT_EQ(model.mixedSession.get(), std::nullopt);
    for (const auto& line : model.buildLog.get())
        EXPECT_EQ(line.find("earlier build"), std::string::npos) << line;

    // The next song's stems, in a folder of their own and named otherwise, so they are imported.
    const fs::path next = harness.scratch.path() / "Song 2";
    fs::create_directories(next);
    // The audio is the first song's, copied under new names. What makes this another song to the
    // model is therefore the folder and the file names, not the sound.
    fs::copy_file(harness.stems / "Kick.wav", next / "Snare.wav");
    fs::copy_file(harness.stems / "Lead Vox.wav", next / "Choir.wav");
    model.scanStems(next);
    harness.settle();
    model.buildSession();
    harness.settle();
    // Asked before anything is imported; answered, the build imports beside the first song.
    ASSERT_TRUE(model.buildQuestion.get());
    // Still the first song's single import. The count rises to 2 only after the question is
    // answered with yes, which shows that the question really holds the import back.
    EXPECT_EQ(harness.daw->requests("Import").size(), 1u);
    model.answerBuild(true);
    harness.settle();
    EXPECT_EQ(harness.daw->requests("Import").size(), 2u);

    const auto& log = model.buildLog.get();
    const std::string told =
        "\u26A0\uFE0E the session holds the tracks of an earlier build, from " + harness.stems.string() +
        ": this build adds the stems of " + next.string() +
        " to them, and every print will hold both; remove the earlier tracks in Pro Tools, or build into a "
        "session of its own";
    const auto toldAt = std::find(log.begin(), log.end(), told);
    const auto importedAt = std::find_if(log.begin(), log.end(), [](const std::string& line) {
        return line.starts_with("imported ");
    });
    ASSERT_NE(toldAt, log.end()) << fmt::format("{}", fmt::join(log, "\n"));
    ASSERT_NE(importedAt, log.end()) << fmt::format("{}", fmt::join(log, "\n"));
    // Both iterators point into the same log, so the comparison is one of position: the warning
    // has to stand above the first imported line.
    EXPECT_LT(toldAt, importedAt);
    const std::string mixed = "the session holds the tracks of builds from " + harness.stems.string() + " and " +
                              next.string() +
                              ": every print sums them; remove the tracks of the song that does not belong in Pro "
                              "Tools, or build each song into a session of its own";
    EXPECT_EQ(model.mixedSession.get(), mixed);

    // Still so after another look at the session; gone once a look finds the first song's
    // tracks gone (here all of them, whatever names the DAW gave them).
    model.refreshPTSL();
    harness.settle();
    EXPECT_EQ(model.mixedSession.get(), mixed);
    // Edits a copy of the DAW state and sets it back, as a look at an emptied session would. The
    // notice must follow from that change alone, so no settle() comes between.
    auto state = model.ptsl.get();
    ASSERT_FALSE(state.tracks.empty());
    state.tracks.clear();
    model.ptsl.set(state);
    EXPECT_EQ(model.mixedSession.get(), std::nullopt);
}

TEST(SessionBuild, ATrackOfAPlannedNameThatNoBuildMadeIsAskedAboutAndACancelImportsNothing) {
    DAWHarness harness;
    AppModel& model = *harness.model;
    model.scanStems(harness.stems);
    harness.settle();
    // A track the engineer made by hand, of a name the plan has.
    model.client()->send(PTSLKit::CreateNewTracks{1, "Kick", PTSLKit::PTSLTrackFormat::tfMono,
                                                  PTSLKit::PTSLTrackType::audioTrack, PTSLKit::PTSLTrackTimebase::ttbSamples,
                                                  PTSLKit::PTSLTrackInsertionPoint::tiPointLast, ""});
    // The track was made through the client, behind the model's back, so the model has to look at
    // the session again to learn of it.
    model.refreshPTSL();
    harness.settle();

    model.buildSession();
    harness.settle();
    const std::string asked = "the session has a track named Kick that no build of these stems made: this build would "
                              "import the stems of " + harness.stems.string() +
                              " beside them, and every print would hold both; nothing was imported";
    // The kind is compared along with the text: a track that no build made is otherTracks, in
    // contrast to an earlier take of the same stem, which is newTakes.
    EXPECT_EQ(model.buildQuestion.get(), (AppModel::BuildQuestion{AppModel::BuildQuestion::Kind::otherTracks, asked}));
    EXPECT_FALSE(model.isBuilding.get());
    // A cancel takes effect at once: the question goes and its text becomes the log's last line,
    // marked as a failure is.
    model.answerBuild(false);
    EXPECT_FALSE(model.buildQuestion.get());
    ASSERT_FALSE(model.buildLog.get().empty());
    EXPECT_EQ(model.buildLog.get().back(), "\u2717 " + asked);
    // Gives any work the cancel might have queued the chance to run, so that the request counts
    // below would show it.
    harness.settle();
    EXPECT_TRUE(harness.daw->requests("Import").empty());
    EXPECT_EQ(harness.daw->requests("CreateNewTracks").size(), 1u) << "only the track made by hand";
    EXPECT_FALSE(model.toast.get());

    // Asked again, then other stems are scanned: the question is no longer asked.
    model.buildSession();
    harness.settle();
    ASSERT_TRUE(model.buildQuestion.get());
    // Scanning the very same folder is enough to withdraw the question, as its answer would belong
    // to the plan from before the scan.
    model.scanStems(harness.stems);
    harness.settle();
    EXPECT_FALSE(model.buildQuestion.get());
}

TEST(SessionBuild, AFailedBuildEndsItsLogWithTheErrorAndNoToast) {
    // Makes the DAW answer the import with this error code and message. The message must reach the
    // log's last line, so that the user learns the DAW's own reason.
    DAWHarness harness({"--fault", "fail@Import:PT_UnknownError:disk full"});
    AppModel& model = *harness.model;
    harness.build();
    ASSERT_FALSE(model.buildLog.get().empty());
    const std::string last = model.buildLog.get().back();
    EXPECT_TRUE(last.starts_with("\u2717 ")) << last;
    EXPECT_NE(last.find("disk full"), std::string::npos) << last;
    EXPECT_FALSE(model.toast.get());
    EXPECT_FALSE(model.isBuilding.get());
}

TEST(SessionBuild, ABuildTheDAWStopsAnsweringInEndsAtTheUnansweredRequestAndBuildsOnceTheDAWGoesOn) {
    DAWHarness harness;
    AppModel& model = *harness.model;
    // A short limit keeps the test quick, and the expected message below quotes it as 2 s. The
    // harness is already connected at this point, so the test connects anew after changing the
    // setting.
    harness.settings->setText("ptslAnswerLimit", "2");
    model.connectPTSL();
    harness.settle();
    model.scanStems(harness.stems);
    harness.settle();
    ASSERT_TRUE(model.plan.get());

    // Stopped before the build's first request, its read of the session's tracks: a build that
    // took the unread list for an empty session would go on creating tracks, each request waiting
    // out the limit again.
    ASSERT_TRUE(SupportTest::stopWholly(harness.daw->pid()));
    model.buildSession();
    harness.settle();
    EXPECT_FALSE(model.isBuilding.get());
    ASSERT_FALSE(model.buildLog.get().empty());
    // The line names the request that went unanswered. GetTrackList shows that the build ended at
    // its first read and did not go on to a later step.
    EXPECT_EQ(model.buildLog.get().back(),
              "\u2717 GetTrackList: Pro Tools stopped answering: the request had no answer within 2 s");
    EXPECT_FALSE(model.toast.get());

    // Wakes the stopped process, after which the model connects again. The request lists are read
    // after that, so they would include anything the DAW had received while stopped and handled
    // since.
    ASSERT_EQ(::kill(harness.daw->pid(), SIGCONT), 0);
    model.connectPTSL();
    harness.settle();
    EXPECT_TRUE(harness.daw->requests("CreateNewTracks").empty()) << "nothing was sent after the silence";
    EXPECT_TRUE(harness.daw->requests("Import").empty());

    // Built again without a new scan: the plan outlives a build that failed, so the user can
    // simply retry.
    model.buildSession();
    harness.settle();
    const SessionPlan plan = *model.plan.get();
    EXPECT_EQ(model.toast.get(),
              fmt::format("session built: {} tracks in {} folders", plan.tracks.size(), plan.folders.size()));
    const std::vector<std::string> names = harness.trackNames();
    // Exactly one of each name: 0 would mean a track was lost with the failed build, and 2 that
    // the retry made it twice.
    for (const auto& track : plan.tracks)
        EXPECT_EQ(std::count(names.begin(), names.end(), track.name), 1) << track.name;
}

} // namespace

namespace {

/// Looks at the DAW until `ready` holds for the model (a generous 30 s at most).
bool lookUntil(DAWHarness& harness, const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The condition is tested before the clock, so a model that is already right costs no look,
    // and the result of the last look still counts even if the time ran out during it.
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        harness.model->refreshPTSL();
        harness.settle();
    }
    return true;
}

} // namespace

TEST(SessionBuild, AnImportTheDAWCarriedOutAfterTheLimitEndedItIsNeverImportedAgain) {
    struct Case {
        const char* name;
        std::vector<std::string> faults; // beyond the stall at the first import
        std::string ending;              // the start of the second build's last line, or its toast
    };
    // Both cases stall the same way and differ in whether the build can find out which files the
    // session's tracks play. If it can, it recognises all 3 as its own and ends with a toast; if
    // the export of the session's text fails, it has to stop with an error rather than guess.
    const Case cases[] = {
        {"the DAW says which files its tracks play: the stalled import's tracks are the stems' own", {},
         "session built: all 3 tracks were there already, nothing imported"},
        {"the DAW does not say: the build stops rather than import twice",
         {"--fault", "fail@ExportSessionInfoAsText:PT_UnknownError:not here"},
         "\u2717 an earlier build of these stems stopped during its import, and the session has tracks "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stops the DAW at its first import, so the request has been received but gets no answer
        // within the limit. The model cannot tell from this whether the import will still happen.
        std::vector<std::string> arguments = {"--fault", "stop@Import#1"};
        arguments.insert(arguments.end(), c.faults.begin(), c.faults.end());
        DAWHarness harness(arguments);
        AppModel& model = *harness.model;
        harness.settings->setText("ptslAnswerLimit", "2");
        model.connectPTSL();
        harness.build();
        ASSERT_FALSE(model.buildLog.get().empty());
        EXPECT_EQ(model.buildLog.get().back(),
                  "\u2717 Import: Pro Tools stopped answering: the request had no answer within 2 s");

        // The DAW goes on and carries the import out.
        ASSERT_EQ(::kill(harness.daw->pid(), SIGCONT), 0);
        model.connectPTSL();
        harness.settle();
        // Counts by type and not by name: the session also holds tracks of other types, and the
        // names the DAW gives to the late import are not relied on.
        const auto audioTracks = [&] {
            return std::count_if(model.ptsl.get().tracks.begin(), model.ptsl.get().tracks.end(),
                                 [](const auto& track) { return track.type == PTSLKit::PTSLTrackType::audioTrack; });
        };
        // The resumed import ends in its own time, so the test looks repeatedly until all 3 tracks
        // are there. Building sooner would test a session that is still half filled.
        ASSERT_TRUE(lookUntil(harness, [&] { return audioTracks() == 3; }));

        model.buildSession();
        harness.settle();
        EXPECT_EQ(harness.daw->requests("Import").size(), 1u) << "only the stalled import";
        // A build that succeeds leaves a toast and a failed one leaves none, so this picks the
        // message that fits either case.
        const std::string said = model.toast.get() ? model.toast.get()->text : model.buildLog.get().back();
        EXPECT_TRUE(said.starts_with(c.ending)) << said;
        // One track per stem, whatever its name, so every print sums each stem once.
        EXPECT_EQ(audioTracks(), 3) << fmt::format("{}", fmt::join(harness.trackNames(), ", "));
    }
}

TEST(SessionBuild, ANewTakeOfAStemIsCalledSoAndTheSessionIsSaidToHoldBothWhileItDoes) {
    DAWHarness harness;
    AppModel& model = *harness.model;
    harness.build();
    // The client sends a new take of the lead vocal, in the same folder under another file name.
    fs::rename(harness.stems / "Lead Vox.wav", harness.scratch.path() / "first take.wav");
    // With the first take moved out of the folder, the scan finds the new one in its place, while
    // the session still holds the track imported from the old file.
    TessalyModelTest::writeBandStems(harness.stems, {{"Lead Vox v2", 440}});
    model.scanStems(harness.stems);
    harness.settle();
    model.buildSession();
    harness.settle();
    // Only an earlier take is in the way: asked about as a new take, not as another song's tracks.
    EXPECT_EQ(model.buildQuestion.get(),
              (AppModel::BuildQuestion{AppModel::BuildQuestion::Kind::newTakes,
                                       "Lead Vox v2.wav is a new take of Lead Vocal, which the session holds already: "
                                       "this build would import the stems of " +
                                           harness.stems.string() +
                                           " beside them, and every print would hold both; nothing was imported"}));
    // The question alone does not make the session a mixed one: nothing has been imported yet, so
    // it still holds a single take.
    EXPECT_EQ(model.mixedSession.get(), std::nullopt);

    model.answerBuild(true);
    harness.settle();
    EXPECT_EQ(harness.daw->requests("Import").size(), 2u);
    // Names the takes by their tracks in the session: Lead Vocal came from the first file, and the
    // second import's track is called Lead Vox v2.
    const std::string both = "the session holds two takes of Lead Vocal (Lead Vocal and Lead Vox v2): every print "
                             "sums them; remove the take that does not belong in Pro Tools";
    EXPECT_EQ(model.mixedSession.get(), both) << fmt::format("{}", fmt::join(harness.trackNames(), ", "));

    // Gone once the first take is.
    PTSLKit::DeleteTracks remove;
    // Deletes the first take by its track name, directly through the client. The notice goes once
    // the refresh below shows the model a session with one take left.
    remove.trackNames = std::vector<std::string>{"Lead Vocal"};
    model.client()->send(remove);
    model.refreshPTSL();
    harness.settle();
    EXPECT_EQ(model.mixedSession.get(), std::nullopt);
}
