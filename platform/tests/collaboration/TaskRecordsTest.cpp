/*
 * Covers task records, the pages and envelopes that carry them, and their runs and comments. Small
 * builders supply sample values, which the tests encode, decode, alter and compare. Beyond the
 * JSON form, the tests fix the rules for applying an edit to a task, for telling agent assignees
 * from members, for deciding whether a run is active, and for listing time and cost by stage.
 */
#include "platform/collaboration/TaskEnvelopes.hpp"
#include "platform/testing/WireChecks.hpp"

#include <gtest/gtest.h>
#include <unordered_set>

using namespace KeloAPIKit;
using namespace KeloAPIKitTest;

namespace {

// Gives each optional part a value so that all keys appear when encoded. The nine stage times, 1
// to 9, add up to the closing 45, and in the cost 460 and 500 differ by the -40 that follows them.
// Many values are distinct, which makes a swapped pair of fields visible in a comparison.
KeloTask fullTask() {
    return KeloTask{"t1",      "Bounce stems", "build", "high", "feature", "Ana", "Print all stems", "u1", "member",
                    "running", "2024-05-07",   false,   120,    3600,      5000,
                    TaskTimeInStatus{1, 2, 3, 4, 5, 6, 7, 8, 9, 45},
                    TaskTokenCost{10, 20, 30, 40, 50, 60, 70, 80, 100, 200, 460, 500, -40, 1234}};
}

// Leaves the other fields at their defaults, which makes it the expected value for a task decoded
// from just its two required keys.
KeloTask namedTask(std::string id, std::string name) {
    KeloTask task;
    task.id = std::move(id);
    task.name = std::move(name);
    return task;
}

// Varies just the status, since the isActive checks depend on nothing else being set.
TaskRun runWithStatus(std::string status) {
    TaskRun run;
    run.id = "r";
    run.status = std::move(status);
    return run;
}

} // namespace

TEST(TaskRecords, TaskDefaultsKeysAndFailures) {
    const auto bare = decoded<KeloTask>(R"({"task_id":"t1","name":"Mix"})");
    EXPECT_EQ(bare, namedTask("t1", "Mix"));
    EXPECT_EQ(encoded(bare), R"({"task_id":"t1","name":"Mix"})");
    // A plain "id" is no substitute for task_id.
    EXPECT_EQ(decodeFailure<KeloTask>(R"({"id":"t1","name":"Mix"})"), "missing task_id");
    EXPECT_EQ(decodeFailure<KeloTask>(R"({"task_id":"t1","name":"Mix","blocked":"no"})"), "blocked is not Bool");
    EXPECT_EQ(decodeFailure<KeloTask>(R"({"task_id":"t1","name":"Mix","time_in_status":{"plan_sec":"4"}})"),
              "time_in_status.plan_sec is not Int");

    // An empty object and null differ here: {} gives a present record with default times, null
    // gives no record, and the two tasks compare unequal. Code that tests for presence relies on
    // this.
    const auto emptyTimes = decoded<KeloTask>(R"({"task_id":"t","name":"n","time_in_status":{}})");
    const auto nullTimes = decoded<KeloTask>(R"({"task_id":"t","name":"n","time_in_status":null})");
    EXPECT_EQ(emptyTimes.timeInStatus, TaskTimeInStatus{});
    EXPECT_EQ(nullTimes.timeInStatus, std::nullopt);
    EXPECT_NE(emptyTimes, nullTimes);

    const auto cost = decoded<KeloTask>(R"({"task_id":"t","name":"n","token_cost":{"research":5}})").tokenCost;
    // This has to be ASSERT: the lines below dereference the optional, and EXPECT would carry on
    // into undefined behaviour if it were empty.
    ASSERT_TRUE(cost);
    EXPECT_EQ(cost->research, 5);
    // One key in the input is enough. The other stage counts and totals are still written, while
    // the unset estimated, variance and cost_micro_usd are left out.
    EXPECT_EQ(keyOrder(encoded(*cost)),
              R"(["research","plan","design","breakdown","build","verify","deploy","done","total","tokens_in","tokens_out"])");

    const KeloTask task = fullTask();
    struct Case {
        const char* name;
        std::string json, keys;
    };
    const Case cases[] = {
        {"task", encoded(task),
         R"(["task_id","name","status","priority","description","assignee","blocked","task_type","assignee_name",)"
         R"("assignee_kind","run_status","created_at","age_in_stage_sec","time_total_sec","tokens_total",)"
         R"("time_in_status","token_cost"])"},
        {"times", encoded(*task.timeInStatus),
         R"(["research_sec","plan_sec","design_sec","breakdown_sec","build_sec","verify_sec","done_sec","total_sec",)"
         R"("todo_sec","deploy_sec"])"},
        {"costs", encoded(*task.tokenCost),
         R"(["research","plan","design","breakdown","build","verify","deploy","done","total","estimated","variance",)"
         R"("tokens_in","tokens_out","cost_micro_usd"])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keyOrder(c.json), c.keys);
    }
    expectRoundTrip(task);

    KeloTask nested = task;
    // Changes one counter inside the copy's nested record, so equality and the set below must look
    // into the optional's contents and not just at whether it is present.
    nested.timeInStatus->deploySec += 1;
    EXPECT_NE(nested, task);
    EXPECT_EQ((std::unordered_set<KeloTask>{task, task, nested}.size()), 2u);
}

TEST(TaskRecords, AssigneeKindAndApplying) {
    EXPECT_EQ(taskAssigneeKind("agent"), TaskAssigneeKind::agent);
    EXPECT_EQ(taskAssigneeKind("member"), TaskAssigneeKind::member);
    for (const char* text : {"robot", "Agent", ""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(taskAssigneeKind(text), std::nullopt);
        // The decoded task keeps unrecognised assignee kinds as raw text; interpretation is left
        // to taskAssigneeKind, which returns nullopt for them. Splicing the text straight into the
        // JSON works because none of the three samples needs escaping.
        const auto task = decoded<KeloTask>(R"({"task_id":"t","name":"n","assignee_kind":")" + std::string(text) + "\"}");
        EXPECT_EQ(task.assigneeKind, text);
    }
    EXPECT_EQ(decodeFailure<TaskAssigneeKind>(R"("robot")"), "value is not a known value");

    const KeloTask task = fullTask();
    using O = std::optional<std::string>;
    const O none;
    struct Case {
        const char* name;
        KeloTask result, expected;
    };
    // Clearing drops id, name and kind together, even though the matching call also passes "Bo"
    // and "agent".
    KeloTask cleared = task;
    cleared.assignee.reset();
    cleared.assigneeName.reset();
    cleared.assigneeKind.reset();
    KeloTask toAgent = task;
    toAgent.assignee = "keloy";
    KeloTask emptyStatus = task;
    emptyStatus.status = "";
    // A single space is not an empty string, so it is stored as the assignee instead of clearing
    // it; nothing is trimmed.
    KeloTask spaces = task;
    spaces.assignee = " ";
    spaces.priority = "low";
    // The arguments are status, priority, assignee, assignee name and assignee kind. An unset
    // argument keeps the current value, and an empty one is stored, except for the assignee, where
    // it means removal. A new assignee given without name and kind leaves the previous ones in
    // place, so callers should pass all three to change the person. The result is a new task; the
    // original is const and serves every row.
    const Case cases[] = {
        {"empty assignee clears all three", task.applying(none, none, "", "Bo", "agent"), cleared},
        {"new assignee keeps name and kind", task.applying(none, none, "keloy", none, none), toAgent},
        {"empty status is stored", task.applying("", none, none, none, none), emptyStatus},
        {"nothing given", task.applying(none, none, none, none, none), task},
        {"blank assignee is an assignee", task.applying(none, "low", " ", none, none), spaces},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, c.expected);
    }
    EXPECT_TRUE(KeloTask::isAgentAssignee("keloy"));
    // The match is exact: a capital letter or a trailing space is enough to make it fail.
    for (const char* text : {"Keloy", "keloy ", ""})
        EXPECT_FALSE(KeloTask::isAgentAssignee(text)) << text;
}

TEST(TaskRecords, RunsCommentsPagesAndStages) {
    for (const char* status : {"queued", "running", "waiting"})
        EXPECT_TRUE(runWithStatus(status).isActive()) << status;
    for (const char* status : {"Running", "done", "failed", ""})
        EXPECT_FALSE(runWithStatus(status).isActive()) << status;

    const TaskRun run{"r1", "plan", "done", "research", "plan", "s", "f", 10, 20, "ok", "none"};
    EXPECT_EQ(keyOrder(encoded(run)),
              R"(["id","mode","status","summary","error","from_stage","to_stage","started_at","finished_at","tokens_in","tokens_out"])");
    expectRoundTrip(run);
    const TaskComment comment{"c1", "u1", "Ana", "Looks good", "now"};
    EXPECT_EQ(keyOrder(encoded(comment)), R"(["id","content","author_id","author_name","created_at"])");
    expectRoundTrip(comment);
    const TaskPage page{{fullTask()}, 40, true, 1};
    EXPECT_EQ(keyOrder(encoded(page)), R"(["tasks","total","count","has_more"])");
    expectRoundTrip(page);
    // Only the task list is given here; the remaining page fields fall back to their defaults.
    EXPECT_EQ(decoded<TaskPage>(R"({"tasks":[]})"), TaskPage{});
    EXPECT_EQ(decodeFailure<TaskPage>(R"({"tasks":[{"task_id":"t"}]})"), "missing tasks.[0].name");

    struct Failure {
        const char* name;
        std::string text, expected;
    };
    // The runs envelope accepts an object or a bare array. When a bare array holds a bad run, the
    // error reported comes from the object attempt, so the missing status is not mentioned. The
    // fault lies at the root, where the path is empty, hence the leading space in the text. The
    // comments envelope takes no bare array.
    const Failure failures[] = {
        {"run without status", decodeFailure<TaskRun>(R"({"id":"r"})"), "missing status"},
        {"comment without author name", decodeFailure<TaskComment>(R"({"id":"c","content":"x"})"), "missing author_name"},
        {"runs object empty", decodeFailure<TaskRunsEnvelope>("{}"), "missing runs"},
        {"runs null", decodeFailure<TaskRunsEnvelope>(R"({"runs":null})"), "runs is null, expected Array"},
        {"bare array with a bad run reports the object form", decodeFailure<TaskRunsEnvelope>(R"([{"id":"r"}])"),
         " is not Dictionary"},
        {"comments as bare array", decodeFailure<TaskCommentsEnvelope>("[]"), " is not Dictionary"},
        {"created without id", decodeFailure<TaskCreatedEnvelope>("{}"), "missing task_id"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.text, f.expected);
    }
    EXPECT_TRUE(decoded<TaskRunsEnvelope>("[]").runs.empty());
    EXPECT_TRUE(decoded<TaskRunsEnvelope>(R"({"runs":[]})").runs.empty());
    EXPECT_EQ(decoded<TaskRunsEnvelope>("[" + encoded(run) + "]").runs, std::vector<TaskRun>{run});
    EXPECT_EQ(decoded<TaskRunsEnvelope>(R"({"runs":[)" + encoded(run) + "]}").runs, std::vector<TaskRun>{run});

    // The total of 99 deliberately differs from the stage sum of 45 and appears in neither list
    // below.
    const TaskTimeInStatus times{1, 2, 3, 4, 5, 6, 7, 8, 9, 99};
    using Stages = std::vector<TaskTimeInStatus::Stage>;
    EXPECT_EQ(times.stages(), (Stages{{"research", 2}, {"plan", 3}, {"design", 4}, {"breakdown", 5}, {"build", 6},
                                      {"verify", 7}, {"done", 9}}));
    EXPECT_EQ(times.allStages(), (Stages{{"todo", 1}, {"research", 2}, {"plan", 3}, {"design", 4}, {"breakdown", 5},
                                         {"build", 6}, {"verify", 7}, {"deploy", 8}, {"done", 9}}));
    const TaskTokenCost cost{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 99, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(cost.stages(), (Stages{{"research", 1}, {"plan", 2}, {"design", 3}, {"breakdown", 4}, {"build", 5},
                                     {"verify", 6}, {"done", 8}}));
    EXPECT_EQ(cost.allStages(), (Stages{{"research", 1}, {"plan", 2}, {"design", 3}, {"breakdown", 4}, {"build", 5},
                                        {"verify", 6}, {"deploy", 7}, {"done", 8}}));
}
