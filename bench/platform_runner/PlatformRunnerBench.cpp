// 200 sequential runs of `true` through ProcessRunner (pipes, the reading thread, the rings)
// next to a bare posix_spawn + waitpid loop running the same program: the overhead per command.
//
// Run: build/bench/bin/bench_platform_runner (release build).

#include "platform/devices/ProcessRunner.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fmt/core.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

using KeloAPIKit::ProcessRunner;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int runCount = 200;
constexpr int rounds = 7;
constexpr const char* program = "/bin/true";

double microsecondsPerRun(Clock::duration total) {
    return std::chrono::duration<double, std::micro>(total).count() / runCount;
}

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
    char* argv[] = {const_cast<char*>(program), nullptr};
    for (int i = 0; i < runCount; ++i) {
        pid_t pid = 0;
        if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) fmt::print(stderr, "spawn failed\n");
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    return microsecondsPerRun(Clock::now() - start);
}

} // namespace

int main() {
    std::vector<double> ours, bare;
    for (int round = 1; round <= rounds; ++round) {
        ours.push_back(throughRunner());
        bare.push_back(bareSpawn());
        fmt::print("round {}: runner {:.0f} µs/run, posix_spawn+waitpid {:.0f} µs/run\n", round, ours.back(),
                   bare.back());
    }
    std::sort(ours.begin(), ours.end());
    std::sort(bare.begin(), bare.end());
    const double median = ours[ours.size() / 2], medianBare = bare[bare.size() / 2];
    fmt::print("median of {} rounds of {} runs of {}: runner {:.0f} µs/run, bare {:.0f} µs/run, "
               "overhead {:.0f} µs/run\n",
               rounds, runCount, program, median, medianBare, median - medianBare);
    return 0;
}
