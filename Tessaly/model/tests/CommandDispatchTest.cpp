/*
 * Follows palette commands from text or value to their effect: the face shown, the toast, the
 * print lists and the requests sent to the DAW. Tests that need a session use ConnectedHarness,
 * whose client answers from fixture files and remembers what it was sent; a plain ModelHarness
 * stands for the case without a session. Commands may leave work on the main and worker queues, so
 * a test drains them before it looks at the outcome. The last test checks the text line made for
 * print events.
 */
#include "Tessaly/model/AppModel.hpp"

#include "PTSLKit/fixtures/PTSLRecordedTransport.hpp"
#include "Tessaly/model/testing/ModelFixtures.hpp"
#include "Tessaly/model/testing/ModelHarness.hpp"
#include "core/recipes/Shipped.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

namespace {

using TessalyCore::PaletteCommand;
using TessalyModel::AppModel;
using TessalyModelTest::ModelHarness;
namespace fs = std::filesystem;
using Face = AppModel::Face;
using Toast = AppModel::Toast;

const char* const notConnected = "not connected to Pro Tools";

/// A model connected to a replayed session of four tracks.
struct ConnectedHarness : ModelHarness {
    // Built from the base's scratch folder, which exists by then because the base is constructed
    // before this member.
    fs::path fixtures = scratch.path() / "fixtures";
    // Fixtures, environment and settings are in place before make(), as the model is built from
    // them. With connect false the queued connect is left waiting, so a test can replace a fixture
    // first and call settle() itself.
    explicit ConnectedHarness(bool connect = true) {
        TessalyModelTest::writeSessionFixtures(fixtures);
        environment["TESSALY_PTSL"] = "replay";
        environment["TESSALY_PTSL_FIXTURES"] = fixtures.string();
        // Sends deliveries to a folder inside the scratch area, where a test can also check that
        // nothing was written.
        settings->setText("defaultDeliveryRoot", (scratch.path() / "out").string());
        make();
        if (connect) settle();
    }
    /// The bodies the replayed DAW was sent for `command`, in order.
    std::vector<std::string> sent(PTSLKit::PTSLCommand command) const {
        std::vector<std::string> bodies;
        // Needs a client, so the harness must have settled first, and relies on the replay
        // transport chosen in the constructor: with another kind the cast would give null.
        const auto transport = std::dynamic_pointer_cast<PTSLKit::PTSLRecordedTransport>(model->client()->transport());
        for (const auto& request : transport->sent())
            if (request.header.command == command) bodies.push_back(request.bodyJSON);
        return bodies;
    }
    // Takes the same way as typed text, then drains the queues, so the toast and the sent requests
    // are final when it returns.
    void run(std::string_view text) {
        model->run(PaletteCommand::parse(text));
        settle();
    }
};

TEST(CommandDispatch, UnknownTextShowsTheHintWithTheTextInQuotes) {
    struct Case {
        const char* text;
        const char* toast;
    };
    const Case cases[] = {
        {"launch", "I don't know \"launch\". Try: build from \u2026, print master + instrumental, deliver, mute toms, "
                   "open spec sheet."},
        {"", "I don't know \"\". Try: build from \u2026, print master + instrumental, deliver, mute toms, open spec "
             "sheet."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ModelHarness harness;
        AppModel& model = harness.make();
        // A new model starts on the session face. Moving to another one first lets the test notice
        // a command that wrongly falls back to it.
        model.face.set(Face::print);
        model.run(PaletteCommand{PaletteCommand::Unknown{c.text}});
        EXPECT_EQ(model.toast.get(), Toast::failure(c.toast));
        EXPECT_EQ(model.face.get(), Face::print);
    }
}

TEST(CommandDispatch, FacesFollowTheCommandAndOpenSpecCallsTheWindowsAction) {
    ModelHarness harness;
    AppModel& model = harness.make();
    model.run(PaletteCommand{PaletteCommand::Deliver{}});
    EXPECT_EQ(model.face.get(), Face::deliver);
    model.run(PaletteCommand{PaletteCommand::Build{}});
    EXPECT_EQ(model.face.get(), Face::session);
    EXPECT_FALSE(model.toast.get()) << "build without a path only shows the session face";
    EXPECT_FALSE(model.inventory.get());

    model.face.set(Face::deliver);
    model.run(PaletteCommand{PaletteCommand::OpenSpec{}}); // no action installed: nothing
    int opened = 0;
    model.openSpecWindow = [&] { ++opened; };
    model.run(PaletteCommand{PaletteCommand::OpenSpec{}});
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(model.face.get(), Face::deliver);
}

TEST(CommandDispatch, BuildWithAPathScansItAndAScanFailureShowsTheScannersText) {
    ModelHarness harness;
    AppModel& model = harness.make();
    // Build{} carries no path and merely shows the face, as the test before checks. Build{""} does
    // carry one, which happens to be empty, and it goes through the scan and ends in a message.
    model.run(PaletteCommand{PaletteCommand::Build{""}});
    harness.settle();
    ASSERT_TRUE(model.toast.get()) << "the empty path is scanned too";
    model.run(PaletteCommand::parse("build from " + (harness.scratch.path() / "Nope").string()));
    harness.settle();
    EXPECT_EQ(model.toast.get(),
              "cannot list '" + (harness.scratch.path() / "Nope").string() + "': No such file or directory");
    EXPECT_FALSE(model.inventory.get());
}

TEST(CommandDispatch, PrintWithoutADAWSessionSaysSo) {
    ModelHarness harness;
    AppModel& model = harness.make();
    model.run(PaletteCommand::parse("print master"));
    EXPECT_EQ(model.face.get(), Face::print);
    EXPECT_EQ(model.toast.get(), Toast::failure(notConnected));
    EXPECT_FALSE(model.isPrinting.get());

    // A client whose connect failed has no session either.
    ConnectedHarness gated(false);
    // Rewrites the fixtures with another version before the connect runs. That connect fails but
    // leaves a client, so the check before a print has to ask for a session and not just for a
    // client.
    TessalyModelTest::writeSessionFixtures(gated.fixtures, "2024.3.0");
    gated.settle();
    ASSERT_TRUE(gated.model->client());
    gated.model->startPrint();
    EXPECT_EQ(gated.model->toast.get(), Toast::failure(notConnected));
    EXPECT_FALSE(gated.model->isPrinting.get());
}

TEST(CommandDispatch, PrintNamesThatMatchNoVersionAreNamedAndWithNothingLeftNothingRuns) {
    ConnectedHarness harness;
    const auto& lists = harness.model->printLists.get();
    ASSERT_FALSE(lists.empty());
    // The selected name may belong to no loaded list, in which case the first list is used. The
    // expected messages are built from the list found here, not from fixed text.
    auto selected = std::find_if(lists.begin(), lists.end(), [&](const TessalyCore::PrintList& l) {
        return l.name == harness.model->selectedList.get();
    });
    const TessalyCore::PrintList& list = selected == lists.end() ? lists.front() : *selected;
    std::vector<std::string> versionNames;
    for (const auto& version : list.versions)
        versionNames.push_back(version.name);
    const std::string versions = fmt::format("(its versions: {})", fmt::join(versionNames, ", "));
    ASSERT_FALSE(versionNames.empty());

    harness.run("print nothing-like-this, nor-this");
    EXPECT_EQ(harness.model->toast.get(),
              "no version of " + list.name + " matches nothing-like-this, nor-this " + versions + "; nothing printed");
    EXPECT_FALSE(harness.model->isPrinting.get());
    EXPECT_FALSE(harness.model->currentRun.get()) << "no run";
    // A missing runs folder and an empty one both count as no run stored.
    EXPECT_FALSE(fs::exists(harness.storeRoot / "runs") && !fs::is_empty(harness.storeRoot / "runs"));
    EXPECT_FALSE(fs::exists(harness.scratch.path() / "out")) << "no folder made, no file written";

    // Names that match go on, and the one that does not is said before and after the print.
    const std::string note = "no version of " + list.name + " matches nor-this " + versions;
    // One name matches and one does not, so the print goes ahead. The note about the other stands
    // first among the events and again at the end of the toast, and the toast is of the failure
    // kind although a print was made.
    harness.run("print " + versionNames.front() + ", nor-this");
    ASSERT_TRUE(harness.model->currentRun.get());
    ASSERT_FALSE(harness.model->events.get().empty());
    EXPECT_EQ(harness.model->events.get().front(), "\u26A0\uFE0E " + note);
    ASSERT_TRUE(harness.model->toast.get());
    EXPECT_TRUE(harness.model->toast.get()->text.ends_with(" passed \u00B7 " + note)) << harness.model->toast.get()->text;
    EXPECT_EQ(harness.model->toast.get()->kind, Toast::Kind::failure);

    // An empty choice, from the print face, prints nothing either.
    harness.model->currentRun.set(std::nullopt);
    harness.model->startPrint(std::vector<TessalyCore::PrintVersion>{});
    harness.settle();
    EXPECT_EQ(harness.model->toast.get(), "no version of " + list.name + " to print; nothing printed");
    EXPECT_FALSE(harness.model->currentRun.get());
}

TEST(CommandDispatch, ASecondPrintWhileOneRunsChangesNothing) {
    ConnectedHarness harness;
    harness.model->startPrint();
    harness.main->runAll(); // the print waits on the worker
    ASSERT_TRUE(harness.model->isPrinting.get());
    // A marker in place of the real events: a second print that got as far as clearing or adding a
    // line would change it. The worker's count is compared for the same reason, to catch a second
    // job.
    harness.model->events.set({"kept"});
    const auto pending = harness.worker.pending();
    harness.model->startPrint();
    EXPECT_EQ(harness.worker.pending(), pending);
    EXPECT_EQ(harness.model->events.get(), std::vector<std::string>{"kept"});
    harness.settle();
    EXPECT_FALSE(harness.model->isPrinting.get());
}

TEST(CommandDispatch, MasteringPicksTheRowByEngineerElseTheFirstAndAppendsItsList) {
    TessalyCore::SpecRow platform, general, north;
    platform.id = "p";
    platform.kind = "platform";
    platform.target = "North Stream";
    general.id = "m1";
    general.kind = "mastering";
    general.target = "Mastering (general)";
    north.id = "m2";
    north.kind = "mastering";
    north.target = "North Room Mastering";
    struct Case {
        const char* text;
        const TessalyCore::SpecRow* row;
    };
    // "North Room" is part of the target "North Room Mastering" and picks that row. Without a
    // name, or with one that fits no row, the first mastering row is taken: the general one, not
    // the platform row that stands before it in the sheet.
    const Case cases[] = {{"print to mastering", &general},
                          {"print for mastering: North Room", &north},
                          {"print to mastering nobody", &general}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ModelHarness harness;
        AppModel& model = harness.make();
        model.specSheet.set({"Sheet", {platform, general, north}, ""});
        const auto before = model.printLists.get();
        model.run(PaletteCommand::parse(c.text));
        // The list is made from the expected row directly, so the comparison covers its whole
        // content and not just its name.
        const auto expected = TessalyCore::PrintList::masteringHandoff(*c.row, "Print Bus - Unlimited");
        ASSERT_EQ(model.printLists.get().size(), before.size() + 1);
        EXPECT_EQ(model.printLists.get().back(), expected);
        EXPECT_EQ(model.selectedList.get(), expected.name);
        EXPECT_EQ(model.face.get(), Face::print);
        EXPECT_EQ(model.toast.get(), notConnected) << "the print itself needs the DAW";
        model.run(PaletteCommand::parse(c.text));
        EXPECT_EQ(model.printLists.get().size(), before.size() + 2) << "asked twice, listed twice";
    }

    ModelHarness harness;
    AppModel& model = harness.make();
    // With no mastering row the command still shows the print face, but it adds no list and starts
    // no print.
    model.specSheet.set({"Sheet", {platform}, ""});
    model.run(PaletteCommand::parse("print to mastering"));
    EXPECT_EQ(model.toast.get(), "no mastering row in the Spec Sheet");
    EXPECT_EQ(model.printLists.get(), TessalyCore::Shipped::printLists());
    EXPECT_EQ(model.face.get(), Face::print);
}

TEST(CommandDispatch, TypedNamesMatchExactlyFirstThenByContainment) {
    ConnectedHarness harness;
    struct Case {
        std::vector<std::string> typed, matched;
    };
    // Case is ignored. "kick" equals "Kick", so "Kick In" is not considered; "snare" equals no
    // track and takes the first that contains it, "Snare Top". Each typed name yields one track at
    // most, in typed order: "zzz" is dropped, and the same track named twice is returned twice.
    const Case cases[] = {
        {{"kick"}, {"Kick"}},
        {{"KICK IN"}, {"Kick In"}},
        {{"snare"}, {"Snare Top"}},
        {{"bottom", "zzz", "kick"}, {"Snare Bottom", "Kick"}},
        {{"in", "Kick"}, {"Kick In", "Kick"}},
        {{"kick", "Kick"}, {"Kick", "Kick"}},
        {{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(harness.model->matchTracks(c.typed), c.matched);
}

TEST(CommandDispatch, MuteSaysWhatItDidAndSendsTheMatchedNames) {
    ModelHarness offline;
    offline.make();
    offline.model->run(PaletteCommand::parse("mute nothing"));
    offline.main->runAll();
    EXPECT_EQ(offline.model->toast.get(), Toast::failure(notConnected));

    ConnectedHarness harness;
    harness.run("mute hat, ride");
    // With no match at all the model reports the names and sends nothing; an empty name list never
    // reaches the DAW from a mute.
    EXPECT_EQ(harness.model->toast.get(), Toast::failure("no track matches hat, ride"));
    EXPECT_TRUE(harness.sent(PTSLKit::PTSLCommand::setTrackMuteState).empty());

    harness.run("mute kick, snare");
    EXPECT_EQ(harness.model->toast.get(), Toast::report("muted Kick, Snare Top"));
    harness.run("unmute bottom");
    EXPECT_EQ(harness.model->toast.get(), Toast::report("unmuted Snare Bottom"));
    const auto bodies = harness.sent(PTSLKit::PTSLCommand::setTrackMuteState);
    // Two bodies for three commands, as the unmatched one sent none. Muting and unmuting share one
    // DAW command and differ in "enabled".
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(bodies[0])["track_names"], (nlohmann::json{"Kick", "Snare Top"}));
    EXPECT_EQ(nlohmann::json::parse(bodies[0])["enabled"], true);
    EXPECT_EQ(nlohmann::json::parse(bodies[1])["enabled"], false);
}

TEST(CommandDispatch, AFailedMuteShowsTheDAWsErrorAndDoesNotRefresh) {
    ConnectedHarness harness(false);
    // Written while the connect is still pending, so the error answer is in place before the model
    // talks to the replayed DAW.
    TessalyModelTest::writeFixture(harness.fixtures, "SetTrackMuteState", "",
                                   R"({"errors":[{"commandErrorType":"PT_UnknownError","commandErrorMessage":"no way"}]})");
    harness.settle();
    // Connecting may itself ask for the track list, so the test compares with the count taken here
    // instead of with zero.
    const auto before = harness.sent(PTSLKit::PTSLCommand::getTrackList).size();
    harness.run("mute kick");
    ASSERT_TRUE(harness.model->toast.get());
    EXPECT_NE(harness.model->toast.get()->text.find("no way"), std::string::npos)
        << harness.model->toast.get()->text;
    EXPECT_EQ(harness.sent(PTSLKit::PTSLCommand::getTrackList).size(), before);
}

TEST(CommandDispatch, SoloSendsEvenWhenNothingMatchesThenRefreshesWithoutAMessage) {
    ConnectedHarness harness;
    const auto before = harness.sent(PTSLKit::PTSLCommand::getTrackList).size();
    // Unlike mute, solo sends its command even when no name matches, with an empty array of names,
    // and says nothing about it.
    harness.run("solo zzz");
    harness.run("unsolo kick");
    const auto bodies = harness.sent(PTSLKit::PTSLCommand::setTrackSoloState);
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(bodies[0])["track_names"], nlohmann::json::array());
    EXPECT_EQ(nlohmann::json::parse(bodies[0])["enabled"], true);
    // The braces make a JSON array of one text, not a plain text, which is the form the request
    // body uses.
    EXPECT_EQ(nlohmann::json::parse(bodies[1])["track_names"], (nlohmann::json{"Kick"}));
    EXPECT_EQ(nlohmann::json::parse(bodies[1])["enabled"], false);
    // One refresh of the track list for each of the two commands, the unmatched one included.
    EXPECT_EQ(harness.sent(PTSLKit::PTSLCommand::getTrackList).size(), before + 2);
    EXPECT_FALSE(harness.model->toast.get());

    ModelHarness offline;
    offline.make();
    // Without a session solo stays silent, where mute reports that Pro Tools is not connected.
    offline.model->run(PaletteCommand::parse("solo kick"));
    offline.main->runAll();
    EXPECT_FALSE(offline.model->toast.get());
}

TEST(PrintEventLine, EveryEventHasItsLine) {
    TessalyCore::PrintReceipt passed, failed;
    passed.file = "Song - Master.wav";
    failed.file = "Song - TV.wav";
    // Gives this receipt a failing verdict with its reason; the other keeps the default verdict,
    // which the cases below expect to count as passed.
    failed.verdict = {false, {"too loud"}, std::nullopt};
    using E = TessalyCore::PrintEvent;
    struct Case {
        E event;
        std::string line;
    };
    // The same Measured event gets a tick or a cross according to the receipt's verdict. The text
    // after the dash is taken from summary(), so a change in its wording does not break this test.
    // Lines that belong to a version are indented by two spaces; the start and the closing count
    // are not.
    const Case cases[] = {
        {{E::Started{"Master"}}, "\u25B6 Master"},
        {{E::Printed{"Master", {"a.wav", "b.wav"}}}, "  bounced Master: a.wav, b.wav"},
        {{E::Measured{passed}}, "  \u2713 Song - Master.wav \u2014 " + passed.summary()},
        {{E::Measured{failed}}, "  \u2717 Song - TV.wav \u2014 " + failed.summary()},
        {{E::Failed{"TV", "export failed"}}, "  \u2717 TV: export failed"},
        {{E::Muted{{"Vocals", "BVs", "Lead Vocal"}}}, "  muted Vocals, BVs, Lead Vocal"},
        {{E::Warned{"Master", "also muted in the session: Kick"}},
         "  \u26A0\uFE0E Master: also muted in the session: Kick"},
        {{E::RestoredMutes{{"Vox", "Kick"}}}, "  un-muted Vox, Kick"},
        {{E::Finished{2, 1}}, "done: 2 passed, 1 failed"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppModel::printEventLine(c.event), c.line);
}

} // namespace
