/*
 * Exercises the transport that answers PTSL requests from recorded fixtures instead of a running
 * DAW. Most tests build fixtures in memory, send requests and tell from the reply's body which
 * exchange answered. A fixture works either as a sequence, by count, or by matching, where the
 * request body is compared with all recorded bodies first and rules are tried only after that. The
 * folder tests read fixtures from disk, check their JSON form, and show that one bad file spoils
 * the whole folder.
 */
#include "PTSLKit/PTSLRecordedTransport.hpp"
#include "PTSLKit/PTSLFixtureError.hpp"
#include "PTSLKit/tests/ScratchFolder.hpp"
#include "support/AtomicFile.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace PTSLKit;
using PTSLKitTest::ScratchFolder;

namespace {

// The task id stays empty unless a test looks at how it reaches the reply.
PTSLRequest request(PTSLCommand command, std::string body, std::string taskId = {}) {
    return PTSLRequest{.header = {.taskId = std::move(taskId), .command = command},
                       .bodyJSON = std::move(body)};
}

PTSLExchange answer(std::string body) {
    return PTSLExchange{.responseBodyJSON = std::move(body)};
}

// The body of the exchange that answered, or the fixture error's text.
std::string answerOf(PTSLRecordedTransport& transport, const PTSLRequest& sent) {
    // Turning the fixture error into text lets a test compare a hit and a miss in the same way. An
    // exception of another kind passes through and fails the test.
    try {
        return transport.send(sent, {}).bodyJSON;
    } catch (const PTSLFixtureError& error) {
        return error.description();
    }
}

} // namespace

TEST(PTSLRecordedTransport, SequenceGivesExchangesInOrderThenRepeatsTheLast) {
    PTSLRecordedTransport transport({PTSLFixture{
        .command = "GetTaskStatus", .exchanges = {answer("1"), answer("2"), answer("3")}, .sequence = true}});
    std::string answers;
    // Five requests meet three exchanges, so the fourth and fifth get the last one again. The body
    // plays no part in a sequence.
    for (int i = 0; i < 5; ++i)
        answers += answerOf(transport, request(PTSLCommand::getTaskStatus, "ignored"));
    EXPECT_EQ(answers, "12333");
    // The cursor counts requests and is not held at the last exchange: it reads 5 although the
    // fixture has 3.
    EXPECT_EQ(transport.cursors().at("GetTaskStatus"), 5);

    // With no exchange to repeat, a sequence ends in the same error as a body that nothing
    // matched.
    PTSLRecordedTransport empty({PTSLFixture{.command = "GetTaskStatus", .sequence = true}});
    EXPECT_EQ(answerOf(empty, request(PTSLCommand::getTaskStatus, "")),
              "no exchange of GetTaskStatus matched the request");
}

TEST(PTSLRecordedTransport, ExactBodyFirstThenMatchingRules) {
    const std::string exact = R"({"track_names":["Kick"],"x":2})";
    // An exchange without rules would take every request in the second pass, so A carries one
    // that only its exact body satisfies.
    PTSLExchange a = answer("A");
    a.requestBodyJSON = exact;
    a.match = std::map<std::string, JSONScalar>{{"x", JSONScalar::number(1)}};
    PTSLExchange b = answer("B");
    b.match = std::map<std::string, JSONScalar>{{"x", JSONScalar::number(2)}};
    // An absent sequence flag and an explicit false both select matching.
    for (const std::optional<bool> sequence : {std::optional<bool>(), std::optional<bool>(false)}) {
        SCOPED_TRACE(sequence ? "sequence false" : "sequence absent");
        PTSLRecordedTransport transport(
            {PTSLFixture{.command = "GetTrackList", .exchanges = {a, b}, .sequence = sequence}});
        // B's rule holds for this body too, so getting A shows that exact bodies are tried before
        // rules.
        EXPECT_EQ(answerOf(transport, request(PTSLCommand::getTrackList, exact)), "A");
        EXPECT_EQ(answerOf(transport, request(PTSLCommand::getTrackList, R"({"x":2})")), "B");
        // 2.0 equals the rule's 2, and the extra member y is ignored, because a rule looks only at
        // its own key.
        EXPECT_EQ(answerOf(transport, request(PTSLCommand::getTrackList, R"({"x":2.0,"y":1})")), "B");
        EXPECT_EQ(answerOf(transport, request(PTSLCommand::getTrackList, R"({"x":3})")),
                  "no exchange of GetTrackList matched the request");
        // Matching keeps no cursor; only sequences need one.
        EXPECT_TRUE(transport.cursors().empty());
    }
}

TEST(PTSLRecordedTransport, AnExchangeWithoutRulesAnswersWhatNoExactBodyCatches) {
    PTSLExchange first = answer("first");
    first.requestBodyJSON = R"({"a":1})";
    PTSLExchange exact = answer("exact");
    exact.requestBodyJSON = R"({"b":1})";
    PTSLExchange blank = answer("blank");
    blank.requestBodyJSON = "";
    // The rule asks for a member that no request here has, so blank cannot win in the second pass
    // and would show itself only through an exact match.
    blank.match = std::map<std::string, JSONScalar>{{"never", JSONScalar::null()}};
    PTSLRecordedTransport transport(
        {PTSLFixture{.command = "GetTrackList", .exchanges = {first, exact, blank}}});
    // The exchange called first stands earlier and has no rules, yet exact wins, because all
    // recorded bodies are compared before rules are tried.
    EXPECT_EQ(answerOf(transport, request(PTSLCommand::getTrackList, R"({"b":1})")), "exact");
    EXPECT_EQ(answerOf(transport, request(PTSLCommand::getTrackList, R"({"c":1})")), "first");
    // A body that is not JSON can still be answered by an exchange without rules, as nothing has
    // to be looked up in it.
    EXPECT_EQ(answerOf(transport, request(PTSLCommand::getTrackList, "not json")), "first");
    // An empty body never matches exactly, not even an exchange recorded with an empty body.
    EXPECT_EQ(answerOf(transport, request(PTSLCommand::getTrackList, "")), "first");
}

TEST(PTSLRecordedTransport, RulesCompareKindAndValue) {
    struct Case {
        const char* name;
        const char* rule;
        JSONScalar expected;
        const char* body;
        bool holds;
    };
    // A rule needs both the same JSON kind and the same value: 2.0 agrees with 2, but the text "2"
    // does not, and 1 is not true. A null rule needs the member to be there and hold null; a
    // missing member does not count as null.
    const Case cases[] = {
        {"same string", "name", JSONScalar::string("Kick"), R"({"name":"Kick","other":1})", true},
        {"other letter case", "name", JSONScalar::string("Kick"), R"({"name":"kick"})", false},
        {"member missing", "name", JSONScalar::string("Kick"), R"({"title":"Kick"})", false},
        {"number written as float", "n", JSONScalar::number(2), R"({"n":2.0})", true},
        {"number as a string", "n", JSONScalar::number(2), R"({"n":"2"})", false},
        {"boolean", "on", JSONScalar::boolean(true), R"({"on":true})", true},
        {"boolean against a number", "on", JSONScalar::boolean(true), R"({"on":1})", false},
        {"null present", "v", JSONScalar::null(), R"({"v":null})", true},
        {"null missing", "v", JSONScalar::null(), R"({})", false},
        {"nested values never agree", "v", JSONScalar::null(), R"({"v":[null]})", false},
        {"body that is no object", "v", JSONScalar::null(), R"([{"v":null}])", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PTSLExchange ruled = answer("hit");
        ruled.match = std::map<std::string, JSONScalar>{{c.rule, c.expected}};
        PTSLRecordedTransport transport({PTSLFixture{.command = "GetTrackList", .exchanges = {ruled}}});
        // A miss comes back from answerOf as error text, so the comparison with hit gives a plain
        // yes or no.
        EXPECT_EQ(answerOf(transport, request(PTSLCommand::getTrackList, c.body)) == "hit", c.holds);
    }
    PTSLExchange open = answer("open");
    // An empty rule map acts like no rules at all: it answers even an empty body.
    open.match = std::map<std::string, JSONScalar>{};
    PTSLRecordedTransport transport({PTSLFixture{.command = "GetTrackList", .exchanges = {open}}});
    EXPECT_EQ(answerOf(transport, request(PTSLCommand::getTrackList, "")), "open");
}

TEST(PTSLRecordedTransport, BuildsTheReplyHeaderAndKeepsFailedRequests) {
    PTSLExchange plain{
        .status = PTSLTaskStatus::inProgress, .responseBodyJSON = "b", .responseErrorJSON = "e"};
    PTSLExchange versioned = plain;
    versioned.requestBodyJSON = "v";
    // This rule keeps versioned, the first in the list, out of the second pass. It answers the
    // body v alone, and other bodies fall to plain.
    versioned.match = std::map<std::string, JSONScalar>{{"never", JSONScalar::null()}};
    versioned.version = 2026;
    versioned.versionMinor = 1;
    versioned.versionRevision = 7;
    versioned.taskId = "T-9";
    PTSLRecordedTransport transport({PTSLFixture{.command = "ExportMix", .exchanges = {versioned, plain}},
                                     PTSLFixture{.command = "CreateSession"}});

    // The exchange plain records neither a version nor a task id, so the reply gets version
    // 2025.10.0 and the id the request came with.
    const PTSLResponse defaults = transport.send(request(PTSLCommand::exportMix, "x", "asked"), {});
    EXPECT_EQ(defaults, (PTSLResponse{.header = {.taskId = "asked",
                                                 .command = PTSLCommand::exportMix,
                                                 .status = PTSLTaskStatus::inProgress,
                                                 .progress = 0,
                                                 .version = 2025,
                                                 .versionMinor = 10,
                                                 .versionRevision = 0},
                                      .bodyJSON = "b",
                                      .errorJSON = "e"}));
    // A recorded id outranks the request's: T-9 comes back, not asked.
    const PTSLResponse recorded = transport.send(request(PTSLCommand::exportMix, "v", "asked"), {});
    EXPECT_EQ(recorded.header.taskId, "T-9");
    EXPECT_EQ(recorded.header.version, 2026);
    EXPECT_EQ(recorded.header.versionMinor, 1);
    EXPECT_EQ(recorded.header.versionRevision, 7);

    // A command without a fixture has its own error text, different from that of a fixture whose
    // exchanges did not match.
    EXPECT_EQ(answerOf(transport, request(PTSLCommand::getTrackList, "")),
              "no recorded fixture for GetTrackList");
    // The request that ended in an error is kept as well: two answered and one refused make 3.
    EXPECT_EQ(transport.sent().size(), 3u);
    EXPECT_EQ(transport.sent().back().header.command, PTSLCommand::getTrackList);
    // The names come back sorted, not in the order the fixtures were given.
    EXPECT_EQ(transport.commands(), (std::vector<std::string>{"CreateSession", "ExportMix"}));
}

TEST(PTSLRecordedTransport, ReadsTheJsonFilesOfAFolder) {
    ScratchFolder folder;
    // The three exchanges spell their status in three ways: a prefixed name, the number 2, and the
    // number 6 as text. Members the reader does not know are passed over, in the fixture and in an
    // exchange.
    folder.write("any name.json", R"({"command":"GetTrackList","unknown":1,"exchanges":[
        {"status":"TStatus_Completed","response_body_json":"{}","response_error_json":"","extra":[1]},
        {"status":2,"response_body_json":"","response_error_json":"","match":{"n":1,"s":"x","b":false,"z":null}},
        {"status":"6","response_body_json":"","response_error_json":"","task_id":"T","version":1}]})");
    // A leading dot does not exclude a file, and the command is taken from the content, not from
    // the file name.
    folder.write(".hidden.json", R"({"command":"CreateSession","exchanges":[],"sequence":false})");
    // The extension is compared with its letter case. If this file were read, its text would make
    // the load fail.
    folder.write("Ignored.JSON", "not even JSON");
    folder.write("notes.txt", "not JSON either");
    PTSLRecordedTransport transport(folder.path());
    EXPECT_EQ(transport.commands(), (std::vector<std::string>{"CreateSession", "GetTrackList"}));

    PTSLExchange second{.status = PTSLTaskStatus::inProgress};
    second.match = std::map<std::string, JSONScalar>{{"n", JSONScalar::number(1)},
                                                     {"s", JSONScalar::string("x")},
                                                     {"b", JSONScalar::boolean(false)},
                                                     {"z", JSONScalar::null()}};
    // Designated initialisers have to follow the order of declaration, so version stands before
    // taskId.
    PTSLExchange third{.status = PTSLTaskStatus::completedWithBadResponse, .version = 1, .taskId = "T"};
    const PTSLFixture expected{
        .command = "GetTrackList",
        .exchanges = {PTSLExchange{.status = PTSLTaskStatus::completed, .responseBodyJSON = "{}"}, second,
                      third}};
    EXPECT_EQ(PTSLFixture::fromFileText(Support::readWholeFile(folder.path() / "any name.json")), expected);
    // The text written need not look like the file that was read, but reading it back has to give
    // an equal fixture.
    EXPECT_EQ(PTSLFixture::fromFileText(expected.fileText()), expected);
}

TEST(JSONScalar, EqualScalarsHashAlike) {
    const std::hash<JSONScalar> hash;
    EXPECT_EQ(JSONScalar::number(1), JSONScalar::number(1.0));
    // The two zeros compare equal although their bits differ, so a hash of the bits alone would
    // break the rule that equal keys hash alike.
    EXPECT_EQ(hash(JSONScalar::number(0.0)), hash(JSONScalar::number(-0.0)));
    EXPECT_NE(JSONScalar::number(1), JSONScalar::boolean(true));
    EXPECT_NE(JSONScalar::string(""), JSONScalar::null());
    EXPECT_EQ(hash(JSONScalar::string("Kick")), hash(JSONScalar::string("Kick")));
}

TEST(PTSLRecordedTransport, AFolderWithOneBadFixtureCannotBeLoaded) {
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"not JSON", "{"},
        {"no command", R"({"exchanges":[]})"},
        {"no exchanges", R"({"command":"GetTrackList"})"},
        {"exchange without status",
         R"({"command":"X","exchanges":[{"response_body_json":"","response_error_json":""}]})"},
        {"unknown status",
         R"({"command":"X","exchanges":[{"status":"Done","response_body_json":"","response_error_json":""}]})"},
        {"rule holding a list",
         R"({"command":"X","exchanges":[{"status":3,"response_body_json":"","response_error_json":"","match":{"a":[]}}]})"},
        {"sequence as text", R"({"command":"X","exchanges":[],"sequence":"yes"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        // The good file beside the bad one shows that loading refuses the whole folder instead of
        // skipping what it cannot read.
        folder.write("good.json", R"({"command":"GetTrackList","exchanges":[]})");
        folder.write("bad.json", c.text);
        EXPECT_THROW(PTSLRecordedTransport{folder.path()}, std::exception);
    }
    ScratchFolder folder;
    // A directory whose name ends in .json is not skipped; it fails the load as a bad file does.
    std::filesystem::create_directory(folder.path() / "folder.json");
    EXPECT_THROW(PTSLRecordedTransport{folder.path()}, std::exception);
    // A missing folder is reported as a filesystem error and not taken for an empty set of
    // fixtures.
    EXPECT_THROW(PTSLRecordedTransport{folder.path() / "missing"}, std::filesystem::filesystem_error);
}
