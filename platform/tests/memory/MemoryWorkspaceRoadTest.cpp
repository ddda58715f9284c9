/*
 * Walks through the in-memory back end as a client would, using several services together instead
 * of one at a time. The first test opens the event stream, makes the folders, writes a document
 * and uploads a file, then reads the stream and compares its frames with what was done. The ids in
 * it follow from the order of the calls, because one counter serves them all, so a new call in
 * between shifts the later ones. The second test shows that services fetched separately from the
 * back end see each other's changes.
 */
#include "platform/memory/MemoryBackend.hpp"

#include "platform/documents/FolderTree.hpp"
#include "platform/foundation/KeloError.hpp"
#include "platform/foundation/MemoryCredentialStore.hpp"

#include <gtest/gtest.h>

#include <array>
#include <stop_token>

// The road the application's workspace sync takes through the in-memory back end, with the
// platform kit alone: find or make the folder tree, read and write a document in it, upload a
// file, and follow the event stream while it happens.

namespace KeloAPIKit {
namespace MemoryWorkspaceRoadTests {

constexpr std::array<const char*, 4> engineerFolders{"Specs", "Recipes", "Print Lists", "Deliveries"};

// Finds the folder with the name under the parent, or makes it; answers its id.
std::string folderIn(MemoryFoldersService& folders, const std::string& name, const std::optional<std::string>& parent) {
    // The list is fetched again on each call, so a folder made a moment ago is found. Name and
    // parent must both match, since the same name may occur under another parent; without a parent
    // the search is for a folder at the top.
    for (const Folder& folder : folders.list()) {
        if (folder.name == name && folder.parentId == parent) return folder.id;
    }
    return folders.create(name, parent).id;
}

struct Tree {
    std::string root, engineer;
    std::vector<std::string> children;
};

// Parents come first because each child needs its parent's id. Running it twice gives the same
// ids, since folderIn makes just what is missing.
Tree syncFolders(MemoryFoldersService& folders) {
    Tree tree;
    tree.root = folderIn(folders, "Tessaly", std::nullopt);
    tree.engineer = folderIn(folders, "Maren O.", tree.root);
    // The children keep the order of engineerFolders, which the test relies on: index 0 is Specs
    // and index 3 is Deliveries.
    for (const char* name : engineerFolders) tree.children.push_back(folderIn(folders, name, tree.engineer));
    return tree;
}

// "kind id key=value…" of a change frame, the hint's members in key order.
std::string describe(const EventsChange& change) {
    std::string line = change.kind + " " + change.id;
    // The hint must be an object, as the pointer is dereferenced without a check. Values are
    // written as JSON, so strings keep their quotes and a missing parent reads null.
    for (const auto& [key, value] : *change.hint.objectValue()) line += " " + key + "=" + value.encoded();
    return line;
}

TEST(MemoryWorkspaceRoadTest, TheSyncFindsOrMakesItsTreeWritesADocumentAndUploadsAFile) {
    auto credentials = std::make_shared<MemoryCredentialStore>(KeloTokens{"a", "r", 0});
    MemoryBackend backend(MemorySeed::demo(), credentials, *URL::parse("https://halvorne.example"));
    // The stream is opened before the first change, so what follows is waiting in it when the test
    // starts to read. The callback returns no last sequence, so no replay is asked for.
    auto events = std::dynamic_pointer_cast<MemoryEventsService>(backend.events())
                      ->stream("ws", [] { return std::nullopt; }, "this-mac", "linux");
    auto folders = std::dynamic_pointer_cast<MemoryFoldersService>(backend.folders());
    auto docs = std::dynamic_pointer_cast<MemoryDocsService>(backend.docs());
    auto files = std::dynamic_pointer_cast<MemoryFilesService>(backend.files());
    ASSERT_TRUE(folders && docs && files);

    const Tree tree = syncFolders(*folders);
    // The six folders take 101 to 106, parents before children. The second run must take no
    // number, or the document below would not be doc-107.
    EXPECT_EQ(tree.root, "f-101");
    EXPECT_EQ(tree.engineer, "f-102");
    EXPECT_EQ(tree.children, (std::vector<std::string>{"f-103", "f-104", "f-105", "f-106"}));
    // A second sync finds everything and makes nothing.
    const Tree again = syncFolders(*folders);
    EXPECT_EQ(again.children, tree.children);
    const std::vector<Folder> listed = folders->list();
    // The crumbs are the ancestors from the top down; the folder itself is not among them.
    EXPECT_EQ(FolderTree::crumbs(tree.children[0], listed),
              (std::vector<FolderCrumb>{{"f-101", "Tessaly"}, {"f-102", "Maren O."}}));

    // No Spec Sheet yet: make it in Specs, read it back, write a new text.
    DocListQuery inSpecs;
    inSpecs.folderID = tree.children[0];
    inSpecs.limit = 50;
    EXPECT_TRUE(docs->query(inSpecs).docs.empty());
    const DocDetail made = docs->createInFolder("Spec Sheet", "# Spec Sheet\n", tree.children[0], std::nullopt);
    EXPECT_EQ(docs->query(inSpecs).docs.at(0).id, made.id);
    EXPECT_EQ(docs->get(made.id).content, "# Spec Sheet\n");
    // The absent title leaves the old one in place, as the title in the update's hint shows
    // further down.
    const DocDetail written = docs->update(made.id, std::nullopt, "# Spec Sheet\n\n| Bass | -14 |\n");
    EXPECT_EQ(written.content, "# Spec Sheet\n\n| Bass | -14 |\n");
    // Creating the document made version 1 and the update made version 2.
    EXPECT_EQ(docs->versions(made.id).current, 2);

    const StoredFile print = files->upload("Bass.wav", "audio/wav", std::string(4096, '\0'));
    EXPECT_EQ(print.publicPath, "/files/" + print.id + "/file");
    EXPECT_EQ(print.category, "file");
    // The newest upload stands first in the list.
    EXPECT_EQ(files->list().front(), print);

    // The stream saw every change in order, each with its hint; the upload announces nothing.
    std::vector<std::string> seen;
    const auto hello = events.next(std::stop_token());
    ASSERT_TRUE(hello && hello->event && std::holds_alternative<EventsHello>(hello->event->value));
    // The quotes are part of the text because describe writes JSON. The hints name the active
    // workspace, not the name the stream was opened with.
    const std::string ws = "\"" + backend.state()->activeWorkspaceId() + "\"";
    const std::vector<std::string> expected{
        "folder.created f-101 name=\"Tessaly\" parent_id=null",
        "folder.created f-102 name=\"Maren O.\" parent_id=\"f-101\"",
        "folder.created f-103 name=\"Specs\" parent_id=\"f-102\"",
        "folder.created f-104 name=\"Recipes\" parent_id=\"f-102\"",
        "folder.created f-105 name=\"Print Lists\" parent_id=\"f-102\"",
        "folder.created f-106 name=\"Deliveries\" parent_id=\"f-102\"",
        "doc.created doc-107 actor_kind=\"user\" folder_id=\"f-103\" slug=\"spec-sheet\" title=\"Spec Sheet\" workspace=" + ws,
        "doc.updated doc-107 folder_id=\"f-103\" slug=\"spec-sheet\" title=\"Spec Sheet\" workspace=" + ws,
    };
    std::int64_t lastSeq = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto event = events.next(std::stop_token());
        ASSERT_TRUE(event && event->event);
        const auto* change = std::get_if<EventsChange>(&event->event->value);
        ASSERT_NE(change, nullptr);
        // The numbers run from 1 to 8 without a gap, so no other change was announced in between.
        EXPECT_EQ(change->seq, lastSeq + 1);
        EXPECT_EQ(change->actor, "u-maren");
        lastSeq = change->seq;
        seen.push_back(describe(*change));
    }
    EXPECT_EQ(seen, expected);
    // The device name given when the stream was opened is what the back end remembers.
    EXPECT_EQ(backend.lastEventsDevice(), "this-mac");

    // Moving and starring while the stream follows arrive live, after what came before.
    docs->moveToFolder(made.id, tree.children[3]);
    // The folder is removed while it still holds the document, which must therefore end up
    // somewhere else.
    folders->remove(tree.children[3]);
    // The upload came after the last frame read above. Had it been announced, its frame would come
    // out here ahead of the move.
    const auto moved = events.next(std::stop_token());
    const auto deleted = events.next(std::stop_token());
    ASSERT_TRUE(moved && deleted);
    EXPECT_EQ(describe(std::get<EventsChange>(moved->event->value)),
              "doc.updated doc-107 folder_id=\"f-106\" slug=\"spec-sheet\" title=\"Spec Sheet\" workspace=" + ws);
    EXPECT_EQ(describe(std::get<EventsChange>(deleted->event->value)), "folder.deleted f-106 parent_id=\"f-102\"");
    // The document went up to the parent of the removed folder instead of being deleted with it.
    EXPECT_EQ(docs->get(made.id).folderId, tree.engineer);
}

TEST(MemoryWorkspaceRoadTest, EveryServiceTheBackEndHandsOutSharesOneState) {
    auto credentials = std::make_shared<MemoryCredentialStore>(KeloTokens{"a", "r", 0});
    MemoryBackend backend(MemorySeed::demo(), credentials, *URL::parse("https://halvorne.example"));
    const DocDetail made =
        std::dynamic_pointer_cast<MemoryDocsService>(backend.docs())->create("Vocal rides", "Ride the chorus up.");
    // The document was made through the docs service and is found through the search service, so
    // both work on one state.
    const auto hits = std::dynamic_pointer_cast<MemorySearchService>(backend.search())->search("rides", {}, {});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].id, made.id);
    // The new document went to the Inbox, which now counts it.
    const auto folders = std::dynamic_pointer_cast<MemoryFoldersService>(backend.folders())->list();
    EXPECT_EQ(FolderTree::findFolder("f-inbox", folders)->docCount, 1);
    // The cast succeeds just if the back end hands out the in-memory class, so the pointer itself
    // is the check.
    EXPECT_TRUE(std::dynamic_pointer_cast<MemoryTasksService>(backend.tasks()));
    EXPECT_TRUE(std::dynamic_pointer_cast<MemoryMessagesService>(backend.messages()));
    EXPECT_EQ(std::dynamic_pointer_cast<MemoryMembersService>(backend.members())->list().size(), 3u);
    EXPECT_EQ(std::dynamic_pointer_cast<MemoryNotificationsService>(backend.notifications())->list(5).unreadCount, 1);
    EXPECT_EQ(std::dynamic_pointer_cast<MemoryDevicesService>(backend.devices())->list().size(), 4u);
    // The presentation is fetched by a name that differs from its id, p-pitch.
    EXPECT_EQ(std::dynamic_pointer_cast<MemoryPresentationsService>(backend.presentations())->get("pitch").id,
              "p-pitch");
    EXPECT_TRUE(std::dynamic_pointer_cast<MemoryAgentService>(backend.agent()));

    // Signed out, they all refuse alike.
    credentials->clear();
    // The store cleared above is the one the back end was given, so a service fetched afterwards
    // refuses to hand out even the document made earlier.
    EXPECT_THROW(std::dynamic_pointer_cast<MemoryDocsService>(backend.docs())->get(made.id), KeloError);
}

} // namespace MemoryWorkspaceRoadTests
} // namespace KeloAPIKit
