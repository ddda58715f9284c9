/*
 * Tests the client that turns commands into PTSL requests, using scripted transports and one that
 * goes silent. The first reply to a command settles it, fails it, or announces a task id, which
 * the client then polls until the task ends. Around this path the tests cover the answer limit,
 * cancelling, the watch that hears of each request, connecting with a version gate, the typed
 * queries, and registering again after a refused session. Scripted replies, zero poll intervals
 * and a fake clock make the order and number of requests exact enough to compare.
 */
#include "PTSLKit/client/PTSLClient.hpp"
#include "PTSLKit/testing/ScriptedTransport.hpp"
#include "PTSLKit/vocabulary/connection/HostReadyCheck.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLTrack.hpp"
#include "support/concurrency/CancellableSleep.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

using namespace PTSLKit;
using PTSLKitTest::completed;
using PTSLKitTest::reply;
using PTSLKitTest::ScriptedTransport;

namespace {

using Status = PTSLTaskStatus;

// What one call ended with: "ok" or the error's text, prefixed by the kind of error.
template <class Call> std::string outcome(Call&& call) {
    // The handler for system_error has to stand before the one for std::exception, its base, or a
    // cancelled wait would be reported as some other error. The prefixes let a table row state
    // both the kind of error and its text in one string.
    try {
        call();
        return "ok";
    } catch (const PTSLError& error) {
        return "PTSLError: " + error.description();
    } catch (const std::system_error& error) {
        return error.code() == std::errc::operation_canceled ? "cancelled" : error.what();
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
}

// A client over a scripted server that polls without waiting.
struct Harness {
    // This form decides each reply from the request and its index, counted from 0 over all
    // commands; the other one takes a fixed list of replies.
    explicit Harness(ScriptedTransport::Script script)
        : transport(std::make_shared<ScriptedTransport>(std::move(script))), client(transport) {
        // With no pause between polls, a test can run through thousands of them at once.
        client.setPollInterval(std::chrono::nanoseconds(0));
    }
    explicit Harness(std::vector<PTSLResponse> replies)
        : transport(ScriptedTransport::replying(std::move(replies))), client(transport) {
        client.setPollInterval(std::chrono::nanoseconds(0));
    }

    // Members are initialised in the order they are declared, and the client is built from the
    // transport, so the transport has to come first. Tests keep it to look at what was sent.
    std::shared_ptr<ScriptedTransport> transport;
    PTSLClient client;
};

// The first error names its type as text and is marked as a warning; the second has a number for
// its type. A failure lists both, as "PT_UnknownError: no bus; 123456: x". The two raw strings
// join into one JSON text.
const std::string twoErrors =
    R"({"errors":[{"command_error_type":"PT_UnknownError","command_error_message":"no bus","is_warning":true},)"
    R"({"command_error_type":123456,"command_error_message":"x"}]})";

} // namespace

TEST(PTSLClientExecute, JudgesTheFirstReply) {
    struct Case {
        const char* name;
        PTSLResponse first;
        std::string outcome;
    };
    // A completed status is a success even with errors listed. For a failed one the text comes
    // from the error body: type and message of the errors joined by semicolons, a question mark
    // for a missing type, the raw text if it is not JSON, and nothing after the colon for an empty
    // list. An unfinished status without a task id cannot be polled, so it is an error that names
    // the status and shows the body if there is one.
    const Case cases[] = {
        {"completed", completed("{}"), "ok"},
        {"completed with errors listed", reply(Status::completed, "{}", twoErrors), "ok"},
        {"completed with bad response", reply(Status::completedWithBadResponse, "?"), "ok"},
        {"completed with a task id is not polled", reply(Status::completed, "", "", "T"), "ok"},
        {"failed with errors", reply(Status::failed, "", twoErrors),
         "PTSLError: ExportMix failed: PT_UnknownError: no bus; 123456: x"},
        {"failed with bad error response and no errors", reply(Status::failedWithBadErrorResponse),
         "PTSLError: ExportMix failed: ?: failed without a reason"},
        {"failed with error text that is not JSON", reply(Status::failed, "", "disk on fire"),
         "PTSLError: ExportMix failed: ?: disk on fire"},
        {"failed with an empty error list", reply(Status::failed, "", R"({"errors":[]})"),
         "PTSLError: ExportMix failed: "},
        {"failed with warnings only", reply(Status::failed, "", R"({"errors":[{"is_warning":true}]})"),
         "PTSLError: ExportMix failed: ?"},
        {"in progress without a task id", reply(Status::inProgress, R"({"why":"no id"})"),
         R"(PTSLError: ExportMix answered InProgress: {"why":"no id"})"},
        {"queued without a task id or body", reply(Status::queued), "PTSLError: ExportMix answered Queued"},
        {"pending without a task id", reply(Status::pending), "PTSLError: ExportMix answered Pending"},
        {"waiting for the user without a task id", reply(Status::waitingForUserInput),
         "PTSLError: ExportMix answered WaitingForUserInput"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness({c.first});
        PTSLResponse returned;
        EXPECT_EQ(outcome([&] { returned = harness.client.execute(PTSLCommand::exportMix, R"({"a":1})"); }),
                  c.outcome);
        // On an error there is no reply to compare, as returned still holds its default value.
        if (c.outcome == "ok") {
            EXPECT_EQ(returned, c.first);
        }
        // Whatever the first reply was, nothing more is sent, not even for the completed reply
        // that carries a task id.
        ASSERT_EQ(harness.transport->sent().size(), 1u);
        // A client that was not configured sends header version 5, and the body goes out exactly
        // as it was given.
        EXPECT_EQ(harness.transport->sent()[0], (PTSLRequest{.header = {.taskId = "",
                                                                        .command = PTSLCommand::exportMix,
                                                                        .version = 5,
                                                                        .sessionId = "",
                                                                        .versionMinor = 0,
                                                                        .versionRevision = 0,
                                                                        .versionedHeaderJSON = ""},
                                                             .bodyJSON = R"({"a":1})"}));
    }
}

TEST(PTSLClientExecute, PollsABackgroundTaskUntilItEnds) {
    // The body marks this reply, so that it can be recognised when execute returns it.
    const PTSLResponse announce = reply(Status::inProgress, R"({"announced":true})", "", "T-1");
    struct Case {
        const char* name;
        std::vector<PTSLResponse> polls;
        std::string outcome;
        // The command itself counts too: one poll makes 2 requests, three polls make 4.
        std::size_t requests;
    };
    // A status in the poll's body is believed before the one in its header. With a completed
    // header over a body that says InProgress the task goes on, and the next poll ends it, which
    // makes 3 requests. If the body is empty, not JSON or holds an unknown status, the header
    // decides. Failures keep the name of the original command, not that of the status request.
    const Case cases[] = {
        {"header completed", {completed()}, "ok", 2},
        {"completed with bad response", {reply(Status::completedWithBadResponse)}, "ok", 2},
        {"body status outranks the header",
         {reply(Status::completed, R"({"status":"InProgress","progress":50})"),
          completed(R"({"status":"Completed"})")},
         "ok",
         3},
        {"prefixed body status", {reply(Status::inProgress, R"({"status":"TStatus_Completed"})")}, "ok", 2},
        {"body that is no JSON falls back to the header",
         {reply(Status::inProgress, "<html>"), completed("<html>")},
         "ok",
         3},
        {"body with an unknown status falls back to the header",
         {reply(Status::completed, R"({"status":"Done"})")},
         "ok",
         2},
        {"waiting for user input keeps polling",
         {reply(Status::waitingForUserInput), reply(Status::queued), completed()},
         "ok",
         4},
        {"failed in the header",
         {reply(Status::inProgress), reply(Status::failed, "", twoErrors)},
         "PTSLError: ExportMix failed: PT_UnknownError: no bus; 123456: x",
         3},
        {"failed in the body",
         {reply(Status::inProgress, R"({"status":"FailedWithBadErrorResponse"})")},
         "PTSLError: ExportMix failed: ?: failed without a reason",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PTSLResponse> replies{announce};
        replies.insert(replies.end(), c.polls.begin(), c.polls.end());
        Harness harness(replies);
        // A version other than the default shows that polls carry the configured header version as
        // well.
        harness.client.setHeaderVersion(7);
        PTSLResponse returned;
        EXPECT_EQ(outcome([&] { returned = harness.client.execute(PTSLCommand::exportMix, "{}"); }),
                  c.outcome);
        if (c.outcome == "ok") {
            // The caller gets the announcing reply, not the reply of the poll that ended the task.
            EXPECT_EQ(returned, announce);
        }
        const std::vector<PTSLRequest> sent = harness.transport->sent();
        ASSERT_EQ(sent.size(), c.requests);
        // Index 0 is the command; the polls start at 1. The task id goes into both the header and
        // the body of a poll.
        for (std::size_t i = 1; i < sent.size(); ++i) {
            EXPECT_EQ(
                sent[i],
                (PTSLRequest{.header = {.taskId = "T-1", .command = PTSLCommand::getTaskStatus, .version = 7},
                             .bodyJSON = R"({"task_id":"T-1"})"}));
        }
    }
}

TEST(PTSLClientExecute, GivesUpAfterTheLastPoll) {
    struct Case {
        const char* name;
        PTSLResponse last;
        std::string outcome;
    };
    const Case cases[] = {
        {"still running", reply(Status::inProgress),
         "PTSLError: ExportMix answered InProgress: task T-9 never finished"},
        {"still waiting for the user", reply(Status::completed, R"({"status":"WaitingForUserInput"})"),
         "PTSLError: ExportMix answered WaitingForUserInput: task T-9 never finished"},
        {"completed at the last poll", completed(), "ok"},
        {"failed at the last poll", reply(Status::failed),
         "PTSLError: ExportMix failed: ?: failed without a reason"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Index 0 announces the task. Polls 1 to maximumTaskPolls - 1 say pending, and the last
        // permitted poll gets the reply under test.
        Harness harness([&c](const PTSLRequest&, std::size_t index) {
            if (index == 0) return reply(Status::queued, "", "", "T-9");
            return index < PTSLClient::maximumTaskPolls ? reply(Status::pending) : c.last;
        });
        EXPECT_EQ(outcome([&] { harness.client.execute(PTSLCommand::exportMix, ""); }), c.outcome);
        // The figure is written out instead of using the constant, so changing maximumTaskPolls is
        // noticed here. It also shows that the last poll's reply is still judged: a task completed
        // there counts as done.
        EXPECT_EQ(harness.transport->sent().size(), 1u + 7201u);
    }
}

TEST(PTSLClientExecute, ATaskThatMakesNoProgressForTheAnswerLimitFails) {
    // A fake clock that moves 30 s at every look; the limit is two minutes.
    const auto progressing = [](std::size_t index) {
        // The progress equals the index, so each poll reports a new value.
        return reply(Status::inProgress, R"({"progress":)" + std::to_string(index) + "}");
    };
    struct Case {
        const char* name;
        std::function<PTSLResponse(std::size_t)> poll; // for index 1, 2, …
        std::string outcome;
        std::size_t requests;
    };
    // The limit runs only while neither status nor progress changes. With one look at the clock
    // for each poll, five polls at the same progress span four steps of 30 s, which is the 120 s
    // limit. The other rows go on for 20 polls, far beyond it, because the progress moves, the
    // status changes, or the DAW waits for the user, which does not count as standing still.
    const Case cases[] = {
        {"the same status and progress",
         [](std::size_t) { return reply(Status::inProgress, R"({"progress":50})"); },
         "PTSLError: ExportMix: Pro Tools stopped answering: task T-9 made no progress for 120 s", 1 + 5},
        {"progress that moves, slowly",
         [&](std::size_t index) { return index < 20 ? progressing(index) : completed(); }, "ok", 1 + 20},
        {"a status that changes",
         [](std::size_t index) {
             if (index == 20) return completed();
             // Odd polls say queued and even ones in progress, so no two polls in a row report the
             // same status.
             return reply(index % 2 ? Status::queued : Status::inProgress);
         },
         "ok", 1 + 20},
        {"a DAW that waits for the engineer",
         [](std::size_t index) { return index < 20 ? reply(Status::waitingForUserInput) : completed(); },
         "ok", 1 + 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness([&c](const PTSLRequest&, std::size_t index) {
            return index == 0 ? reply(Status::queued, "", "", "T-9") : c.poll(index);
        });
        auto now = std::chrono::steady_clock::time_point{};
        // The assignment yields the advanced time, so the first look already reads 30 s.
        harness.client.setClock([&now] { return now += std::chrono::seconds(30); });
        harness.client.setAnswerLimit(std::chrono::minutes(2));
        EXPECT_EQ(outcome([&] { harness.client.execute(PTSLCommand::exportMix, ""); }), c.outcome);
        EXPECT_EQ(harness.transport->sent().size(), c.requests);
    }
}

namespace {

/// A server that answers no request from the `silentFrom`-th (counted from 0) to before the
/// `answersAgainAt`-th, each waiting until the caller gives up, as over a connection to a
/// stopped process; before, it announces a task, after, it answers completed.
class SilentFrom : public PTSLTransport {
public:
    // Without a second argument the server stays silent for good, since no index reaches SIZE_MAX.
    explicit SilentFrom(std::size_t silentFrom, std::size_t answersAgainAt = SIZE_MAX)
        : silentFrom_(silentFrom), answersAgainAt_(answersAgainAt) {}
    PTSLResponse send(const PTSLRequest&, std::stop_token stop) override {
        // Index and count come from one atomic step, so two requests sent at the same time cannot
        // get the same index.
        const std::size_t index = sent_++;
        // Requests before the silence are answered as a running task, so a silentFrom of 1 lets
        // the command through and stalls its first poll.
        if (index < silentFrom_) return reply(Status::inProgress, "", "", "T-3");
        if (index >= answersAgainAt_) return reply(Status::completed, "{}");
        // No reply follows this call, so it can end only by throwing once the stop is requested.
        PTSLKitTest::answerNothing(stop);
    }
    void close() noexcept override {}
    /// Requests sent so far, answered or not.
    std::size_t sent() const { return sent_; }

private:
    const std::size_t silentFrom_;
    const std::size_t answersAgainAt_;
    // Atomic because a test reads the count while a stalled request may still be out on another
    // thread.
    std::atomic<std::size_t> sent_ = 0;
};

} // namespace

TEST(PTSLClientExecute, ARequestWithoutAnAnswerFailsAfterTheAnswerLimitAndACancelStaysACancel) {
    struct Case {
        const char* name;
        std::size_t silentFrom;
        PTSLCommand command;
        std::string outcome;
    };
    // The text tells which request stalled. A silentFrom of 0 stalls the command itself, and 1
    // stalls the first status request of the task it announced.
    const Case cases[] = {
        {"the command itself", 0, PTSLCommand::setTrackMuteState,
         "SetTrackMuteState: Pro Tools stopped answering: the request had no answer within 0.25 s"},
        {"the export's first answer", 0, PTSLCommand::exportMix,
         "ExportMix: Pro Tools stopped answering: the request had no answer within 0.25 s"},
        {"a status request of its task", 1, PTSLCommand::exportMix,
         "ExportMix: Pro Tools stopped answering: a task status request had no answer within 0.25 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PTSLClient client(std::make_shared<SilentFrom>(c.silentFrom));
        client.setPollInterval(std::chrono::nanoseconds(0));
        // The 250 ms appear in the error text as 0.25 s.
        client.setAnswerLimit(std::chrono::milliseconds(250));
        try {
            client.execute(c.command, "");
            ADD_FAILURE() << "no error";
        } catch (const PTSLError& error) {
            EXPECT_EQ(error.kind(), PTSLError::Kind::stoppedAnswering);
            EXPECT_EQ(error.description(), c.outcome);
            // The error names the command the caller gave, even when it was a status request that
            // had no answer.
            EXPECT_EQ(error.failedCommand(), c.command);
        }
        // The client remembers the stall after the call has ended.
        EXPECT_TRUE(client.lastRequestUnanswered());

        // The engineer's cancel during the unanswered request is no stopped DAW.
        PTSLClient cancelled(std::make_shared<SilentFrom>(c.silentFrom));
        cancelled.setPollInterval(std::chrono::nanoseconds(0));
        // An hour is far longer than the test runs, so only the cancel can end this wait.
        cancelled.setAnswerLimit(std::chrono::hours(1));
        std::stop_source stop;
        std::jthread canceller([&] {
            Support::sleepFor(std::chrono::milliseconds(20), {});
            stop.request_stop();
        });
        try {
            // The cancel may surface in two forms, and both are accepted: wrapped as a transport
            // error, or as the plain operation_canceled. What it must not become is
            // stoppedAnswering.
            cancelled.execute(c.command, "", stop.get_token());
            ADD_FAILURE() << "no error";
        } catch (const PTSLError& error) {
            EXPECT_EQ(error.kind(), PTSLError::Kind::transport) << error.description();
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::errc::operation_canceled);
        }
        // A cancelled request says nothing about the DAW, so the client is not marked as stalled
        // and later requests are not held back.
        EXPECT_FALSE(cancelled.lastRequestUnanswered());
    }
}

TEST(PTSLClientExecute, AfterAnUnansweredRequestTheOthersFailAtOnceWithItsWordsUntilTheWatchGetsAnAnswer) {
    struct Case {
        const char* name;
        std::size_t silentFrom;
        std::string words;
    };
    const Case cases[] = {
        {"at the command", 0, "ExportMix: Pro Tools stopped answering: the request had no answer within 0.25 s"},
        {"at a status request of its task", 1,
         "ExportMix: Pro Tools stopped answering: a task status request had no answer within 0.25 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Silent for the one request only: whatever is sent after it would be answered.
        const auto transport = std::make_shared<SilentFrom>(c.silentFrom, c.silentFrom + 1);
        // With a silentFrom of 0 the export stalls and request 1 would be answered; with 1 the
        // export is announced, its poll stalls, and request 2 would be answered.
        PTSLClient client(transport);
        client.setPollInterval(std::chrono::nanoseconds(0));
        client.setAnswerLimit(std::chrono::milliseconds(250));
        // What the watch was told: how many times, and which requests are out now.
        std::mutex mutex;
        int told = 0;
        std::set<std::uint64_t> out;
        // The watch may be called from another thread while the test reads its figures, so both
        // sides take the mutex. A request is in the set from its out stage until it is told
        // answered or unanswered.
        client.setRequestWatch([&](std::uint64_t request, PTSLClient::RequestStage stage) {
            std::scoped_lock lock(mutex);
            ++told;
            if (stage == PTSLClient::RequestStage::out) out.insert(request);
            else out.erase(request);
        });
        // Count and set are read under one lock, so the two figures belong to the same moment.
        const auto watched = [&] {
            std::scoped_lock lock(mutex);
            return std::pair(told, out.size());
        };
        EXPECT_EQ(outcome([&] { client.execute(PTSLCommand::exportMix, ""); }), "PTSLError: " + c.words);
        // These two values are the baseline: the requests below must change neither what was sent
        // nor what the watch was told.
        const std::size_t sent = transport->sent();
        const int toldBefore = watched().first;
        // The request the DAW left unanswered is still waited for.
        EXPECT_EQ(watched().second, 1u);

        // Each later request, a task's polls included, says the first one's words and goes nowhere.
        const std::function<void()> later[] = {
            [&] { client.setMute({"Vocals", "BVs"}, false); },
            [&] { client.trackList(); },
            [&] { client.execute(PTSLCommand::exportMix, ""); },
        };
        for (const auto& request : later) {
            try {
                request();
                ADD_FAILURE() << "no error";
            } catch (const PTSLError& error) {
                EXPECT_EQ(error.kind(), PTSLError::Kind::stoppedAnswering);
                // The words are those of the stalled export, even when the caller asked for a mute
                // or the track list.
                EXPECT_EQ(error.description(), c.words);
            }
        }
        EXPECT_EQ(transport->sent(), sent) << "a request went out to the stopped DAW";
        // Requests refused on the spot have no stage, so the watch hears nothing of them, and the
        // only one still out is the stalled request.
        EXPECT_EQ(watched(), std::pair(toldBefore, std::size_t{1})) << "a request failed at once was shown as waiting";
        EXPECT_TRUE(client.lastRequestUnanswered());

        // The connection's watch goes through, and its answer lets the others through again; the
        // DAW answering ends the wait for the unanswered one too.
        EXPECT_EQ(outcome([&] { client.probe(HostReadyCheck{}); }), "ok");
        EXPECT_FALSE(client.lastRequestUnanswered());
        // The answer to the probe also ended the wait for the stalled request, which the watch was
        // told.
        EXPECT_EQ(watched().second, 0u);
        EXPECT_EQ(outcome([&] { client.setMute({"Vocals", "BVs"}, false); }), "ok");
        // Two requests have gone out since the stall: the probe and this mute.
        EXPECT_EQ(transport->sent(), sent + 2);
    }
}

TEST(PTSLClient, AnAnswerLimitReadsAsSeconds) {
    using std::chrono::nanoseconds;
    struct Case {
        const char* text;
        std::optional<nanoseconds> limit;
    };
    // Accepted are values above 0 and up to 86400, one day, with a point for the decimals. The
    // whole text has to be the number: a leading blank, a unit after it or a decimal comma gives
    // no limit, and neither does nan.
    const Case cases[] = {
        {"120", std::chrono::seconds(120)},
        {"0.5", std::chrono::milliseconds(500)},
        {"0.001", std::chrono::milliseconds(1)},
        {"86400", std::chrono::hours(24)},
        {"0", std::nullopt},
        {"-3", std::nullopt},
        {"86401", std::nullopt},
        {"0,5", std::nullopt},
        {" 3", std::nullopt},
        {"3 s", std::nullopt},
        {"", std::nullopt},
        {"nan", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PTSLClient::answerLimitFrom(c.text), c.limit);
    }
}

TEST(PTSLClientExecute, TransportFailures) {
    struct Case {
        const char* name;
        // Chooses where the error strikes: at the command itself, or at the first poll of a task
        // it has announced.
        bool duringPoll;
        std::exception_ptr error;
        std::string outcome;
    };
    // The command and its polls treat a PTSLError differently. Thrown while sending the command it
    // reaches the caller as it is; thrown during a poll it is wrapped as a transport error with
    // the same text. Other exceptions, a cancellation raised by the transport included, are
    // wrapped in both places.
    const Case cases[] = {
        {"command: any error becomes transport", false,
         std::make_exception_ptr(std::runtime_error("connection refused")), "PTSLError: connection refused"},
        {"command: a PTSLError passes unchanged", false, std::make_exception_ptr(PTSLError::notConnected()),
         "PTSLError: not connected to Pro Tools"},
        {"command: a cancellation still is a transport failure", false,
         std::make_exception_ptr(
             std::system_error(std::make_error_code(std::errc::operation_canceled), "call")),
         "PTSLError: call: Operation canceled"},
        {"poll: any error becomes transport", true,
         std::make_exception_ptr(std::runtime_error("reset by peer")), "PTSLError: reset by peer"},
        {"poll: a PTSLError is wrapped too", true,
         std::make_exception_ptr(PTSLError::badResponse(PTSLCommand::getTaskStatus, Status::queued, "")),
         "PTSLError: GetTaskStatus answered Queued"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness([&c](const PTSLRequest&, std::size_t index) -> PTSLResponse {
            // A poll needs a task id first, so request 0 is answered and the error comes at
            // request 1.
            if (c.duringPoll && index == 0) return reply(Status::inProgress, "", "", "T");
            std::rethrow_exception(c.error);
        });
        try {
            harness.client.execute(PTSLCommand::exportMix, "");
            ADD_FAILURE() << "no error";
        } catch (const PTSLError& error) {
            EXPECT_EQ("PTSLError: " + error.description(), c.outcome);
            // The row with notConnected is the only one whose error keeps its own kind; the others
            // have to be of kind transport.
            const bool passedUnchanged = !c.duringPoll && error.kind() == PTSLError::Kind::notConnected;
            if (!passedUnchanged) {
                EXPECT_EQ(error.kind(), PTSLError::Kind::transport);
                // Exception pointers are equal only when they refer to the same exception object,
                // so the client has to hand on the original and not just its text.
                EXPECT_EQ(error.underlying(), c.error);
            }
        }
    }
}

namespace {

std::string stageText(PTSLClient::RequestStage stage) {
    // Leaving out a default lets compilers warn when a stage is added without a name here. The
    // question mark is reached only by a value outside the listed stages.
    switch (stage) {
    case PTSLClient::RequestStage::out: return "out";
    case PTSLClient::RequestStage::answered: return "answered";
    case PTSLClient::RequestStage::unanswered: return "unanswered";
    }
    return "?";
}

} // namespace

TEST(PTSLClientExecute, TheRequestWatchHearsOfEachRequestOutAndWhetherTheDAWAnswered) {
    std::vector<std::string> heard; // "out 1", "answered 1", and at each send "sending"
    Harness harness([&heard](const PTSLRequest&, std::size_t index) -> PTSLResponse {
        // The script writes into the same list as the watch, which shows that out is told before
        // the request reaches the transport.
        heard.push_back("sending");
        // The first call uses up requests 0 to 2: the announcement, a poll that finds the task
        // running and a poll that finds it done. Request 3 belongs to the second call and throws.
        if (index == 0) return reply(Status::inProgress, "", "", "T");
        if (index == 1) return reply(Status::inProgress);
        if (index == 2) return completed();
        throw std::runtime_error("connection reset");
    });
    harness.client.setRequestWatch([&heard](std::uint64_t request, PTSLClient::RequestStage stage) {
        heard.push_back(stageText(stage) + " " + std::to_string(request));
    });
    EXPECT_EQ(outcome([&] { harness.client.execute(PTSLCommand::exportMix, ""); }), "ok");
    // A dropped connection is word from the DAW's side: it is not silent.
    EXPECT_EQ(outcome([&] { harness.client.execute(PTSLCommand::exportMix, ""); }), "PTSLError: connection reset");
    // The watch numbers requests from 1 and goes on counting across calls, with polls numbered
    // like commands. Request 4 ended in an exception and is still told as answered.
    EXPECT_EQ(heard, (std::vector<std::string>{"out 1", "sending", "answered 1", "out 2", "sending", "answered 2",
                                               "out 3", "sending", "answered 3", "out 4", "sending", "answered 4"}));
}

TEST(PTSLClientExecute, ARequestTheDAWNeverAnsweredIsToldUnansweredWhenTheWaitForItEnds) {
    struct Case {
        const char* name;
        // In one row the stop token ends the wait, in the other the 50 ms limit passes.
        bool stoppedByTheCaller; // else the answer limit passes and the client goes away
    };
    const Case cases[] = {{"the caller stops the wait", true}, {"the client goes away after the limit", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        std::vector<std::string> heard;
        {
            // The inner block decides when the client is destroyed, which ends the wait for a
            // request that stalled.
            PTSLClient client(std::make_shared<SilentFrom>(0));
            client.setAnswerLimit(c.stoppedByTheCaller ? std::chrono::nanoseconds(std::chrono::hours(1))
                                                       : std::chrono::nanoseconds(std::chrono::milliseconds(50)));
            client.setRequestWatch([&](std::uint64_t request, PTSLClient::RequestStage stage) {
                std::scoped_lock lock(mutex);
                heard.push_back(stageText(stage) + " " + std::to_string(request));
            });
            std::stop_source stop;
            std::jthread canceller;
            // The other row leaves the thread object empty, so nothing stops the call from
            // outside.
            if (c.stoppedByTheCaller) canceller = std::jthread([&] {
                    Support::sleepFor(std::chrono::milliseconds(20), {});
                    stop.request_stop();
                });
            // The two rows end in different errors, so only success is ruled out here.
            EXPECT_NE(outcome([&] { client.execute(PTSLCommand::exportMix, "", stop.get_token()); }), "ok");
            // Assigning an empty jthread joins the running one, so the canceller has finished
            // before the list is read.
            canceller = {};
            // The lock is declared after the client and so is released before the client is
            // destroyed. The client's end can then still call the watch, which takes the same
            // mutex.
            std::scoped_lock lock(mutex);
            // The stalled request stays out while the client waits for the DAW to answer again.
            const std::vector<std::string> whileAlive =
                c.stoppedByTheCaller ? std::vector<std::string>{"out 1", "unanswered 1"} : std::vector<std::string>{"out 1"};
            EXPECT_EQ(heard, whileAlive);
        }
        // Both rows end with the same two entries: a request that was given up after the limit is
        // told unanswered only when the client goes away.
        EXPECT_EQ(heard, (std::vector<std::string>{"out 1", "unanswered 1"}));
    }
}

TEST(PTSLClientExecute, CancellingTheWaitEndsTheCommandAndSendsNothingMore) {
    std::stop_source stop;
    const auto transport = std::make_shared<ScriptedTransport>(
        [](const PTSLRequest&, std::size_t) { return reply(Status::inProgress, "", "", "T"); });
    PTSLClient client(transport);
    // With an hour between polls the test can end in time only if the stop interrupts the pause.
    client.setPollInterval(std::chrono::hours(1));
    std::jthread canceller([&] {
        // Stopping before the command has gone out would test something else, so the canceller
        // waits for the first request.
        while (transport->sent().empty())
            std::this_thread::yield();
        stop.request_stop();
    });
    // A cancel during the pause stays a plain operation_canceled; it is not wrapped as a transport
    // error.
    EXPECT_EQ(outcome([&] { client.execute(PTSLCommand::exportMix, "", stop.get_token()); }), "cancelled");
    EXPECT_EQ(transport->sent().size(), 1u);
}

TEST(PTSLClientExecute, TwoCommandsInterleaveOnOneClient) {
    // The export's first poll is held until a mute has gone through the same client, which
    // only works when no lock is held across the transport call.
    std::promise<void> muted;
    // The script has to be copyable, and a shared_future can be copied into it where a plain
    // future cannot.
    std::shared_future<void> mutedDone = muted.get_future().share();
    const auto transport =
        std::make_shared<ScriptedTransport>([mutedDone](const PTSLRequest& sent, std::size_t) {
            if (sent.header.command == PTSLCommand::exportMix) return reply(Status::inProgress, "", "", "T");
            // The poll blocks inside the transport until the mute below has been answered.
            if (sent.header.command == PTSLCommand::getTaskStatus) mutedDone.wait();
            return completed();
        });
    PTSLClient client(transport);
    client.setPollInterval(std::chrono::nanoseconds(0));
    std::thread exporter(
        [&] { EXPECT_EQ(outcome([&] { client.execute(PTSLCommand::exportMix, ""); }), "ok"); });
    // Two requests mean that the export has been announced and its first poll has reached the
    // transport, where it is held.
    while (transport->sent().size() < 2)
        std::this_thread::yield();
    // If the client kept a lock during the held poll, this call would wait for it for ever,
    // because the promise is set only afterwards.
    client.setMute({"Vox"}, true);
    muted.set_value();
    exporter.join();
    // The export, its one poll and the mute.
    EXPECT_EQ(transport->sent().size(), 3u);
}

namespace {

// A server that registers with `registration` and names its version with `version`.
ScriptedTransport::Script server(PTSLResponse registration, PTSLResponse version) {
    // Any command other than the registration gets the version reply, which is enough for connect,
    // as it sends just these two.
    return [registration, version](const PTSLRequest& sent, std::size_t) {
        return sent.header.command == PTSLCommand::registerConnection ? registration : version;
    };
}

const PTSLResponse registered = completed(R"({"session_id":"S-1"})");

PTSLResponse versionReply(const std::string& body) {
    return completed(body);
}

} // namespace

TEST(PTSLClientConnect, RegistersReadsTheVersionAndGatesIt) {
    struct Case {
        const char* name;
        std::optional<PTSLVersion> minimum;
        std::string versionBody;
        std::string outcome;
    };
    // The numbers 2025.6.0 stand for a reply with minor 6 and no revision: the missing field
    // counts as 0.
    const std::string tooOld = "PTSLError: Pro Tools speaks 2025.6.0; Tessaly needs PTSL 2025.10.0 "
                               "(Pro Tools 2025.10) or newer";
    // Versions compare by year, then minor, then revision, so 2026 without a minor, read as
    // 2026.0.0, passes a minimum of 2025.10.0. Without a minimum every version passes, 0.0.0
    // included, which is what a reply without fields gives.
    const Case cases[] = {
        {"equal to the minimum", PTSLVersion{2025, 10, 0},
         R"({"version":2025,"version_minor":10,"version_revision":0})", "ok"},
        {"newer revision", PTSLVersion{2025, 10, 0},
         R"({"version":2025,"version_minor":10,"version_revision":1})", "ok"},
        {"newer year", PTSLVersion{2025, 10, 0}, R"({"version":2026})", "ok"},
        {"older minor", PTSLVersion{2025, 10, 0}, R"({"version":2025,"version_minor":6})", tooOld},
        {"gate switched off", std::nullopt, R"({"version":2025,"version_minor":6})", "ok"},
        {"no fields at all is 0.0.0", std::nullopt, "{}", "ok"},
        {"blank body is 0.0.0", std::nullopt, "", "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness(server(registered, versionReply(c.versionBody)));
        harness.client.setMinimumVersion(c.minimum);
        EXPECT_EQ(outcome([&] { harness.client.connect("Kelo", "Tessaly"); }), c.outcome);
        // A client that fails the gate keeps what it learned; the application drops it.
        EXPECT_EQ(harness.client.sessionId(), "S-1");
        EXPECT_TRUE(harness.client.serverVersion().has_value());
        // Being connected depends on the registration, not on the gate, so this holds for the
        // refused version as well.
        EXPECT_TRUE(harness.client.isConnected());
        const std::vector<PTSLRequest> sent = harness.transport->sent();
        ASSERT_EQ(sent.size(), 2u);
        // The registration goes out without a session id, since there is none yet.
        EXPECT_EQ(sent[0],
                  (PTSLRequest{.header = {.command = PTSLCommand::registerConnection},
                               .bodyJSON = R"({"application_name":"Tessaly","company_name":"Kelo"})"}));
        // The version is asked for with the id just received, so the client has to store it
        // between the two requests.
        EXPECT_EQ(sent[1],
                  (PTSLRequest{.header = {.command = PTSLCommand::getPTSLVersion, .sessionId = "S-1"}}));
    }

    // A new client already has a minimum, and the empty version reply, read as 0.0.0, falls below
    // it.
    Harness defaults(server(registered, versionReply("{}")));
    EXPECT_EQ(defaults.client.minimumVersion(), (PTSLVersion{2025, 10, 0}));
    try {
        defaults.client.connect("Kelo", "Tessaly");
        ADD_FAILURE() << "0.0.0 passed the default gate";
    } catch (const PTSLError& error) {
        EXPECT_EQ(error.kind(), PTSLError::Kind::versionTooOld);
        EXPECT_EQ(error.serverVersion(), (PTSLVersion{0, 0, 0}));
    }
}

TEST(PTSLClientConnect, ANameThatCannotBeEncodedFailsBeforeAnythingIsSent) {
    Harness harness(server(registered, versionReply("{}")));
    // The byte 0xff occurs in no valid UTF-8 text, so the name cannot become JSON. The error comes
    // from the encoder and is not wrapped in a PTSLError.
    EXPECT_THROW(harness.client.connect("Kelo\xff", "Tessaly"), PTSLJSONError);
    EXPECT_TRUE(harness.transport->sent().empty());
}

TEST(PTSLClientConnect, FailuresLeaveTheClientAsTheStepBeforeLeftIt) {
    struct Case {
        const char* name;
        PTSLResponse registration;
        PTSLResponse version;
        std::string outcome;
        std::string sessionId;
    };
    // The steps keep what they reached. If the registration fails there is no session id and no
    // connection; if the version request fails, the id S-1 stays and the client counts as
    // connected, but without a server version. An answer that cannot be read names the command,
    // the reason and the body.
    const Case cases[] = {
        {"registration refused",
         reply(Status::failed, "", R"({"errors":[{"command_error_message":"busy"}]})"), registered,
         "PTSLError: RegisterConnection failed: ?: busy", ""},
        {"registration unreadable", completed(R"({"session_id":5})"), registered,
         R"(PTSLError: RegisterConnection: cannot read the answer ('session_id' is not a string) — {"session_id":5})",
         ""},
        {"version refused", registered, reply(Status::failed),
         "PTSLError: GetPTSLVersion failed: ?: failed without a reason", "S-1"},
        {"version unreadable", registered, completed("[1]"),
         "PTSLError: GetPTSLVersion: cannot read the answer (the body is not an object) — [1]", "S-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness(server(c.registration, c.version));
        EXPECT_EQ(outcome([&] { harness.client.connect("Kelo", "Tessaly"); }), c.outcome);
        EXPECT_EQ(harness.client.sessionId(), c.sessionId);
        EXPECT_FALSE(harness.client.serverVersion().has_value());
        // In these rows a connection and a session id go together; the next test shows a
        // connection with an empty id.
        EXPECT_EQ(harness.client.isConnected(), !c.sessionId.empty());
    }
}

TEST(PTSLClientConnect, ARegistrationWithoutSessionIdStillConnectsAndDisconnectForgets) {
    // A registration may answer without an id. Connected is therefore a state of its own and
    // cannot be worked out from the id being non-empty.
    Harness harness(server(completed("{}"), versionReply(R"({"version":2025,"version_minor":10})")));
    EXPECT_FALSE(harness.client.isConnected());
    EXPECT_EQ(harness.client.connect("Kelo", "Tessaly"), (PTSLVersion{2025, 10, 0}));
    EXPECT_EQ(harness.client.sessionId(), "");
    EXPECT_TRUE(harness.client.isConnected());

    Harness second(server(registered, versionReply(R"({"version":2025,"version_minor":10})")));
    second.client.connect("Kelo", "Tessaly");
    second.client.connect("Kelo", "Tessaly");
    // A second connect registers with the first session's id.
    EXPECT_EQ(second.transport->sent()[2].header.sessionId, "S-1");
    // Disconnecting closes the transport and clears both the session id and the version.
    second.client.disconnect();
    EXPECT_EQ(second.transport->closeCount(), 1);
    EXPECT_FALSE(second.client.isConnected());
    EXPECT_FALSE(second.client.serverVersion().has_value());
    // The client can still send after a disconnect, and the empty id in the header shows that the
    // old session is forgotten.
    second.client.execute(PTSLCommand::hostReadyCheck, "");
    EXPECT_EQ(second.transport->sent().back().header.sessionId, "");
}

namespace {

// One readable reply for each command that sessionFacts sends. Rows of the test replace single
// entries and take the rest from here.
const std::map<PTSLCommand, std::string> factBodies{
    {PTSLCommand::getSessionName, R"({"session_name":"Song"})"},
    {PTSLCommand::getSessionPath, R"({"session_path":{"path":"/Sessions/Song/Song.ptx","file_id":"f"}})"},
    {PTSLCommand::getSessionSampleRate, R"({"sample_rate":"SR_48000"})"},
    {PTSLCommand::getSessionBitDepth, R"({"current_setting":"Bit24","possible_settings":["Bit16","Bit24"]})"},
    {PTSLCommand::getSessionAudioFormat, R"({"current_setting":"SAF_WAVE"})"},
    {PTSLCommand::getSessionStartTime, R"({"session_start_time":"00:59:58:00"})"},
    {PTSLCommand::getSessionLength, R"({"session_length":"00:04:12:10"})"},
};

// The values are in the order of the struct's members and match the replies above, with the
// settings turned into enum values and the path taken out of its nested object.
const PTSLClient::SessionFacts allFacts{"Song",
                                        "/Sessions/Song/Song.ptx",
                                        PTSLSampleRate::sr48000,
                                        PTSLBitDepth::bit24,
                                        PTSLSessionAudioFormat::safWAVE,
                                        "00:59:58:00",
                                        "00:04:12:10"};

} // namespace

TEST(PTSLClientQueries, SessionFactsSwallowEveryFailureAfterTheName) {
    struct Case {
        const char* name;
        std::function<PTSLResponse(PTSLCommand)> answer;
        PTSLClient::SessionFacts expected;
    };
    PTSLClient::SessionFacts withoutPath = allFacts;
    withoutPath.path.reset();
    PTSLClient::SessionFacts nameOnly{.name = "Song"};
    PTSLClient::SessionFacts noName = allFacts;
    noName.name = "";
    // The rows spoil the replies in different ways: a refusal, a dropped connection, a wrong type,
    // a status without a task id, text that is not JSON and an empty body. Each leaves only its
    // own fact unset. A name reply without the member is no failure and gives an empty name.
    const Case cases[] = {
        {"all answered", [](PTSLCommand command) { return completed(factBodies.at(command)); }, allFacts},
        {"path refused",
         [](PTSLCommand command) {
             return command == PTSLCommand::getSessionPath ? reply(Status::failed)
                                                           : completed(factBodies.at(command));
         },
         withoutPath},
        {"connection dropped after the name",
         [](PTSLCommand command) {
             // Throwing from the script stands for a lost connection; it hits all requests after
             // the name.
             if (command != PTSLCommand::getSessionName) throw std::runtime_error("connection reset");
             return completed(factBodies.at(command));
         },
         nameOnly},
        {"unreadable, unfinished or empty replies",
         [](PTSLCommand command) {
             switch (command) {
             case PTSLCommand::getSessionName:
             case PTSLCommand::getSessionPath:
                 return completed(factBodies.at(command));
             case PTSLCommand::getSessionSampleRate:
                 return completed(R"({"sample_rate":12345})");
             case PTSLCommand::getSessionBitDepth:
                 // An unfinished reply without a task id counts as a failure, so the bit depth
                 // stays unset.
                 return reply(Status::inProgress);
             case PTSLCommand::getSessionAudioFormat:
                 return completed("not json");
             default:
                 // This covers the start time and the length, whose empty replies leave them
                 // unset.
                 return completed("");
             }
         },
         PTSLClient::SessionFacts{.name = "Song", .path = "/Sessions/Song/Song.ptx"}},
        {"session name missing",
         [](PTSLCommand command) {
             return command == PTSLCommand::getSessionName ? completed("{}")
                                                           : completed(factBodies.at(command));
         },
         noName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness([&c](const PTSLRequest& sent, std::size_t) { return c.answer(sent.header.command); });
        EXPECT_EQ(harness.client.sessionFacts(), c.expected);
        const std::vector<PTSLRequest> sent = harness.transport->sent();
        // All seven requests go out even after one has failed; the failure of one fact does not
        // end the query.
        ASSERT_EQ(sent.size(), 7u);
        const PTSLCommand order[] = {PTSLCommand::getSessionName,        PTSLCommand::getSessionPath,
                                     PTSLCommand::getSessionSampleRate,  PTSLCommand::getSessionBitDepth,
                                     PTSLCommand::getSessionAudioFormat, PTSLCommand::getSessionStartTime,
                                     PTSLCommand::getSessionLength};
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].header.command, order[i]);
            EXPECT_EQ(sent[i].bodyJSON, "");
        }
    }
}

TEST(PTSLClientQueries, OnlyTheSessionNameCanFailTheFacts) {
    Harness refused(
        {reply(Status::failed, "", R"({"errors":[{"command_error_type":"PT_NoOpenedSession"}]})")});
    EXPECT_EQ(outcome([&] { refused.client.sessionFacts(); }),
              "PTSLError: GetSessionName failed: PT_NoOpenedSession");
    // Once the name is refused, the other six facts are not asked for.
    EXPECT_EQ(refused.transport->sent().size(), 1u);

    Harness unreadable({completed(R"({"session_name":7})")});
    try {
        unreadable.client.sessionFacts();
        ADD_FAILURE() << "an unreadable name passed";
    } catch (const PTSLError& error) {
        EXPECT_EQ(error.kind(), PTSLError::Kind::decode);
        EXPECT_EQ(error.failedCommand(), PTSLCommand::getSessionName);
        // The error keeps the body that could not be read, next to the command it came from.
        EXPECT_EQ(error.text(), R"({"session_name":7})");
    }
}

// The reply speaks of 40 tracks in total and brings 2. The client takes those 2 and does not ask
// for another page, so a single request is sent.
TEST(PTSLClientQueries, TrackListAsksOnceForEveryTrack) {
    Harness harness({completed(R"({"track_list":[{"name":"Kick","type":"AudioTrack"},{"name":"Bass"}],)"
                               R"("pagination_response":{"total":40,"limit":2,"offset":0}})")});
    const std::vector<PTSLTrack> tracks = harness.client.trackList();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].name, "Kick");
    EXPECT_EQ(tracks[1].name, "Bass");
    ASSERT_EQ(harness.transport->sent().size(), 1u);
    EXPECT_EQ(harness.transport->sent()[0].header.command, PTSLCommand::getTrackList);
    // Comparing the whole body pins the request: one filter for all tracks, and a limit of 0 both
    // in the older page field and in the pagination object.
    EXPECT_EQ(
        harness.transport->sent()[0].bodyJSON,
        R"({"is_filter_list_additive":false,"page_limit":0,"pagination_request":{"limit":0,"offset":0},)"
        R"("track_filter_list":[{"filter":"All","is_inverted":false}]})");

    Harness empty({completed(R"({"track_list":[]})")});
    EXPECT_TRUE(empty.client.trackList().empty());

    Harness unreadable({completed(R"({"track_list":"Kick"})")});
    try {
        unreadable.client.trackList();
        ADD_FAILURE() << "an unreadable track list passed";
    } catch (const PTSLError& error) {
        EXPECT_EQ(error.kind(), PTSLError::Kind::decode);
        EXPECT_EQ(error.failedCommand(), PTSLCommand::getTrackList);
    }
}

TEST(PTSLClientQueries, MuteSendsTheNamesAsGiven) {
    Harness harness({completed(""), completed(R"({"anything":[1]})"), completed("[]")});
    // An empty list of names sends nothing at all.
    harness.client.setMute({}, true);
    EXPECT_TRUE(harness.transport->sent().empty());

    // Names are neither sorted nor made unique: Kick goes out twice, in the place it was given.
    harness.client.setMute({"Kick", "Kick", "Lead Vox"}, true);
    harness.client.setMute({"Kick"}, false);
    const std::vector<PTSLRequest> sent = harness.transport->sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header.command, PTSLCommand::setTrackMuteState);
    EXPECT_EQ(sent[0].bodyJSON, R"({"enabled":true,"track_names":["Kick","Kick","Lead Vox"]})");
    EXPECT_EQ(sent[1].bodyJSON, R"({"enabled":false,"track_names":["Kick"]})");
    // The three replies have an empty body, an object and a list, and none of them is an error,
    // because the reply to a mute has nothing to read.
    EXPECT_EQ(outcome([&] { harness.client.setMute({"Snare"}, true); }), "ok");
}

TEST(PTSLClientQueries, SendEncodesTheRecordAndDecodesItsReply) {
    // The second reply has a text where true or false is needed, so that the same record is
    // decoded once with success and once without.
    Harness harness({completed(R"({"is_host_ready":true})"), completed(R"({"is_host_ready":"yes"})")});
    EXPECT_EQ(harness.client.send(HostReadyCheck{}).isHostReady, std::optional<bool>(true));
    ASSERT_EQ(harness.transport->sent().size(), 1u);
    EXPECT_EQ(harness.transport->sent()[0].header.command, PTSLCommand::hostReadyCheck);
    // A record without a body goes out as "".
    EXPECT_EQ(harness.transport->sent()[0].bodyJSON, "");
    EXPECT_EQ(outcome([&] { harness.client.send(HostReadyCheck{}); }),
              R"(PTSLError: HostReadyCheck: cannot read the answer ('is_host_ready' is not true or false) — )"
              R"({"is_host_ready":"yes"})");
}

namespace PTSLClientRestartTests {

// The type here is PT_UnknownError, which twoErrors uses as well, so the type alone cannot show
// that the session is unknown; the message has to.
const std::string unknownSession =
    R"({"errors":[{"command_error_type":"PT_UnknownError",)"
    R"("command_error_message":"unknown session id 'S-1': register the connection first"}]})";
// Here the type is enough: the message does not mention an unknown session.
const std::string sessionIdNotRead =
    R"({"errors":[{"command_error_type":"SDK_SessionIdParseError","command_error_message":"bad id"}]})";

TEST(PTSLClientRestart, ARefusedSessionRegistersAgainAndSendsTheCommandOnceMore) {
    struct Case {
        const char* name;
        bool connectFirst;
        std::vector<PTSLResponse> commandReplies; ///< the answers to ExportMix, in turn
        std::string outcome;
        std::vector<std::pair<PTSLCommand, std::string>> sent; ///< after connect: command, session id
    };
    // After a refused session the client registers again, still with the old id S-1 in the header,
    // and repeats the command with the new id S-2. It does so once: a second refusal goes to the
    // caller. The version is not asked for again. Other failures are not repeated, and a client
    // that has not connected has no names to register with.
    const Case cases[] = {
        {"the DAW restarted", true, {reply(Status::failed, "", unknownSession), completed("{}")}, "ok",
         {{PTSLCommand::exportMix, "S-1"}, {PTSLCommand::registerConnection, "S-1"}, {PTSLCommand::exportMix, "S-2"}}},
        {"the id does not read", true, {reply(Status::failed, "", sessionIdNotRead), completed("{}")}, "ok",
         {{PTSLCommand::exportMix, "S-1"}, {PTSLCommand::registerConnection, "S-1"}, {PTSLCommand::exportMix, "S-2"}}},
        {"refused again: one retry only", true,
         {reply(Status::failed, "", unknownSession), reply(Status::failed, "", unknownSession)},
         "PTSLError: ExportMix failed: PT_UnknownError: unknown session id 'S-1': register the connection first",
         {{PTSLCommand::exportMix, "S-1"}, {PTSLCommand::registerConnection, "S-1"}, {PTSLCommand::exportMix, "S-2"}}},
        {"another failure is no restart", true, {reply(Status::failed, "", twoErrors)},
         "PTSLError: ExportMix failed: PT_UnknownError: no bus; 123456: x", {{PTSLCommand::exportMix, "S-1"}}},
        {"never connected: nothing to register as", false, {reply(Status::failed, "", unknownSession)},
         "PTSLError: ExportMix failed: PT_UnknownError: unknown session id 'S-1': register the connection first",
         {{PTSLCommand::exportMix, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int registrations = 0;
        std::size_t commands = 0;
        Harness harness([&](const PTSLRequest& sent, std::size_t) {
            // Each registration gives out the next id: S-1 for connect, S-2 for the one after the
            // refusal.
            if (sent.header.command == PTSLCommand::registerConnection)
                return completed(R"({"session_id":"S-)" + std::to_string(++registrations) + R"("})");
            if (sent.header.command == PTSLCommand::getPTSLVersion) return versionReply(R"({"version":2026})");
            // Only the commands under test count here, not registrations. Once the list is used
            // up, its last reply repeats, so a retry too many would show in the list of sent
            // requests and not as an exception.
            return c.commandReplies.at(std::min(commands++, c.commandReplies.size() - 1));
        });
        if (c.connectFirst) harness.client.connect("Kelo", "Tessaly");
        // Connect has sent two requests by now, or none in the row that does not connect. The
        // comparison starts after them.
        const std::size_t before = harness.transport->sent().size();
        EXPECT_EQ(outcome([&] { harness.client.execute(PTSLCommand::exportMix, "{}"); }), c.outcome);
        std::vector<std::pair<PTSLCommand, std::string>> sent;
        const auto all = harness.transport->sent();
        for (std::size_t i = before; i < all.size(); ++i)
            sent.emplace_back(all[i].header.command, all[i].header.sessionId);
        EXPECT_EQ(sent, c.sent);
    }
}

} // namespace PTSLClientRestartTests
