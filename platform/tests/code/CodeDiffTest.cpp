/*
 * Pins how the diff, commit, page and merge records are read from JSON, what they derive from
 * their fields, and how they are written back. Decoding cases separate a missing or null key,
 * which takes a default, from a value of the wrong type, which fails with a message naming its
 * path. Encoding cases fix the key order and which keys are left out. The last tests send real
 * CodeDiffer output through the wire and use the records as hash keys.
 */
#include "platform/code/CodeCommitPage.hpp"
#include "platform/code/CodeDiff.hpp"
#include "platform/code/CodeDiffer.hpp"
#include "platform/code/MergeOutcome.hpp"
#include "platform/code/OpenedPR.hpp"
#include "platform/testing/WireTesting.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace CodeDiffTests {

using KeloAPIKitTest::decodingFailure;
using KeloAPIKitTest::jqKeys;
using nlohmann::json;
using Kind = CodeDiffLine::Kind;

TEST(CodeDiffTest, LineKindReadsAddAndDelAndEverythingElseAsContext) {
    struct Case {
        const char* name;
        json line;
        Kind kind;
    };
    const Case cases[] = {
        {"add", {{"kind", "add"}, {"content", "x"}}, Kind::add},
        {"del", {{"kind", "del"}}, Kind::del},
        {"ctx", {{"kind", "ctx"}}, Kind::ctx},
        {"capitals", {{"kind", "ADD"}}, Kind::ctx},
        {"unknown word", {{"kind", "insert"}}, Kind::ctx},
        {"null", {{"kind", nullptr}}, Kind::ctx},
        {"missing", json::object(), Kind::ctx},
    };
    // Inside a line an unreadable word falls back to ctx, and matching is by exact case, so "ADD"
    // does not count as an addition.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeloWire::decode<CodeDiffLine>(c.line).kind, c.kind);
    }
    // The fallback covers unknown words, null and a missing key, but not a value of another type:
    // the number 1 still fails.
    EXPECT_EQ(decodingFailure<CodeDiffLine>({{"kind", 1}}), "kind is not String");
    EXPECT_EQ(KeloWire::decode<CodeDiffLine>(json::object()).content, "");
    // On its own a kind is strict.
    EXPECT_EQ(KeloWire::decode<Kind>(json("del")), Kind::del);
    // The same "ADD" that a line reads as ctx is an error here, so the leniency belongs to the
    // decoding of the line and not to that of the kind.
    EXPECT_EQ(decodingFailure<Kind>("ADD"), "Cannot initialize Kind from invalid String value ADD");
    EXPECT_EQ(KeloWire::encode(Kind::ctx), "ctx");
}

// The id is the old path, an arrow (U+2192) and the new path, where an absent side adds nothing. A
// default record therefore has the bare arrow as its id.
TEST(CodeDiffTest, FileDiffIdentityAndDisplayPathFollowPresence) {
    const auto empty = KeloWire::decode<CodeFileDiff>(json::object());
    EXPECT_EQ(empty, CodeFileDiff{});
    EXPECT_EQ(empty.status, "unknown");
    EXPECT_EQ(empty.id(), "\u2192");
    EXPECT_EQ(empty.displayPath(), "");

    struct Case {
        std::optional<std::string> oldPath, newPath;
        std::string id, displayPath;
    };
    // The display path is the new path whenever one is present, even an empty one, and otherwise
    // the old path. The last row shows the difference: its id "a→" equals that of the second row,
    // where the new path is absent, yet it displays "" instead of "a".
    const Case cases[] = {
        {std::nullopt, "a", "\u2192a", "a"},
        {"a", std::nullopt, "a\u2192", "a"},
        {"a", "b", "a\u2192b", "b"},
        {"a", "", "a\u2192", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const CodeFileDiff diff{c.oldPath, c.newPath, "modified", {}};
        EXPECT_EQ(diff.id(), c.id);
        EXPECT_EQ(diff.displayPath(), c.displayPath);
    }
}

TEST(CodeDiffTest, CountsAdditionsAndDeletionsOverHunksAndFiles) {
    // Two additions, one deletion and three context lines, so a count that included context or
    // swapped the kinds would show up. Listing the file twice below doubles the sums to 4 and 2.
    const CodeDiffHunk hunk{"@@ -1,4 +1,5 @@",
                            {{Kind::ctx, "a"}, {Kind::add, "b"}, {Kind::add, "c"}, {Kind::del, "d"},
                             {Kind::ctx, "e"}, {Kind::ctx, "f"}}};
    const CodeFileDiff file{"f", "f", "modified", {hunk}};
    EXPECT_EQ(file.additions(), 2);
    EXPECT_EQ(file.deletions(), 1);
    const CodeDiff twoFiles{"main", "topic", {file, file}};
    EXPECT_EQ(twoFiles.additions(), 4);
    EXPECT_EQ(twoFiles.deletions(), 2);
    // A diff is empty when it lists no files, not when its line counts are zero. A file without
    // hunks still counts as a change, as when just the final line feed differs.
    const CodeDiff noHunks{"main", "topic", {CodeFileDiff{"f", "f", "modified", {}}}};
    EXPECT_FALSE(noHunks.isEmpty());
    EXPECT_EQ(noHunks.additions(), 0);
    EXPECT_TRUE(CodeDiff{}.isEmpty());
}

TEST(CodeDiffTest, CommitRowsTakeTheirShortShaFromTheSha) {
    const std::string sha40 = "0123456789abcdef0123456789abcdef01234567";
    struct Case {
        const char* name;
        json row;
        std::string sha, shortSha;
    };
    // Without a given short sha the first eight characters of the sha are used, or the whole sha
    // if it is shorter, so "abcde" stays as it is. A given one wins even if it is no prefix of the
    // sha, like "zz".
    const Case cases[] = {
        {"forty digits", {{"sha", sha40}}, sha40, "01234567"},
        {"five characters", {{"sha", "abcde"}}, "abcde", "abcde"},
        {"no sha", json::object(), "", ""},
        {"null short sha", {{"sha", sha40}, {"short_sha", nullptr}}, sha40, "01234567"},
        {"given short sha kept", {{"sha", sha40}, {"short_sha", "zz"}}, sha40, "zz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = KeloWire::decode<CodeCommitInfo>(c.row);
        EXPECT_EQ(info.sha, c.sha);
        EXPECT_EQ(info.shortSha, c.shortSha);
        // The derived value is written out too, so a row that came without short_sha leaves with
        // one.
        EXPECT_EQ(KeloWire::encode(info)["short_sha"], c.shortSha);
    }
    EXPECT_EQ(CodeCommitInfo::make(sha40, std::nullopt, "ana", "t", "s").shortSha, "01234567");
    EXPECT_EQ(CodeCommitInfo::make(sha40, "x", "ana", "t", "s").shortSha, "x");
    // The path in the message counts array elements from zero and puts the index in brackets after
    // a dot.
    EXPECT_EQ(decodingFailure<CodeCommitPage>({{"commits", {{{"sha", 7}}}}}), "commits.[0].sha is not String");
}

TEST(CodeDiffTest, EmptyObjectsTakeTheDefaults) {
    // Pages count from 1, so a missing or null page reads as 1, while the other numbers here
    // default to 0.
    EXPECT_EQ(KeloWire::decode<CodeCommitPage>(json::object()), (CodeCommitPage{"", 1, false, {}}));
    EXPECT_EQ(KeloWire::decode<CodeCommitPage>({{"page", nullptr}}).page, 1);
    EXPECT_EQ(KeloWire::decode<OpenedPR>(json::object()), (OpenedPR{0, "", "", 0}));
    EXPECT_EQ(KeloWire::decode<MergeOutcome>(json::object()), (MergeOutcome{"", false, false}));
    EXPECT_EQ(KeloWire::decode<CodeDiff>(json::object()), CodeDiff{});
    // Types are not converted: the text "2" is no page number and "yes" is no flag.
    EXPECT_EQ(decodingFailure<CodeCommitPage>({{"page", "2"}}), "page is not Int");
    EXPECT_EQ(decodingFailure<MergeOutcome>({{"fast_forward", "yes"}}), "fast_forward is not Bool");
    EXPECT_EQ(decodingFailure<CodeDiff>({{"files", {{{"hunks", "x"}}}}}), "files.[0].hunks is not Array");
    // At the root the path is empty, which is why the expected message starts with a space.
    EXPECT_EQ(decodingFailure<CodeDiff>(json::array()), " is not Dictionary");
}

TEST(CodeDiffTest, EncodesInTheWireKeyOrder) {
    const CodeDiffLine line{Kind::add, "x"};
    const CodeDiffHunk hunk{"@@ -0,0 +1,1 @@", {line}};
    const CodeFileDiff file{"a", "b", "modified", {hunk}};
    struct Case {
        const char* name;
        // Must be ordered_json: the plain json type sorts its keys by name, so the order under
        // test would be lost on assignment.
        nlohmann::ordered_json encoded;
        const char* keys;
    };
    const Case cases[] = {
        {"line", KeloWire::encode(line), R"(["kind","content"])"},
        {"hunk", KeloWire::encode(hunk), R"(["header","lines"])"},
        {"file", KeloWire::encode(file), R"(["status","hunks","old_path","new_path"])"},
        {"diff", KeloWire::encode(CodeDiff{"m", "t", {file}}), R"(["base","head","files"])"},
        {"commit", KeloWire::encode(CodeCommitInfo::make("s", "x", "a", "t", "u")),
         R"(["sha","author","timestamp","subject","short_sha"])"},
        {"page", KeloWire::encode(CodeCommitPage{"main", 2, true, {}}), R"(["ref","page","commits","has_more"])"},
        {"opened", KeloWire::encode(OpenedPR{1, "b", "h", 2}), R"(["number","base_sha","head_sha","files_changed"])"},
        {"merge", KeloWire::encode(MergeOutcome{"s", true, false}), R"(["sha","fast_forward","already_merged"])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jqKeys(c.encoded), c.keys);
    }
    // An absent path is left out of the object rather than written as null, so an added file has
    // no old_path key.
    EXPECT_EQ(jqKeys(KeloWire::encode(CodeFileDiff{std::nullopt, "b", "added", {}})), R"(["status","hunks","new_path"])");
    EXPECT_EQ(KeloWire::encode(CodeFileDiff{std::nullopt, "b", "added", {}}).dump(),
              R"({"status":"added","hunks":[],"new_path":"b"})");
}

TEST(CodeDiffTest, DifferOutputSurvivesTheWire) {
    // The trees give one modified, one deleted and one added file, so the round trip covers a
    // record with both paths and records lacking either one.
    const CodeDiff diff{"main", "topic",
                        CodeDiffer::treeDiff({{"a", "1\n2\n3\n"}, {"gone", "x\n"}}, {{"a", "1\nII\n3\n"}, {"new", "y\n"}})};
    EXPECT_EQ(KeloAPIKitTest::roundTrip(diff), diff);
}

// Each pair differs in a single field, so equality that skipped that field would treat two
// different records as the same key. The fields varied are the kind, the number of lines, the old
// path and the short sha.
TEST(CodeDiffTest, DiffAndCommitRecordsAreHashedKeys) {
    const CodeDiffLine line{Kind::add, "x"};
    EXPECT_TRUE(KeloAPIKitTest::hashesAsAKey(line, CodeDiffLine{Kind::del, "x"}));
    const CodeDiffHunk hunk{"@@ -1 +1 @@", {line}};
    EXPECT_TRUE(KeloAPIKitTest::hashesAsAKey(hunk, CodeDiffHunk{"@@ -1 +1 @@", {line, line}}));
    const CodeFileDiff file{"a.txt", "a.txt", "modified", {hunk}};
    EXPECT_TRUE(KeloAPIKitTest::hashesAsAKey(file, CodeFileDiff{std::nullopt, "a.txt", "modified", {hunk}}));
    const CodeCommitInfo commit = CodeCommitInfo::make("abcdef0123", std::nullopt, "ana", "t", "Fix");
    // The first commit derives "abcdef01" as its short sha and the second is given "abc"; the sha
    // and the remaining fields agree.
    EXPECT_TRUE(KeloAPIKitTest::hashesAsAKey(commit, CodeCommitInfo::make("abcdef0123", "abc", "ana", "t", "Fix")));
}

} // namespace CodeDiffTests
} // namespace KeloAPIKit
