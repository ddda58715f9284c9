/*
 * Decodes the rows, pages, details, stored files and search hits of the document replies, then
 * checks what the records derive from those fields. Failures come first, as a table of replies and
 * the message each gives; the later tests compare decoded values and often encode and decode again
 * to prove that no field is lost. Two themes recur: which keys may be missing, and how a kind is
 * chosen from an exact word or, failing that, from a type. Details connect to rows through
 * summary, and with makes changed copies of a detail.
 */
#include "platform/documents/DocDetail.hpp"
#include "platform/documents/DocHome.hpp"
#include "platform/documents/DocPage.hpp"
#include "platform/documents/DocSearchHit.hpp"
#include "platform/documents/DocSummary.hpp"
#include "platform/documents/StoredFile.hpp"
#include "platform/testing/WireChecks.hpp"

#include <gtest/gtest.h>
#include <unordered_set>

using namespace KeloAPIKit;
using KeloAPIKitTest::decoded;
using KeloAPIKitTest::decodeFailure;
using KeloAPIKitTest::encoded;

namespace {

// One reply and the text its decoding should give. The record type is hidden behind the function
// pointer, so replies of different types can share a table.
struct FailureCase {
    const char* name;
    std::string (*decode)(std::string_view);
    const char* json;
    const char* failure; ///< "decoded" when the reply reads
};

} // namespace

TEST(DocRecords, RepliesFailWholeOnARequiredKeyOrAWrongType) {
    // A missing key, a null in a required key and a wrong type each have their own message. One
    // bad row fails the page it is in: with two good rows ahead of it, the third is reported as
    // docs.[2]. An integer too large for 64 bits is not an error for total, since 1e30 still
    // decodes, but 2.5 is refused because it has a fraction. Unknown keys and nulls in optional
    // keys do no harm.
    const FailureCase cases[] = {
        {"row without title fails the page", decodeFailure<DocPage>,
         R"({"docs":[{"id":"a","title":"A"},{"id":"b","title":"B"},{"id":"c"}]})", "missing docs.[2].title"},
        {"row title of the wrong type", decodeFailure<DocPage>,
         R"({"docs":[{"id":"a","title":"A"},{"id":"b","title":"B"},{"id":"c","title":7}]})",
         "docs.[2].title is not String"},
        {"row id null", decodeFailure<DocPage>, R"({"docs":[{"id":null,"title":"A"}]})",
         "docs.[0].id is null, expected String"},
        {"is_important as text", decodeFailure<DocSummary>, R"({"id":"a","title":"A","is_important":"yes"})",
         "is_important is not Bool"},
        {"page without docs", decodeFailure<DocPage>, R"({"total":3})", "missing docs"},
        {"page total as text", decodeFailure<DocPage>, R"({"docs":[],"total":"3"})", "total is not Int"},
        {"page total beyond 64 bits", decodeFailure<DocPage>, R"({"docs":[],"total":1e30})", "decoded"},
        {"page total with a fraction", decodeFailure<DocPage>, R"({"docs":[],"total":2.5})", "total is not Int"},
        {"workspace without name", decodeFailure<AllWorkspacesDocsEnvelope>,
         R"({"workspaces":[{"team_id":"t","docs":[]}]})", "missing workspaces.[0].workspace_name"},
        {"detail without id", decodeFailure<DocDetail>, R"({"title":"A"})", "missing id"},
        {"detail tags of the wrong element type", decodeFailure<DocDetail>, R"({"id":"a","tags":["x",1]})",
         "tags.[1] is not String"},
        {"stored file size as text", decodeFailure<StoredFile>, R"({"id":"f","size_bytes":"12"})",
         "size_bytes is not Int"},
        {"file listing without files", decodeFailure<FilesEnvelope>, R"({})", "missing files"},
        {"home with a folder without id", decodeFailure<DocHome>, R"({"suggested_folders":[{"name":"x"}]})",
         "missing suggested_folders.[0].id"},
        {"search hit type of the wrong type", decodeFailure<DocSearchHit>, R"({"id":"h","type":3})",
         "type is not String"},
        {"search hit score as text", decodeFailure<DocSearchPage>,
         R"({"results":[{"id":"h","score":"high"}]})", "results.[0].score is not Double"},
        {"unknown keys ignored", decodeFailure<DocPage>,
         R"({"docs":[{"id":"a","title":"A","colour":1}],"x":[]})", "decoded"},
        {"null optional keys", decodeFailure<DocPage>,
         R"({"docs":[],"total":null,"has_more":null,"next_cursor":null})", "decoded"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.decode(c.json), c.failure);
    }
}

TEST(DocRecords, ASummaryWithOnlyIdAndTitleTakesItsDefaults) {
    const auto row = decoded<DocSummary>(R"({"id":"d1","title":"Mix notes","is_important":null})");
    // Comparing with a summary built from id and title alone shows that the null is_important took
    // its default of false.
    EXPECT_EQ(row, (DocSummary{.id = "d1", .title = "Mix notes"}));
    EXPECT_EQ(row.kind(), DocKind::doc);
    EXPECT_FALSE(row.isArchived());
    EXPECT_FALSE(row.isAgentCreated());
    EXPECT_FALSE(row.isFiled());
    // Absent optional fields leave no key, but is_important is no optional and is written even
    // when false.
    EXPECT_EQ(encoded(row), R"({"id":"d1","title":"Mix notes","is_important":false})");
}

// The wire kind counts only when it is an exact raw value. "Sheet" is not one, so it is passed
// over and the type "presentation" decides, giving deck, where "sheet" would have won against the
// same type.
TEST(DocRecords, TheKindOfARowComesFromAnExactWireKindElseFromTheType) {
    struct Case {
        const char* name;
        std::optional<std::string> wireKind, docType;
        DocKind kind;
    };
    const Case cases[] = {
        {"exact wire kind wins", "sheet", "presentation", DocKind::sheet},
        {"inexact wire kind defers to the type", "Sheet", "presentation", DocKind::deck},
        {"no wire kind, type in capitals", std::nullopt, "SPREADSHEET", DocKind::sheet},
        {"nothing at all", std::nullopt, std::nullopt, DocKind::doc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((DocSummary{.id = "d", .title = "t", .docType = c.docType, .wireKind = c.wireKind}).kind(),
                  c.kind);
    }
}

TEST(DocRecords, ArchivedAgentAndFiledAreExactWords) {
    const auto row = decoded<DocSummary>(
        R"({"id":"a","title":"A","status":"archived","created_by_kind":"agent","folder_id":"","folder_name":""})");
    EXPECT_TRUE(row.isArchived());
    EXPECT_TRUE(row.isAgentCreated());
    // Being filed depends on the folder id being present, not on what it holds, so an empty id
    // still counts.
    EXPECT_TRUE(row.isFiled());
    EXPECT_EQ(row.folderName, ""); // a row keeps an empty folder name; a detail does not
    // Status and creator are compared with their case, so a capital letter is enough to make both
    // answers false.
    const auto other =
        decoded<DocSummary>(R"({"id":"a","title":"A","status":"Archived","created_by_kind":"Agent"})");
    EXPECT_FALSE(other.isArchived());
    EXPECT_FALSE(other.isAgentCreated());
}

// Two rows are the same element only if all their fields agree. The copy differs in openedAt
// alone, so the set made from a, a and b holds two rows. Hash and equality have to cover the same
// members, or equal rows could land apart.
TEST(DocRecords, SummariesHashOverEveryField) {
    const DocSummary a{.id = "a", .title = "A"};
    DocSummary b = a;
    b.openedAt = "2024-01-01";
    const std::unordered_set<DocSummary> rows{a, a, b};
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_NE(a, b);
}

TEST(DocRecords, APageOfRowsReadsEveryFieldWithItsKey) {
    // The total is 4294967296, which is 2 to the power 32 and does not fit into 32 bits.
    const auto page =
        decoded<DocPage>(R"({"docs":[{"id":"a","title":"A","folder_id":"f","folder_name":"Specs",
        "updated_at":"2024-05-01T10:00:00Z","status":"draft","doc_type":"spreadsheet","slug":"a-s",
        "is_important":true,"created_by_kind":"user","kind":"sheet","opened_at":"yesterday"}],
        "total":4294967296,"has_more":true,"next_cursor":"c2"})");
    // Filled by position, so it depends on the order of the members. The JSON key kind lands in
    // wireKind, next to last, ahead of openedAt.
    const DocSummary row{"a",     "A",           "f",   "Specs", "2024-05-01T10:00:00Z",
                         "draft", "spreadsheet", "a-s", true,    "user",
                         "sheet", "yesterday"};
    EXPECT_EQ(page, (DocPage{{row}, 4294967296, true, "c2"}));
    EXPECT_EQ(decoded<DocSummary>(encoded(row)), row);
    const auto bare = decoded<DocPage>(R"({"docs":[]})");
    EXPECT_EQ(bare, DocPage{});
}

// A detail needs only its id. An empty folder name is turned into an absent one while reading, so
// code that shows the name has just one case of "no name" to handle.
TEST(DocRecords, ADetailDefaultsItsTextsAndDropsAnEmptyFolderName) {
    const auto detail =
        decoded<DocDetail>(R"({"id":"d","folder_id":"f","folder_name":"","is_important":null})");
    EXPECT_EQ(detail, (DocDetail{.id = "d", .folderId = "f"}));
    EXPECT_EQ(detail.kind(), DocKind::doc);
    const auto full = decoded<DocDetail>(R"({"id":"d","title":"T","content":"# Hi\n","tags":["a","b"],
        "folder_name":"Specs","doc_type":"Slides","scope":"public","author_name":"Ada"})");
    // The type "Slides" is matched without regard to case, as for rows.
    EXPECT_EQ(full.kind(), DocKind::deck);
    EXPECT_EQ(full.tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(decoded<DocDetail>(encoded(full)), full);
}

// A row made from a detail without a type holds empty strings for status and type, not absent
// values, so comparing it with a row whose fields are absent would fail. An empty type still maps
// to doc.
TEST(DocRecords, ADetailAsARowHasAnEmptyStatusAndType) {
    DocDetail detail{.id = "d", .title = "T", .folderId = "f", .folderName = "Specs", .isImportant = true};
    const DocSummary row = detail.summary();
    EXPECT_EQ(row, (DocSummary{.id = "d",
                               .title = "T",
                               .folderId = "f",
                               .folderName = "Specs",
                               .status = "",
                               .docType = "",
                               .isImportant = true}));
    EXPECT_EQ(row.kind(), DocKind::doc);
    EXPECT_FALSE(row.isArchived());
    detail.docType = "sheet";
    // The first argument replaces the detail's own folder name and the second becomes openedAt.
    // The kind is not copied into wireKind: it is worked out from docType, which is why wireKind
    // stays absent while kind gives sheet.
    const DocSummary named = detail.summary("Recipes", "now");
    EXPECT_EQ(named.folderName, "Recipes");
    EXPECT_EQ(named.openedAt, "now");
    EXPECT_EQ(named.kind(), DocKind::sheet);
    EXPECT_EQ(named.wireKind, std::nullopt);
}

// A change can say three things about an optional field: leave it out to keep the old value, set
// it to an empty optional to clear it, or set a value to replace it.
TEST(DocRecords, WithReplacesClearsOrKeepsEachField) {
    const DocDetail detail{.id = "d",
                           .title = "T",
                           .content = "c",
                           .updatedAt = "u",
                           .slug = "s",
                           .scope = "public",
                           .folderId = "f",
                           .folderName = "",
                           .createdByKind = "agent"};
    // Even an empty change is no exact copy here: the empty folder name of the source comes out
    // absent, so the expected value has to be adjusted first.
    DocDetail same = detail;
    same.folderName.reset();
    EXPECT_EQ(detail.with({}), same);

    // Giving a new folder id without a name drops the old name, since "Specs" belonged to folder f
    // and would mislabel g.
    const DocDetail moved =
        DocDetail{.id = "d", .folderId = "f", .folderName = "Specs"}.with({.folderId = "g"});
    EXPECT_EQ(moved.folderId, "g");
    EXPECT_EQ(moved.folderName, std::nullopt);

    // The spelled-out std::optional<std::string>() marks the field as given but empty, which
    // clears it. Slug, content and folder id are not mentioned and therefore survive, as the
    // expected value below shows.
    const DocDetail cleared = detail.with({.title = "New",
                                           .updatedAt = std::optional<std::string>(),
                                           .scope = std::optional<std::string>("workspace"),
                                           .isImportant = true,
                                           .createdByKind = std::optional<std::string>()});
    EXPECT_EQ(cleared, (DocDetail{.id = "d",
                                  .title = "New",
                                  .content = "c",
                                  .slug = "s",
                                  .scope = "workspace",
                                  .folderId = "f",
                                  .isImportant = true}));
}

// 6442450944 is one and a half times 2 to the power 32, so a size squeezed into 32 bits would come
// back wrong.
TEST(DocRecords, AStoredFileKeepsSizesBeyond32Bits) {
    EXPECT_EQ(decoded<StoredFile>(R"({"id":"f"})"), StoredFile{.id = "f"});
    const auto file = decoded<StoredFile>(R"({"id":"f","size_bytes":6442450944,"original_filename":"Mix.wav",
        "content_type":"audio/wav","public_path":"/files/f","category":"audio","created_at":"t"})");
    EXPECT_EQ(file.sizeBytes, 6442450944);
    EXPECT_EQ(decoded<StoredFile>(encoded(file)), file);
    EXPECT_EQ(decoded<FilesEnvelope>(R"({"files":[{"id":"f"}]})").files.size(), 1u);
}

// The digest is optional in both directions: a missing key or a null reads as absent, and an
// absent one writes no key, so "no digest" is never confused with an empty string. The text is
// kept as received; four characters are accepted.
TEST(DocRecords, AStoredFileKeepsTheDigestTheWorkspaceStatesIfAny) {
    const auto file = decoded<StoredFile>(R"({"id":"f","size_bytes":14,"created_at":"t"})");
    EXPECT_EQ(file.sha256, std::nullopt);
    EXPECT_EQ(encoded(file).find("sha256"), std::string::npos);
    const auto digested = decoded<StoredFile>(R"({"id":"f","sha256":"ab12"})");
    EXPECT_EQ(digested.sha256, "ab12");
    EXPECT_EQ(decoded<StoredFile>(encoded(digested)), digested);
    EXPECT_EQ(decoded<StoredFile>(R"({"id":"f","sha256":null})").sha256, std::nullopt);
}

// A number out of range behaves as if its key were missing, so the field takes its default and the
// rest of the record is still read. This matters in lists: one absurd size must not cost the other
// files.
TEST(DocRecords, AnIntegerBeyond64BitsReadsAsAbsent) {
    // The two raw strings are joined into one. The sizes are 1e30, then 2 to the power 64, then
    // one below the smallest 64-bit value, and finally 12, which fits and is kept.
    const auto files = decoded<FilesEnvelope>(
        R"({"files":[{"id":"f","size_bytes":1e30,"category":"audio"},{"id":"g","size_bytes":18446744073709551616},)"
        R"({"id":"h","size_bytes":-9223372036854775809},{"id":"i","size_bytes":12}]})");
    // Stops the test before the indexes below could reach past the end.
    ASSERT_EQ(files.files.size(), 4u);
    EXPECT_EQ(files.files[0], (StoredFile{.id = "f", .category = "audio"}));
    EXPECT_EQ(files.files[1].sizeBytes, 0);
    EXPECT_EQ(files.files[2].sizeBytes, 0);
    EXPECT_EQ(files.files[3].sizeBytes, 12);
    // One more than the largest signed 64-bit value. Total is an optional, so it becomes absent
    // here and not 0 as a file size does.
    EXPECT_EQ(decoded<DocPage>(R"({"docs":[],"total":9223372036854775808})").total, std::nullopt);
}

// The wire kind is taken from kind, or from type when kind is null or missing. Unlike a row, a hit
// has no separate type to fall back on, so the chosen word itself is read leniently: "Sheet" is
// kept as written, yet its kind is sheet.
TEST(DocRecords, SearchHitsReadTheTypeOnlyWhenKindIsAbsent) {
    struct Case {
        const char* name;
        const char* json;
        std::optional<std::string> wireKind;
        DocKind kind;
    };
    const Case cases[] = {
        {"kind null, type deck", R"({"id":"h","kind":null,"type":"deck"})", "deck", DocKind::deck},
        {"kind wins over type", R"({"id":"h","kind":"doc","type":"deck"})", "doc", DocKind::doc},
        {"inexact kind read as a type", R"({"id":"h","kind":"Sheet"})", "Sheet", DocKind::sheet},
        {"type spreadsheet", R"({"id":"h","type":"spreadsheet"})", "spreadsheet", DocKind::sheet},
        {"neither", R"({"id":"h"})", std::nullopt, DocKind::doc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hit = decoded<DocSearchHit>(c.json);
        EXPECT_EQ(hit.wireKind, c.wireKind);
        EXPECT_EQ(hit.kind(), c.kind);
    }
    // The word that came in under type goes out under kind, so encoding does not reproduce the
    // original reply. The integer score 2 is accepted as a double and written as 2.0.
    const auto hit = decoded<DocSearchHit>(R"({"id":"h","kind":null,"type":"deck","score":2})");
    EXPECT_EQ(encoded(hit), R"({"id":"h","title":"","score":2.0,"kind":"deck","is_important":false})");
}

// No key is required at the top of these two records, but the items inside keep their own rules: a
// suggested folder needs an id and can do without the rest.
TEST(DocRecords, EmptyAnswersOfTheTolerantRecordsDecode) {
    EXPECT_EQ(decoded<DocSearchPage>("{}"), DocSearchPage{});
    EXPECT_EQ(decoded<DocHome>("{}"), DocHome{});
    const auto home =
        decoded<DocHome>(R"({"starred":[{"id":"a","title":"A"}],"suggested_folders":[{"id":"f"}]})");
    EXPECT_EQ(home.starred.size(), 1u);
    // With at, an unexpectedly empty list throws and fails the test, where plain indexing would be
    // undefined.
    EXPECT_EQ(home.suggestedFolders.at(0).id, "f");
}
