/*
 * Checks GameRelease and the two replies that carry lists of games and releases, using JSON text
 * as input. It covers the defaults, the id built from other fields, equality and hashing, the
 * order of written keys and the exact failure texts. A separate test fixes the order in which keys
 * are read.
 */
#include "platform/collaboration/GameRelease.hpp"
#include "platform/testing/WireChecks.hpp"

#include <gtest/gtest.h>

using namespace KeloAPIKit;
using namespace KeloAPIKitTest;

TEST(GameRelease, DefaultsIdentityAndKeys) {
    const auto bare = decoded<GameRelease>(R"({"slug":"nebula"})");
    // Only the slug is given, and the title takes its value; a null title below does the same.
    EXPECT_EQ(bare, (GameRelease{"nebula", "nebula", "", "", std::nullopt, 0, "", std::nullopt, {}, std::nullopt, "", "", ""}));
    // The id joins slug, platform and version with bars. Empty parts keep their separators, which
    // leaves two bars at the end here.
    EXPECT_EQ(bare.id(), "nebula||");
    EXPECT_EQ(keyOrder(encoded(bare)),
              R"(["slug","title","platform","version","sha256","size_bytes","launch_args","download_url","expires_at","published_at"])");
    EXPECT_EQ(decoded<GameRelease>(R"({"slug":"nebula","title":null})").title, "nebula");
    EXPECT_EQ(decoded<GameRelease>(R"({"slug":"nebula","size_bytes":null})").sizeBytes, 0);

    // The size is the largest signed 64-bit value, 2^63 - 1. A detour through a double would round
    // it to 2^63, and the round trip would no longer match.
    const GameRelease full{"nebula", "Nebula", "macos-arm64", "1.2.0", "14.0", 9223372036854775807, "ab12",
                           "com.example.nebula", {"--fullscreen", "--fps=60"}, "Fixes", "https://dl.example/n",
                           "2024-06-01T00:00:00Z", "2024-05-01T00:00:00Z"};
    EXPECT_EQ(full.id(), "nebula|macos-arm64|1.2.0");
    EXPECT_EQ(keyOrder(encoded(full)),
              R"(["slug","title","platform","version","sha256","notes","min_os","size_bytes","bundle_id","launch_args",)"
              R"("download_url","expires_at","published_at"])");
    expectRoundTrip(full);

    // The order of launch arguments is part of the value. Unequal values may share a hash in
    // general, so the second check demands more than the standard does: the hash has to depend on
    // the order.
    GameRelease swapped = full;
    std::swap(swapped.launchArgs[0], swapped.launchArgs[1]);
    EXPECT_NE(swapped, full);
    EXPECT_NE(std::hash<GameRelease>{}(swapped), std::hash<GameRelease>{}(full));
    // The id ignores the checksum but equality does not, so two releases with the same id can
    // still be different values.
    GameRelease otherChecksum = full;
    otherChecksum.sha256 = "cd34";
    EXPECT_EQ(otherChecksum.id(), full.id());
    EXPECT_NE(otherChecksum, full);

    struct Failure {
        const char* name;
        std::string text, expected;
    };
    // In the last row the first release is valid, yet the second one, lacking a slug, fails the
    // whole reply.
    const Failure failures[] = {
        {"no slug", decodeFailure<GameRelease>(R"({"title":"Nebula"})"), "missing slug"},
        {"size as digits", decodeFailure<GameRelease>(R"({"slug":"n","size_bytes":"12"})"), "size_bytes is not Int"},
        {"launch args as text", decodeFailure<GameRelease>(R"({"slug":"n","launch_args":"--x"})"), "launch_args is not Array"},
        {"empty catalogue object", decodeFailure<GamesCatalogResponse>("{}"), "missing games"},
        {"empty releases object", decodeFailure<GameReleasesResponse>("{}"), "missing releases"},
        {"a bad release fails the reply", decodeFailure<GameReleasesResponse>(R"({"releases":[{"slug":"a"},{}]})"),
         "missing releases.[1].slug"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.text, f.expected);
    }
    EXPECT_TRUE(decoded<GamesCatalogResponse>(R"({"games":[]})").games.empty());
}

TEST(GameRelease, KeysAreReadInTheOrderOfTheFields) {
    struct Failure {
        const char* name;
        const char* json;
        const char* expected;
    };
    // Each input has two faults and must report the key that is read first. The order differs from
    // the written one, where sha256 comes before min_os and notes before size_bytes.
    const Failure failures[] = {
        {"min_os before sha256", R"({"slug":"n","sha256":1,"min_os":2})", "min_os is not String"},
        {"size before notes", R"({"slug":"n","notes":1,"size_bytes":"12"})", "size_bytes is not Int"},
        {"launch args before notes", R"({"slug":"n","notes":1,"launch_args":"--x"})", "launch_args is not Array"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(decodeFailure<GameRelease>(f.json), f.expected);
    }
}
