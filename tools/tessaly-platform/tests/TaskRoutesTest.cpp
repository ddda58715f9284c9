/*
 * Checks the task calls of a signed-in client against the served platform. The first test reads
 * the seeded board through filters and pages, so its expected ids depend on the seed. The second
 * creates a task, changes it step by step and reads it back, then uses the same task for comments
 * and runs and ends with the calls that must be refused.
 */
#include "tools/tessaly-platform/tests/LiveClient.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/testing/KeloErrorCapture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace KeloAPIKit;
using KeloAPIKitTest::keloErrorOf;
using TessalyPlatformTest::PlatformProgramTest;

namespace {

// Keeps the page's order, so comparing the result checks the sorting as well as the contents.
std::vector<std::string> idsOf(const TaskPage& page) {
    std::vector<std::string> ids;
    for (const KeloTask& task : page.tasks)
        ids.push_back(task.id);
    return ids;
}

TEST_F(PlatformProgramTest, TheTaskBoardListsWithItsFiltersAndPages) {
    live.signIn();
    const auto tasks = live.backend.tasks();
    struct Case {
        const char* name;
        std::optional<std::string> assignee, status;
        std::optional<std::int64_t> page, size;
        std::vector<std::string> ids;
        bool more;
    };
    // Pages count from 1. Seven tasks at three a page give t-1 to t-3, t-4 to t-6 and then t-7
    // alone, so more is true on page 1 and false on page 3. An empty filter or page leaves that
    // limit out.
    const Case cases[] = {
        {"everything", {}, {}, {}, {}, {"t-1", "t-2", "t-3", "t-4", "t-5", "t-6", "t-7"}, false},
        {"by status", {}, "build", {}, {}, {"t-1", "t-3"}, false},
        {"by assignee", "keloy", {}, {}, {}, {"t-6"}, false},
        {"the first page of three", {}, {}, 1, 3, {"t-1", "t-2", "t-3"}, true},
        {"the last page of three", {}, {}, 3, 3, {"t-7"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TaskPage page = tasks->list(c.assignee, c.status, "board", c.page, c.size, {});
        EXPECT_EQ(idsOf(page), c.ids);
        EXPECT_EQ(page.hasMore, c.more);
    }
}

TEST_F(PlatformProgramTest, TasksAreCreatedChangedAndCommentedOn) {
    live.signIn();
    const auto tasks = live.backend.tasks();

    const std::string id = tasks->create("Print the stems", "For mastering", "high", "bug", {});
    const KeloTask made = tasks->get(id, {});
    EXPECT_EQ(made.name, "Print the stems");
    EXPECT_EQ(made.description, "For mastering");
    EXPECT_EQ(made.priority, "high");
    EXPECT_EQ(made.taskType, "bug");
    // No status was passed to create, so this is the one a new task starts in.
    EXPECT_EQ(made.status, "research");
    // An unfiltered list puts the new task ahead of the seeded ones.
    EXPECT_EQ(tasks->list().tasks.front().id, id);

    tasks->setStatus(id, "build", {});
    tasks->setPriority(id, "urgent", {});
    tasks->assign(id, "keloy", std::stop_token());
    const KeloTask changed = tasks->get(id, {});
    EXPECT_EQ(changed.status, "build");
    EXPECT_EQ(changed.priority, "urgent");
    EXPECT_EQ(changed.assignee, "keloy");
    // The kind was not passed in; the platform works it out from the assignee.
    EXPECT_EQ(changed.assigneeKind, "agent");
    EXPECT_EQ(tasks->update(id, "u-tobin", {}).assignee, "u-tobin");
    // An update without an assignee leaves the present one in place. Clearing it takes unassign,
    // as the next line shows.
    EXPECT_EQ(tasks->update(id, std::nullopt, {}).assignee, "u-tobin");
    EXPECT_EQ(tasks->unassign(id).assignee, std::nullopt);

    // White space at both ends is dropped before the comment is stored.
    tasks->addComment(id, "  Stems are in \n", {});
    const auto comments = tasks->comments(id, {});
    ASSERT_EQ(comments.size(), 1u);
    EXPECT_EQ(comments[0].content, "Stems are in");
    EXPECT_EQ(comments[0].authorId, "u-maren");
    // A task just created has no runs, even after being assigned to an agent, while the seeded t-6
    // has some.
    EXPECT_TRUE(tasks->runs(id, {}).empty());
    EXPECT_EQ(tasks->runs("t-6", {}).front().id, "run-2");

    struct Refusal {
        const char* name;
        std::function<void()> call;
        KeloError error;
    };
    // The unknown id is tried on a read, a change and a listing of runs, which must all answer
    // alike. The blank texts hold only white space, so they are refused by their trimmed content
    // and not by their length.
    const Refusal refusals[] = {
        {"an unknown task", [&] { tasks->get("t-99", {}); }, KeloError::rejected(404, "not_found")},
        {"the status of an unknown task", [&] { tasks->setStatus("t-99", "done", {}); },
         KeloError::rejected(404, "not_found")},
        {"the runs of an unknown task", [&] { tasks->runs("t-99", {}); },
         KeloError::rejected(404, "not_found")},
        {"a blank name", [&] { tasks->create(" \t", std::nullopt, std::nullopt, std::nullopt, {}); },
         KeloError::rejected(400, "task_name_required")},
        {"a blank comment", [&] { tasks->addComment(id, "  ", {}); },
         KeloError::rejected(400, "comment_required")},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(keloErrorOf(r.call), r.error);
    }
}

} // namespace
