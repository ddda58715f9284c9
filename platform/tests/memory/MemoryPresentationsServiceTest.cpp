/*
 * Exercises the in-memory presentations service: paging with folder and text filters, creating a
 * deck, its size limits, partial updates and the important flag. The service works on the state of
 * the shared memory fixture, so the tests can follow a write from the returned detail to the seed,
 * the folder touches and the change events. The update test is one running sequence on a clock it
 * advances itself, so its later expectations rest on the earlier writes.
 */
#include "platform/memory/MemoryPresentationsService.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/memory/MemoryFoldersService.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/MemoryServiceFixture.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::MemoryServiceFixture;

struct PresentationsFixture : MemoryServiceFixture {
    MemoryPresentationsService presentations{state, credentials};

    // Reduces a page to its ids in page order, so one comparison checks both the filter and the
    // sorting.
    std::vector<std::string> ids(const PresentationPage& page) {
        std::vector<std::string> found;
        for (const auto& row : page.presentations) found.push_back(row.id);
        return found;
    }
};

TEST(MemoryPresentationsServiceTest, ListsPageFilterAndSearch) {
    PresentationsFixture fixture;
    struct Case {
        const char* name;
        std::optional<std::string> cursor, folder, query;
        std::int64_t limit;
        std::vector<std::string> ids;
        std::optional<std::string> next;
    };
    // The cursor is a row offset written as text: limit 1 answers "1", and passing that back
    // yields the second deck. Text that is no number, or a negative one, starts again at the first
    // row, while "5" runs past the end and gives an empty page. Limits are held between 1 and 50.
    // The query is trimmed and matched without regard to case, so "  HELLO \n" finds the
    // onboarding deck.
    const Case cases[] = {
        {"newest first", {}, {}, {}, 20, {"p-pitch", "p-onboarding"}, {}},
        {"limit 1", {}, {}, {}, 1, {"p-pitch"}, "1"},
        {"the next page", "1", {}, {}, 1, {"p-onboarding"}, {}},
        {"a cursor that is no number", "x", {}, {}, 1, {"p-pitch"}, "1"},
        {"a negative cursor", "-1", {}, {}, 1, {"p-pitch"}, "1"},
        {"limit 0 is 1", {}, {}, {}, 0, {"p-pitch"}, "1"},
        {"limit 500 is 50", {}, {}, {}, 500, {"p-pitch", "p-onboarding"}, {}},
        {"past the end", "5", {}, {}, 10, {}, {}},
        {"unfiled", {}, "unfiled", {}, 20, {"p-onboarding"}, {}},
        {"one folder", {}, "f-reports", {}, 20, {"p-pitch"}, {}},
        {"the content holds the query", {}, {}, "  HELLO \n", 20, {"p-onboarding"}, {}},
        {"a blank query is none", {}, {}, " ", 20, {"p-pitch", "p-onboarding"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PresentationPage page = fixture.presentations.list(c.cursor, c.folder, c.query, c.limit);
        EXPECT_EQ(fixture.ids(page), c.ids);
        EXPECT_EQ(page.hasMore, c.next.has_value());
        EXPECT_EQ(page.nextCursor, c.next);
    }
    // The total is taken after the folder filter: one deck is unfiled although the seed holds two.
    EXPECT_EQ(fixture.presentations.list({}, "unfiled", {}, 20).total, 1);
    // A deck is found by its slug as well as by its id.
    EXPECT_EQ(fixture.presentations.get("pitch"), fixture.presentations.get("p-pitch"));
    EXPECT_EQ(keloErrorOf([&] { return fixture.presentations.get("nope"); }), KeloError::rejected(404, "not_found"));
}

TEST(MemoryPresentationsServiceTest, CreatingFilesADraftDeckAndAnnouncesIt) {
    PresentationsFixture fixture;
    // The title is trimmed before it is stored and before the slug is made from it. With neither
    // content nor folder given, the deck gets a one-slide draft built around the title and lands
    // in f-inbox.
    const PresentationDetail made = fixture.presentations.create("  Board Review \n", std::nullopt, std::nullopt);
    EXPECT_EQ(made.id, "p-101");
    EXPECT_EQ(made.slug, "board-review");
    EXPECT_EQ(made.title, "Board Review");
    EXPECT_EQ(made.url, "/presentations/board-review");
    EXPECT_EQ(made.presentUrl, "/presentations/board-review/present");
    EXPECT_EQ(made.content, "---\ntype: presentation\n---\n::deck\n::slide[id=cover]\n# Board Review\n::\n::\n");
    EXPECT_EQ(made.slideCount, 1);
    EXPECT_EQ(made.theme, "kelo-pitch");
    EXPECT_EQ(made.createdAt, made.updatedAt);
    EXPECT_EQ(made.folderId, "f-inbox");
    // New decks go to the front of the stored list.
    EXPECT_EQ(fixture.state->withSeed([](const MemorySeed& seed) { return seed.presentations.front().id; }), "p-101");
    const auto changes = fixture.changesAfter();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, "presentation.created");
    EXPECT_EQ(changes[0].entity, "presentation");
    EXPECT_EQ(changes[0].hint, JSONValue::object({{"title", "Board Review"}, {"folder_id", "f-inbox"}, {"actor_kind", "user"}}));

    struct Case {
        const char* name;
        std::string title;
        std::optional<std::string> content, folder;
        KeloError error;
    };
    // The second case breaks both the title and the content rule, so its error shows that the
    // title is judged first. Sizes are one above the limit.
    const Case refused[] = {
        {"201 characters", std::string(201, 't'), {}, {}, KeloError::rejected(400, "invalid_title")},
        {"the title is checked first", " ", std::string(262'145, 'c'), {}, KeloError::rejected(400, "invalid_title")},
        {"too much content", "T", std::string(262'145, 'c'), {}, KeloError::rejected(400, "content_too_long")},
        {"unknown folder", "T", {}, "f-nope", KeloError::rejected(400, "unknown_folder")},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keloErrorOf([&] { return fixture.presentations.create(c.title, c.content, c.folder); }), c.error);
    }
    // Exactly 200 title characters and 262,144 content characters (256 times 1024) are still
    // accepted, and a folder that is named replaces the default.
    EXPECT_EQ(fixture.presentations.create(std::string(200, 't'), std::string(262'144, 'c'), "f-reports").folderId,
              "f-reports");
    // One event for each of the two accepted creations; the refused ones in between added none.
    EXPECT_EQ(fixture.changesAfter().size(), 2u);
}

TEST(MemoryPresentationsServiceTest, UpdatesKeepTheAddressesAndRestampTheDeck) {
    PresentationsFixture fixture;
    fixture.advance(std::chrono::hours(24 * 30)); // after the seeded stamps
    const PresentationDetail renamed = fixture.presentations.update("pitch", "Pitch v2", std::nullopt, std::nullopt);
    EXPECT_EQ(renamed.slug, "pitch");
    EXPECT_EQ(renamed.url, "/presentations/pitch");
    EXPECT_EQ(renamed.createdAt, "2026-09-20T00:00:00Z");
    // Thirty days after the fixture's starting time of 2026-09-13T08:00:00Z.
    EXPECT_EQ(renamed.updatedAt, "2026-10-13T08:00:00Z");
    const PresentationDetail slides = fixture.presentations.update(
        "p-pitch", std::nullopt, std::nullopt, std::string("::slide\n::\n  ::slide[id=b]\n::\n::slides\n::\n"));
    // The counted lines are the bare ::slide, the indented one with an id, and ::slides; the
    // closing :: lines are not counted.
    EXPECT_EQ(slides.slideCount, 3);
    const PresentationDetail unfiled =
        fixture.presentations.update("p-pitch", std::nullopt, std::optional<std::string>(), std::nullopt);
    EXPECT_EQ(unfiled.folderId, std::nullopt);
    // An unfiled deck is announced with an explicit null folder, and the title is the one set two
    // updates earlier.
    EXPECT_EQ(fixture.changesAfter().back().hint, JSONValue::object({{"title", "Pitch v2"}, {"folder_id", nullptr}}));
    EXPECT_EQ(keloErrorOf([&] {
                  return fixture.presentations.update("p-pitch", std::nullopt, std::optional<std::string>("f-nope"),
                                                      std::nullopt);
              }),
              KeloError::rejected(400, "unknown_folder"));
    fixture.presentations.update("p-pitch", std::nullopt, std::optional<std::string>("f-clients"), std::nullopt);
    // Filing the deck in f-clients counts as one touch of that folder.
    EXPECT_EQ(fixture.state->withRuntime([](const MemoryState::Runtime& r) { return r.folderTouches.at("f-clients"); }), 1);

    fixture.advance(std::chrono::hours(1));
    // The call accepts the slug, but the answer names the deck by its id.
    EXPECT_EQ(fixture.presentations.setImportant("onboarding", true), (PresentationImportant{true, "p-onboarding", true}));
    EXPECT_EQ(fixture.presentations.get("p-onboarding").updatedAt, "2026-10-13T09:00:00Z");
    // Setting the flag also renews updatedAt, to an hour after the pitch deck's last change, and
    // that brings this deck to the top of the list.
    EXPECT_EQ(fixture.presentations.list({}, {}, {}, 20).presentations.front().id, "p-onboarding");
    EXPECT_EQ(fixture.changesAfter().back().hint,
              JSONValue::object({{"title", "Onboarding"}, {"folder_id", nullptr}, {"is_important", true}}));
    EXPECT_EQ(keloErrorOf([&] { return fixture.presentations.setImportant("nope", true); }),
              KeloError::rejected(404, "not_found"));

    // Runs over the same state, where the pitch deck exists, so the refusals below come from the
    // credentials and not from a failed lookup.
    MemoryPresentationsService signedOut(fixture.state, fixture.signedOut);
    const std::function<void()> calls[] = {
        [&] { signedOut.list({}, {}, {}, 1); },
        [&] { signedOut.get("pitch"); },
        [&] { signedOut.create("T", {}, {}); },
        [&] { signedOut.update("pitch", "T", {}, {}); },
        [&] { signedOut.setImportant("pitch", false); },
    };
    for (const auto& call : calls) EXPECT_EQ(keloErrorOf(call), KeloError::unauthorized());
}

} // namespace
} // namespace KeloAPIKit
