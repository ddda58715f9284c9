#include "support/process/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

// A Replace killed at each of its steps into a folder on an ext4 loop drive and on exFAT through
// FUSE, and the road killed half placed, each drive then mounted again on another device: after the
// recovery and the next delivery the place holds one run whole with its document (see the
// script's own words). It needs root, loop devices and FUSE; elsewhere it is skipped with why.
TEST(Remount, ADeliveryKilledAtEveryStepOntoADriveMountedAgainEndsWhole) {
    if (::geteuid() != 0) GTEST_SKIP() << "loop devices and mounts need root: run scripts/check-remount as root";
    if (!fs::exists("/dev/loop-control")) GTEST_SKIP() << "this machine gives no loop devices (/dev/loop-control)";
    Support::ChildProcess::Options options;
    options.environment = {{"DELIVERY_CHILD", TESSALY_DELIVERY_CHILD}, {"TESSALY_ROAD", TESSALY_ROAD}};
    const auto result = Support::ChildProcess::run({TESSALY_SOURCE "/scripts/check-remount"}, options,
                                                   std::chrono::minutes(40));
    ASSERT_EQ(result.exit.signal, 0) << result.errors;
    if (result.exit.status == 2) GTEST_SKIP() << result.errors;
    // Each drive it could not make here is said; where it made none, nothing was checked.
    if (result.errors.find("kill points in a Replace") == std::string::npos &&
        result.errors.find("== the road on ext4") == std::string::npos)
        GTEST_SKIP() << result.errors;
    EXPECT_EQ(result.exit.status, 0) << result.errors;
    EXPECT_NE(result.errors.find("every kill ended true"), std::string::npos) << result.errors;
    std::printf("%s", result.errors.substr(result.errors.find("== what the place held")).c_str());
}
