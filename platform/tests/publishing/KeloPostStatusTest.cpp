/*
 * Pins the words, labels and JSON forms of the post statuses and post actions. Statuses are read
 * leniently: outer blanks and capitals are forgiven and an unfamiliar word becomes unknown,
 * whereas actions must match their raw word exactly or decoding fails. The tables list the cases
 * in the order of allCases, so adding or moving a case means changing them as well.
 */
#include "platform/publishing/KeloPostAction.hpp"
#include "platform/publishing/KeloPostStatus.hpp"
#include "platform/testing/WireTesting.hpp"

#include <gtest/gtest.h>
#include <unordered_set>

using namespace KeloAPIKit;

TEST(KeloPostStatus, LenientReading) {
    struct Case {
        const char* name;
        std::string text;
        KeloPostStatus status;
    };
    // Only the raw word is recognised, not the label: scheduled carries the label Queued, yet
    // Queued reads as unknown. Blanks are trimmed at the ends alone, so an inner one spoils the
    // word.
    const Case cases[] = {
        {"wire word", "pending_approval", KeloPostStatus::pendingApproval},
        {"blanks and line breaks", " \t\nPublished\r\n", KeloPostStatus::published},
        {"capitals", "SCHEDULED", KeloPostStatus::scheduled},
        {"unicode blanks", "\xC2\xA0" "draft\xE2\x80\xA9", KeloPostStatus::draft},
        {"label of a case", "Waiting for approval", KeloPostStatus::unknown},
        {"label Queued", "Queued", KeloPostStatus::unknown},
        {"empty", "", KeloPostStatus::unknown},
        {"unknown word", "unknown", KeloPostStatus::unknown},
        {"inner blank", "pending approval", KeloPostStatus::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeloPostStatus::parse(c.text), c.status);
    }
    // fromRawValue is the strict counterpart of parse and rejects the capital.
    EXPECT_EQ(KeloPostStatus::fromRawValue("Published"), std::nullopt);
}

TEST(KeloPostStatus, WordsLabelsAndTerminalCases) {
    struct Case {
        KeloPostStatus status;
        std::string_view raw, label;
        bool terminal;
    };
    const Case cases[] = {
        {KeloPostStatus::draft, "draft", "Draft", false},
        {KeloPostStatus::pendingApproval, "pending_approval", "Waiting for approval", false},
        {KeloPostStatus::approved, "approved", "Approved", false},
        {KeloPostStatus::scheduled, "scheduled", "Queued", false},
        {KeloPostStatus::posting, "posting", "Posting", false},
        {KeloPostStatus::published, "published", "Published", true},
        {KeloPostStatus::failed, "failed", "Failed", true},
        {KeloPostStatus::withdrawn, "withdrawn", "Withdrawn", true},
        {KeloPostStatus::unknown, "unknown", "Unknown", false},
    };
    // The sizes must agree before the loop indexes allCases with the table's positions.
    ASSERT_EQ(KeloPostStatus::allCases().size(), std::size(cases));
    // Finds duplicates by hash and equality: if two cases compared equal, the second insert would
    // report false.
    std::unordered_set<KeloPostStatus> seen;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(KeloPostStatus::allCases()[i], c.status);
        EXPECT_EQ(c.status.rawValue(), c.raw);
        EXPECT_EQ(KeloPostStatus::fromRawValue(c.raw), c.status);
        EXPECT_EQ(KeloPostStatus::parse(c.raw), c.status);
        EXPECT_EQ(c.status.label(), c.label);
        EXPECT_EQ(c.status.isTerminal(), c.terminal);
        // For unknown the wire value is empty although a raw word exists.
        EXPECT_EQ(c.status.wireValue(),
                  c.status == KeloPostStatus::unknown ? std::nullopt : std::optional<std::string_view>(c.raw));
        EXPECT_TRUE(seen.insert(c.status).second);
    }
    // known leaves out unknown and keeps the order of the rest, so its entries match the first
    // eight rows; unknown has to stay the last row of the table.
    ASSERT_EQ(KeloPostStatus::known().size(), 8u);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(KeloPostStatus::known()[i], cases[i].status);
}

TEST(KeloPostAction, WordsLabelsAndPublishing) {
    struct Case {
        KeloPostAction action;
        std::string_view raw, label;
        bool publishes;
    };
    // Scheduling and posting at once both count as publishing; saving a draft and submitting for
    // approval do not.
    const Case cases[] = {
        {KeloPostAction::draft, "draft", "Save draft", false},
        {KeloPostAction::submit, "submit", "Submit for approval", false},
        {KeloPostAction::schedule, "schedule", "Schedule", true},
        {KeloPostAction::postNow, "post_now", "Post now", true},
    };
    ASSERT_EQ(KeloPostAction::allCases().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(KeloPostAction::allCases()[i], c.action);
        EXPECT_EQ(c.action.rawValue(), c.raw);
        EXPECT_EQ(KeloPostAction::fromRawValue(c.raw), c.action);
        EXPECT_EQ(c.action.label(), c.label);
        EXPECT_EQ(c.action.publishes(), c.publishes);
    }
    // Neither the label nor the raw word in capitals is accepted.
    EXPECT_EQ(KeloPostAction::fromRawValue("Post now"), std::nullopt);
    EXPECT_EQ(KeloPostAction::fromRawValue("POST_NOW"), std::nullopt);
}

TEST(KeloPostStatus, CodesOnItsOwnAsOneString) {
    EXPECT_EQ(KeloWire::encode(KeloPostStatus(KeloPostStatus::pendingApproval)).dump(), R"("pending_approval")");
    // Encoding writes the raw word even for unknown, for which wireValue gives nothing.
    EXPECT_EQ(KeloWire::encode(KeloPostStatus(KeloPostStatus::unknown)).dump(), R"("unknown")");
    EXPECT_EQ(KeloWire::decode<KeloPostStatus>(nlohmann::json(" Published\n")), KeloPostStatus::published);
    EXPECT_EQ(KeloWire::decode<KeloPostStatus>(nlohmann::json("archived")), KeloPostStatus::unknown);
    // The braces build a JSON array of two strings.
    EXPECT_EQ(KeloWire::decode<std::vector<KeloPostStatus>>(nlohmann::json{"draft", "failed"}),
              (std::vector<KeloPostStatus>{KeloPostStatus::draft, KeloPostStatus::failed}));
    // Leniency covers strings only: a number is a decoding error and does not become unknown.
    EXPECT_EQ(KeloAPIKitTest::decodingFailure<KeloPostStatus>(nlohmann::json(3)), " is not String");
}

TEST(KeloPostAction, CodesOnItsOwnAsOneString) {
    EXPECT_EQ(KeloWire::encode(KeloPostAction(KeloPostAction::postNow)).dump(), R"("post_now")");
    EXPECT_EQ(KeloWire::decode<KeloPostAction>(nlohmann::json("schedule")), KeloPostAction::schedule);
    struct Case {
        const char* name;
        nlohmann::json json;
    };
    // Draft fails on its capital alone, which a status would forgive.
    const Case refused[] = {{"a label", "Post now"}, {"another case", "Draft"}, {"not a string", 1}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        // The text "decoded" stands for a value that was accepted, so any other answer counts as a
        // refusal, whatever its wording.
        EXPECT_NE(KeloAPIKitTest::decodingFailure<KeloPostAction>(c.json), "decoded");
    }
}
