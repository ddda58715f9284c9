/*
 * Checks presentation rows, details and pages in their JSON form, and the rules that records built
 * in code must share with decoded ones. fullDetail supplies a filled-in detail that is encoded,
 * reduced to a summary and changed through updated. Title and content limits are tested through
 * refusal, which turns a thrown KeloError into its code so that tables can compare plain texts.
 * The limits count user-perceived characters, so they are tried with combining accents and flags
 * and then with Unicode's grapheme break data, which has to be installed for the last test.
 */
#include "platform/foundation/KeloError.hpp"
#include "platform/publishing/PresentationDetail.hpp"
#include "platform/testing/GraphemeBreakCases.hpp"
#include "platform/testing/WireChecks.hpp"

#include <gtest/gtest.h>

using namespace KeloAPIKit;
using namespace KeloAPIKitTest;

namespace {

// The code of the refusal when title and content are held against the limits; "" when they
// pass.
std::string refusal(const std::optional<std::string>& title, const std::optional<std::string>& content) {
    // The kind and status checks don't stop the test, so the code is still returned and compared
    // even if one of them fails. An exception of another type isn't caught here and fails the
    // calling test.
    try {
        (void)PresentationDetail::checkedTitle(title, content);
        return "";
    } catch (const KeloError& error) {
        EXPECT_EQ(error.kind(), KeloError::Kind::rejected);
        EXPECT_EQ(error.status(), 400);
        return error.text();
    }
}

// A control character always stands alone as a character, so it separates a test text from
// its neighbours without joining either.
const std::string separator = "\x01";

// Several tests depend on these values: the update cases start from folder "f1" named "Plans", and
// the agent check needs the created-by kind "agent".
PresentationDetail fullDetail() {
    return PresentationDetail{"p1",         "q3-deck", "Q3 plan",  "---\ntheme: studio\n---\n# One", "studio",
                              "16:9",       "draft",   4,          "2024-05-07",  "2024-05-01",
                              "https://k.example/p/q3", "https://k.example/p/q3/present", "f1", "Plans", true,
                              "agent"};
}

} // namespace

TEST(PresentationRecords, DefaultsKeysAndFailures) {
    const auto row = decoded<PresentationSummary>(R"({"id":"p1"})");
    EXPECT_EQ(row, (PresentationSummary{"p1", "", "", "", "", "", 0, "", "", "", std::nullopt, std::nullopt, false,
                                        std::nullopt}));
    // The two folder keys and created_by_kind are absent because they are unset; the other fields
    // are written even when empty.
    EXPECT_EQ(keyOrder(encoded(row)),
              R"(["id","slug","title","theme","aspect","status","slide_count","updated_at","url","present_url","is_important"])");
    expectRoundTrip(row);
    // The two folder fields treat empty text differently. An empty name becomes no name, but an
    // empty id stays present, so the row below with folder_id "" still counts as filed.
    const auto detail = decoded<PresentationDetail>(R"({"id":"p1","folder_id":"f","folder_name":""})");
    EXPECT_EQ(detail.folderId, "f");
    EXPECT_EQ(detail.folderName, std::nullopt);
    EXPECT_EQ(decoded<PresentationSummary>(R"({"id":"p1","folder_id":"","folder_name":""})").folderName, std::nullopt);
    EXPECT_TRUE(decoded<PresentationSummary>(R"({"id":"p1","folder_id":""})").isFiled());

    const PresentationDetail full = fullDetail();
    EXPECT_EQ(keyOrder(encoded(full)),
              R"(["id","slug","title","content","theme","aspect","status","slide_count","updated_at","created_at","url",)"
              R"("present_url","folder_id","folder_name","is_important","created_by_kind"])");
    expectRoundTrip(full);
    // The summary is a record of its own with its own key set, so it gets a separate round trip;
    // the content isn't part of it.
    expectRoundTrip(full.summary());
    EXPECT_EQ(full.summary().title, "Q3 plan");

    struct Failure {
        const char* name;
        std::string text, expected;
    };
    // A null id and a missing id give different messages. Inside a page the message carries the
    // row's position, and a single bad row refuses the whole page.
    const Failure failures[] = {
        {"id null", decodeFailure<PresentationSummary>(R"({"id":null})"), "id is null, expected String"},
        {"no id", decodeFailure<PresentationDetail>("{}"), "missing id"},
        {"slide count as text", decodeFailure<PresentationSummary>(R"({"id":"p","slide_count":"4"})"),
         "slide_count is not Int"},
        {"a bad row fails the page", decodeFailure<PresentationPage>(R"({"presentations":[{"title":"x"}]})"),
         "missing presentations.[0].id"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.text, f.expected);
    }

    const auto page = decoded<PresentationPage>("{}");
    EXPECT_EQ(page, PresentationPage{});
    EXPECT_EQ(encoded(page), R"({"presentations":[]})");
    expectRoundTrip(PresentationPage{{row}, 12, true, "c2"});
    // An empty answer counts as ok and not important, so an explicit false is what it takes to
    // report failure.
    EXPECT_EQ(decoded<PresentationImportant>("{}"), (PresentationImportant{true, "", false}));
    EXPECT_FALSE(decoded<PresentationImportant>(R"({"ok":false})").ok);

    // The kind is compared exactly: "Agent" with a capital is not the agent, and neither is a row
    // without a kind.
    for (const char* kind : {"Agent", "user"}) {
        PresentationSummary s = row;
        s.createdByKind = kind;
        EXPECT_FALSE(s.isAgentCreated()) << kind;
    }
    EXPECT_FALSE(row.isAgentCreated());
    EXPECT_TRUE(full.summary().isAgentCreated());
}

TEST(PresentationRecords, BuiltDirectlyAnEmptyFolderNameIsNone) {
    // Building a record in code has to apply the same rule for empty folder names as decoding
    // does. Otherwise the two records compared below would differ although they describe the same
    // row.
    const PresentationSummary row{"p1", "", "", "", "", "", 0, "", "", "", "f1", "", false, std::nullopt};
    EXPECT_EQ(row.folderId, "f1");
    EXPECT_EQ(row.folderName, std::nullopt);
    EXPECT_EQ(row, decoded<PresentationSummary>(R"({"id":"p1","folder_id":"f1","folder_name":""})"));
    const PresentationDetail detail{"p1", "", "", "", "", "", "", 0, "", "", "", "", "f1", "", false, std::nullopt};
    EXPECT_EQ(detail.folderName, std::nullopt);
    EXPECT_EQ(detail, decoded<PresentationDetail>(R"({"id":"p1","folder_id":"f1","folder_name":""})"));
    // A name that is there stays, blank or not.
    EXPECT_EQ((PresentationSummary{"p1", "", "", "", "", "", 0, "", "", "", "f1", " ", false, std::nullopt}.folderName),
              " ");
}

TEST(PresentationRecords, AsADocumentRow) {
    PresentationSummary deck;
    deck.id = "p-1";
    deck.title = "Label pitch";
    deck.slug = "label-pitch";
    deck.status = "draft";
    deck.updatedAt = "2026-03-14T09:20:00Z";
    deck.folderId = "f-2";
    deck.folderName = "Pitches";
    deck.isImportant = true;
    deck.createdByKind = "agent";
    // docType and wireKind have no source field in the row: the conversion itself supplies
    // "presentation" and "deck", and the kind read below is deck.
    DocSummary expected;
    expected.id = "p-1";
    expected.title = "Label pitch";
    expected.folderId = "f-2";
    expected.folderName = "Pitches";
    expected.updatedAt = "2026-03-14T09:20:00Z";
    expected.status = "draft";
    expected.docType = "presentation";
    expected.slug = "label-pitch";
    expected.isImportant = true;
    expected.createdByKind = "agent";
    expected.wireKind = "deck";
    EXPECT_EQ(deck.docSummary(), expected);
    EXPECT_EQ(deck.docSummary().kind(), DocKind::deck);

    // A bare row still gives its texts as present, empty values; nothing says it was opened.
    PresentationSummary bare;
    bare.id = "p-2";
    const DocSummary row = bare.docSummary();
    EXPECT_EQ(row.updatedAt, std::optional<std::string>(""));
    EXPECT_EQ(row.status, std::optional<std::string>(""));
    EXPECT_EQ(row.slug, std::optional<std::string>(""));
    EXPECT_EQ(row.folderId, std::nullopt);
    EXPECT_EQ(row.openedAt, std::nullopt);
}

TEST(PresentationRecords, Updated) {
    using Update = PresentationDetail::Update;
    const PresentationDetail base = fullDetail();
    struct Case {
        const char* name;
        Update update;
        std::optional<std::string> folderId, folderName;
    };
    // A field left out of the update keeps its old value, while one given as an empty optional
    // clears it. Name and id are linked in one direction: a new id without a name drops "Plans",
    // since that name belonged to f1, but a new name alone leaves the id in place.
    const Case cases[] = {
        {"new folder id alone drops the name", Update{.folderId = std::optional<std::string>("f2")}, "f2", std::nullopt},
        {"folder moved with its name", Update{.folderId = std::optional<std::string>("f2"), .folderName = std::optional<std::string>("Two")},
         "f2", "Two"},
        {"out of every folder", Update{.folderId = std::optional<std::string>()}, std::nullopt, std::nullopt},
        {"new name alone", Update{.folderName = std::optional<std::string>("Renamed")}, "f1", "Renamed"},
        {"empty name", Update{.folderName = std::optional<std::string>("")}, "f1", std::nullopt},
        {"nothing", Update{}, "f1", "Plans"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto updated = base.updated(c.update);
        EXPECT_EQ(updated.folderId, c.folderId);
        EXPECT_EQ(updated.folderName, c.folderName);
    }
    EXPECT_EQ(base.updated({}), base);
    // Fields not named in the update, here createdByKind, are carried over from the base.
    const auto changed = base.updated(Update{.title = "New", .slideCount = 9});
    EXPECT_EQ(changed.title, "New");
    EXPECT_EQ(changed.slideCount, 9);
    EXPECT_EQ(changed.createdByKind, "agent");
    EXPECT_EQ(base.updated(Update{.createdByKind = std::optional<std::string>()}).createdByKind, std::nullopt);
}

TEST(PresentationRecords, LimitsInUserPerceivedCharacters) {
    const std::string e = "e\xCC\x81"; // e and a combining acute: one character, three bytes
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"; // two regional indicators
    auto times = [](const std::string& piece, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i)
            out += piece;
        return out;
    };
    struct Case {
        const char* name;
        std::optional<std::string> title, content;
        std::string refusal;
    };
    // Each limit is tried at its last allowed value and one past it. Counting bytes or code points
    // would fail the accented and flag cases: 200 accented letters are 400 code points in 600
    // bytes, and 200 flags are 400 code points in 1600 bytes. A title is trimmed before it is
    // counted, including the wide space U+3000, and must not end up empty. Content is counted as
    // it stands, so one trailing blank after 262144 characters is too much. When both are too
    // long, the title is the one reported.
    const Case cases[] = {
        {"title of 200", times("a", 200), std::nullopt, ""},
        {"title of 201", times("a", 201), std::nullopt, "invalid_title"},
        {"200 accented characters", times(e, 200), std::nullopt, ""},
        {"201 accented characters", times(e, 201), std::nullopt, "invalid_title"},
        {"200 flags", times(flag, 200), std::nullopt, ""},
        {"blanks around 200", "\xE3\x80\x80 \n" + times("a", 200) + " \t", std::nullopt, ""},
        {"blanks only", " \t\n", std::nullopt, "invalid_title"},
        {"empty title", "", std::nullopt, "invalid_title"},
        {"content of 262144", std::nullopt, times("a", 262144), ""},
        {"content of 262145", std::nullopt, times("a", 262145), "content_too_long"},
        {"262144 accented characters", std::nullopt, times(e, 262144), ""},
        {"content is not trimmed", std::nullopt, times("a", 262144) + " ", "content_too_long"},
        {"title reported first", times("a", 201), times("a", 262145), "invalid_title"},
        {"nothing given", std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.title, c.content), c.refusal);
    }
    // The trimmed title is what callers get back and should go on using; without a title there is
    // nothing to return, even when content was checked.
    EXPECT_EQ(PresentationDetail::checkedTitle("  Q3 plan\n", std::nullopt), "Q3 plan");
    EXPECT_EQ(PresentationDetail::checkedTitle(std::nullopt, "x"), std::nullopt);
}

// Every case of Unicode's own grapheme break test, placed in a title and in content so that
// exactly the limit is reached and then passed by one character.
TEST(PresentationRecords, LimitsAgreeWithUnicodesGraphemeBreakTest) {
    const auto cases = graphemeBreakCases();
    // Without the data file there would be no cases and the loop would prove nothing, so too short
    // a list stops the test.
    ASSERT_GT(cases.size(), 500u) << graphemeBreakTestFile << " is missing (scripts/setup installs unicode-data)";
    std::string content;
    std::size_t contentClusters = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Two characters are set aside for the separators. A text of 3 clusters gets 200 - 3 - 2 =
        // 195 letters, making 1 + 3 + 1 + 195 = 200. The subtraction is unsigned, so it relies on
        // a case having no more than 198 clusters.
        const std::size_t padding = PresentationDetail::maxTitleLength - c.clusters - 2;
        // Besides keeping the text from joining the padding, the leading separator keeps a text
        // that starts with a blank away from the title's edge, where it would be trimmed and spoil
        // the count.
        const std::string title = separator + c.text + separator + std::string(padding, 'y');
        EXPECT_EQ(refusal(title, std::nullopt), "");
        EXPECT_EQ(refusal(title + "y", std::nullopt), "invalid_title");
        // All texts also go into one long content, each behind a separator of its own, so a case
        // adds 1 plus its clusters; the closing separator is counted after the loop.
        content += separator + c.text;
        contentClusters += 1 + c.clusters;
    }
    content += separator;
    ++contentClusters;
    // Guards the unsigned subtraction below, which would wrap round to a huge padding length if
    // the cases alone passed the limit.
    ASSERT_LT(contentClusters, PresentationDetail::maxContentLength);
    content += std::string(PresentationDetail::maxContentLength - contentClusters, 'y');
    EXPECT_EQ(refusal(std::nullopt, content), "");
    EXPECT_EQ(refusal(std::nullopt, content + "y"), "content_too_long");
}
