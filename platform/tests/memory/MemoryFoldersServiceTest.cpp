/*
 * Exercises the folder tree of the in-memory back end: listing, creating, moving, renaming,
 * deleting, crumbs and suggestions. A folders service and a documents service work on one shared
 * state, so filing or opening a document through one shows up in the counts and rankings of the
 * other. Changes are checked through the event log as well as the listing, and refused calls must
 * leave both alone. Expected ids such as f-101 depend on how many ids a test has already drawn.
 */
#include "platform/memory/MemoryFoldersService.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/memory/MemoryDocsService.hpp"
#include "platform/memory/MemoryFoldersSeed.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/MemoryServiceFixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::MemoryServiceFixture;

// Both services are built from the base fixture's state and credentials, which exist before these
// members are initialised. The helpers read through list(), so depth and count are the values
// worked out for the listing.
struct FoldersFixture : MemoryServiceFixture {
    MemoryFoldersService folders{state, credentials};
    MemoryDocsService docs{state, credentials};

    /// "id depth count" per listed folder.
    std::vector<std::string> tree() {
        std::vector<std::string> lines;
        for (const Folder& folder : folders.list()) {
            lines.push_back(folder.id + " " + std::to_string(folder.depth) + " " + std::to_string(folder.docCount));
        }
        return lines;
    }
    std::vector<std::string> ids(const std::vector<Folder>& listed) {
        std::vector<std::string> found;
        for (const Folder& folder : listed) found.push_back(folder.id);
        return found;
    }
    Folder listed(const std::string& id) {
        for (const Folder& folder : folders.list()) {
            if (folder.id == id) return folder;
        }
        // This records a failure without stopping the test, so the caller goes on with an empty
        // folder and its own checks may fail too.
        ADD_FAILURE() << id << " is not listed";
        return {};
    }
};

TEST(MemoryFoldersServiceTest, TheSeededTreeListsDepthFirstByName) {
    FoldersFixture fixture;
    EXPECT_EQ(fixture.tree(), (std::vector<std::string>{
                                  "f-apps 0 0", "f-apps-art-show-portal 1 0", "f-clients 0 0",
                                  "f-clients-pelican-audio 1 0", "f-inbox 0 0", "f-keloy 0 0", "f-keloy-plans 1 0",
                                  "f-keloy-sessions 1 0", "f-keloy-working 1 0",
                                  // the seeded document and the seeded presentation
                                  "f-reports 0 2"}));
    for (const Folder& folder : fixture.folders.list()) {
        SCOPED_TRACE(folder.id);
        // Ties the flag to the type in both directions: a folder with no type must not be marked
        // as a system folder.
        EXPECT_EQ(folder.folderType == "system", folder.isSystem);
        EXPECT_EQ(folder.icon, "folder");
    }
    EXPECT_EQ(MemoryFoldersSeed::folders().size(), 10u);
    EXPECT_EQ(MemoryFoldersSeed::presentations().size(), 2u);
}

TEST(MemoryFoldersServiceTest, CreatingChecksTheNameAndParentAndAnnounces) {
    FoldersFixture fixture;
    // The name is trimmed at both ends, newline included. The parent sits at depth 1, so the new
    // folder is listed at depth 2.
    const Folder specs = fixture.folders.create("  Specs\n", "f-clients-pelican-audio");
    EXPECT_EQ(specs.id, "f-101");
    EXPECT_EQ(specs.name, "Specs");
    EXPECT_EQ(specs.parentId, "f-clients-pelican-audio");
    EXPECT_EQ(specs.depth, 2);
    EXPECT_EQ(specs.docCount, 0);
    EXPECT_FALSE(specs.isSystem);
    EXPECT_EQ(specs.folderType, std::nullopt);
    const auto changes = fixture.changesAfter();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, "folder.created");
    EXPECT_EQ(changes[0].entity, "folder");
    EXPECT_EQ(changes[0].actor, "u-maren");
    EXPECT_EQ(changes[0].hint, JSONValue::object({{"name", "Specs"}, {"parent_id", "f-clients-pelican-audio"}}));

    // Children sort case-insensitively: "apple" before "Specs", after it in byte order.
    fixture.folders.create("apple", "f-clients-pelican-audio");
    const auto tree = fixture.tree();
    const auto at = std::ranges::find(tree, "f-clients-pelican-audio 1 0");
    ASSERT_NE(at, tree.end());
    // The later folder f-102, "apple", is listed ahead of f-101, "Specs", so siblings follow their
    // names and not their creation.
    EXPECT_EQ(*(at + 1), "f-102 2 0");
    EXPECT_EQ(*(at + 2), "f-101 2 0");

    // An empty parent id means the top level, just as no parent does.
    EXPECT_EQ(fixture.folders.create("Top", "").parentId, std::nullopt);
    // A name of 200 bytes is the longest accepted here; the 201 in the refused cases is one too
    // many.
    EXPECT_EQ(fixture.folders.create(std::string(200, 'n'), std::nullopt).name.size(), 200u);
    // The first two fail on the name, the second because nothing is left after trimming. Only the
    // last gives a parent, which is how the expected error is picked below.
    const std::pair<std::string, std::optional<std::string>> refused[] = {
        {std::string(201, 'n'), std::nullopt}, {" \n\t", std::nullopt}, {"Fine", "f-nope"}};
    for (const auto& [name, parent] : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(keloErrorOf([&, &name = name, &parent = parent] { return fixture.folders.create(name, parent); }),
                  KeloError::rejected(400, parent ? "unknown_folder" : "invalid_name"));
    }
    // The four folders created took 101 to 104, so the refused calls used up no number. The
    // counter is shared by all prefixes.
    EXPECT_EQ(fixture.state->nextId("x"), "x-105");
}

TEST(MemoryFoldersServiceTest, MovesRefuseCyclesAndTouchTheNewParent) {
    FoldersFixture fixture;
    struct Case {
        const char* name;
        std::string id;
        std::optional<std::string> parent;
        KeloError error;
    };
    // An unknown folder to move is a 404, but an unknown target is a 400. The cycle check covers
    // the folder itself as well as its descendants.
    const Case refused[] = {
        {"unknown folder", "f-nope", std::nullopt, KeloError::rejected(404, "not_found")},
        {"unknown parent", "f-keloy", "f-nope", KeloError::rejected(400, "unknown_folder")},
        {"under its own child", "f-keloy", "f-keloy-plans", KeloError::rejected(409, "folder_cycle")},
        {"under itself", "f-reports", "f-reports", KeloError::rejected(409, "folder_cycle")},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keloErrorOf([&] { fixture.folders.move(c.id, c.parent); }), c.error);
    }
    EXPECT_TRUE(fixture.changesAfter().empty());

    fixture.folders.move("f-keloy-plans", "f-reports");
    EXPECT_EQ(fixture.listed("f-keloy-plans").depth, 1);
    EXPECT_EQ(fixture.listed("f-keloy-plans").parentId, "f-reports");
    // One touch from one successful move. The refused attempt to put f-reports under itself left
    // no count behind.
    EXPECT_EQ(fixture.state->withRuntime([](const MemoryState::Runtime& r) { return r.folderTouches.at("f-reports"); }), 1);
    // An empty parent moves the folder to the top level, and the event says so with an explicit
    // null for parent_id.
    fixture.folders.move("f-keloy-plans", "");
    EXPECT_EQ(fixture.listed("f-keloy-plans").depth, 0);
    const auto changes = fixture.changesAfter();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].hint, JSONValue::object({{"parent_id", "f-reports"}}));
    EXPECT_EQ(changes[1].hint, JSONValue::object({{"parent_id", nullptr}}));

    fixture.folders.rename("f-inbox", " Incoming ");
    EXPECT_EQ(fixture.listed("f-inbox").name, "Incoming");
    EXPECT_EQ(fixture.changesAfter().back().hint, JSONValue::object({{"name", "Incoming"}}));
    EXPECT_EQ(keloErrorOf([&] { fixture.folders.rename("f-nope", "X"); }), KeloError::rejected(404, "not_found"));
    EXPECT_EQ(keloErrorOf([&] { fixture.folders.rename("f-inbox", ""); }), KeloError::rejected(400, "invalid_name"));
}

TEST(MemoryFoldersServiceTest, DeletingLiftsContentsOrRefusesAFullSystemFolder) {
    FoldersFixture fixture;
    // A plain top-level folder: its document and presentation become unfiled.
    fixture.folders.remove("f-reports");
    // The document and the first seeded presentation were both filed in f-reports, which made up
    // its count of 2.
    EXPECT_EQ(fixture.docs.get("doc-1").folderId, std::nullopt);
    EXPECT_EQ(fixture.state->withSeed([](const MemorySeed& seed) { return seed.presentations[0].folderId; }),
              std::nullopt);
    // The hint of a deletion names where the contents went: null here, as the folder had no
    // parent.
    EXPECT_EQ(fixture.changesAfter().back().hint, JSONValue::object({{"parent_id", nullptr}}));

    // A subfolder: its documents go one level up, without their folder names.
    fixture.docs.moveToFolder("doc-2", "f-clients-pelican-audio");
    // A folder name is stored first, so that finding none below shows that lifting clears it.
    fixture.state->withSeed([](MemorySeed& seed) { seed.docs[1].folderName = "Pelican Audio"; });
    fixture.folders.remove("f-clients-pelican-audio");
    const DocDetail lifted = fixture.docs.get("doc-2");
    EXPECT_EQ(lifted.folderId, "f-clients");
    EXPECT_EQ(lifted.folderName, std::nullopt);

    // System folders go only when empty.
    fixture.docs.moveToFolder("doc-2", "f-inbox");
    EXPECT_EQ(keloErrorOf([&] { fixture.folders.remove("f-inbox"); }), KeloError::rejected(409, "folder_not_empty"));
    // This folder holds no documents itself, only subfolders, so subfolders also count as
    // contents.
    EXPECT_EQ(keloErrorOf([&] { fixture.folders.remove("f-keloy"); }), KeloError::rejected(409, "folder_not_empty"));
    // The document has to leave first, or the removal on the next line would be refused again.
    fixture.docs.moveToFolder("doc-2", std::nullopt);
    fixture.folders.remove("f-inbox");
    // The 404 shows that the removal just before really took the system folder away.
    EXPECT_EQ(keloErrorOf([&] { fixture.folders.remove("f-inbox"); }), KeloError::rejected(404, "not_found"));

    // Without an Inbox the next new document makes one, announced before the document.
    const std::int64_t before = fixture.changesAfter().back().seq;
    const DocDetail made = fixture.docs.create("New", "");
    // Only events after the noted sequence number are read, which leaves out the moves and
    // removals above.
    const auto lines = fixture.changeLines(before);
    ASSERT_EQ(lines.size(), 2u);
    // Anyone following the events learns of the folder before the document whose folderId points
    // at it.
    EXPECT_EQ(lines[0], "folder.created " + *made.folderId);
    EXPECT_EQ(lines[1], "doc.created " + made.id);
    const Folder inbox = fixture.listed(*made.folderId);
    EXPECT_EQ(inbox.name, "Inbox");
    EXPECT_TRUE(inbox.isSystem);
    EXPECT_EQ(inbox.folderType, "system");
}

TEST(MemoryFoldersServiceTest, NewDocumentsFollowTheLocationSetting) {
    struct Case {
        const char* name;
        std::string setting;
        std::function<void(MemorySeed&)> prepare;
        std::string expected;
    };
    // A setting names a folder by id. "current", "inbox" and an id that no longer exists all end
    // at the Inbox.
    const Case cases[] = {
        {"current", "current", [](MemorySeed&) {}, "f-inbox"},
        {"inbox", "inbox", [](MemorySeed&) {}, "f-inbox"},
        {"a folder", "f-reports", [](MemorySeed&) {}, "f-reports"},
        {"a folder that is gone", "f-gone", [](MemorySeed&) {}, "f-inbox"},
        {"an Inbox under another folder is not the Inbox", "current",
         [](MemorySeed& seed) {
             // The seeded Inbox is nested under f-apps, and a plain folder named "inbox" is put at
             // the top level. Neither is taken for the Inbox, so a new one is made and gets the
             // first free id, f-101.
             seed.folders[4].parentId = "f-apps";
             seed.folders.push_back(Folder::make("f-lower", "inbox", std::nullopt, 0, 0, "folder", false, 0,
                                                 std::nullopt, std::nullopt, std::nullopt));
         },
         "f-101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySeed seed = MemorySeed::demo();
        seed.docsNewLocation = c.setting;
        c.prepare(seed);
        FoldersFixture fixture;
        // Replaces the whole seed of a fresh fixture, so each case starts with its counter unused.
        fixture.state->withSeed([&](MemorySeed& stored) { stored = seed; });
        EXPECT_EQ(fixture.docs.create("T", "").folderId, c.expected);
    }
}

TEST(MemoryFoldersServiceTest, CrumbsAndSuggestions) {
    FoldersFixture fixture;
    // Crumbs list the ancestors and leave out the folder itself, so a top-level folder has none.
    const FolderCrumbs working = fixture.folders.fetchCrumbs("f-keloy-working");
    EXPECT_EQ(working.crumbs, (std::vector<FolderCrumb>{{"f-keloy", "Keloy"}}));
    ASSERT_TRUE(working.folder);
    EXPECT_EQ(working.folder->depth, 1); // as listed, not as stored
    EXPECT_EQ(working.folder->name, "Working");
    EXPECT_TRUE(fixture.folders.fetchCrumbs("f-keloy").crumbs.empty());
    EXPECT_EQ(keloErrorOf([&] { return fixture.folders.fetchCrumbs("f-nope"); }), KeloError::rejected(404, "not_found"));

    // Untouched: most filled first, then by name; the agent's tree only when asked for.
    EXPECT_EQ(fixture.ids(fixture.folders.suggested(false)),
              (std::vector<std::string>{"f-reports", "f-apps", "f-apps-art-show-portal", "f-clients", "f-inbox",
                                        "f-clients-pelican-audio"}));
    EXPECT_EQ(fixture.folders.suggested(true).size(), 10u);

    fixture.docs.moveToFolder("doc-2", "f-inbox");
    for (int i = 0; i < 3; ++i) fixture.docs.get("doc-2");
    // The Inbox now holds one document against two items in f-reports, so recent use outranks the
    // count.
    EXPECT_EQ(fixture.folders.suggested(false).front().id, "f-inbox");

    for (int i = 0; i < 5; ++i) fixture.folders.create("Extra " + std::to_string(i), std::nullopt);
    // Six folders plus five new ones make 11, still under the limit.
    EXPECT_EQ(fixture.folders.suggested(false).size(), 11u);
    fixture.folders.create("Extra 5", std::nullopt);
    fixture.folders.create("Extra 6", std::nullopt);
    // There are 13 candidates by now, and the list stops at 12.
    EXPECT_EQ(fixture.folders.suggested(false).size(), 12u);
}

TEST(MemoryFoldersServiceTest, NothingAnswersWithoutAStoredPair) {
    FoldersFixture fixture;
    MemoryFoldersService folders(fixture.state, fixture.signedOut);
    // Some calls carry arguments that would fail anyway, such as an empty name or f-nope. They
    // must still answer unauthorized, so the credentials are checked before the arguments.
    const std::function<void()> calls[] = {
        [&] { folders.list(); },
        [&] { folders.create("", std::nullopt); },
        [&] { folders.rename("f-inbox", "X"); },
        [&] { folders.move("f-inbox", "f-reports"); },
        [&] { folders.remove("f-reports"); },
        [&] { folders.fetchCrumbs("f-nope"); },
        [&] { folders.suggested(true); },
    };
    for (const auto& call : calls) EXPECT_EQ(keloErrorOf(call), KeloError::unauthorized());
    // The move and the removal named real folders, so an unchanged count and an empty log show
    // that neither took effect.
    EXPECT_EQ(fixture.tree().size(), 10u);
    EXPECT_TRUE(fixture.state->storedEvents().empty());
}

} // namespace
} // namespace KeloAPIKit
