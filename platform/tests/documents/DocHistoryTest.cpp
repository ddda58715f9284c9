/*
 * Decodes the replies about a document's versions, differences, sharing, copying and importance,
 * and separates the records that insist on certain keys from those that fill in defaults. Strict
 * records are checked through the failure text they produce, tolerant ones by comparing the
 * decoded value with a default or a hand-built one. The last two tests cover small predicates that
 * compare words exactly. Each test builds its own input and depends on no other.
 */
#include "platform/documents/DocHistory.hpp"
#include "platform/documents/DocDiff.hpp"
#include "platform/documents/DocShare.hpp"
#include "platform/testing/WireChecks.hpp"

#include <gtest/gtest.h>

using namespace KeloAPIKit;
using KeloAPIKitTest::decoded;
using KeloAPIKitTest::decodeFailure;
using KeloAPIKitTest::encoded;

TEST(DocHistory, StrictRecordsFailWholeAndTolerantOnesDefault) {
    struct Case {
        const char* name;
        std::string (*decode)(std::string_view);
        const char* json;
        const char* failure;
    };
    // The expected text is "decoded" when the reply reads, so one table can hold both outcomes.
    // Indexes in a path count from zero: versions.[1].version_no is the key of the second entry.
    // One bad entry fails the whole reply, and the good entry before it is not returned. Rows that
    // leave out a title or slug and still read show which keys are optional.
    const Case cases[] = {
        {"entry without version fails the history", decodeFailure<DocHistoryEnvelope>,
         R"({"versions":[{"version_no":2},{"title":"t"}]})", "missing versions.[1].version_no"},
        {"history entry with only a version", decodeFailure<DocHistoryEnvelope>,
         R"({"versions":[{"version_no":1}]})", "decoded"},
        {"diff line without text", decodeFailure<DocDiff>,
         R"({"lines":[{"op":"add","text":"a"},{"op":"ctx"}]})", "missing lines.[1].text"},
        {"empty diff", decodeFailure<DocDiff>, "{}", "decoded"},
        {"version list without current", decodeFailure<DocVersions>, R"({"doc_id":"d","versions":[]})",
         "missing current"},
        {"version entry chars as text", decodeFailure<DocVersions>,
         R"({"doc_id":"d","current":1,"versions":[{"version_no":1,"chars":"9"}]})",
         "versions.[0].chars is not Int"},
        {"restore without restored version", decodeFailure<DocRestore>, R"({"doc_id":"d","version":3})",
         "missing restored_version"},
        {"restore without version", decodeFailure<DocRestore>, R"({"doc_id":"d","restored_version":3})",
         "missing version"},
        {"restore without slug and title", decodeFailure<DocRestore>,
         R"({"doc_id":"d","restored_version":1,"version":3})", "decoded"},
        {"snapshot without content", decodeFailure<DocVersionSnapshot>, R"({"doc_id":"d","version_no":1})",
         "missing content"},
        {"snapshot without title", decodeFailure<DocVersionSnapshot>,
         R"({"doc_id":"d","version_no":1,"content":"x"})", "decoded"},
        {"share scope as number", decodeFailure<DocShare>, R"({"scope":1})", "scope is not String"},
        {"importance ok as text", decodeFailure<DocImportant>, R"({"ok":"true"})", "ok is not Bool"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.decode(c.json), c.failure);
    }
}

TEST(DocHistory, TolerantAnswersTakeTheirDefaults) {
    EXPECT_EQ(decoded<DocShare>("{}"), DocShare{});
    EXPECT_EQ(decoded<DocCopy>("{}"), DocCopy{});
    // Here ok starts as true, so a reply that says nothing counts as success. A null is treated
    // like a missing key, and only an explicit false turns it off.
    EXPECT_EQ(decoded<DocImportant>("{}"), (DocImportant{.ok = true, .docId = "", .isImportant = false}));
    EXPECT_FALSE(decoded<DocImportant>(R"({"ok":false})").ok);
    EXPECT_EQ(decoded<DocImportant>(R"({"ok":null,"doc_id":"d","is_important":true})"),
              (DocImportant{.ok = true, .docId = "d", .isImportant = true}));
    const auto versions = decoded<DocVersions>(
        R"({"doc_id":"d","current":2,"versions":[{"version_no":1},{"version_no":2,"chars":4,"is_current":true}]})");
    // The first entry has no is_current, which reads as false and does not fail the list.
    EXPECT_FALSE(versions.versions[0].isCurrent);
    EXPECT_EQ(versions.versions[1], (DocVersionEntry{.versionNo = 2, .chars = 4, .isCurrent = true}));
    EXPECT_EQ(decoded<DocVersions>(encoded(versions)), versions);
}

// A diff line keeps whatever op it was sent. "ADD" and "same" stay in the list as lines that are
// neither additions nor deletions, so a caller must allow for that third case.
TEST(DocHistory, OnlyExactAddAndDelMarkChangedLines) {
    const auto diff = decoded<DocDiff>(
        R"({"lines":[{"op":"add","text":"a"},{"op":"del","text":"b"},{"op":"ADD","text":"c"},{"op":"same","text":"d"}]})");
    // This must be an ASSERT: the indexes below run up to 3, and reading them from a shorter
    // vector would be undefined behaviour.
    ASSERT_EQ(diff.lines.size(), 4u);
    EXPECT_TRUE(diff.lines[0].isAddition());
    EXPECT_TRUE(diff.lines[1].isDeletion());
    for (std::size_t i = 2; i < 4; ++i) {
        EXPECT_FALSE(diff.lines[i].isAddition());
        EXPECT_FALSE(diff.lines[i].isDeletion());
    }
}

// A scope is matched as it stands, with no trimming or change of case, so callers have to pass one
// of the three words precisely. The order of the array is checked too.
TEST(DocHistory, ShareScopesAreExact) {
    EXPECT_EQ(DocShare::scopes, (std::array<std::string_view, 3>{"personal", "workspace", "public"}));
    EXPECT_TRUE(DocShare::isValidScope("public"));
    EXPECT_FALSE(DocShare::isValidScope("Public"));
    EXPECT_FALSE(DocShare::isValidScope(" public"));
    EXPECT_FALSE(DocShare::isValidScope(""));
}
