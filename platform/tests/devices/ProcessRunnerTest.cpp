#include "platform/devices/ProcessRunner.hpp"

#include "platform/devices/OutputBuffer.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ProcessRunnerTests {

using KeloAPIKit::OutputBuffer;
using KeloAPIKit::ProcessRunner;
using namespace std::chrono_literals;

// Long enough for any loaded machine; a run that passes never waits for it.
constexpr auto generous = std::chrono::milliseconds(60000);

ProcessRunner::Outcome sh(const std::string& script, bool merge = false, std::chrono::milliseconds timeout = generous) {
    return ProcessRunner::run("/bin/sh", {"-c", script}, std::nullopt, timeout, merge);
}

/// `count` bytes of printable ASCII that differ for every `seed`, so a byte of one run found
/// in another's output, or a chunk out of place, shows.
std::string pattern(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, ' ');
    for (char& byte : bytes)
        byte = static_cast<char>('!' + generator() % 90);
    return bytes;
}

// Each open descriptor with what it refers to ("5 -> pipe:[81234]"): a new pipe has a new inode,
// whatever number it reuses. The listing's own descriptor is left out.
std::set<std::string> openDescriptors() {
    const std::string listing = "/proc/" + std::to_string(::getpid()) + "/fd";
    std::set<std::string> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target == listing) continue;
        open.insert(entry.path().filename().string() + " -> " + (error ? "?" : target.string()));
    }
    return open;
}

// The descriptors open now that were not open at `before`.
std::vector<std::string> openedSince(const std::set<std::string>& before) {
    const auto now = openDescriptors();
    std::vector<std::string> opened;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(opened));
    return opened;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

bool gone(pid_t pid) {
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

TEST(OutputBuffer, KeepsTheNewestBytesWhateverTheChunking) {
    const std::string stream = pattern(10000, 1);
    std::mt19937 generator(7);
    for (std::size_t ceiling : {1, 100, 1000, 4096, 10000, 20000}) {
        SCOPED_TRACE(ceiling);
        OutputBuffer buffer(ceiling);
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t chunk = std::min<std::size_t>(stream.size() - at, generator() % 2500);
            buffer.append(std::string_view(stream).substr(at, chunk));
            at += chunk;
        }
        EXPECT_EQ(buffer.contents(), stream.substr(stream.size() - std::min(ceiling, stream.size())));
        EXPECT_EQ(buffer.total(), stream.size());
    }
}

TEST(ProcessRunner, KeepsTheLastWindowOfOutputBehindANotice) {
    SupportTest::ScratchFolder folder;
    const std::string printed = pattern(300000, 3);
    writeFile(folder.path() / "printed", printed);
    const std::string file = (folder.path() / "printed").string();
    struct Case {
        std::size_t count;
        bool notice;
    };
    for (const Case c : {Case{0, false}, Case{10, false}, Case{65536, false}, Case{65537, true}, Case{300000, true}}) {
        SCOPED_TRACE(c.count);
        const auto outcome = sh("head -c " + std::to_string(c.count) + " '" + file + "'");
        const std::string tail = printed.substr(0, c.count).substr(c.count - std::min<std::size_t>(c.count, 65536));
        EXPECT_EQ(outcome.output, (c.notice ? "\u2026 output truncated to the last 65536 bytes \u2026\n" : "") + tail);
        EXPECT_EQ(outcome.truncated, c.notice);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_FALSE(outcome.timedOut);
    }
}

TEST(ProcessRunner, KeepsOrMergesStandardError) {
    const std::string script = "echo one; echo two >&2; echo three; exit 3";
    EXPECT_EQ(sh(script, true), (ProcessRunner::Outcome{"one\ntwo\nthree\n", "", 3, false, false}));
    EXPECT_EQ(sh(script, false), (ProcessRunner::Outcome{"one\nthree\n", "two\n", 3, false, false}));
}

TEST(ProcessRunner, RunsInTheGivenFolderWithOnlyTheGivenEnvironment) {
    SupportTest::ScratchFolder folder;
    const auto outcome = ProcessRunner::run("/bin/sh", {"-c", "pwd; echo \"$ONLY\"; echo \"${HOME-unset}\""},
                                            folder.path().string(), generous, false,
                                            std::map<std::string, std::string>{{"ONLY", "it's 'me'"}});
    EXPECT_EQ(outcome.output, folder.path().string() + "\nit's 'me'\nunset\n");
    EXPECT_EQ(outcome.status, 0);
}

TEST(ProcessRunner, TellsFailuresAsValues) {
    EXPECT_EQ(ProcessRunner::run("/tessaly/no-such-program", {}, std::nullopt, generous, false),
              (ProcessRunner::Outcome{"", "could not start /tessaly/no-such-program: No such file or directory", -1,
                                      false, false}));
    EXPECT_EQ(ProcessRunner::run("/bin/sh", {"-c", "true"}, "/tessaly/no-such-folder", generous, false),
              (ProcessRunner::Outcome{"", "could not start /bin/sh: No such file or directory", -1, false, false}));
    // Malformed UTF-8 is repaired, not a failure.
    EXPECT_EQ(sh("printf 'a\\377b'").output, "a\uFFFDb");
    // A program ended by a signal reports the signal's number.
    EXPECT_EQ(sh("kill -9 $$").status, SIGKILL);
}

TEST(ProcessRunner, AProgramIgnoringSIGTERMIsKilledAtItsDeadline) {
    // The trap's ignoring of TERM survives the exec, so only SIGKILL ends the sleep. A zero
    // time-out counts as the smallest one.
    for (auto timeout : {0ms, 1000ms}) {
        SCOPED_TRACE(timeout.count());
        const auto outcome = sh("trap '' TERM; echo $$; exec sleep 300", false, timeout);
        EXPECT_TRUE(outcome.timedOut);
        EXPECT_EQ(outcome.status, -1);
        // At the smallest time-out a busy machine may end the shell before it says its pid:
        // then there is no process of its own left to look for.
        if (timeout > 0ms) {
            ASSERT_FALSE(outcome.output.empty());
        }
        if (!outcome.output.empty()) {
            EXPECT_TRUE(gone(std::stoi(outcome.output))) << outcome.output;
        }
    }
}

TEST(ProcessRunner, DescendantsHoldingThePipesDelayTheRunOnlyBrieflyAndLeakNothing) {
    // The background sleep keeps both pipes open long after the shell has exited: the run
    // ends after the reader grace with what was printed, and the reader has closed its own
    // descriptors (none is left to be reused under a reader still blocked in read()).
    const auto before = openDescriptors();
    std::vector<pid_t> holders;
    for (int run = 0; run < 3; ++run) {
        const auto outcome = sh("sleep 300 & echo $!; echo to-errors >&2");
        EXPECT_EQ(outcome.status, 0);
        EXPECT_FALSE(outcome.timedOut);
        EXPECT_EQ(outcome.errors, "to-errors\n");
        holders.push_back(std::stoi(outcome.output));
    }
    // Only new descriptors count: an earlier test's background work (a resolver thread finishing
    // late on a loaded machine) may close some of its own meanwhile.
    EXPECT_EQ(openedSince(before), std::vector<std::string>{});
    for (pid_t holder : holders)
        ::kill(holder, SIGKILL);
}

TEST(ProcessRunner, AGigabyteOfOutputCostsBoundedMemory) {
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto outcome = sh("head -c 1073741824 /dev/zero");
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, ProcessRunner::truncationNotice() + std::string(65536, '\0'));
    // Kilobytes; the peak of the whole process may only grow by a few buffers' worth.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024);
}

TEST(ProcessRunner, ParallelRunsLoseAndMixNoByte) {
    // 200 runs at once, each writing its own bytes to both pipes at the same time.
    constexpr int runs = 200;
    SupportTest::ScratchFolder folder;
    std::vector<std::string> outputs, errors;
    for (int run = 0; run < runs; ++run) {
        outputs.push_back(pattern(60000 + static_cast<std::size_t>(run) * 37, static_cast<unsigned>(run)));
        errors.push_back(pattern(50000 + static_cast<std::size_t>(run) * 11, static_cast<unsigned>(run + runs)));
        writeFile(folder.path() / ("out" + std::to_string(run)), outputs.back());
        writeFile(folder.path() / ("err" + std::to_string(run)), errors.back());
    }
    std::vector<ProcessRunner::Outcome> outcomes(runs);
    {
        std::vector<std::jthread> threads;
        for (int run = 0; run < runs; ++run)
            threads.emplace_back([&, run] {
                const std::string n = std::to_string(run);
                outcomes[static_cast<std::size_t>(run)] =
                    ProcessRunner::run("/bin/sh", {"-c", "cat out" + n + " & cat err" + n + " >&2; wait"},
                                       folder.path().string(), generous, false);
            });
    }
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(run);
        const auto& outcome = outcomes[static_cast<std::size_t>(run)];
        const std::string& written = outputs[static_cast<std::size_t>(run)];
        const bool cut = written.size() > 65536;
        EXPECT_EQ(outcome.output, cut ? ProcessRunner::truncationNotice() + written.substr(written.size() - 65536)
                                      : written);
        EXPECT_EQ(outcome.errors, errors[static_cast<std::size_t>(run)]);
        EXPECT_EQ(outcome.status, 0);
    }
}

} // namespace ProcessRunnerTests
