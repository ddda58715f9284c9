/*
 * Tests the in-memory task service: paging and filtering, the detail view, creating and changing
 * tasks, and comments. The tests go through the service and use withSeed where they need a state
 * the service cannot be asked for. Refusals follow an order the tests pin down: credentials come
 * first, then the text of a comment, then the lookup of the task. Ids are matched exactly, and no
 * change to a task puts a frame in the event store.
 */
#include "platform/memory/MemoryTasksService.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/MemoryServiceFixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stop_token>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::MemoryServiceFixture;

struct TasksFixture : MemoryServiceFixture {
    // The base class supplies state and credentials and is built first, so both are ready here.
    // Tests also reach that state directly to change what the service sees.
    MemoryTasksService tasks{state, credentials};

    std::vector<std::string> ids(const TaskPage& page) {
        std::vector<std::string> found;
        for (const KeloTask& task : page.tasks) found.push_back(task.id);
        return found;
    }
};

TEST(MemoryTasksServiceTest, PagesCountFromOneAndFiltersMatchExactly) {
    TasksFixture fixture;
    using Page = std::optional<std::int64_t>;
    struct Case {
        const char* name;
        std::optional<std::string> assignee, status;
        Page page, size;
        std::vector<std::string> ids;
        std::int64_t total;
        bool more;
    };
    const std::vector<std::string> all{"t-1", "t-2", "t-3", "t-4", "t-5", "t-6", "t-7"};
    // Pages below 1 count as 1, and sizes are brought into the range 1 to 50. Page 3 by 3 skips
    // six tasks and leaves t-7; page 4 skips nine and is empty, though the total stays 7, since it
    // counts the matches before paging. For the far page, a plain product of page and size would
    // overflow 64 bits, yet the answer must be an empty page. An empty status acts like none, and
    // an assignee matches by id alone.
    const Case cases[] = {
        {"everything", {}, {}, {}, {}, all, 7, false},
        {"page 0 is the first", {}, {}, 0, 3, {"t-1", "t-2", "t-3"}, 7, true},
        {"a negative page is the first", {}, {}, -2, 3, {"t-1", "t-2", "t-3"}, 7, true},
        {"page 3 of 7 by 3", {}, {}, 3, 3, {"t-7"}, 7, false},
        {"page 4 of 7 by 3", {}, {}, 4, 3, {}, 7, false},
        {"size 0 is one", {}, {}, 2, 0, {"t-2"}, 7, true},
        {"size 100 is fifty", {}, {}, 1, 100, all, 7, false},
        {"a page far away", {}, {}, std::numeric_limits<std::int64_t>::max(), 50, {}, 7, false},
        {"by status", {}, "build", {}, {}, {"t-1", "t-3"}, 2, false},
        {"an empty status filters nothing", {}, "", {}, {}, all, 7, false},
        {"by assignee id", "keloy", {}, {}, {}, {"t-6"}, 1, false},
        {"the assignee's name is not its id", "Keloy", {}, {}, {}, {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The third argument is the same in each row, and the unfiltered rows still list all seven
        // tasks with it.
        const TaskPage page = fixture.tasks.list(c.assignee, c.status, "board", c.page, c.size, {});
        EXPECT_EQ(fixture.ids(page), c.ids);
        EXPECT_EQ(page.total, c.total);
        EXPECT_EQ(page.hasMore, c.more);
        EXPECT_EQ(page.count, static_cast<std::int64_t>(c.ids.size()));
    }
    // Tasks without a status drop out of any status filter.
    fixture.state->withSeed([](MemorySeed& seed) { seed.tasks[0].status.reset(); });
    // The first task, t-1, matched build a moment ago; without a status it is gone and t-3 is
    // left.
    EXPECT_EQ(fixture.ids(fixture.tasks.list({}, "build", {}, {}, {}, {})), (std::vector<std::string>{"t-3"}));
}

TEST(MemoryTasksServiceTest, TheDetailTakesTheStageFiguresOfTheSideTables) {
    TasksFixture fixture;
    // Index 5 is t-6. The odd value 5 in its own row makes it visible which source a figure comes
    // from.
    fixture.state->withSeed([](MemorySeed& seed) { seed.tasks[5].timeTotalSec = 5; });
    const KeloTask agentTask = fixture.tasks.get("t-6", {});
    EXPECT_EQ(agentTask.timeTotalSec, 114000);
    EXPECT_EQ(agentTask.tokensTotal, 6400);
    EXPECT_EQ(agentTask.timeInStatus->buildSec, 93600);
    EXPECT_EQ(agentTask.tokenCost->costMicroUsd, 41000);
    // The list still shows the row's own 5, so get fills in the figures on its answer and does not
    // write them back to the seed.
    EXPECT_EQ(fixture.tasks.list({}, {}, {}, {}, {}, {}).tasks[5].timeTotalSec, 5);
    const KeloTask plain = fixture.tasks.get("t-1", {});
    // A task without figures in the side tables comes out of get just as it stands in the list.
    EXPECT_EQ(plain, fixture.tasks.list({}, {}, {}, {}, {}, {}).tasks[0]);
    EXPECT_EQ(fixture.tasks.runs("t-6", {}).front().id, "run-2");
    // A known task without runs gives an empty list, while an unknown one is refused.
    EXPECT_TRUE(fixture.tasks.runs("t-1", {}).empty());
    EXPECT_EQ(keloErrorOf([&] { return fixture.tasks.runs("t-99", {}); }), KeloError::rejected(404, "not_found"));
    EXPECT_EQ(keloErrorOf([&] { return fixture.tasks.get("T-1", {}); }), KeloError::rejected(404, "not_found"));
}

TEST(MemoryTasksServiceTest, CreatingAndChangingTasks) {
    TasksFixture fixture;
    EXPECT_EQ(keloErrorOf([&] { return fixture.tasks.create(" \t", {}, {}, {}, {}); }),
              KeloError::rejected(400, "task_name_required"));
    // The refused blank name used up no number, so this task still gets 101.
    const std::string id = fixture.tasks.create("Print the stems", std::nullopt, std::nullopt, std::nullopt, {});
    EXPECT_EQ(id, "t-101");
    const KeloTask made = fixture.tasks.get(id, {});
    EXPECT_EQ(made.status, "research");
    EXPECT_EQ(made.priority, "medium");
    EXPECT_EQ(made.taskType, "feature");
    EXPECT_EQ(made.assignee, std::nullopt);
    EXPECT_EQ(made.createdAt, std::nullopt);
    // A new task goes to the front of the list.
    EXPECT_EQ(fixture.tasks.list({}, {}, {}, {}, {}, {}).tasks.front().id, id);
    // The defaults apply to an absent value and not to an empty one: the empty priority is kept as
    // given.
    EXPECT_EQ(fixture.tasks.get(fixture.tasks.create("x", "why", "", "bug", {}), {}).priority, "");

    // An empty status is stored as it is, without a check against known names.
    fixture.tasks.setStatus(id, "", {});
    fixture.tasks.setPriority(id, "urgent", {});
    EXPECT_EQ(fixture.tasks.get(id, {}).status, "");
    EXPECT_EQ(fixture.tasks.get(id, {}).priority, "urgent");

    struct Case {
        const char* name;
        std::function<void()> change;
        std::optional<std::string> assignee, assigneeName, kind;
    };
    // The rows run in order on one task, and the last depends on the one before it. assign copies
    // the given id into the name as well, while update fills in the agent's display name, Keloy.
    // Being the agent depends on the exact id, so Keloy with a capital counts as a member. An
    // empty id clears all three fields.
    const Case cases[] = {
        {"the agent", [&] { fixture.tasks.assign(id, "keloy", std::stop_token()); }, "keloy", "keloy", "agent"},
        {"the agent's name is a member", [&] { fixture.tasks.assign(id, "Keloy", std::stop_token()); }, "Keloy", "Keloy", "member"},
        {"a member", [&] { fixture.tasks.assign(id, "u-tobin", std::stop_token()); }, "u-tobin", "u-tobin", "member"},
        {"unassigned", [&] { fixture.tasks.assign(id, "", std::stop_token()); }, {}, {}, {}},
        {"the agent through an update", [&] { fixture.tasks.update(id, "keloy", {}); }, "keloy", "Keloy", "agent"},
        {"an update without an assignee keeps it", [&] { fixture.tasks.update(id, std::nullopt, {}); }, "keloy", "Keloy",
         "agent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        const KeloTask task = fixture.tasks.get(id, {});
        EXPECT_EQ(task.assignee, c.assignee);
        EXPECT_EQ(task.assigneeName, c.assigneeName);
        EXPECT_EQ(task.assigneeKind, c.kind);
    }
    EXPECT_EQ(keloErrorOf([&] { fixture.tasks.assign("t-99", "keloy", std::stop_token()); }), KeloError::rejected(404, "not_found"));
    EXPECT_EQ(keloErrorOf([&] { return fixture.tasks.update("t-99", std::nullopt, {}); }),
              KeloError::rejected(404, "not_found"));
    EXPECT_TRUE(fixture.state->storedEvents().empty());
}

TEST(MemoryTasksServiceTest, CommentsAreCheckedThenAppendedByTheSignedInUser) {
    TasksFixture fixture;
    // Both things are wrong here, the text and the task, and the answer is about the text: it is
    // checked before the task is looked up.
    EXPECT_EQ(keloErrorOf([&] { fixture.tasks.addComment("t-99", " ", {}); }), KeloError::rejected(400, "comment_required"));
    EXPECT_EQ(keloErrorOf([&] { fixture.tasks.addComment("t-99", "hi", {}); }), KeloError::rejected(404, "not_found"));
    fixture.tasks.addComment("t-6", "  Ship it \n", {});
    // A lone newline passes the check that stops a single space, but it is trimmed away on
    // storing, so the comment ends up empty.
    fixture.tasks.addComment("t-1", "\n", {});
    const std::vector<TaskComment> comments = fixture.tasks.comments("t-6", {});
    // Two comments come with the seed and the new one is appended after them. It carries the first
    // minted number, because the refused calls took none.
    ASSERT_EQ(comments.size(), 3u);
    EXPECT_EQ(comments.back(), (TaskComment{"tc-101", "u-maren", "Maren O.", "Ship it", "2026-09-13 09:00"}));
    EXPECT_EQ(fixture.tasks.comments("t-1", {}).at(0).content, "");
    EXPECT_TRUE(fixture.tasks.comments("t-2", {}).empty());

    // A second service on the same state, with credentials that hold no pair, so just the sign-in
    // differs.
    MemoryTasksService signedOut(fixture.state, fixture.signedOut);
    // The blank name and the blank comment are refused as unauthorized and not as bad input, so
    // the credentials are checked before the arguments.
    const std::function<void()> calls[] = {
        [&] { signedOut.list({}, {}, {}, {}, {}, {}); },   [&] { signedOut.get("t-1", {}); },
        [&] { signedOut.create("", {}, {}, {}, {}); },     [&] { signedOut.setStatus("t-1", "done", {}); },
        [&] { signedOut.setPriority("t-1", "low", {}); },  [&] { signedOut.assign("t-1", "", std::stop_token()); },
        [&] { signedOut.addComment("t-1", "", {}); },      [&] { signedOut.comments("t-1", {}); },
        [&] { signedOut.runs("t-1", {}); },                [&] { signedOut.update("t-1", "keloy", {}); },
    };
    for (const auto& call : calls) EXPECT_EQ(keloErrorOf(call), KeloError::unauthorized());
    // The refused setStatus asked for done, and the task is still in build.
    EXPECT_EQ(fixture.tasks.get("t-1", {}).status, "build");
}

} // namespace
} // namespace KeloAPIKit
