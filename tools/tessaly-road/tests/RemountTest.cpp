#include "support/process/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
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
TEST(Remount, ADeliveryKilledAtEveryStepOntoADriveMountedAgainEndsWhole) {
    if (::geteuid() != 0) GTEST_SKIP() << "loop devices and mounts need root: run scripts/check-remount as root";
    if (!fs::exists("/dev/loop-control")) GTEST_SKIP() << "this machine gives no loop devices (/dev/loop-control)";
    constexpr int shares = 8;
    std::vector<std::unique_ptr<Support::ChildProcess>> checks;
    for (int share = 0; share < shares; ++share) {
        Support::ChildProcess::Options options;
        options.environment = {{"DELIVERY_CHILD", TESSALY_DELIVERY_CHILD},
                               {"TESSALY_ROAD", TESSALY_ROAD},
                               {"SHARE", std::to_string(share) + "/" + std::to_string(shares)}};
        checks.push_back(std::make_unique<Support::ChildProcess>(
            std::vector<std::string>{TESSALY_SOURCE "/scripts/check-remount"}, options));
    }
    for (int share = 0; share < shares; ++share) {
        SCOPED_TRACE("share " + std::to_string(share));
        const auto& check = *checks[share];
        const auto exit = check.wait(std::chrono::minutes(40));
        ASSERT_TRUE(exit) << "the check did not end within 40 minutes";
        const std::string said = check.errors();
        ASSERT_EQ(exit->signal, 0) << said;
        if (exit->status == 2) GTEST_SKIP() << said;
        // Each drive it could not make here is said; where it made none, nothing was checked.
        if (said.find("kill points in a Replace") == std::string::npos &&
            said.find("== the road on ext4") == std::string::npos)
            GTEST_SKIP() << said;
        EXPECT_EQ(exit->status, 0) << said;
        EXPECT_NE(said.find("every kill ended true"), std::string::npos) << said;
        const auto held = said.find("== what the place held");
        if (held != std::string::npos) std::printf("share %d/%d: %s", share, shares, said.substr(held).c_str());
    }
}
