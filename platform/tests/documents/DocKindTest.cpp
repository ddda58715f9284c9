/*
 * Maps the words for a kind of document to an enumeration along two paths: a forgiving one for
 * document types, which folds case and knows synonyms, and an exact one for raw values. It also
 * checks how the small enumerations for listing are coded in JSON, and that the query structures
 * keep their text fields as given.
 */
#include "platform/documents/DocKind.hpp"
#include "platform/documents/DocListQuery.hpp"
#include "platform/documents/DocSearchQuery.hpp"
#include "platform/testing/WireChecks.hpp"

#include <gtest/gtest.h>
#include <vector>

using namespace KeloAPIKit;
using KeloAPIKitTest::decoded;
using KeloAPIKitTest::decodeFailure;

// Anything that matches no known word becomes doc, including an absent type. "SPREADSHEET" is
// lowered and found, but " sheet" keeps its space and "sheets" is not a listed word, so both end
// as doc.
TEST(DocKind, FromDocTypeLowerCasesButNeverTrims) {
    struct Case {
        std::optional<std::string_view> type;
        DocKind kind;
    };
    const Case cases[] = {
        {std::nullopt, DocKind::doc},    {"", DocKind::doc},        {"doc", DocKind::doc},
        {"SPREADSHEET", DocKind::sheet}, {"Sheet", DocKind::sheet}, {"Presentation", DocKind::deck},
        {"DECK", DocKind::deck},         {"slides", DocKind::deck}, {"WebSite", DocKind::site},
        {"site", DocKind::site},         {" sheet", DocKind::doc},  {"sheets", DocKind::doc},
        {"ΣHEET", DocKind::doc},
    };
    for (const Case& c : cases) {
        // The placeholder keeps the absent type apart from the empty one in a failure message.
        SCOPED_TRACE(std::string(c.type.value_or("(absent)")));
        EXPECT_EQ(docKindFromDocType(c.type), c.kind);
    }
}

// Unlike the mapping from a document type, fromRaw neither folds case nor accepts the synonym
// "spreadsheet".
TEST(DocKind, RawValuesAreExactAndListedInOrder) {
    EXPECT_EQ(fromRaw<DocKind>("sheet"), DocKind::sheet);
    EXPECT_EQ(fromRaw<DocKind>("Sheet"), std::nullopt);
    EXPECT_EQ(fromRaw<DocKind>("spreadsheet"), std::nullopt);
    std::vector<std::string_view> names, raws;
    for (DocKind kind : allDocKinds) {
        names.push_back(displayName(kind));
        raws.push_back(rawValue(kind));
    }
    EXPECT_EQ(names, (std::vector<std::string_view>{"Doc", "Sheet", "Deck", "Site"}));
    EXPECT_EQ(raws, (std::vector<std::string_view>{"doc", "sheet", "deck", "site"}));
}

TEST(DocKind, TheSmallEnumerationsCodeAsTheirRawValues) {
    EXPECT_EQ(Support::RecordCoder::write(DocListSort::agentReads), "agent_reads");
    EXPECT_EQ(Support::RecordCoder::write(DocModifiedWindow::week), "7d");
    EXPECT_EQ(Support::RecordCoder::write(DocModifiedWindow::month), "30d");
    EXPECT_EQ(Support::RecordCoder::write(DocListOrder::oldest), "oldest");
    EXPECT_EQ(decoded<DocListSort>(R"("agent_reads")"), DocListSort::agentReads);
    EXPECT_EQ(decoded<DocKind>(R"("deck")"), DocKind::deck);
    EXPECT_EQ(decodeFailure<DocListSort>(R"("agentReads")"), "value is not a known value");
    EXPECT_EQ(decodeFailure<std::vector<DocKind>>(R"(["doc","Sheet"])"), "[1] is not a known value");
    // A bare value has no key, so the path before the message is empty and the text starts with a
    // space.
    EXPECT_EQ(decodeFailure<DocModifiedWindow>("7"), " is not String");
}

// An absent folder and an empty one are different queries, so the optional must not be collapsed
// into a plain string. Search text keeps its surrounding spaces.
TEST(DocKind, QueriesKeepAnEmptyTextApartFromAnAbsentOne) {
    const DocListQuery absent{.folderID = std::nullopt, .limit = 50};
    const DocListQuery empty{.folderID = "", .limit = 50};
    EXPECT_NE(absent, empty);
    EXPECT_EQ(empty.folderID, "");
    EXPECT_EQ(DocListQuery::unfiledFolderID, "unfiled");
    const DocSearchQuery search{.q = "  mix ", .limit = 0};
    EXPECT_EQ(search.q, "  mix ");
}
