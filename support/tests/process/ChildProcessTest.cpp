/*
 * Starts real programs, often short shell scripts, and checks what ChildProcess tells of them: how
 * they ended, what they wrote and what happens at a deadline. Some tests use the one-call run(),
 * which throws when the time is up; others hold an object and combine wait(), terminate(),
 * firstLine() and output() on it. Long sleeps serve as children that do not end in time, so a test
 * ends them through the object, or by a signal of its own for a descendant.
 */
#include "support/process/ChildProcess.hpp"

#include "support/errors/SupportError.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <sys/wait.h>

using Support::ChildProcess;
using Exit = ChildProcess::Exit;
using namespace std::chrono_literals;

namespace {

// Long enough for any loaded machine; a test that passes never waits for it.
constexpr auto generous = std::chrono::milliseconds(20000);

std::vector<std::string> shell(const std::string& script) {
    return {"/bin/sh", "-c", script};
}

/// True once the pid names no process of ours at all: ended and reaped, no zombie left.
bool reaped(pid_t pid) {
    // Signal 0 delivers nothing and only asks whether the pid exists. A zombie still counts as
    // existing, so ESRCH rules it out too, and ECHILD confirms there is nothing left to wait for.
    // Each errno is read before the next call can overwrite it.
    return ::kill(pid, 0) == -1 && errno == ESRCH && ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// Returns the error's text for the caller to compare and checks its kind here, so each caller
// tests both. An exception of another type passes through and fails the test in gtest.
template <typename Body> std::string supportErrorOf(Body body) {
    try {
        body();
    } catch (const Support::SupportError& error) {
        EXPECT_EQ(error.kind(), Support::SupportError::Kind::io);
        return error.description();
    }
    ADD_FAILURE() << "no SupportError";
    return "";
}

} // namespace

TEST(ChildProcess, ReadsBothPipesWhileFeedingInputSoNoSideFillsUp) {
    // Each amount is several times a pipe's buffer: a reader that waited for one pipe to end
    // before reading the other, or wrote all input before reading, would hang here.
    const std::string bytes(1 << 20, 'x');
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<std::string> input;
        std::size_t output, errors;
    };
    // The 1048576 bytes from head are the 1 << 20 expected beside them. tee copies its input to
    // standard output and to /dev/fd/2, so 1 MiB in must come back as 1 MiB on each pipe.
    const Case cases[] = {
        {"errors before output",
         shell("head -c 1048576 /dev/zero >&2; head -c 1048576 /dev/zero"), std::nullopt, 1 << 20, 1 << 20},
        {"output before errors",
         shell("head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2"), std::nullopt, 1 << 20, 1 << 20},
        {"input echoed to both", shell("tee /dev/fd/2"), bytes, 1 << 20, 1 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess::Options options;
        options.input = c.input;
        const auto result = ChildProcess::run(c.arguments, options, generous);
        EXPECT_EQ(result.exit, Exit{});
        EXPECT_EQ(result.output.size(), c.output);
        EXPECT_EQ(result.errors.size(), c.errors);
        if (c.input) {
            EXPECT_EQ(result.output, *c.input);
            EXPECT_EQ(result.errors, *c.input);
        }
    }
}

TEST(ChildProcess, ReportsHowTheChildEnded) {
    struct Case {
        const char* script;
        // The exit status comes first, the ending signal second, and the other is 0: exit 3 gives
        // {3, 0}, a SIGTERM gives {0, SIGTERM}.
        Exit exit;
        const char* description;
    };
    // $$ is the shell's own pid, so the signal ends the child itself and is not turned into an
    // exit status such as 143.
    const Case cases[] = {
        {"exit 0", {0, 0}, "exit status 0"},
        {"echo out; echo err >&2; exit 3", {3, 0}, "exit status 3"},
        {"exit 255", {255, 0}, "exit status 255"},
        {"kill -TERM $$", {0, SIGTERM}, "signal Terminated"},
        {"kill -KILL $$", {0, SIGKILL}, "signal Killed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const auto result = ChildProcess::run(shell(c.script), generous);
        EXPECT_EQ(result.exit, c.exit);
        EXPECT_EQ(result.exit.description(), c.description);
        EXPECT_EQ(result.exit.succeeded(), c.exit == Exit{});
    }
    const auto both = ChildProcess::run(shell("echo out; echo err >&2; exit 3"), generous);
    EXPECT_EQ(both.output, "out\n");
    EXPECT_EQ(both.errors, "err\n");
}

TEST(ChildProcess, WaitReportsTheDeadlineAndTerminateEndsTheChild) {
    ChildProcess sleeper({"sleep", "300"});
    EXPECT_EQ(sleeper.wait(50ms), std::nullopt);
    EXPECT_EQ(sleeper.terminate(generous), (Exit{0, SIGTERM}));
    EXPECT_TRUE(reaped(sleeper.pid()));
    // The child is reaped by now and the system can no longer be asked, so this answer must come
    // from what the object kept.
    EXPECT_EQ(sleeper.wait(0ms), (Exit{0, SIGTERM}));

    EXPECT_EQ(supportErrorOf([] { ChildProcess::run({"sleep", "300"}, 50ms); }),
              "'sleep' did not end within 50 ms");
}

TEST(ChildProcess, AChildThatIgnoresSIGTERMIsKilled) {
    // "ready" comes after the trap is set, so the SIGTERM is certain to be ignored.
    ChildProcess stubborn(shell("trap '' TERM; echo ready; exec sleep 300"));
    ASSERT_EQ(stubborn.firstLine(generous), "ready");
    // An ignored signal stays ignored across exec, so sleep does not react to SIGTERM and is ended
    // by SIGKILL once the 100 ms are over.
    EXPECT_EQ(stubborn.terminate(100ms), (Exit{0, SIGKILL}));
    EXPECT_TRUE(reaped(stubborn.pid()));
}

TEST(ChildProcess, DestructorEndsAndReapsARunningChild) {
    pid_t pid = -1;
    {
        ChildProcess::Options options;
        options.grace = 100ms;
        ChildProcess stubborn(shell("trap '' TERM; echo ready; exec sleep 300"), options);
        ASSERT_EQ(stubborn.firstLine(generous), "ready");
        pid = stubborn.pid();
    }
    EXPECT_TRUE(reaped(pid));
}

TEST(ChildProcess, FirstLineWaitsForTheNewline) {
    ChildProcess server(shell("printf 'listening on 127.0.0.1:'; sleep 0.2; "
                              "printf '4321\\nmore\\n'; exec sleep 300"));
    EXPECT_EQ(server.firstLine(generous), "listening on 127.0.0.1:4321");
    // Asking again gives the same line, not "more": firstLine() looks at what was read and takes
    // nothing away.
    EXPECT_EQ(server.firstLine(0ms), "listening on 127.0.0.1:4321");

    ChildProcess unfinished(shell("printf 'no newline'"));
    // The pipe closes before a newline comes, so there is no line to give; the text is still in
    // output() below.
    EXPECT_EQ(unfinished.firstLine(generous), std::nullopt);
    EXPECT_EQ(unfinished.wait(generous), Exit{});
    EXPECT_EQ(unfinished.output(), "no newline");

    ChildProcess silent({"sleep", "300"});
    EXPECT_EQ(silent.firstLine(50ms), std::nullopt);
}

TEST(ChildProcess, StartFailuresNameTheProgramAndTheReason) {
    EXPECT_EQ(supportErrorOf([] { ChildProcess({"tessaly-no-such-program", "--help"}); }),
              "cannot start 'tessaly-no-such-program': No such file or directory");
    // The file exists but has no execute permission, which root needs as well.
    EXPECT_EQ(supportErrorOf([] { ChildProcess({"/etc/passwd"}); }),
              "cannot start '/etc/passwd': Permission denied");
    ChildProcess::Options options;
    options.workingFolder = "/tessaly-no-such-folder";
    EXPECT_EQ(supportErrorOf([&] { ChildProcess({"pwd"}, options); }),
              "cannot start 'pwd' in '/tessaly-no-such-folder': No such file or directory");
    EXPECT_EQ(supportErrorOf([] { ChildProcess(std::vector<std::string>{}); }),
              "cannot start a program without a name");
}

TEST(ChildProcess, RunsInTheGivenFolderWithTheGivenVariables) {
    SupportTest::ScratchFolder folder;
    ChildProcess::Options options;
    options.workingFolder = folder.path();
    // HOME is replaced, TESSALY_CHILD is added and PATH is kept, so these variables are laid over
    // the inherited ones.
    options.environment = {{"TESSALY_CHILD", "it's me"}, {"HOME", "/elsewhere"}};
    const auto result = ChildProcess::run(shell("pwd; echo \"$TESSALY_CHILD\"; echo \"$HOME\"; echo \"$PATH\""),
                                          options, generous);
    EXPECT_EQ(result.output, folder.path().string() + "\nit's me\n/elsewhere\n" + std::getenv("PATH") + "\n");
}

TEST(ChildProcess, AChildInheritsNoPipeOfAnotherChild) {
    // While one child runs with its three pipes open here, the next holds none of them (it
    // may hold whatever this test process inherited itself, so only those pipes count).
    ChildProcess::Options options;
    // sleep never reads, and 1 MiB is more than a pipe holds by default, so the input pipe is
    // still open here when the next child starts.
    options.input = std::string(1 << 20, 'x');
    ChildProcess running({"sleep", "300"}, options);
    std::vector<std::string> runningPipes;
    // Each link reads like pipe:[number], and both ends of a pipe show the same one, so a leaked
    // end of either side would be found below.
    for (int fd : {0, 1, 2})
        runningPipes.push_back(
            std::filesystem::read_symlink("/proc/" + std::to_string(running.pid()) + "/fd/" + std::to_string(fd)));
    ASSERT_TRUE(std::ranges::all_of(runningPipes, [](const std::string& p) { return p.starts_with("pipe:"); }));

    const auto next = ChildProcess::run(shell("for fd in /proc/$$/fd/*; do readlink \"$fd\"; done"), generous);
    for (const std::string& pipe : runningPipes)
        EXPECT_EQ(next.output.find(pipe), std::string::npos) << pipe << " in\n" << next.output;
    // This child was given no input, so a /dev/null is expected among its links. Finding it also
    // proves the listing is not empty, which would let the loop above pass.
    EXPECT_NE(next.output.find("/dev/null"), std::string::npos) << next.output;
}

TEST(ChildProcess, AChildThatClosesItsInputEarlyEndsNothingHere) {
    // Writing to a pipe nobody reads raises SIGPIPE, which must not end the test process.
    ChildProcess::Options options;
    options.input = std::string(4 << 20, 'x');
    const auto result = ChildProcess::run(shell("head -c 10"), options, generous);
    EXPECT_EQ(result.exit, Exit{});
    EXPECT_EQ(result.output, "xxxxxxxxxx");
}

TEST(ChildProcess, HandsChunksToTheSinkAndCanMergeErrorsIntoOutput) {
    std::mutex mutex;
    std::string seen;
    ChildProcess::Options options;
    options.mergeErrors = true;
    options.onOutput = [&](ChildProcess::Stream stream, std::string_view bytes) {
        std::scoped_lock lock(mutex);
        seen += (stream == ChildProcess::Stream::output ? "" : "[errors]") + std::string(bytes);
    };
    const auto result = ChildProcess::run(shell("echo one; echo two >&2; echo three"), options, generous);
    EXPECT_EQ(result.exit, Exit{});
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, "");
    std::scoped_lock lock(mutex);
    EXPECT_EQ(seen, "one\ntwo\nthree\n");
}

TEST(ChildProcess, ReadsUntilDescendantsCloseThePipesOrItIsStopped) {
    ChildProcess::Options options;
    options.readUntilClosed = true;
    // What a descendant writes after the child has ended still arrives.
    ChildProcess late(shell("(sleep 0.2; echo late) & echo early"), options);
    EXPECT_EQ(late.wait(generous), Exit{});
    EXPECT_EQ(late.output(), "early\nlate\n");

    // A descendant that holds the pipes for good: the child has ended, the reading goes on
    // until it is stopped, and then ends at once.
    ChildProcess held(shell("sleep 300 & echo $!"), options);
    // ended() asks about the child alone, while wait() here also needs the reading to be over, so
    // the one answers and the other runs into its deadline.
    EXPECT_EQ(held.ended(generous), Exit{});
    EXPECT_EQ(held.wait(50ms), std::nullopt);
    held.stopReading();
    EXPECT_EQ(held.wait(generous), Exit{});
    ASSERT_TRUE(held.firstLine(0ms));
    ::kill(std::stoi(*held.firstLine(0ms)), SIGKILL);
}
