/*
 * Checks how a print run gets a dated folder of its own. The name is the start instant written in
 * UTC, and a claim makes a folder of that name, or one with a number after it when the name is
 * taken. The claims in the second test depend on their order, since they share one output folder
 * and find there what the steps before them left.
 */
#include "core/print/RunFolder.hpp"

#include "core/testing/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace TessalyCore;
using namespace TessalyCoreTest;

namespace {

// Dereferences the parse result unchecked, so the text must be a valid internet date-time.
Support::TimePoint utc(const char* text) {
    return *Support::parseInternetDateTime(text);
}

} // namespace

TEST(RunFolder, IsNamedAfterTheStartInUTCAndSortsByTime) {
    EXPECT_EQ(RunFolder::name(utc("2026-03-14T09:26:53Z")), "2026-03-14 09.26.53Z");
    // 10:26:53 at +01:00 is 09:26:53 in UTC, the same instant as above, hence the same name.
    EXPECT_EQ(RunFolder::name(utc("2026-03-14T10:26:53+01:00")), "2026-03-14 09.26.53Z");
    EXPECT_LT(RunFolder::name(utc("2026-03-14T09:26:53Z")), RunFolder::name(utc("2026-03-14T10:00:00Z")));
    EXPECT_LT(RunFolder::name(utc("2026-03-14T23:59:59Z")), RunFolder::name(utc("2026-03-15T00:00:00Z")));
}

TEST(RunFolder, EveryClaimIsANewEmptyFolderAndNothingThereIsReused) {
    ScratchFolder scratch("run-folder");
    const fs::path output = scratch / "Output" / "Night Drive";
    const auto start = utc("2026-03-14T09:26:53Z");

    const fs::path first = RunFolder::claim(output, start);
    EXPECT_EQ(first, output / "2026-03-14 09.26.53Z");
    EXPECT_TRUE(fs::is_directory(first)) << "the missing output folder is made on the way";
    writeBytes(first / "Master.wav", "an earlier run's print");

    // Two runs in one second, and a file in the way of the third.
    const fs::path second = RunFolder::claim(output, start);
    EXPECT_EQ(second, output / "2026-03-14 09.26.53Z 2");
    // A plain file uses up the number 3 just as a folder would, so the next claim moves on to 4.
    writeBytes(output / "2026-03-14 09.26.53Z 3", "not a folder");
    const fs::path fourth = RunFolder::claim(output, start);
    EXPECT_EQ(fourth, output / "2026-03-14 09.26.53Z 4");
    for (const fs::path& folder : {second, fourth}) {
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
        EXPECT_TRUE(fs::is_empty(folder)) << folder;
    }
    EXPECT_EQ(readBytes(first / "Master.wav"), "an earlier run's print");

    // A folder that cannot be made: its path all the same, and nothing thrown.
    writeBytes(scratch / "blocked", "a file where the output folder should be");
    EXPECT_EQ(RunFolder::claim(scratch / "blocked", start), scratch / "blocked" / "2026-03-14 09.26.53Z");
}
