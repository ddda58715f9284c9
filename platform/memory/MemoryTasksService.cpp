/*
 * Serves task calls from the shared in-memory state. A service call passes the gate first, then
 * works on the seed inside a withSeed or withTurn callback; calls that need a fresh id use
 * withTurn. Tasks sit in one list, while stage times, token costs, comments and runs sit in side
 * tables keyed by task id. Reading a single task merges in the first two, whereas listing returns
 * tasks as stored.
 */
#include "platform/memory/MemoryTasksService.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/memory/MemoryPlacement.hpp"
#include "support/text/Text.hpp"
#include "support/text/UnicodeSpace.hpp"

#include <algorithm>
#include <functional>

namespace KeloAPIKit {

namespace {

// Returns a reference into the seed's own list, so writing through it changes the stored task.
// Callers that ignore the result want just the 404 for an unknown id.
KeloTask& taskIn(MemorySeed& seed, const std::string& id) {
    const auto task = std::ranges::find(seed.tasks, id, &KeloTask::id);
    if (task == seed.tasks.end()) throw KeloError::rejected(404, "not_found");
    return *task;
}

// The stored task with the side tables' stage time and token cost in place of its own.
KeloTask detail(const MemorySeed& seed, const KeloTask& task) {
    const auto time = seed.taskTime.find(task.id);
    const auto tokens = seed.taskTokens.find(task.id);
    // True when the token cost needs no merging: both sides are empty, or the task already holds
    // the table's value. An empty cost never equals a table entry.
    const bool ownTokens = tokens == seed.taskTokens.end() ? !task.tokenCost : task.tokenCost == tokens->second;
    if (time == seed.taskTime.end() && ownTokens) return task;
    KeloTask merged = task;
    if (time != seed.taskTime.end()) {
        merged.timeInStatus = time->second;
        merged.timeTotalSec = time->second.totalSec;
    }
    if (tokens != seed.taskTokens.end()) {
        merged.tokenCost = tokens->second;
        merged.tokensTotal = tokens->second.total;
    }
    return merged;
}

// A missing row means an empty list, not an error, and the lookup leaves the table unchanged.
template <class Row>
std::vector<Row> sideTable(const std::map<std::string, std::vector<Row>>& table, const std::string& id) {
    const auto found = table.find(id);
    return found == table.end() ? std::vector<Row>{} : found->second;
}

} // namespace

MemoryTasksService::MemoryTasksService(std::shared_ptr<MemoryState> state, std::shared_ptr<CredentialStore> credentials)
    : state_(std::move(state)), gate_(std::move(credentials)) {}

TaskPage MemoryTasksService::list(const std::optional<std::string>& assignee, const std::optional<std::string>& status,
                                  const std::optional<std::string>&, std::optional<std::int64_t> page,
                                  std::optional<std::int64_t> pageSize, std::stop_token) {
    gate_.check();
    std::vector<KeloTask> filtered = state_->withSeed([&](const MemorySeed& seed) {
        std::vector<KeloTask> kept;
        for (const KeloTask& task : seed.tasks) {
            // An absent or empty filter lets every task through. An unassigned task never matches
            // an assignee filter.
            if (status && !status->empty() && task.status != *status) continue;
            if (assignee && !assignee->empty() && task.assignee != *assignee) continue;
            kept.push_back(task);
        }
        return kept;
    });
    const std::int64_t total = std::ssize(filtered);
    // Sizes are forced into 1 to 50 and pages count from 1, so a page of 0 or below reads as the
    // first. With 120 matches, page 3 at size 50 has index 2 and covers 100 up to 120, with
    // nothing more to come; page 4 has index 3, above 120 / 50 = 2, and is empty.
    const std::int64_t size = pageSize ? std::clamp<std::int64_t>(*pageSize, 1, 50) : 50;
    const std::int64_t index = page ? std::max<std::int64_t>(*page, 1) - 1 : 0;
    // A page far past the end lies past the end, whatever the product would be.
    const std::int64_t start = index > total / size ? total : std::min(index * size, total);
    const std::int64_t end = std::min(start + size, total);
    TaskPage answer;
    answer.tasks.assign(filtered.begin() + start, filtered.begin() + end);
    answer.total = total;
    answer.hasMore = end < total;
    answer.count = end - start;
    return answer;
}

KeloTask MemoryTasksService::get(const std::string& id, std::stop_token) {
    gate_.check();
    return state_->withSeed([&](MemorySeed& seed) { return detail(seed, taskIn(seed, id)); });
}

std::string MemoryTasksService::create(const std::string& name, const std::optional<std::string>& description,
                                       const std::optional<std::string>& priority,
                                       const std::optional<std::string>& taskType, std::stop_token) {
    gate_.check();
    // Blank names are refused, yet an accepted name is stored as given, outer spaces included.
    if (Support::UnicodeSpace::trimmedHorizontal(name).empty()) throw KeloError::rejected(400, "task_name_required");
    return state_->withTurn([&](MemoryState::Turn& turn) {
        KeloTask task;
        task.id = turn.nextId("t");
        task.name = name;
        task.status = "research";
        // The defaults replace absent values only; an empty string is kept.
        task.priority = priority.value_or("medium");
        task.taskType = taskType.value_or("feature");
        task.description = description;
        // New tasks go to the front, so an unfiltered first page begins with the latest one.
        turn.seed.tasks.insert(turn.seed.tasks.begin(), task);
        return task.id;
    });
}

void MemoryTasksService::setStatus(const std::string& id, const std::string& status, std::stop_token) {
    gate_.check();
    state_->withSeed([&](MemorySeed& seed) { taskIn(seed, id).status = status; });
}

void MemoryTasksService::setPriority(const std::string& id, const std::string& priority, std::stop_token) {
    gate_.check();
    state_->withSeed([&](MemorySeed& seed) { taskIn(seed, id).priority = priority; });
}

// Does not check the gate, so callers must have done so. Assignee, name and kind change together:
// an empty assignee clears all three, an agent takes the given name, and a member is named by the
// assignee string itself.
void MemoryTasksService::reassign(const std::string& id, const std::string& assignee, const std::string& agentName) {
    state_->withSeed([&](MemorySeed& seed) {
        KeloTask& task = taskIn(seed, id);
        if (assignee.empty()) {
            task.assignee.reset();
            task.assigneeName.reset();
            task.assigneeKind.reset();
        } else if (KeloTask::isAgentAssignee(assignee)) {
            task.assignee = assignee;
            task.assigneeName = agentName;
            task.assigneeKind = "agent";
        } else {
            task.assignee = assignee;
            task.assigneeName = assignee;
            task.assigneeKind = "member";
        }
    });
}

void MemoryTasksService::assign(const std::string& id, const std::string& assignee, std::stop_token) {
    gate_.check();
    reassign(id, assignee, std::string(KeloTask::agentAssignee));
}

KeloTask MemoryTasksService::update(const std::string& id, const std::optional<std::string>& assignee,
                                    std::stop_token stop) {
    gate_.check();
    // The platform's answer names the agent by its display name, unlike a plain assignment.
    if (assignee) reassign(id, *assignee, "Keloy");
    // Without an assignee this is a plain read, with the side tables merged in as for any single
    // task.
    return get(id, stop);
}

void MemoryTasksService::addComment(const std::string& id, const std::string& body, std::stop_token) {
    gate_.check();
    if (Support::UnicodeSpace::trimmedHorizontal(body).empty()) throw KeloError::rejected(400, "comment_required");
    state_->withTurn([&](MemoryState::Turn& turn) {
        // Looked up for its 404 alone. It comes before nextId and the operator[] below, so an
        // unknown task neither uses up an id nor gains a comment row.
        taskIn(turn.seed, id);
        TaskComment comment;
        comment.id = turn.nextId("tc");
        comment.authorId = MemoryPlacement::userId(turn.seed);
        comment.authorName = MemoryPlacement::userName(turn.seed);
        // Trimmed of line breaks too, so a body of line breaks is kept as an empty comment.
        comment.content = std::string(Support::UnicodeSpace::trimmed(body));
        comment.createdAt = "2026-09-13 09:00";
        turn.seed.taskComments[id].push_back(std::move(comment));
    });
}

std::vector<TaskComment> MemoryTasksService::comments(const std::string& id, std::stop_token) {
    gate_.check();
    return state_->withSeed([&](MemorySeed& seed) {
        // Separates an unknown task, which throws, from a known one without comments, which gives
        // an empty list.
        taskIn(seed, id);
        return sideTable(seed.taskComments, id);
    });
}

std::vector<TaskRun> MemoryTasksService::runs(const std::string& id, std::stop_token) {
    gate_.check();
    return state_->withSeed([&](MemorySeed& seed) {
        taskIn(seed, id);
        return sideTable(seed.taskRuns, id);
    });
}

} // namespace KeloAPIKit
