#include "support/process/ChildProcess.hpp"
#include "support/testing/Eventually.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// A Replace killed at each of its steps into a folder on an ext4 loop drive and on exFAT through
// FUSE, and the road killed half placed, each drive then mounted again on another device: after the
// recovery and the next delivery the place holds one run whole with its document (see the
// script's own words). It needs root, loop devices and FUSE; elsewhere it is skipped with why.
//
// The check waits on mounts and on the drive's writes far more than it computes: its kill points
// run in shares side by side (each share every count-th point of each drive, the road's part in
// the first), each on loop devices and a mount folder of its own, within this one test.
//
// Each share leads a process group of its own (setsid) and keeps a guardian outside the test's
// process tree, which takes down its drives, devices and servers once it ends however it ends:
// also when the test itself is killed, as ctest's time-out does, with SIGKILL, to the whole tree.
// The test's own limit is below ctest's; past it the shares are killed and their guardians' work
// is waited for.
namespace {

// A share's verdict, to be shown whatever the test decides: how it ended, every line it said of
// what was untrue, of a bound run out or of its own trouble, and what the place held.
std::string verdictOf(const std::string& said, const std::optional<Support::ChildProcess::Exit>& exit) {
    std::string verdict = (exit ? exit->description() : std::string("did not end in time")) + "\n";
    const auto held = said.find("== what the place held");
    std::size_t at = 0;
    while (at < said.size() && at < held) {
        const auto end = std::min(said.find('\n', at), said.size());
        const std::string line = said.substr(at, end - at);
        for (const char* mark : {"UNTRUE:", "BOUND RAN OUT:", "check-remount:", "skipped"})
            if (line.rfind(mark, 0) == 0) verdict += line + "\n";
        at = end + 1;
    }
    if (held != std::string::npos) verdict += said.substr(held);
    return verdict;
}

} // namespace

TEST(Remount, ADeliveryKilledAtEveryStepOntoADriveMountedAgainEndsWhole) {
    if (::geteuid() != 0) GTEST_SKIP() << "loop devices and mounts need root: run scripts/check-remount as root";
    if (!fs::exists("/dev/loop-control")) GTEST_SKIP() << "this machine gives no loop devices (/dev/loop-control)";
    // A share a processor this test may use, at most four: ctest runs it alone, and every share
    // makes its drives and counts its kill points anew; eight shares on eight processors took as
    // long as four on two, at two and a half times the processor time (their mounts and loop
    // devices wait on each other in the kernel).
    cpu_set_t usable;
    CPU_ZERO(&usable);
    const int processors = ::sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 4;
    const int shares = std::clamp(processors, 2, 4);
    constexpr auto limit = std::chrono::minutes(20);
    char folder[] = "/tmp/remount-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const fs::path works = folder;
    std::vector<std::unique_ptr<Support::ChildProcess>> checks;
    for (int share = 0; share < shares; ++share) {
        Support::ChildProcess::Options options;
        options.environment = {{"DELIVERY_CHILD", TESSALY_DELIVERY_CHILD},
                               {"TESSALY_ROAD", TESSALY_ROAD},
                               {"REMOUNT_WORK_IN", works.string()},
                               {"SHARE", std::to_string(share) + "/" + std::to_string(shares)}};
        // setsid runs the script in its own place, as the leader of a new group.
        checks.push_back(std::make_unique<Support::ChildProcess>(
            std::vector<std::string>{"setsid", TESSALY_SOURCE "/scripts/check-remount"}, options));
    }
    const auto until = std::chrono::steady_clock::now() + limit;
    std::vector<std::optional<Support::ChildProcess::Exit>> exits;
    for (const auto& check : checks) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        exits.push_back(check->wait(std::max(left, std::chrono::milliseconds(1))));
    }
    // Whatever still runs goes, with all it started; each guardian then takes its drives down.
    for (const auto& check : checks)
        ::kill(-check->pid(), SIGKILL);
    // The last guardian removes the folder; none was started where a share could not run at all.
    const bool swept = SupportTest::eventually([&] { return !fs::exists(works) || fs::is_empty(works); },
                                               std::chrono::minutes(1));
    EXPECT_TRUE(swept) << "the shares' guardians left work in " << works;
    std::error_code ignored;
    fs::remove(works, ignored);

    // Every share is read before anything is decided, and each one's verdict is shown: one that
    // could not run fails the test with its reason beside the others' verdicts, never in their place.
    int checkedNothing = 0;
    std::string whyNothing;
    for (int share = 0; share < shares; ++share) {
        SCOPED_TRACE("share " + std::to_string(share));
        const auto& exit = exits[share];
        const std::string said = checks[share]->errors();
        std::printf("share %d/%d: %s\n", share, shares, verdictOf(said, exit).c_str());
        if (!exit) {
            ADD_FAILURE() << "the check did not end within 20 minutes: " << said;
            continue;
        }
        if (exit->signal != 0) {
            ADD_FAILURE() << "the check ended by signal " << exit->signal << ": " << said;
            continue;
        }
        if (exit->status == 2) {
            ADD_FAILURE() << "the check could not run or could not vouch for what it judged: " << said;
            continue;
        }
        EXPECT_EQ(exit->status, 0) << said;
        // Each drive it could not make here is said; where it made none, nothing was checked.
        if (exit->status == 0 && said.find("kill points in a Replace") == std::string::npos &&
            said.find("== the road on ext4") == std::string::npos) {
            ++checkedNothing;
            whyNothing = said;
            continue;
        }
        EXPECT_NE(said.find("every kill ended true"), std::string::npos) << said;
    }
    // A machine that makes none of the drives checks nothing in any share: skipped, with why. One
    // share checking nothing beside others that did is a fault of the check.
    if (checkedNothing == shares && !::testing::Test::HasFailure()) GTEST_SKIP() << whyNothing;
    EXPECT_EQ(checkedNothing, 0) << "shares checked nothing beside others that did: " << whyNothing;
}
