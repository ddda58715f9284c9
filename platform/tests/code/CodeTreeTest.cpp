/*
 * Checks the JSON form of the records for browsing and committing code: tree entries, blobs,
 * summaries, branches and commits. Most cases decode a small object and look at either the
 * resulting fields or the failure message, then encode and compare the key order. Together they
 * fix which keys are required, which have a fallback, and which error is reported first when
 * several keys are bad.
 */
#include "platform/code/CodeBlob.hpp"
#include "platform/code/CodeBranch.hpp"
#include "platform/code/CodeCommit.hpp"
#include "platform/code/CodeCommitFile.hpp"
#include "platform/code/CodeSummary.hpp"
#include "platform/code/CodeTree.hpp"
#include "platform/testing/WireTesting.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::decodingFailure;
using KeloAPIKitTest::jqKeys;
using KeloAPIKitTest::merged;
using nlohmann::json;

TEST(CodeTreeTest, EntriesAreDirectoriesOnlyForTheKindDir) {
    for (const auto& [kind, directory] : std::vector<std::pair<std::string, bool>>{
             {"dir", true}, {"file", false}, {"", false}, {"Dir", false}, {"DIR", false}}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ((CodeTreeEntry{"a", "a", kind, std::nullopt}.isDirectory()), directory);
    }
    const json entry = {{"name", "a.md"}, {"path", "docs/a.md"}, {"kind", "file"}};
    // A missing size stays missing through decoding and encoding; it does not turn into 0 or null.
    EXPECT_EQ(KeloWire::decode<CodeTreeEntry>(entry).size, std::nullopt);
    EXPECT_EQ(KeloWire::encode(KeloWire::decode<CodeTreeEntry>(entry)).dump(),
              R"({"name":"a.md","path":"docs/a.md","kind":"file"})");
    json sized = entry;
    // Zero is a real size, for an empty file, and must be kept apart from a missing one: it is
    // decoded as 0 and its key is written again.
    sized["size"] = 0;
    EXPECT_EQ(KeloWire::decode<CodeTreeEntry>(sized).size, 0);
    EXPECT_EQ(jqKeys(KeloWire::encode(KeloWire::decode<CodeTreeEntry>(sized))), R"(["name","path","kind","size"])");

    // The first entry is complete and the second lacks its kind, so the message has to name index
    // 1. One bad entry fails the whole tree instead of being dropped.
    const json tree = {{"ref", "main"}, {"path", "docs"}, {"entries", {entry, {{"name", "b"}, {"path", "b"}}}}};
    EXPECT_EQ(decodingFailure<CodeTree>(tree), "missing entries.[1].kind");
    EXPECT_EQ(decodingFailure<CodeTree>({{"ref", "main"}, {"path", ""}}), "missing entries");
    EXPECT_EQ(jqKeys(KeloWire::encode(CodeTree{"main", "", {}})), R"(["ref","path","entries"])");
}

TEST(CodeTreeTest, BlobAndSummaryRequireTheirKeys) {
    // The order of the fields differs from that of the keys: in the initializer both flags stand
    // before the text, on the wire they follow the language.
    const CodeBlob blob{"README.md", 12, false, false, "# Mixroom\n", "markdown"};
    EXPECT_EQ(jqKeys(KeloWire::encode(blob)), R"(["path","size","text","language","is_binary","too_large"])");
    EXPECT_EQ(KeloAPIKitTest::roundTrip(blob), blob);
    // Starting from a complete encoding and erasing one key makes sure that nothing else can cause
    // the failure.
    json noTooLarge = KeloWire::encode(blob);
    noTooLarge.erase("too_large");
    EXPECT_EQ(decodingFailure<CodeBlob>(noTooLarge), "missing too_large");

    const json summary = {{"repo_full_name", "kelo/mixroom"}, {"default_branch", "main"}, {"branches", {"main"}},
                          {"provisioned", true}};
    const auto decoded = KeloWire::decode<CodeSummary>(summary);
    // protected_branches may be missing and then reads as an empty list, but it is written as []
    // afterwards. So a summary that came without the key does not encode to the same text.
    EXPECT_TRUE(decoded.protectedBranches.empty());
    EXPECT_EQ(KeloWire::encode(decoded).dump(), R"({"branches":["main"],"provisioned":true,)"
                                                  R"("repo_full_name":"kelo/mixroom","default_branch":"main",)"
                                                  R"("protected_branches":[]})");
    json noBranches = summary;
    noBranches.erase("branches");
    EXPECT_EQ(decodingFailure<CodeSummary>(noBranches), "missing branches");
    // Optional means that the key may be absent, not that its content goes unchecked: a number in
    // the list still fails.
    EXPECT_EQ(decodingFailure<CodeSummary>(merged(summary, {{"protected_branches", {1}}})),
              "protected_branches.[0] is not String");
}

TEST(CodeTreeTest, BranchNameReadsBranchThenName) {
    struct Case {
        const char* name;
        json branch;
        std::string expected;
    };
    // A null branch counts as missing and lets name step in. With neither key the name is empty,
    // and that is no error.
    const Case cases[] = {
        {"both", {{"branch", "b"}, {"name", "n"}}, "b"},
        {"name only", {{"name", "n"}}, "n"},
        {"branch null", {{"branch", nullptr}, {"name", "n"}}, "n"},
        {"neither", json::object(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeloWire::decode<CodeBranch>(c.branch).name, c.expected);
    }
    // A branch of the wrong type fails at once, even though a usable name is present.
    EXPECT_EQ(decodingFailure<CodeBranch>({{"branch", 1}, {"name", "n"}}), "branch is not String");
    // The name is written under "branch" whichever key it was read from.
    EXPECT_EQ(KeloWire::encode(KeloWire::decode<CodeBranch>({{"name", "n"}, {"sha", "s"}, {"created", true}})).dump(),
              R"({"branch":"n","sha":"s","created":true})");
}

TEST(CodeTreeTest, CommitsAndTheirFiles) {
    // A commit accepts an empty object and defaults both fields, whereas a file to be committed
    // must bring its content, so that a forgotten text is not taken for an empty file.
    EXPECT_EQ(KeloWire::decode<CodeCommit>(json::object()), (CodeCommit{"", ""}));
    EXPECT_EQ(jqKeys(KeloWire::encode(CodeCommit{"s", "main"})), R"(["sha","branch"])");
    EXPECT_EQ(decodingFailure<CodeCommitFile>({{"path", "a"}}), "missing content");
    EXPECT_EQ(jqKeys(KeloWire::encode(CodeCommitFile{"a", "text"})), R"(["path","content"])");
}

TEST(CodeTreeTest, EntriesAreHashedKeys) {
    const CodeTreeEntry file{"a.txt", "src/a.txt", "file", 3};
    // The two entries differ in the size alone, 3 against none, so equality has to take the
    // optional size into account.
    EXPECT_TRUE(KeloAPIKitTest::hashesAsAKey(file, CodeTreeEntry{"a.txt", "src/a.txt", "file", std::nullopt}));
}

TEST(CodeTreeTest, ASummaryReadsTheRepositoryFirst) {
    struct Case {
        const char* name;
        json wire;
        const char* failure;
    };
    // The second and third rows hold two faults each, and the expected message shows which key is
    // read first. In the second, the missing default_branch is reported before the bad branches;
    // in the third, protected_branches before provisioned. This reading order is not the writing
    // order, in which branches and provisioned come first, so reordering the decoding to match
    // would change the messages.
    const Case cases[] = {
        {"nothing at all", json::object(), "missing repo_full_name"},
        {"a branch before the branch list", {{"repo_full_name", "o/r"}, {"branches", 1}}, "missing default_branch"},
        {"protected branches before the flag",
         {{"repo_full_name", "o/r"}, {"default_branch", "main"}, {"branches", json::array()},
          {"provisioned", "yes"}, {"protected_branches", 1}},
         "protected_branches is not Array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodingFailure<CodeSummary>(c.wire), c.failure);
    }
}

} // namespace
} // namespace KeloAPIKit
