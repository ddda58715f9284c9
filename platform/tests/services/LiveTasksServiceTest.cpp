/*
 * Pins down the requests LiveTasksService sends, the assignments it refuses by itself and the
 * errors it lets through. The route table covers the successful calls, each reduced to a short
 * text so that one string comparison checks the decoded result. The other two tests loop over
 * cases and build a new PlatformFixture for each, so that requests and canned answers of one case
 * cannot leak into the next.
 */
#include "platform/services/LiveTasksService.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/RouteTable.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace LiveTasksServiceTests {

using KeloAPIKitTest::FakeAnswer;
using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::PlatformFixture;

// The service is built on the fixture's client, so the fixture has to outlive it; the tests keep
// both in the same scope.
LiveTasksService tasks(PlatformFixture& platform) {
    return LiveTasksService(platform.client);
}

// Stands for an argument that is not given, which is not always the same as an empty string:
// update with none sends {}, while unassign sends an empty assignee.
const std::optional<std::string> none = std::nullopt;

// Flattens a page into one comparable line. One task t1 with total 1 and has_more false gives "t1,
// total:1 more:no"; an empty page without either field gives " total:- more:-", with the leading
// space kept.
std::string pageText(const TaskPage& page) {
    std::string text;
    for (const KeloTask& task : page.tasks)
        text += task.id + ",";
    // hasMore is tested twice because it has three states: absent prints "-", present prints yes
    // or no. Testing it once would show an absent field and a false one alike.
    return text + " total:" + (page.total ? std::to_string(*page.total) : "-") +
           " more:" + (page.hasMore ? (*page.hasMore ? "yes" : "no") : "-");
}

const char* pageAnswer = R"({"tasks":[{"task_id":"t1","name":"Print stems"}],"total":1,"has_more":false})";
// The answer holds an assignee although the update row sends none, so the "maren" expected there
// can only have come from the server's answer.
const char* taskAnswer = R"({"task_id":"t1","name":"Print stems","assignee":"maren"})";

TEST(LiveTasksServiceTest, SendsEachCallAsItsOneRoute) {
    // Paging is brought into range before sending: pages 0 and -3 both go out as 1, size 500 as 50
    // and size 0 as 1, while a list call without paging sends neither parameter. An empty status
    // filter is dropped from the query, but setStatus sends an empty status as it is. In create,
    // an empty name is sent and an empty description is left out. Rows that end in "ok" use the
    // comma operator to discard the call's own result, so they check the request and that the
    // answer is accepted, be it an empty body or {}.
    KeloAPIKitTest::expectRoutes({
        {"list without anything has no query",
         [](auto& p) { return pageText(tasks(p).list()); },
         "GET",
         "/api/tasks",
         {},
         std::nullopt,
         pageAnswer,
         "t1, total:1 more:no"},
        {"empty status, page raised, size clamped",
         [](auto& p) { return pageText(tasks(p).list(none, "", none, 0, 500, {})); },
         "GET",
         "/api/tasks",
         {{"page", "1"}, {"page_size", "50"}},
         std::nullopt,
         R"({"tasks":[]})",
         " total:- more:-"},
        {"negative page, zero size",
         [](auto& p) { return pageText(tasks(p).list(none, none, none, -3, 0, {})); },
         "GET",
         "/api/tasks",
         {{"page", "1"}, {"page_size", "1"}},
         std::nullopt,
         R"({"tasks":[]})",
         " total:- more:-"},
        {"filters in their order before the page",
         [](auto& p) { return pageText(tasks(p).list("maren o", "in_progress", "mine", 2, 50, {})); },
         "GET",
         "/api/tasks",
         {{"assignee", "maren o"},
          {"status", "in_progress"},
          {"view", "mine"},
          {"page", "2"},
          {"page_size", "50"}},
         std::nullopt,
         pageAnswer,
         "t1, total:1 more:no"},
        {"filters shorthand",
         [](auto& p) { return pageText(tasks(p).list("keloy", none, "board")); },
         "GET",
         "/api/tasks",
         {{"assignee", "keloy"}, {"view", "board"}},
         std::nullopt,
         pageAnswer,
         "t1, total:1 more:no"},
        {"id as one segment",
         [](auto& p) { return tasks(p).get("a/b c", {}).name; },
         "GET",
         "/api/tasks/a%2Fb%20c",
         {},
         std::nullopt,
         taskAnswer,
         "Print stems"},
        {"empty id",
         [](auto& p) { return tasks(p).get("", {}).id; },
         "GET",
         "/api/tasks/",
         {},
         std::nullopt,
         taskAnswer,
         "t1"},
        {"create with only a name and a type",
         [](auto& p) { return tasks(p).create("", "", none, "chore", {}); },
         "POST",
         "/api/tasks",
         {},
         R"({"name":"","task_type":"chore"})",
         R"({"task_id":"t9"})",
         "t9"},
        {"create in full",
         [](auto& p) { return tasks(p).create("Print", "All stems", "high", "feature", {}); },
         "POST",
         "/api/tasks",
         {},
         R"({"name":"Print","description":"All stems","priority":"high","task_type":"feature"})",
         R"({"task_id":"t9"})",
         "t9"},
        {"status by PUT, empty body answer",
         [](auto& p) { return tasks(p).setStatus("t1", "done", {}), std::string("ok"); },
         "PUT",
         "/api/tasks/t1/status",
         {},
         R"({"status":"done"})",
         "",
         "ok"},
        {"status of an empty id",
         [](auto& p) { return tasks(p).setStatus("", "", {}), std::string("ok"); },
         "PUT",
         "/api/tasks//status",
         {},
         R"({"status":""})",
         "{}",
         "ok"},
        {"priority by PUT",
         [](auto& p) { return tasks(p).setPriority("t1", "low", {}), std::string("ok"); },
         "PUT",
         "/api/tasks/t1/priority",
         {},
         R"({"priority":"low"})",
         "{}",
         "ok"},
        {"assignment by POST",
         [](auto& p) { return tasks(p).assign("t1", "maren", {}), std::string("ok"); },
         "POST",
         "/api/tasks/t1/assign",
         {},
         R"({"assignee":"maren"})",
         "{}",
         "ok"},
        {"the agent, checked",
         [](auto& p) { return tasks(p).assign("t1", "keloy", true), std::string("ok"); },
         "POST",
         "/api/tasks/t1/assign",
         {},
         R"({"assignee":"keloy"})",
         "{}",
         "ok"},
        {"a comment is added on the singular route",
         [](auto& p) { return tasks(p).addComment("t1", "Bounced", {}), std::string("ok"); },
         "POST",
         "/api/tasks/t1/comment",
         {},
         R"({"body":"Bounced"})",
         R"({"id":"c1"})",
         "ok"},
        {"comments are listed from the plural route",
         [](auto& p) { return tasks(p).comments("t1", {}).at(0).content; },
         "GET",
         "/api/tasks/t1/comments",
         {},
         std::nullopt,
         R"({"comments":[{"id":"c1","author_name":"Maren O.","content":"Bounced"}]})",
         "Bounced"},
        {"runs",
         [](auto& p) { return tasks(p).runs("t1", {}).at(0).status; },
         "GET",
         "/api/tasks/t1/runs",
         {},
         std::nullopt,
         R"({"runs":[{"id":"r1","status":"running"}]})",
         "running"},
        {"update without an assignee sends an empty object",
         [](auto& p) { return tasks(p).update("t1", none, {}).assignee.value_or("-"); },
         "PUT",
         "/api/tasks/t1",
         {},
         "{}",
         taskAnswer,
         "maren"},
        {"unassign sends the empty assignee",
         [](auto& p) { return tasks(p).unassign("t1").id; },
         "PUT",
         "/api/tasks/t1",
         {},
         R"({"assignee":""})",
         R"({"task_id":"t1","name":"Print stems"})",
         "t1"},
    });
}

// The agent flag and the name keloy have to go together. A mismatch raises the same kind of error
// as a 400 from the server, but before any request is made.
TEST(LiveTasksServiceTest, RefusesAMismatchedAgentAssignmentWithoutSending) {
    struct Case {
        const char* assignee;
        bool asAgent;
    };
    // The first case shows that the name is compared with its case: "Keloy" with the flag is
    // refused, while "keloy" with the flag is sent in the route table. The second has the right
    // name without the flag, and the last two have the flag with another name or none.
    const Case cases[] = {{"Keloy", true}, {"keloy", false}, {"maren", true}, {"", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assignee);
        PlatformFixture platform;
        LiveTasksService service = tasks(platform);
        // A call that throws nothing yields an empty result, which is unequal to any error, so a
        // missing refusal fails here too.
        EXPECT_EQ(keloErrorOf([&] { service.assign("t1", c.assignee, c.asAgent); }),
                  KeloError::rejected(400, "invalid_assignee"));
        // Tells a local refusal from one that came back from the server, which the error alone
        // could not show.
        EXPECT_TRUE(platform.server.requests().empty());
    }
}

// Three failures have to stay distinguishable: a 404 with a code becomes rejected and keeps the
// code, a 404 without one becomes http with empty text, and a 200 whose body lacks task_id becomes
// decoding with status 0. The last text has the form CodingError::decodingText gives a missing
// key.
TEST(LiveTasksServiceTest, PassesTheClientsErrorsThrough) {
    struct Case {
        const char* name;
        std::string path;
        FakeAnswer answer;
        KeloErrorKind kind;
        int status;
        std::string text;
    };
    const Case cases[] = {
        {"missing with a code", "/api/tasks/t1", FakeAnswer::error(404, "not_found"), KeloErrorKind::rejected,
         404, "not_found"},
        {"missing without one", "/api/tasks/t1", FakeAnswer{404}, KeloErrorKind::http, 404, ""},
        {"created without an id", "/api/tasks", FakeAnswer::json(200, "{}"), KeloErrorKind::decoding, 0,
         "missing task_id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformFixture platform;
        // The path alone decides the method here and the call below: /api/tasks means POST and
        // create, anything else means GET and get("t1"). A case with a new path needs both choices
        // extended.
        platform.server.answer(c.path == "/api/tasks" ? "POST" : "GET", c.path, c.answer);
        LiveTasksService service = tasks(platform);
        const auto error = keloErrorOf([&] {
            // Both branches have to yield a string: create returns the new id itself, while get
            // returns a task whose id is taken.
            return c.path == "/api/tasks" ? service.create("n", none, none, none, {})
                                          : service.get("t1", {}).id;
        });
        // Ends the test before an empty error is dereferenced below.
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), c.kind);
        EXPECT_EQ(error->status(), c.status);
        EXPECT_EQ(error->text(), c.text);
    }
}

} // namespace LiveTasksServiceTests
} // namespace KeloAPIKit
