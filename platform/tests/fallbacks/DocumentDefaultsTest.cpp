/*
 * Tests what the base classes DocsService, FoldersService and PresentationsService do by
 * themselves, with no client or server involved. Small recording implementations override the
 * calls and keep their arguments, as text or as whole values; a test then uses a shorthand and
 * compares what reached the override. BasicDocs leaves the optional calls to the base, which must
 * refuse them, while QueryingDocs takes some of them over so that their arguments can be seen.
 * Records grow for as long as the object lives, so each test makes its own.
 */
#include "platform/documents/DocsService.hpp"
#include "platform/documents/FoldersService.hpp"
#include "platform/documents/PresentationsService.hpp"
#include "platform/testing/KeloErrorCapture.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace DocumentDefaultsTests {

using KeloAPIKitTest::keloErrorOf;

// The quotes keep an empty text, written "", apart from an absent one, written none. A value that
// happens to be the word none is also told apart, since it appears in quotes.
std::string text(const std::optional<std::string>& value) {
    return value ? "\"" + *value + "\"" : "none";
}

/// Offers only what every documents service must; writes down the calls the defaults may make.
class BasicDocs : public DocsService {
public:
    using DocsService::createInFolder;
    using DocsService::list;
    using DocsService::listAllWorkspaces;

    // Holds the calls in the order made, so comparing the whole list also catches an extra or
    // repeated call.
    std::vector<std::string> calls;

    // Overriding one overload hides the base's others of the same name. The using declarations
    // above bring them back; without them list() with no arguments would not compile.
    DocPage list(const std::optional<std::string>& cursor, const std::optional<std::string>& docType,
                 std::int64_t limit, std::stop_token) override {
        calls.push_back("list(" + text(cursor) + ", " + text(docType) + ", " + std::to_string(limit) + ")");
        return {};
    }
    DocDetail get(const std::string&, std::stop_token) override { return unexpected("get"); }
    // Returns a fixed id and the given title, so a test can see that createInFolder hands this
    // result back and did not merely make the call.
    DocDetail create(const std::string& title, const std::string& content, std::stop_token) override {
        calls.push_back("create(" + title + ", " + content + ")");
        DocDetail created;
        created.id = "d9";
        created.title = title;
        return created;
    }
    DocDetail update(const std::string&, const std::optional<std::string>&, const std::optional<std::string>&,
                     std::stop_token) override {
        return unexpected("update");
    }
    void archive(const std::string&, std::stop_token) override { unexpected("archive"); }
    void trash(const std::string&, std::stop_token) override { unexpected("trash"); }
    void untrash(const std::string&, std::stop_token) override { unexpected("untrash"); }
    RawDownload download(const std::string&, std::stop_token) override {
        unexpected("download");
        return {};
    }
    // Writes down the limit, the one argument that the shorthand has to fill in.
    std::vector<WorkspaceDocs> listAllWorkspaces(std::int64_t limit, std::stop_token) override {
        calls.push_back("listAllWorkspaces(" + std::to_string(limit) + ")");
        return {};
    }
    std::vector<DocHistoryEntry> history(const std::string&, std::stop_token) override {
        unexpected("history");
        return {};
    }
    DocDiff diff(const std::string&, std::int64_t, std::int64_t, std::stop_token) override {
        unexpected("diff");
        return {};
    }
    DocShare share(const std::string&, const std::string&, std::stop_token) override {
        unexpected("share");
        return {};
    }
    RawDownload exportDoc(const std::string&, std::stop_token) override {
        unexpected("exportDoc");
        return {};
    }
    void moveToWorkspace(const std::string&, const std::string&, std::stop_token) override {
        unexpected("moveToWorkspace");
    }
    DocCopy copyToWorkspace(const std::string&, const std::string&, std::stop_token) override {
        unexpected("copyToWorkspace");
        return {};
    }

private:
    // Writes the name down and goes on, so a stray call shows up when the test compares the list.
    // The result is an empty document, which get and update can return directly; the other
    // overrides drop it and return an empty value of their own type.
    DocDetail unexpected(const std::string& name) {
        calls.push_back(name);
        return {};
    }
};

// A default must fail with 501 and a code for the feature instead of doing part of the work.
// Creating in "f1" is refused, for example, and does not leave an unfiled document behind. An
// empty folder or type counts as given: "" is refused, while nullopt for both is the plain case
// tested below.
TEST(DocumentDefaultsTest, DocsServiceRefusesWhatAnImplementationLeavesOutWithoutACall) {
    BasicDocs docs;
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* code;
    };
    // A trailing {} is an empty stop token and selects the full form of a call. Rows without it
    // use the shorter form, which must end in the same code.
    const Case cases[] = {
        {"versions", [&] { docs.versions("d1", {}); }, "versions_unavailable"},
        {"version", [&] { docs.version("d1", 2, {}); }, "versions_unavailable"},
        {"restore", [&] { docs.restoreVersion("d1", 2, {}); }, "versions_unavailable"},
        {"query", [&] { docs.query(DocListQuery{}, {}); }, "list_query_unavailable"},
        {"agent documents", [&] { docs.agentDocs(true, std::nullopt, 20); }, "list_query_unavailable"},
        {"create with folder and type", [&] { docs.createInFolder("t", "c", "f1", "sheet", {}); },
         "folders_unavailable"},
        {"create with a type only", [&] { docs.createInFolder("t", "c", std::nullopt, "sheet", {}); },
         "folders_unavailable"},
        {"create with a folder only", [&] { docs.createInFolder("t", "c", "f1"); }, "folders_unavailable"},
        {"create with an empty folder", [&] { docs.createInFolder("t", "c", ""); }, "folders_unavailable"},
        {"create with an empty type", [&] { docs.createInFolder("t", "c", std::nullopt, "", {}); },
         "folders_unavailable"},
        {"move to folder", [&] { docs.moveToFolder("d1", std::nullopt, {}); }, "folders_unavailable"},
        {"important", [&] { docs.setImportant("d1", true, {}); }, "important_unavailable"},
        {"home", [&] { docs.home(true, {}); }, "home_unavailable"},
        {"home shorthand", [&] { docs.home(); }, "home_unavailable"},
        {"search", [&] { docs.search(DocSearchQuery{"mix", {}, {}, {}, false, 10}, {}); }, "search_unavailable"},
        {"search shorthand", [&] { docs.search("mix", std::nullopt, std::nullopt, std::nullopt, true, 5); },
         "search_unavailable"},
        {"blocks", [&] { docs.blocks("d1", {}); }, "blocks_unavailable"},
        {"block edit", [&] { docs.editBlock("d1", "b1", DocBlockEdit::remove(), {}); }, "blocks_unavailable"},
        {"block edit shorthand",
         [&] {
             // The shorthand takes the fields of the edit one by one; here the operation and its
             // text are set and the others are absent.
             docs.editBlock("d1", "b1", DocBlockOp::setText, std::nullopt, "x", std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt);
         },
         "blocks_unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keloErrorOf(c.call), KeloError::rejected(501, c.code));
    }
    // The rows share one docs object, so a single check covers them all: a default that called
    // list or create before refusing would have left an entry here.
    EXPECT_TRUE(docs.calls.empty()) << testing::PrintToString(docs.calls);
}

// With no folder and no type, plain create can do all that was asked, so the default passes title
// and content on and returns its result. The full form and the shorthand both end there.
TEST(DocumentDefaultsTest, CreateInFolderWithNeitherFolderNorTypeMakesAPlainDocument) {
    BasicDocs docs;
    EXPECT_EQ(docs.createInFolder("Mix notes", "v2 louder", std::nullopt, std::nullopt, {}).id, "d9");
    EXPECT_EQ(docs.createInFolder("Stems", "", std::nullopt).title, "Stems");
    // Title and content are written without quotes, so empty content leaves just the space before
    // the bracket.
    EXPECT_EQ(docs.calls, (std::vector<std::string>{"create(Mix notes, v2 louder)", "create(Stems, )"}));
}

// The shorthands must reach the overrides with a limit of 50, and list also with no cursor and no
// type. Anyone changing that default page size has to change it here too.
TEST(DocumentDefaultsTest, ListingShorthandsAskForFiftyFromTheStart) {
    BasicDocs docs;
    docs.list();
    docs.listAllWorkspaces();
    EXPECT_EQ(docs.calls, (std::vector<std::string>{"list(none, none, 50)", "listAllWorkspaces(50)"}));
}

/// Also offers the calls the remaining shorthands go through, keeping what they were given.
class QueryingDocs final : public BasicDocs {
public:
    using DocsService::createInFolder;
    using DocsService::editBlock;
    using DocsService::home;
    using DocsService::search;

    // These three stay empty until their call arrives, so a comparison with an expected value also
    // fails when the call was never made. Each keeps the latest call only.
    std::optional<DocListQuery> lastQuery;
    std::optional<DocSearchQuery> lastSearch;
    std::optional<DocBlockEdit> lastEdit;

    // The cursor "next" marks this page, which lets a test see that agentDocs returns it.
    DocPage query(const DocListQuery& listQuery, std::stop_token) override {
        lastQuery = listQuery;
        DocPage page;
        page.nextCursor = "next";
        return page;
    }
    // Takes the place of the default that refuses folders, so the shorthand's folder id gets
    // through. The optionals go through text() to show which one was absent.
    DocDetail createInFolder(const std::string& title, const std::string& content,
                             const std::optional<std::string>& folderId, const std::optional<std::string>& docType,
                             std::stop_token) override {
        calls.push_back("createInFolder(" + title + ", " + content + ", " + text(folderId) + ", " + text(docType) +
                        ")");
        return {};
    }
    DocHome home(bool includeAgent, std::stop_token) override {
        calls.push_back(includeAgent ? "home(true)" : "home(false)");
        return {};
    }
    DocSearchPage search(const DocSearchQuery& searchQuery, std::stop_token) override {
        lastSearch = searchQuery;
        return {};
    }
    // The ids go into calls and the edit is kept whole, so a value that lands in the wrong field
    // shows up in the comparison.
    DocBlockEdited editBlock(const std::string& id, const std::string& blockId, const DocBlockEdit& edit,
                             std::stop_token) override {
        calls.push_back("editBlock(" + id + ", " + blockId + ")");
        lastEdit = edit;
        return {};
    }
};

// Neighbouring arguments of the same type get different values, such as "t", "k", "v" and "s" in
// the move, because equal ones would hide a swap.
TEST(DocumentDefaultsTest, ShorthandsHandTheirArgumentsOnFieldForField) {
    QueryingDocs docs;
    docs.createInFolder("Plan", "body", "f1");
    docs.home();
    EXPECT_EQ(docs.calls, (std::vector<std::string>{"createInFolder(Plan, body, \"f1\", none)", "home(false)"}));

    // The text keeps its leading and trailing spaces, and the limit of 0 below stays 0: trimming
    // and clamping are not done by the shorthand.
    docs.search("  vocal ", DocKind::sheet, "f2", DocModifiedWindow::month, true, 7);
    EXPECT_EQ(docs.lastSearch, (DocSearchQuery{"  vocal ", DocKind::sheet, "f2", DocModifiedWindow::month, true, 7}));
    docs.search("", std::nullopt, std::nullopt, std::nullopt, false, 0);
    EXPECT_EQ(docs.lastSearch, (DocSearchQuery{"", std::nullopt, std::nullopt, std::nullopt, false, 0}));

    docs.editBlock("d1", "b7", DocBlockOp::move, "/mix", "t", "k", "v", "s", "b2");
    EXPECT_EQ(docs.lastEdit, (DocBlockEdit{DocBlockOp::move, "/mix", "t", "k", "v", "s", "b2"}));
    // The empty attribute value must arrive as "" and not as nullopt, next to fields that really
    // are absent.
    docs.editBlock("d1", "b8", DocBlockOp::setAttr, std::nullopt, std::nullopt, "level", "", std::nullopt,
                   std::nullopt);
    EXPECT_EQ(docs.lastEdit, (DocBlockEdit{DocBlockOp::setAttr, std::nullopt, std::nullopt, "level", "",
                                           std::nullopt, std::nullopt}));
    // Earlier entries are still in the list, so only the last one is compared.
    EXPECT_EQ(docs.calls.back(), "editBlock(d1, b8)");
}

// agentDocs is a query with createdBy fixed to "agent" and the three arguments copied in. Its
// filed flag has three states: true, false, and nullopt for documents of either sort.
TEST(DocumentDefaultsTest, AgentDocsQueriesWhatTheAgentCreated) {
    struct Case {
        const char* name;
        std::optional<bool> filed;
        std::optional<std::string> cursor;
        std::int64_t limit;
    };
    const Case cases[] = {
        {"filed, first page", true, std::nullopt, 20},
        {"unfiled, later page", false, "c2", 50},
        {"either", std::nullopt, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each row, so lastQuery cannot hold the query of the row before.
        QueryingDocs docs;
        EXPECT_EQ(docs.agentDocs(c.filed, c.cursor, c.limit).nextCursor, "next");
        // Fields not set here keep their defaults, and the whole query is compared, so agentDocs
        // may not fill in anything else. In the last row the cursor "" and the limit 0 must arrive
        // unchanged.
        DocListQuery expected;
        expected.cursor = c.cursor;
        expected.limit = c.limit;
        expected.createdBy = "agent";
        expected.filed = c.filed;
        EXPECT_EQ(docs.lastQuery, expected);
    }
}

/// Writes down the folder calls the shorthands make.
class RecordingFolders final : public FoldersService {
public:
    using FoldersService::create;
    using FoldersService::suggested;

    // Filled by create and the full suggested, the two calls that the tested shorthands lead to;
    // the other overrides leave no trace.
    std::vector<std::string> calls;

    std::vector<Folder> list(std::stop_token) override { return {}; }
    Folder create(const std::string& name, const std::optional<std::string>& parentId, std::stop_token) override {
        calls.push_back("create(" + name + ", " + text(parentId) + ")");
        return {};
    }
    void rename(const std::string&, const std::string&, std::stop_token) override {}
    void move(const std::string&, const std::optional<std::string>&, std::stop_token) override {}
    void remove(const std::string&, std::stop_token) override {}
    FolderCrumbs fetchCrumbs(const std::string&, std::stop_token) override { return {}; }
    std::vector<Folder> suggested(bool includeAgent, std::stop_token) override {
        calls.push_back(includeAgent ? "suggested(true)" : "suggested(false)");
        return {};
    }
};

// A name alone must arrive with no parent, recorded as none without quotes, which is not the same
// as an empty parent id. Suggested folders without an argument must ask for false.
TEST(DocumentDefaultsTest, FolderShorthandsCreateAtTheTopAndLeaveTheAgentOut) {
    RecordingFolders folders;
    folders.create("Stems");
    folders.suggested();
    EXPECT_EQ(folders.calls, (std::vector<std::string>{"create(Stems, none)", "suggested(false)"}));
}

/// Writes down the presentation calls the shorthands make, telling the folder's three states apart.
class RecordingPresentations final : public PresentationsService {
public:
    using PresentationsService::list;
    using PresentationsService::update;

    std::vector<std::string> calls;

    PresentationPage list(const std::optional<std::string>& cursor, const std::optional<std::string>& folderId,
                          const std::optional<std::string>& query, std::int64_t limit, std::stop_token) override {
        calls.push_back("list(" + text(cursor) + ", " + text(folderId) + ", " + text(query) + ", " +
                        std::to_string(limit) + ")");
        return {};
    }
    PresentationDetail get(const std::string&, std::stop_token) override { return {}; }
    PresentationDetail create(const std::string&, const std::optional<std::string>&,
                              const std::optional<std::string>&, std::stop_token) override {
        return {};
    }
    PresentationDetail update(const std::string& id, const std::optional<std::string>& title,
                              const std::optional<std::optional<std::string>>& folderId,
                              const std::optional<std::string>& content, std::stop_token) override {
        // The outer optional says whether the folder changes at all and must be tested first,
        // since reading through an empty one is undefined. No outer value gives unchanged, an
        // empty inner one gives out, and f2 appears in quotes, so a folder named out could not
        // pass for the state.
        const std::string folder = folderId ? (*folderId ? "\"" + **folderId + "\"" : "out") : "unchanged";
        calls.push_back("update(" + id + ", " + text(title) + ", " + folder + ", " + text(content) + ")");
        return {};
    }
    PresentationImportant setImportant(const std::string&, bool, std::stop_token) override { return {}; }
};

// The number of arguments after the id decides what update touches: one is the folder, two are
// title and content. The first form therefore always sets the folder, and the second always leaves
// it unchanged.
TEST(DocumentDefaultsTest, PresentationShorthandsFixTheirArgumentsAndTheFolder) {
    RecordingPresentations presentations;
    presentations.list();
    presentations.list("c3", "f1");
    // Two absent arguments must give the same call as list() with none.
    presentations.list(std::nullopt, std::nullopt);
    presentations.update("p1", std::optional<std::string>("f2"));
    // An empty optional is a real value here: it arrives as out, taking the presentation from its
    // folder, and not as unchanged.
    presentations.update("p1", std::optional<std::string>());
    presentations.update("p1", std::optional<std::string>("Mix review"), std::optional<std::string>("# Slide"));
    // Nothing is given, yet the call is still passed on, with each field left as it is.
    presentations.update("p1", std::nullopt, std::nullopt);
    EXPECT_EQ(presentations.calls,
              (std::vector<std::string>{
                  "list(none, none, none, 50)",
                  "list(\"c3\", \"f1\", none, 50)",
                  "list(none, none, none, 50)",
                  "update(p1, none, \"f2\", none)",
                  "update(p1, none, out, none)",
                  "update(p1, \"Mix review\", unchanged, \"# Slide\")",
                  "update(p1, none, unchanged, none)",
              }));
}

} // namespace DocumentDefaultsTests
} // namespace KeloAPIKit
