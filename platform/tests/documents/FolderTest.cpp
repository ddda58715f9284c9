/*
 * Checks the folder models against exact JSON and the tree helpers against small hand-made folder
 * lists. The model tests go both ways: they decode text into folders, crumbs and envelopes,
 * compare the failure messages, then encode and decode again to show nothing is lost. The tree
 * tests pass a flat list in which folders are linked by parent id alone, and ask for trails,
 * ancestors, top-level names and children. Broken input gets as much room as good input there:
 * missing parents, cycles and doubled ids must all give a result in bounded steps. The tests share
 * no state, only the small builders at the top.
 */
#include "platform/documents/Folder.hpp"
#include "platform/documents/FolderCrumbs.hpp"
#include "platform/documents/FolderTree.hpp"
#include "platform/testing/WireChecks.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <unordered_set>

namespace FolderTests {

using namespace KeloAPIKit;
using KeloAPIKitTest::decoded;
using KeloAPIKitTest::decodeFailure;
using KeloAPIKitTest::encoded;

// Sets only the three fields the tree walks look at and leaves the others at their defaults. With
// no parent given the folder is top-level, which differs from a parent that is an empty string.
Folder folder(std::string id, std::string name, std::optional<std::string> parent = std::nullopt) {
    return Folder{.id = std::move(id), .name = std::move(name), .parentId = std::move(parent)};
}

// Reduces a trail to its ids in order, so a test can compare the path taken without repeating the
// names.
std::vector<std::string> ids(const std::vector<FolderCrumb>& trail) {
    std::vector<std::string> result;
    for (const FolderCrumb& crumb : trail)
        result.push_back(crumb.id);
    return result;
}

TEST(Folder, DecodingDefaultsAndFailures) {
    EXPECT_EQ(decoded<Folder>(R"({"id":"f"})"), Folder{.id = "f"});
    struct Case {
        const char* name;
        // A plain function pointer, so one table can hold decoders for several types, each row
        // naming its own instance of decodeFailure.
        std::string (*decode)(std::string_view);
        const char* json;
        const char* failure;
    };
    // A failure names the path to the bad value, with list positions in brackets counted from 0:
    // the second folder's depth is folders.[1].depth. When two fields are wrong, the one reported
    // doesn't depend on their place in the text: score comes first in that row's JSON, yet
    // folder_type is named.
    const Case cases[] = {
        {"no id", decodeFailure<Folder>, R"({"name":"A"})", "missing id"},
        {"depth as text", decodeFailure<FoldersEnvelope>,
         R"({"folders":[{"id":"a"},{"id":"b","depth":"1"}]})", "folders.[1].depth is not Int"},
        {"first failure in key order", decodeFailure<Folder>, R"({"id":"a","score":"x","folder_type":1})",
         "folder_type is not String"},
        {"is_system as text", decodeFailure<Folder>, R"({"id":"a","is_system":"true"})",
         "is_system is not Bool"},
        {"no folders", decodeFailure<FoldersEnvelope>, "{}", "missing folders"},
        {"created without id", decodeFailure<FolderCreated>, "{}", "missing id"},
        {"deleted as text", decodeFailure<FolderDeleted>, R"({"deleted":"yes"})", "deleted is not Bool"},
        {"crumb without name", decodeFailure<FolderCrumbs>, R"({"crumbs":[{"id":"a"}]})",
         "missing crumbs.[0].name"},
        {"folder_id as number", decodeFailure<FolderCrumbs>, R"({"folder_id":3})", "folder_id is not String"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.decode(c.json), c.failure);
    }
    // An absent flag is a valid answer and stays empty, while a flag of the wrong type fails as in
    // the table above.
    EXPECT_EQ(decoded<FolderDeleted>("{}").deleted, std::nullopt);
}

TEST(Folder, SystemMarkingFollowsTheFolderTypeUnlessGiven) {
    struct Case {
        const char* json;
        bool isSystem;
        std::optional<std::string> folderType;
    };
    // A given is_system wins over the type, so "system" with false stays false. Without it the
    // flag comes from folder_type, which must match "system" exactly: "System" doesn't mark the
    // folder. A null is_system is accepted and isn't a type failure.
    const Case cases[] = {
        {R"({"id":"a","folder_type":"system"})", true, "system"},
        {R"({"id":"a","folder_type":"system","is_system":false})", false, "system"},
        {R"({"id":"a","is_system":true})", true, std::nullopt},
        {R"({"id":"a","folder_type":"System","is_system":null})", false, "System"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto decodedFolder = decoded<Folder>(c.json);
        EXPECT_EQ(decodedFolder.isSystem, c.isSystem);
        EXPECT_EQ(decodedFolder.folderType, c.folderType);
        // The round trip matters most for the row with type "system" and is_system false: if the
        // encoder left the false out, decoding again would derive true from the type.
        EXPECT_EQ(decoded<Folder>(encoded(decodedFolder)), decodedFolder);
    }
    // Empty optionals such as the parent and the icon are left out of the JSON, but counts and the
    // flag are written even when they are 0 or false.
    EXPECT_EQ(encoded(Folder{.id = "a", .name = "A"}),
              R"({"id":"a","name":"A","depth":0,"doc_count":0,"is_system":false,"deck_count":0})");
}

TEST(Folder, MakeAndWithFillTheSystemFolderType) {
    // The system flag without a type fills in "system". The next two checks give the limits: no
    // flag leaves the type empty, and a type that was passed, "team", is kept although the flag is
    // true.
    EXPECT_EQ(Folder::make("a", "A", std::nullopt, 0, 0, std::nullopt, true, 0, std::nullopt, std::nullopt,
                           std::nullopt)
                  .folderType,
              "system");
    EXPECT_EQ(Folder::make("a", "A", std::nullopt, 0, 0, std::nullopt, false, 0, std::nullopt, std::nullopt,
                           std::nullopt)
                  .folderType,
              std::nullopt);
    EXPECT_EQ(
        Folder::make("a", "A", std::nullopt, 0, 0, std::nullopt, true, 0, "team", std::nullopt, std::nullopt)
            .folderType,
        "team");

    const Folder plain{.id = "a", .name = "A", .parentId = "p", .docCount = 2, .icon = "star", .score = 0.5};
    EXPECT_EQ(plain.with({}), plain);
    // Setting the member directly bypasses the filling, so this folder is marked as system but has
    // no type. Even an empty change through with() then supplies it, which is why the expected
    // value differs from the input by folderType.
    Folder system = plain;
    system.isSystem = true;
    Folder expected = system;
    expected.folderType = "system";
    EXPECT_EQ(system.with({}), expected);

    // The parent in a change has two levels of optional. Leaving it out keeps the old parent,
    // while passing an empty optional, as here, clears "p". Fields not named, such as docCount and
    // icon, carry over.
    const Folder moved = plain.with({.name = "B", .parentId = std::optional<std::string>(), .deckCount = 3});
    EXPECT_EQ(moved,
              (Folder{.id = "a", .name = "B", .docCount = 2, .icon = "star", .deckCount = 3, .score = 0.5}));
    // Documents and decks are added up: 2 kept from the original plus 3 from the change.
    EXPECT_EQ(moved.itemCount(), 5);
    // The sum stops at the largest 64-bit value. A plain addition of 1 here would be signed
    // overflow, which is undefined in C++.
    const Folder huge{.id = "h", .docCount = std::numeric_limits<std::int64_t>::max(), .deckCount = 1};
    EXPECT_EQ(huge.itemCount(), std::numeric_limits<std::int64_t>::max());
}

TEST(Folder, FoldersHashOverEveryField) {
    // The two folders differ in score alone. The repeated a collapses into one entry and b stays
    // apart, giving 2. Folders that compare equal must also hash alike, or the set would keep
    // duplicates.
    const Folder a{.id = "a", .score = 1.0};
    Folder b = a;
    b.score = 2.0;
    EXPECT_EQ((std::unordered_set<Folder>{a, a, b}).size(), 2u);
}

TEST(Folder, TheStaticNames) {
    // Compared as an array, so the order of the names is part of what is checked. The agent folder
    // names below are checked by membership and count, so their order isn't.
    EXPECT_EQ(Folder::agentSubfolderNames(),
              (std::array<std::string_view, 3>{"Sessions", "Plans", "Working"}));
    EXPECT_TRUE(Folder::agentFolderNames().contains("strategy-repo"));
    EXPECT_TRUE(Folder::agentFolderNames().contains("Keloy"));
    EXPECT_EQ(Folder::agentFolderNames().size(), 2u);
}

TEST(FolderCrumbs, APlaceholderFolderStandsInForABareFolderId) {
    // With only an id to go on, decoding builds a folder with that id, the icon "folder" and an
    // empty name. Encoding then writes it as a full folder object, and folder_id doesn't appear in
    // the output.
    const auto placeholder = decoded<FolderCrumbs>(R"({"folder_id":"f9"})");
    EXPECT_EQ(placeholder, (FolderCrumbs{Folder{.id = "f9", .icon = "folder"}, {}}));
    EXPECT_EQ(encoded(placeholder),
              R"({"folder":{"id":"f9","name":"","depth":0,"doc_count":0,"icon":"folder",)"
              R"("is_system":false,"deck_count":0},"crumbs":[]})");
    EXPECT_EQ(decoded<FolderCrumbs>("{}"), FolderCrumbs{});
    // A full folder object takes precedence over a bare folder_id when both are present. With
    // neither, folderId() gives an empty string.
    EXPECT_EQ(decoded<FolderCrumbs>(R"({"folder":{"id":"x","name":"X"},"folder_id":"f9"})").folderId(), "x");
    EXPECT_EQ(FolderCrumbs{}.folderId(), "");

    // The crumbs hold the ancestors from the top down, and path() appends the folder itself as the
    // last entry. Without a folder the path is just the crumbs.
    const FolderCrumbs c{folder("c", "C"), {{"a", "A"}, {"b", "B"}}};
    EXPECT_EQ(c.path(), (std::vector<FolderCrumb>{{"a", "A"}, {"b", "B"}, {"c", "C"}}));
    EXPECT_EQ((FolderCrumbs{std::nullopt, {{"a", "A"}}}).path(), (std::vector<FolderCrumb>{{"a", "A"}}));
    EXPECT_EQ(decoded<FolderCrumbs>(encoded(c)), c);
}

TEST(FolderTree, AChain) {
    // The child is listed before its ancestors on purpose: the walk must follow parent ids, not
    // list order. From c it goes to b and then a, and the trail comes back top first without c
    // itself.
    const std::vector<Folder> folders{folder("c", "C", "b"), folder("a", "A"), folder("b", "B", "a")};
    EXPECT_EQ(ids(FolderTree::crumbs("c", folders)), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(FolderTree::crumbs("a", folders).empty());
    EXPECT_EQ(FolderTree::topLevelName("c", folders), "A");
    EXPECT_EQ(FolderTree::topLevelName("a", folders), "A");
    // The first argument is the possible ancestor and the second is where the upward walk starts.
    // A folder counts as its own ancestor, as the check with c twice shows.
    EXPECT_TRUE(FolderTree::isAncestor("a", "c", folders));
    EXPECT_FALSE(FolderTree::isAncestor("c", "a", folders));
    EXPECT_TRUE(FolderTree::isAncestor("c", "c", folders));
    EXPECT_EQ(FolderTree::findFolder("b", folders), folders[2]);
}

TEST(FolderTree, EmptyListsAndUnknownIds) {
    // The two ids are compared before any folder is looked up, so equal ids match even in an empty
    // list. A missing starting id matches nothing.
    EXPECT_TRUE(FolderTree::isAncestor("x", "x", {}));
    EXPECT_FALSE(FolderTree::isAncestor("x", std::nullopt, {}));
    EXPECT_TRUE(FolderTree::crumbs("x", {}).empty());
    EXPECT_EQ(FolderTree::topLevelName("x", {}), std::nullopt);
    EXPECT_EQ(FolderTree::findFolder("x", {}), std::nullopt);

    // The parent id names a folder that isn't in the list. The walk stops there, so the trail is
    // empty and the last folder found, the orphan, serves as its own top level.
    const std::vector<Folder> orphan{folder("o", "Orphan", "gone")};
    EXPECT_TRUE(FolderTree::crumbs("o", orphan).empty());
    EXPECT_EQ(FolderTree::topLevelName("o", orphan), "Orphan");
    EXPECT_TRUE(FolderTree::isAncestor("gone", "o", orphan)); // the parent link itself is compared
}

TEST(FolderTree, CyclesEndWithinTheListsLength) {
    // Each folder is the other's parent, so a walk without a limit would never end. The checks on
    // the trails fix an upper bound rather than an exact result.
    const std::vector<Folder> pair{folder("x", "X", "y"), folder("y", "Y", "x")};
    EXPECT_LE(FolderTree::crumbs("x", pair).size(), 2u);
    EXPECT_LE(FolderTree::crumbs("y", pair).size(), 2u);
    EXPECT_FALSE(FolderTree::isAncestor("z", "x", pair));
    EXPECT_TRUE(FolderTree::isAncestor("y", "x", pair));
    EXPECT_TRUE(FolderTree::topLevelName("x", pair).has_value());

    const std::vector<Folder> self{folder("s", "S", "s")};
    // A folder that is its own parent appears once in its own trail, and the walk ends after that
    // single step.
    EXPECT_EQ(ids(FolderTree::crumbs("s", self)), (std::vector<std::string>{"s"}));
    EXPECT_FALSE(FolderTree::isAncestor("t", "s", self));

    // A cycle hanging below a chain: the walk from the chain's end still stops.
    const std::vector<Folder> loop{folder("a", "A", "b"), folder("b", "B", "c"), folder("c", "C", "a"),
                                   folder("d", "D", "a")};
    // From d the walk enters the ring a, b, c and could circle forever. The length of the list, 4,
    // is the limit, as no trail without repeats can be longer.
    EXPECT_LE(FolderTree::crumbs("d", loop).size(), loop.size());
    EXPECT_FALSE(FolderTree::isAncestor("nowhere", "d", loop));
}

TEST(FolderTree, TheFirstOfTwoFoldersWithOneIdWins) {
    // With a doubled id the earlier entry is used, both in a direct lookup and when k's parent
    // link is followed.
    const std::vector<Folder> twice{folder("a", "First"), folder("a", "Second"), folder("k", "K", "a")};
    EXPECT_EQ(FolderTree::findFolder("a", twice)->name, "First");
    EXPECT_EQ(FolderTree::topLevelName("k", twice), "First");
}

TEST(FolderTree, ChildrenMatchTheParentExactly) {
    const std::vector<Folder> folders{folder("a", "A"), folder("b", "B", "a"), folder("c", "C"),
                                      folder("d", "D", "a"), folder("e", "E", "")};
    // Joins the one-letter names, so a single string shows both which children came back and that
    // they kept the order of the list.
    auto names = [](const std::vector<Folder>& list) {
        std::string joined;
        for (const Folder& f : list)
            joined += f.name;
        return joined;
    };
    // No parent and an empty parent id are different keys: E has the parent "", so it is missing
    // from the top level and is found only when "" is asked for.
    EXPECT_EQ(names(FolderTree::children(std::nullopt, folders)), "AC");
    EXPECT_EQ(names(FolderTree::children("a", folders)), "BD");
    EXPECT_EQ(names(FolderTree::children("", folders)), "E");
}

} // namespace FolderTests
