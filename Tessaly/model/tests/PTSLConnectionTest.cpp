#include "Tessaly/model/AppModel.hpp"

#include "PTSLKit/fixtures/PTSLRecordedTransport.hpp"
#include "PTSLKit/testing/ScriptedTransport.hpp"
#include "PTSLKit/transport/PTSLNIOTransport.hpp"
#include "Tessaly/model/testing/DAWHarness.hpp"
#include "Tessaly/model/testing/ModelFixtures.hpp"
#include "Tessaly/model/testing/ModelHarness.hpp"
#include "support/testing/Eventually.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>

namespace {

using TessalyModel::AppModel;
using TessalyModelTest::ModelHarness;
namespace fs = std::filesystem;

// Sets the model up to replay recorded answers. The constructor writes the fixture folder and
// points the environment at it but makes no model, so a test can still rewrite or remove fixtures,
// or change settings, before make().
struct ReplayHarness : ModelHarness {
    fs::path fixtures = scratch.path() / "fixtures";
    ReplayHarness() {
        TessalyModelTest::writeSessionFixtures(fixtures);
        environment["TESSALY_PTSL"] = "replay";
        environment["TESSALY_PTSL_FIXTURES"] = fixtures.string();
    }
    // Reads the model's own track list in its order, not the fixture files, so a model must have
    // been made first. The list is filled once settle() has run the connect.
    std::vector<std::string> trackNames() const {
        std::vector<std::string> names;
        for (const auto& track : model->ptsl.get().tracks)
            names.push_back(track.name);
        return names;
    }
};

// Walks the whole start-up path. The connect that make() queues runs in settle(), fills the
// session facts, tracks and buses, and makes a project from the session's name because none is set
// yet.
TEST(PTSLConnection, AReplayedSessionConnectsAndMakesTheProjectUnderTheDeliveryRoot) {
    ReplayHarness harness;
    harness.settings->setText("defaultDeliveryRoot", (harness.scratch.path() / "out").string());
    AppModel& model = harness.make();
    harness.settle();

    const AppModel::PTSLState& state = model.ptsl.get();
    EXPECT_TRUE(state.isConnected);
    EXPECT_EQ(state.error, std::nullopt);
    ASSERT_TRUE(state.version);
    EXPECT_EQ(state.version->description(), "2025.10.2");
    ASSERT_TRUE(state.session);
    EXPECT_EQ(state.session->name, "Nightdrive");
    EXPECT_EQ(harness.trackNames(), (std::vector<std::string>{"Kick", "Kick In", "Snare Top", "Snare Bottom"}));
    EXPECT_EQ(state.buses, (std::vector<std::string>{"Print Bus", "Print Bus - Unlimited"}));
    ASSERT_TRUE(model.project.get());
    // Title and folder come from the session name: the root "out" plus "Nightdrive" gives
    // "out/Nightdrive". Artist and client stay empty, as the session does not supply them.
    EXPECT_EQ(*model.project.get(), (AppModel::Project{"Nightdrive", "", "", std::nullopt,
                                                        harness.scratch.path() / "out" / "Nightdrive"}));
    EXPECT_TRUE(harness.endpoints.empty()) << "no network transport for a loadable fixture folder";

    const auto sent = std::dynamic_pointer_cast<PTSLKit::PTSLRecordedTransport>(model.client()->transport())->sent();
    ASSERT_FALSE(sent.empty());
    // The registration is the first request sent, so the application's name has to be in the front
    // one.
    EXPECT_NE(sent.front().bodyJSON.find("\"application_name\":\"Tessaly\""), std::string::npos);
}

TEST(PTSLConnection, AnOldScriptingVersionIsRefusedBeforeAnySessionFact) {
    ReplayHarness harness;
    // Writes over the fixtures the constructor made, this time with the older version. It must
    // come before make(), whose queued connect asks for the version.
    TessalyModelTest::writeSessionFixtures(harness.fixtures, "2025.6.0");
    AppModel& model = harness.make();
    harness.settle();
    EXPECT_FALSE(model.ptsl.get().isConnected);
    ASSERT_TRUE(model.ptsl.get().error);
    EXPECT_NE(model.ptsl.get().error->find("2025.6.0"), std::string::npos) << *model.ptsl.get().error;
    EXPECT_FALSE(model.ptsl.get().session);
    EXPECT_FALSE(model.project.get());
    // Counting the requests proves where the connect stopped: after the version's answer it asked
    // for neither the session's name nor its lists, which is why session and project are empty
    // above.
    const auto sent = std::dynamic_pointer_cast<PTSLKit::PTSLRecordedTransport>(model.client()->transport())->sent();
    EXPECT_EQ(sent.size(), 2u) << "registration and version only";
}

TEST(PTSLConnection, FailingTrackAndBusListsLeaveEmptyListsWithoutAnError) {
    ReplayHarness harness;
    // With their files gone these two requests fail while the rest of the folder still loads. The
    // lists are treated as extras: losing them leaves the connection up and the error unset.
    fs::remove(harness.fixtures / "GetTrackList.json");
    fs::remove(harness.fixtures / "GetExportMixSourceList.json");
    AppModel& model = harness.make();
    harness.settle();
    EXPECT_TRUE(model.ptsl.get().isConnected);
    EXPECT_TRUE(model.ptsl.get().tracks.empty());
    EXPECT_TRUE(model.ptsl.get().buses.empty());
    EXPECT_EQ(model.ptsl.get().error, std::nullopt);
}

TEST(PTSLConnection, ASecondConnectKeepsTheFirstProjectAndReplacesTheClient) {
    ReplayHarness harness;
    AppModel& model = harness.make();
    harness.settle();
    const auto first = model.client();
    const auto project = model.project.get();
    // Changes the recorded answer between two connects. The second connect reports "Other", so the
    // folder has to be read again rather than remembered from the first.
    TessalyModelTest::writeFixture(harness.fixtures, "GetSessionName", R"({"session_name":"Other"})");
    model.connectPTSL();
    harness.settle();
    EXPECT_NE(model.client(), first);
    EXPECT_EQ(model.ptsl.get().session->name, "Other");
    // The project is made from a session only when there is none. A reconnect to a session of
    // another name must not replace what the engineer may have edited since.
    EXPECT_EQ(model.project.get(), project);
}

// A build log and a failure toast speak of one session, so the connect compares the new session's
// name with the last one. Reconnecting to "Nightdrive" keeps both; finding "Other" clears both.
TEST(PTSLConnection, ANewSessionDropsTheOldBuildLogAndFailureToastAndTheSameSessionKeepsThem) {
    struct Case {
        const char* sessionName;
        bool dropped;
    };
    const Case cases[] = {{"Nightdrive", false}, {"Other", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sessionName);
        ReplayHarness harness;
        AppModel& model = harness.make();
        harness.settle();
        ASSERT_EQ(model.ptsl.get().session->name, "Nightdrive");
        const std::vector<std::string> log{"skipped Bass.wav: the session already has its track Bass.1"};
        const auto failure = AppModel::Toast::failure("import failed");
        // Log and toast are set by hand, after the first connect has settled, so that the second
        // connect is the one step that could clear them.
        model.buildLog.set(log);
        model.toast.set(failure);
        TessalyModelTest::writeFixture(harness.fixtures, "GetSessionName",
                                       nlohmann::json{{"session_name", c.sessionName}}.dump());
        model.connectPTSL();
        harness.settle();
        EXPECT_EQ(model.buildLog.get(), c.dropped ? std::vector<std::string>{} : log);
        EXPECT_EQ(model.toast.get(), c.dropped ? std::nullopt : std::optional(failure));
    }
}

// The session's name becomes one folder name below the delivery root. Joined as it stands, ".."
// would lead from "/deliveries" up to "/", "." would be the root itself, and "A/B" would make two
// levels. The first two become "_" and the slash is replaced, giving "/deliveries/A_B".
TEST(PTSLConnection, ASessionNamedLikeAFolderStepGetsAnOutputFolderBelowTheRoot) {
    struct Case {
        const char* name;
        const char* folder;
    };
    const Case cases[] = {{"..", "_"}, {".", "_"}, {"A/B", "A_B"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplayHarness harness;
        harness.settings->setText("defaultDeliveryRoot", "/deliveries");
        TessalyModelTest::writeFixture(harness.fixtures, "GetSessionName",
                                       nlohmann::json{{"session_name", c.name}}.dump());
        AppModel& model = harness.make();
        harness.settle();
        ASSERT_TRUE(model.project.get());
        EXPECT_EQ(model.project.get()->outputFolder, fs::path("/deliveries") / c.folder);
    }
}

TEST(PTSLConnection, RefreshAssignsFactsTracksAndBusesOneByOneAndNeverTouchesTheConnection) {
    ReplayHarness harness;
    AppModel& model = harness.make();
    harness.settle();
    // Counting starts after the start-up connect has settled, so the three changes below belong to
    // the refresh alone: one each for the session facts, the tracks and the buses.
    int changes = 0;
    const auto watch = model.ptsl.observe([&](const AppModel::PTSLState&) { ++changes; });
    model.refreshPTSL();
    harness.settle();
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(model.ptsl.get().isConnected);
    EXPECT_EQ(model.ptsl.get().session->name, "Nightdrive");

    // The same client over a transport that now refuses everything.
    ModelHarness refusing;
    AppModel& offline = refusing.make();
    refusing.settle();
    // The connected state is put in by hand with one track and one bus, because a refusing
    // transport would never produce it. The refresh then has something to empty, and isConnected
    // shows that a failed refresh clears the facts but leaves the verdict on the connection to
    // others.
    offline.ptsl.set(AppModel::PTSLState{.isConnected = true, .tracks = {{.name = "Kick"}}, .buses = {"Bus"}});
    offline.refreshPTSL();
    refusing.settle();
    EXPECT_TRUE(offline.ptsl.get().isConnected);
    EXPECT_FALSE(offline.ptsl.get().session);
    EXPECT_TRUE(offline.ptsl.get().tracks.empty());
    EXPECT_TRUE(offline.ptsl.get().buses.empty());
}

TEST(PTSLConnection, RefreshWithoutAClientChangesNothing) {
    ModelHarness harness;
    AppModel& model = harness.make(); // its start-up connect has not run yet
    int changes = 0;
    const auto watch = model.ptsl.observe([&](const AppModel::PTSLState&) { ++changes; });
    bool done = false;
    // There is no settle() before the check, so the callback has to run before refreshPTSL
    // returns. A caller waiting on it is told even when there was no client to ask.
    model.refreshPTSL([&] { done = true; });
    EXPECT_TRUE(done);
    // Zero also shows that observe() does not report the current value when it is registered,
    // which the counts in the other tests rely on.
    EXPECT_EQ(changes, 0);
}

// Calls makeTransport() directly and does not settle, so the queued start-up connect stays out of
// the way and the endpoints recorded come from this one call.
TEST(PTSLTransportChoice, TheEnvironmentPicksFixturesOrAPort) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::optional<std::int64_t> port; ///< nullopt: the replaying transport
    };
    // The mode is matched exactly: "Fake" counts as no mode, so its port 4000 is ignored and 31416
    // is used. In "fake" mode the port text must be a number as a whole. "+31500" gives 31500, but
    // "315 00" is not cut to 315; like text with letters, empty text or a number past 64 bits, it
    // falls back to 31417. Replay without a loadable folder ends at the network's 31416.
    const Case cases[] = {
        {"nothing set", {}, 31416},
        {"another mode", {{"TESSALY_PTSL", "Fake"}, {"TESSALY_PTSL_PORT", "4000"}}, 31416},
        {"fake without a port", {{"TESSALY_PTSL", "fake"}}, 31417},
        {"fake with a plus", {{"TESSALY_PTSL", "fake"}, {"TESSALY_PTSL_PORT", "+31500"}}, 31500},
        {"fake with a blank", {{"TESSALY_PTSL", "fake"}, {"TESSALY_PTSL_PORT", "315 00"}}, 31417},
        {"fake with a letter", {{"TESSALY_PTSL", "fake"}, {"TESSALY_PTSL_PORT", "3150x"}}, 31417},
        {"fake with nothing", {{"TESSALY_PTSL", "fake"}, {"TESSALY_PTSL_PORT", ""}}, 31417},
        {"fake past 64 bits", {{"TESSALY_PTSL", "fake"}, {"TESSALY_PTSL_PORT", "99999999999999999999"}}, 31417},
        {"replay without a folder", {{"TESSALY_PTSL", "replay"}}, 31416},
        {"replay of a missing folder", {{"TESSALY_PTSL", "replay"}, {"TESSALY_PTSL_FIXTURES", "/no/such/folder"}}, 31416},
        {"replay", {{"TESSALY_PTSL", "replay"}, {"TESSALY_PTSL_FIXTURES", "FIXTURES"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplayHarness harness;
        harness.environment = c.environment;
        // The table cannot know the folder's path, since each harness has its own scratch folder.
        // "FIXTURES" marks the case whose path is filled in here; "/no/such/folder" is left as
        // written.
        if (harness.environment.contains("TESSALY_PTSL_FIXTURES") && harness.environment["TESSALY_PTSL_FIXTURES"] == "FIXTURES")
            harness.environment["TESSALY_PTSL_FIXTURES"] = harness.fixtures.string();
        AppModel& model = harness.make();
        const auto transport = model.makeTransport();
        // The settings name the address the connect really uses.
        if (!c.port) {
            EXPECT_TRUE(std::dynamic_pointer_cast<PTSLKit::PTSLRecordedTransport>(transport));
            EXPECT_TRUE(harness.endpoints.empty());
            EXPECT_EQ(model.ptslAddress(), "recorded replies in " + harness.fixtures.string());
        } else {
            // An assertion that ends the test, because the next line indexes the list. Exactly one
            // entry also shows that the address text below is not built by opening another
            // transport.
            ASSERT_EQ(harness.endpoints.size(), 1u);
            EXPECT_EQ(harness.endpoints[0], (PTSLKit::PTSLEndpoint{"127.0.0.1", *c.port}));
            EXPECT_EQ(model.ptslAddress(), "127.0.0.1:" + std::to_string(*c.port));
        }
    }
}

// Text that is no number falls back to a default port, but a number outside 1 to 65535 is kept and
// reported, so that the engineer sees the value that was set. The check comes before the network
// transport is made, hence no endpoints.
TEST(PTSLTransportChoice, APortOutsideTheRangeIsReportedAndNeverReachesTheNetwork) {
    struct Case {
        const char* port;
        const char* error;
    };
    const Case cases[] = {
        {"0", "cannot reach Pro Tools: 127.0.0.1:0 \u2014 invalid port: ports run from 1 to 65535"},
        {"-1", "cannot reach Pro Tools: 127.0.0.1:-1 \u2014 invalid port: ports run from 1 to 65535"},
        {"65536", "cannot reach Pro Tools: 127.0.0.1:65536 \u2014 invalid port: ports run from 1 to 65535"},
        {"96953", "cannot reach Pro Tools: 127.0.0.1:96953 \u2014 invalid port: ports run from 1 to 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        ModelHarness harness;
        harness.environment = {{"TESSALY_PTSL", "fake"}, {"TESSALY_PTSL_PORT", c.port}};
        AppModel& model = harness.make();
        harness.settle();
        EXPECT_TRUE(harness.endpoints.empty());
        EXPECT_FALSE(model.ptsl.get().isConnected);
        EXPECT_EQ(model.ptsl.get().error, c.error);
    }
}

TEST(PTSLTransportChoice, TheRealNetworkTransportWaitsAnHourForAnAnswer) {
    ModelHarness harness;
    TessalyModel::AppModel::Seams seams = harness.seams();
    // Without this seam the model builds its own network transport, which is the one under test.
    // The model is never settled here, so the transport is inspected without a connect being run.
    seams.networkTransport = nullptr;
    const auto model = AppModel::make(std::move(seams));
    const auto transport = std::dynamic_pointer_cast<PTSLKit::PTSLNIOTransport>(model->makeTransport());
    ASSERT_TRUE(transport);
    EXPECT_EQ(transport->endpoint(), PTSLKit::PTSLEndpoint::defaultEndpoint());
    // The transport's timeout lies far above the 120 s that a client waits by default, so in
    // ordinary use the client's answer limit decides when a request is given up.
    EXPECT_EQ(transport->callTimeout(), std::chrono::hours(1));
}

TEST(PTSLConnection, TheAnswerLimitComesFromTheEnvironmentThenTheSettingsAndReachesEveryNewClient) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    // The limit is held in nanoseconds so that whole seconds and fractions compare exactly: "2.5"
    // must give 2500 ms. An empty `said` means that the start shows no toast.
    struct Case {
        const char* name;
        std::optional<std::string> environment, setting;
        std::chrono::nanoseconds limit;
        std::optional<std::string> said; ///< the start's failure toast
    };
    // The middle part that the messages share. It ends in "Tessaly waits ", so each case goes on
    // with the number of seconds really used and where that number comes from.
    const std::string range = " cannot be read as an answer limit (seconds from 0.001 to 86400): Tessaly waits ";
    // The first readable value wins, environment before setting before 120 s. A value is
    // complained about only if it was reached: "never" in the setting goes unmentioned when the
    // environment says "2.5", while "soon" is named and the setting's 30 s used. In the last case
    // both are named, the 51 characters cut to 40 and an ellipsis, and "1,5" is refused for its
    // comma.
    const Case cases[] = {
        {"neither", std::nullopt, std::nullopt, seconds(120), std::nullopt},
        {"the setting", std::nullopt, "30", seconds(30), std::nullopt},
        {"the environment before the setting", "2.5", "30", milliseconds(2500), std::nullopt},
        {"the environment hides a setting that is no limit", "2.5", "never", milliseconds(2500), std::nullopt},
        {"an environment that is no limit leaves the setting", "soon", "30", seconds(30),
         "TESSALY_PTSL_ANSWER_LIMIT=\"soon\"" + range + "30 s for Pro Tools to answer instead, as the setting "
                                                        "ptslAnswerLimit says"},
        {"a setting that is no limit", std::nullopt, "0", seconds(120),
         "the setting ptslAnswerLimit=\"0\"" + range + "120 s for Pro Tools to answer instead, the default"},
        {"neither is a limit; a long value is cut", std::string(50, '9') + "x", "1,5", seconds(120),
         "TESSALY_PTSL_ANSWER_LIMIT=\"" + std::string(40, '9') + "\u2026\" and the setting ptslAnswerLimit=\"1,5\"" +
             range + "120 s for Pro Tools to answer instead, the default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplayHarness harness;
        if (c.environment) harness.environment["TESSALY_PTSL_ANSWER_LIMIT"] = *c.environment;
        if (c.setting) harness.settings->setText("ptslAnswerLimit", *c.setting);
        AppModel& model = harness.make();
        harness.settle();
        EXPECT_EQ(model.ptslAnswerLimit(), c.limit);
        ASSERT_TRUE(model.client());
        // The model's figure alone would not prove that requests obey it, so the limit is read
        // from the client the connect made as well.
        EXPECT_EQ(model.client()->answerLimit(), c.limit);
        EXPECT_EQ(model.toast.get(), c.said ? std::optional(AppModel::Toast::failure(*c.said)) : std::nullopt);
    }
}

TEST(PTSLConnection, AnUnreadableAnswerLimitIsSaidBesideWhatTheStoreCouldNotRead) {
    ModelHarness harness;
    fs::create_directories(harness.storeRoot);
    // A lone brace is not valid JSON, so the store has something to report. The folder must exist
    // first, as opening a stream creates the file but not its parents.
    std::ofstream(harness.storeRoot / "destinations.json") << "{";
    harness.environment["TESSALY_PTSL_ANSWER_LIMIT"] = "-1";
    AppModel& model = harness.make();
    // The toast is there straight after make(), before any settle(), so both complaints are
    // gathered while the model is being built.
    ASSERT_TRUE(model.toast.get());
    EXPECT_EQ(model.toast.get()->kind, AppModel::Toast::Kind::failure);
    const std::string& text = model.toast.get()->text;
    // Both messages share one toast, the store's first and the answer limit's on a line of its own
    // at the end. Two separate toasts would leave only the later one to be read.
    EXPECT_TRUE(text.starts_with("Some files in ")) << text;
    EXPECT_TRUE(text.ends_with("\nTESSALY_PTSL_ANSWER_LIMIT=\"-1\" cannot be read as an answer limit (seconds from "
                               "0.001 to 86400): Tessaly waits 120 s for Pro Tools to answer instead, the default"))
        << text;
}

/// A DAW that holds the first request it gets while the test looks at the model, then refuses it
/// as an absent one does.
class HeldTransport : public PTSLKit::PTSLTransport {
public:
    explicit HeldTransport(std::function<void()> whileHeld) : whileHeld_(std::move(whileHeld)) {}
    PTSLKit::PTSLResponse send(const PTSLKit::PTSLRequest&, std::stop_token) override {
        if (!held_) {
            // Set before the callback runs, so a request sent from inside the callback is refused
            // at once instead of being held again.
            held_ = true;
            whileHeld_();
        }
        throw std::runtime_error("nothing listens");
    }
    void close() noexcept override {}

private:
    std::function<void()> whileHeld_;
    bool held_ = false;
};

TEST(PTSLConnection, ARequestTheDAWLeavesUnansweredIsCountedInSecondsOfTheModelsClock) {
    ModelHarness harness;
    std::vector<std::optional<std::string>> seen; // at 2, 3 and 14 s, while the request is out
    // Counts the transports handed out, which is how the factory tells the start's connect from
    // the later ones.
    int transports = 0;
    harness.network = [&](const PTSLKit::PTSLEndpoint&) -> std::shared_ptr<PTSLKit::PTSLTransport> {
        // Only the start's connect meets the silent DAW; the looks made meanwhile find none.
        if (transports++ > 0) return std::make_shared<ModelHarness::RefusingTransport>();
        // The worker runs on the test's thread, so time passes for the model while it waits here.
        return std::make_shared<HeldTransport>([&] {
            // These are steps, not moments: 2, then 2 + 1 = 3, then 3 + 11 = 14 seconds. The first
            // two lie either side of the point where the text appears.
            for (const auto until : {std::chrono::seconds(2), std::chrono::seconds(1), std::chrono::seconds(11)}) {
                harness.main->advance(until);
                seen.push_back(harness.model->ptslWaiting.get());
            }
        });
    };
    AppModel::Seams seams = harness.seams();
    const auto started = harness.main->now();
    // Ties the model's time to the main clock: a fixed start plus whatever has been advanced since
    // `started`. Advancing by 3 s therefore fires timers and also moves the time that the wait is
    // measured in.
    seams.now = [&harness, started] {
        return TessalyModelTest::fixedNow() +
               std::chrono::duration_cast<Support::TimePoint::duration>(harness.main->now() - started);
    };
    // The model is stored in the harness before settle(), because the held request's callback
    // reads harness.model while the connect is running.
    harness.model = AppModel::make(std::move(seams));
    AppModel& model = *harness.model;
    EXPECT_EQ(model.ptslWaiting.get(), std::nullopt);
    harness.settle();

    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{std::nullopt, "waiting for Pro Tools: 3 s",
                                                              "waiting for Pro Tools: 14 s"}));
    EXPECT_EQ(model.ptslWaiting.get(), std::nullopt) << "the answer came";
    EXPECT_FALSE(model.ptsl.get().isConnected);
    // Lets more than the 3 s pass after the answer. A count still running would show its text by
    // now.
    harness.main->advance(std::chrono::seconds(5));
    harness.settle();
    EXPECT_EQ(model.ptslWaiting.get(), std::nullopt) << "answered requests are not counted";
}

/// A DAW that answers nothing: each request waits until the client gives up on it, after
/// `onSend` has run.
class SilentTransport : public PTSLKit::PTSLTransport {
public:
    explicit SilentTransport(std::function<void()> onSend) : onSend_(std::move(onSend)) {}
    // Runs onSend_ for each request, unlike HeldTransport, which holds just the first. The wait
    // then ends through the stop token when the client's answer limit passes. answerNothing must
    // not return normally, as no response follows it.
    PTSLKit::PTSLResponse send(const PTSLKit::PTSLRequest&, std::stop_token stop) override {
        onSend_();
        PTSLKitTest::answerNothing(stop);
    }
    void close() noexcept override {}

private:
    std::function<void()> onSend_;
};

TEST(PTSLConnection, TheWaitCountsFromWhenTheDAWStoppedAnsweringUntilItAnswersAgain) {
    ModelHarness harness;
    // The client gives up on a request at once (on the steady clock), while the model's clock
    // moves only as the test says.
    harness.environment["TESSALY_PTSL_ANSWER_LIMIT"] = "0.001";
    // Taken before the model is made, so it marks the earliest moment a request could go out. The
    // clock stands still until the first look, which makes it the start of the first wait as well.
    const auto started = harness.main->now();
    const auto waitingSinceStart = [&]() -> std::optional<std::string> {
        // Rounded down to whole seconds, as the pill shows them.
        const auto waited = std::chrono::floor<std::chrono::seconds>(harness.main->now() - started);
        return "waiting for Pro Tools: " + std::to_string(waited.count()) + " s";
    };
    std::vector<std::optional<std::string>> seen, expected;
    // Lets `after` pass, then notes what the pill says and what it should: `text`, or without
    // it the whole wait since the start.
    const auto look = [&](std::chrono::seconds after, std::optional<std::optional<std::string>> text = {}) {
        harness.main->advance(after);
        seen.push_back(harness.model->ptslWaiting.get());
        // The two layers of optional mean different things. An empty outer one asks for the wait
        // since the start; an outer one holding an empty inner one says that the pill must show
        // nothing.
        expected.push_back(text ? *text : waitingSinceStart());
    };
    int transports = 0;
    harness.network = [&](const PTSLKit::PTSLEndpoint&) -> std::shared_ptr<PTSLKit::PTSLTransport> {
        // Each connect takes the next case. The silent DAW is first looked at 10 s after the
        // start, and the count goes on across new clients since nothing has answered. The refusal
        // in case 2 ends that wait, so case 3 shows nothing after 2 s and "3 s" one second later,
        // although far more time has passed since the start.
        switch (transports++) {
        case 0: // the start's connect meets the DAW that has just stopped
            return std::make_shared<SilentTransport>([&] { look(std::chrono::seconds(10)); });
        case 1: // a later connect, on a new client, to the DAW still silent: the count goes on
            return std::make_shared<SilentTransport>([&] { look(std::chrono::seconds(3)); });
        case 2: // the DAW's side answers, if only by refusing
            return std::make_shared<HeldTransport>([&] { look(std::chrono::seconds(1)); });
        case 3: // so a request after that counts from itself
            return std::make_shared<HeldTransport>([&] {
                look(std::chrono::seconds(2), std::optional<std::string>());
                look(std::chrono::seconds(1), std::optional<std::string>("waiting for Pro Tools: 3 s"));
            });
        default: return std::make_shared<ModelHarness::RefusingTransport>();
        }
    };
    AppModel::Seams seams = harness.seams();
    seams.now = [&harness, started] {
        return TessalyModelTest::fixedNow() +
               std::chrono::duration_cast<Support::TimePoint::duration>(harness.main->now() - started);
    };
    harness.model = AppModel::make(std::move(seams));
    // Each round finishes the work under way and then lets one poll interval pass, which brings on
    // the next connect. The bound of ten keeps the test from looping forever if the model stops
    // polling.
    for (int poll = 0; poll < 10 && transports < 4; ++poll) {
        harness.settle();
        harness.main->advance(AppModel::connectionPollInterval);
    }
    harness.settle();
    // At least four, not exactly four: further polls may come and meet the refusing default. Fewer
    // would mean that the last case was not reached and the comparison below proved too little.
    ASSERT_GE(transports, 4);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(harness.model->ptslWaiting.get(), std::nullopt);
}

TEST(PTSLConnection, AConnectTheEngineerAsksForSaysWhatItGotEachTime) {
    ModelHarness harness; // its network transport refuses
    AppModel& model = harness.make();
    harness.settle();
    const std::string refused = "could not connect to Pro Tools at 127.0.0.1:31416: ";
    // Pressed twice with the same outcome, because an unchanged error must still be said again;
    // otherwise the second press would seem to do nothing.
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        model.connectPTSLAndSay();
        ASSERT_TRUE(model.toast.get());
        // Read before settle(), so this message comes from the press itself. The result replaces
        // it once the connect has run.
        EXPECT_EQ(model.toast.get()->text, "connecting to Pro Tools at 127.0.0.1:31416\u2026");
        harness.settle();
        ASSERT_TRUE(model.toast.get());
        EXPECT_EQ(model.toast.get()->kind, AppModel::Toast::Kind::failure);
        EXPECT_EQ(model.toast.get()->text, refused + *model.ptsl.get().error);
        EXPECT_NE(model.ptsl.get().error->find("nothing listens"), std::string::npos) << *model.ptsl.get().error;
    }

    ReplayHarness replay;
    AppModel& connected = replay.make();
    replay.settle();
    connected.connectPTSLAndSay();
    replay.settle();
    EXPECT_EQ(connected.toast.get(),
              AppModel::Toast::report("connected to Pro Tools 2025.10.2: session \"Nightdrive\""));
}

TEST(PTSLConnection, NothingListeningOnTheStandInsPortLeavesTheErrorAndNoProject) {
    ModelHarness harness;
    TessalyModel::AppModel::Seams seams = harness.seams();
    seams.networkTransport = nullptr; // the real transport, to a port nobody listens on
    // Port 1 lies within the valid range, so the request really goes to the network instead of
    // being refused beforehand. The environment has to be set before the model is made from the
    // seams.
    harness.environment = {{"TESSALY_PTSL", "fake"}, {"TESSALY_PTSL_PORT", "1"}};
    harness.model = AppModel::make(std::move(seams));
    harness.settle();
    EXPECT_FALSE(harness.model->ptsl.get().isConnected);
    ASSERT_TRUE(harness.model->ptsl.get().error);
    EXPECT_TRUE(harness.model->ptsl.get().error->starts_with("cannot reach Pro Tools: 127.0.0.1:1"))
        << *harness.model->ptsl.get().error;
    EXPECT_FALSE(harness.model->project.get());
}

/// The stand-in with the band's stems built into its session, looked at as the clock passes.
struct WatchedDAW : TessalyModelTest::DAWHarness {
    std::size_t built = 0; ///< tracks the build made

    WatchedDAW() {
        build();
        // Counts the tracks the model lists after the build. That equals the number the build made
        // only as long as the session starts out empty.
        built = trackNames().size();
    }
    /// Lets one poll interval pass and the work it starts finish.
    void look() {
        // Advancing only makes the poll due; settle() then runs the requests it started, so both
        // are needed before the state can be read.
        main->advance(AppModel::connectionPollInterval);
        settle();
    }
    void restartDAW(int port) {
        daw = std::make_unique<TessalyModelTest::StandInDAW>(scratch.path() / "daw",
                                                             std::vector<std::string>{}, port);
    }
};

TEST(PTSLConnectionWatch, AWellDAWIsAskedOneCheapQuestionPerLookAndNothingIsRedrawn) {
    WatchedDAW harness;
    AppModel& model = *harness.model;
    ASSERT_TRUE(model.ptsl.get().isConnected);
    ASSERT_GT(harness.built, 0u);
    const auto toast = model.toast.get();
    int assigned = 0;
    const auto watching = model.ptsl.observe([&](const AppModel::PTSLState&) { ++assigned; });
    // The connect and the build have already sent requests, so the checks compare with these
    // starting counts: three looks add three questions for the session's name and none for the
    // track list.
    const auto names = harness.daw->requests("GetSessionName").size();
    const auto lists = harness.daw->requests("GetTrackList").size();
    for (int look = 0; look < 3; ++look)
        harness.look();
    EXPECT_EQ(harness.daw->requests("GetSessionName").size(), names + 3);
    EXPECT_EQ(harness.daw->requests("GetTrackList").size(), lists);
    EXPECT_EQ(assigned, 0);
    EXPECT_EQ(model.toast.get(), toast);
}

TEST(PTSLConnectionWatch, ADAWThatDiesIsShownGoneAndOneBackWithoutTheBuiltSessionIsSaidOnce) {
    struct Case {
        const char* name;
        bool seenDown; ///< a look comes while the DAW is down
    };
    const Case cases[] = {
        {"down at one look, back at a later one", true},
        {"restarted between two looks", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatchedDAW harness;
        AppModel& model = *harness.model;
        ASSERT_TRUE(model.ptsl.get().isConnected);
        ASSERT_FALSE(model.buildLog.get().empty());
        const int port = harness.daw->port();
        harness.daw.reset();
        if (c.seenDown) {
            harness.look();
            EXPECT_FALSE(model.ptsl.get().isConnected);
            EXPECT_TRUE(model.ptsl.get().error) << "the pill says why";
            harness.look(); // still down: a quiet connect fails again
            EXPECT_FALSE(model.ptsl.get().isConnected);
        }
        harness.restartDAW(port);
        // Both cases get the same two looks to reconnect and are then held to the same result,
        // whether or not the model ever saw the DAW down.
        harness.look();
        harness.look();
        EXPECT_TRUE(model.ptsl.get().isConnected);
        EXPECT_TRUE(model.ptsl.get().tracks.empty()) << "the restarted stand-in's session is empty";
        // The session has the same name before and after the restart, so the name cannot tell that
        // the build is lost; the missing tracks do. This is also why the log is cleared here,
        // though a reconnect to a session of the same name otherwise keeps it.
        EXPECT_EQ(model.toast.get(),
                  AppModel::Toast::failure(
                      "the session Tessaly built (\"Tessaly Stand-in\") is gone: Pro Tools has "
                      "\"Tessaly Stand-in\" open again, without the " +
                      std::to_string(harness.built) +
                      " tracks the build made (did Pro Tools restart?); build it again from "
                      "the stems before printing"));
        EXPECT_TRUE(model.buildLog.get().empty()) << "the log of a build that is gone";
        // Cleared by hand so that a repeat of the message at the next look would be noticed.
        model.toast = std::nullopt;
        harness.look();
        EXPECT_EQ(model.toast.get(), std::nullopt) << "said once";
    }
}

TEST(PTSLConnectionWatch, TheRefreshPassedOverWhileTheDAWWasSilentComesAtTheFirstLookItAnswers) {
    // The stand-in stops itself at the build's first new track, and makes it once it goes on.
    TessalyModelTest::DAWHarness harness({"--fault", "stop@CreateNewTracks#1"});
    AppModel& model = *harness.model;
    // The harness already has a client with the former limit, and a changed setting reaches new
    // clients only. The connect below makes one that gives up after 2 s.
    harness.settings->setText("ptslAnswerLimit", "2");
    model.connectPTSL();
    harness.settle();
    // Noted before the build, to show later that the refresh after it left the list alone while
    // the DAW was stopped.
    const auto before = harness.trackNames();
    harness.build();
    ASSERT_FALSE(model.buildLog.get().empty());
    EXPECT_EQ(model.buildLog.get().back(),
              "\u2717 CreateNewTracks: Pro Tools stopped answering: the request had no answer within 2 s");
    EXPECT_EQ(harness.trackNames(), before) << "the refresh after the build waited for nothing";

    // Wakes the stopped process. A result of 0 means that the signal was sent, without which the
    // wait below could not succeed.
    ASSERT_EQ(::kill(harness.daw->pid(), SIGCONT), 0);
    // The stand-in makes the track the build asked for as it goes on, and logs the request then.
    ASSERT_TRUE(SupportTest::eventually([&] { return !harness.daw->requests("CreateNewTracks").empty(); }));
    // Exactly one request: the model did not send it again after giving up, so the late track is
    // made once.
    ASSERT_EQ(harness.daw->requests("CreateNewTracks").size(), 1u);

    // A single interval is enough: the look gets its answer, and the refresh still owed follows
    // within the same settle().
    harness.main->advance(AppModel::connectionPollInterval);
    harness.settle();
    EXPECT_TRUE(model.ptsl.get().isConnected);
    const auto after = harness.trackNames();
    EXPECT_NE(std::find(after.begin(), after.end(), "Drums"), after.end())
        << "the look that found the DAW answering refreshed its tracks";
}

} // namespace
