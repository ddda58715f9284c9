// 200 sequential runs of `true` through ProcessRunner (pipes, the reading thread, the rings)
// next to a bare posix_spawn + waitpid loop running the same program: the overhead per command.
// Then ShellFileSource::parseListing of GNU stat's lines for a folder of 100,000 files next to
// `find FOLDER | wc -l` over the same folder.
//
// Run: build/bench/bin/bench_platform_runner (release build).

#include "platform/devices/ProcessRunner.hpp"
#include "platform/devices/ShellFileSource.hpp"
#include "support/process/ChildProcess.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <fmt/core.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

// POSIX leaves this declaration to the program. bareSpawn passes it on so that the child gets this
// process's environment.
extern char** environ;

using KeloAPIKit::ProcessRunner;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int runCount = 200;
// An odd number, so that the sorted middle element, index 3 of 7, is the true median.
constexpr int rounds = 7;
// A full path, because posix_spawn does not search PATH.
constexpr const char* program = "/bin/true";

// Takes the time of a whole round, not of one run: 100 ms over 200 runs gives 500 µs.
double microsecondsPerRun(Clock::duration total) {
    return std::chrono::duration<double, std::micro>(total).count() / runCount;
}

// A failed run is reported on stderr but stays in the time and does not stop the round.
double throughRunner() {
    const auto start = Clock::now();
    for (int i = 0; i < runCount; ++i) {
        const auto outcome = ProcessRunner::run(program, {}, std::nullopt, std::chrono::seconds(30), false);
        if (outcome.status != 0) fmt::print(stderr, "runner: status {}: {}\n", outcome.status, outcome.errors);
    }
    return microsecondsPerRun(Clock::now() - start);
}

double bareSpawn() {
    const auto start = Clock::now();
    // The argument list must end with a null pointer. The cast is needed because posix_spawn takes
    // pointers to non-const characters.
    char* argv[] = {const_cast<char*>(program), nullptr};
    for (int i = 0; i < runCount; ++i) {
        pid_t pid = 0;
        if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) fmt::print(stderr, "spawn failed\n");
        // Waiting here reaps each child before the next one starts, so the runs stay sequential
        // and leave no zombies.
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    return microsecondsPerRun(Clock::now() - start);
}

constexpr int fileCount = 100000;

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

void compareListing() {
    const auto dir = std::filesystem::temp_directory_path() / ("bench-listing-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Each stream is a temporary that closes at once, leaving an empty file and no open
    // descriptor.
    for (int i = 0; i < fileCount; ++i)
        std::ofstream(dir / ("file-" + std::to_string(i) + ".wav"));
    // Prints type, size, modification time and name, separated by tabs. The doubled backslashes
    // leave the escapes for stat to expand, LC_ALL=C keeps the type words in English, and the plus
    // sign hands many names to one stat process.
    const std::string script = "cd '" + dir.string() + "' && LC_ALL=C find . -mindepth 1 -maxdepth 1 -exec " +
                               "stat --printf '%F\\t%s\\t%Y\\t%n\\n' {} +";
    // Runs once and outside the clock, so the parse times below hold only the work on text already
    // in memory.
    const std::string listing = Support::ChildProcess::run({"/bin/sh", "-c", script}, std::chrono::minutes(5)).output;
    std::vector<double> parse, find;
    std::size_t parsed = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        parsed = KeloAPIKit::ShellFileSource::parseListing(listing, dir.string()).size();
        parse.push_back(milliseconds(Clock::now() - start));
        start = Clock::now();
        // This time includes starting the shell, find and wc.
        const auto counted =
            Support::ChildProcess::run({"/bin/sh", "-c", "find '" + dir.string() + "' | wc -l"}, std::chrono::minutes(5));
        find.push_back(milliseconds(Clock::now() - start));
        // The count is one above fileCount, since find lists the folder itself too. The output
        // brings its own line end.
        if (round == 0) fmt::print("find | wc -l: {}", counted.output);
    }
    std::sort(parse.begin(), parse.end());
    std::sort(find.begin(), find.end());
    fmt::print("median of {} rounds: parseListing of {} lines ({} entries) {:.1f} ms; find | wc -l {:.1f} ms\n",
               rounds, fileCount, parsed, parse[parse.size() / 2], find[find.size() / 2]);
    std::filesystem::remove_all(dir);
}

} // namespace

int main() {
    std::vector<double> ours, bare;
    // Both variants run in every round, so a change in the machine's load affects both.
    for (int round = 1; round <= rounds; ++round) {
        ours.push_back(throughRunner());
        bare.push_back(bareSpawn());
        fmt::print("round {}: runner {:.0f} µs/run, posix_spawn+waitpid {:.0f} µs/run\n", round, ours.back(),
                   bare.back());
    }
    std::sort(ours.begin(), ours.end());
    std::sort(bare.begin(), bare.end());
    const double median = ours[ours.size() / 2], medianBare = bare[bare.size() / 2];
    // The overhead is the difference of the two medians, not the median of the differences per
    // round: 900 and 600 µs would give 300.
    fmt::print("median of {} rounds of {} runs of {}: runner {:.0f} µs/run, bare {:.0f} µs/run, "
               "overhead {:.0f} µs/run\n",
               rounds, runCount, program, median, medianBare, median - medianBare);
    compareListing();
    return 0;
}
