#include "platform/memory/MemoryState.hpp"

#include "platform/collaboration/MessageAttachment.hpp"
#include "platform/memory/RequiredChecks.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

namespace KeloAPIKit {

namespace {

// The workspace of a seed that names none.
constexpr std::string_view fallbackWorkspace = "ws";

} // namespace

MemoryState::MemoryState(MemorySeed seed, Clock now)
    : seed_(std::move(seed)), activeWorkspaceId_(fallbackWorkspace), now_(std::move(now)) {}

std::string MemoryState::nextId(std::string_view prefix) {
    std::scoped_lock lock(mutex_);
    return nextIdLocked(prefix);
}

std::string MemoryState::nextIdLocked(std::string_view prefix) {
    ++counter_;
    return std::string(prefix) + "-" + std::to_string(counter_);
}

KeloTokens MemoryState::mintTokens() {
    std::scoped_lock lock(mutex_);
    KeloTokens tokens;
    tokens.accessToken = "mem-access-" + nextIdLocked("t");
    tokens.refreshToken = "mem-refresh-" + nextIdLocked("r");
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now_().time_since_epoch());
    tokens.expiresAt = seconds.count() + 3600;
    return tokens;
}

MemoryState::UnreadCounts MemoryState::unreadCounts() const {
    std::scoped_lock lock(mutex_);
    return unreadCountsLocked();
}

MemoryState::UnreadCounts MemoryState::unreadCountsLocked() const {
    UnreadCounts counts;
    counts.count = std::ranges::count_if(seed_.notifications, [](const KeloNotification& n) { return !n.read; });
    if (counts.count > 0) counts.byWorkspace.emplace(activeWorkspaceId_, counts.count);
    return counts;
}

ImageUpload MemoryState::storeImage(std::optional<std::string> filename, std::string contentType, std::string bytes) {
    std::scoped_lock lock(mutex_);
    ImageUpload upload;
    upload.id = nextIdLocked("img");
    upload.publicPath = MessageAttachment::imagePath(upload.id);
    upload.contentType = std::move(contentType);
    upload.sizeBytes = static_cast<std::int64_t>(bytes.size());
    upload.originalFilename = std::move(filename);
    seed_.images.insert_or_assign(upload.id, std::move(bytes));
    return upload;
}

std::string MemoryState::activeWorkspaceId() const {
    std::scoped_lock lock(mutex_);
    return activeWorkspaceId_;
}

BranchRule MemoryState::branchRule(std::string_view appId, std::string_view base) const {
    std::scoped_lock lock(mutex_);
    return branchRuleLocked(appId, base);
}

BranchRule MemoryState::branchRuleLocked(std::string_view appId, std::string_view base) const {
    if (const auto rules = seed_.branchRules.find(std::string(appId)); rules != seed_.branchRules.end()) {
        const auto rule = std::ranges::find(rules->second, base, &BranchRule::baseBranch);
        if (rule != rules->second.end()) return *rule;
    }
    BranchRule fallback;
    fallback.baseBranch = std::string(base);
    fallback.mergeRoles = {"admin", "editor"};
    fallback.stored = false;
    return fallback;
}

void MemoryState::simulateChecks(std::string_view appId, std::int64_t prNumber,
                                                        std::string_view name, std::string status,
                                                        std::optional<std::string> conclusion) {
    std::scoped_lock lock(mutex_);
    const auto checks = runtime_.prChecks.find(std::string(appId));
    if (checks == runtime_.prChecks.end()) return;
    std::vector<PRCheckRun>& runs = checks->second;
    const auto run = std::ranges::find_if(runs, [&](const PRCheckRun& candidate) {
        return candidate.prNumber == prNumber && candidate.name == name;
    });
    if (run == runs.end()) return;

    const bool unchanged = run->status == status && run->conclusion == conclusion;
    const std::string stamp = memoryStamp(now_());
    if (!run->startedAt) run->startedAt = stamp;
    run->completedAt = status == "done" ? std::optional<std::string>(stamp) : std::nullopt;
    run->status = std::move(status);
    run->conclusion = std::move(conclusion);
    if (unchanged) return;

    std::string base = "main";
    if (const auto prs = seed_.appPRs.find(std::string(appId)); prs != seed_.appPRs.end()) {
        const auto pr = std::ranges::find(prs->second, prNumber, &AppPR::prNumber);
        if (pr != prs->second.end()) base = pr->baseBranch;
    }
    std::vector<PRCheckRun> sameHead;
    for (const PRCheckRun& candidate : runs) {
        if (candidate.prNumber == prNumber && candidate.headSha == run->headSha) sameHead.push_back(candidate);
    }
    const auto ciStatus = requiredChecksStatus(branchRuleLocked(appId, base).requiredChecks, sameHead);
    emitEventLocked("check.updated", "pr", std::string(appId) + ":" + std::to_string(prNumber), std::nullopt,
                    JSONValue::object({{"app_id", std::string(appId)},
                                       {"pr_number", prNumber},
                                       {"ci_status", ciStatus ? JSONValue(*ciStatus) : JSONValue()}}));
}

void MemoryState::simulateDeployment(std::string_view appId, std::string_view deploymentId,
                                                            std::string status, std::optional<std::string> error) {
    std::scoped_lock lock(mutex_);
    const auto deployments = runtime_.deployments.find(std::string(appId));
    if (deployments == runtime_.deployments.end()) return;
    const auto deployment = std::ranges::find(deployments->second, deploymentId, &AppDeployment::id);
    if (deployment == deployments->second.end()) return;

    const bool final = status == "succeeded" || status == "failed" || status == "cancelled";
    const bool statusChanged = deployment->status != status;
    deployment->completedAt = final ? std::optional<std::string>(memoryStamp(now_())) : std::nullopt;
    deployment->status = status;
    deployment->error = std::move(error);
    if (!statusChanged) return;
    emitEventLocked("deploy.updated", "deployment", std::string(deploymentId), std::nullopt,
                    JSONValue::object({{"app_id", std::string(appId)},
                                       {"deployment_id", std::string(deploymentId)},
                                       {"status", std::move(status)}}));
}

EventsFrame MemoryState::emitEvent(std::string kind, std::string entity, std::string id,
                                   std::optional<std::string> actor, JSONValue hint) {
    std::scoped_lock lock(mutex_);
    return emitEventLocked(std::move(kind), std::move(entity), std::move(id), std::move(actor), std::move(hint));
}

EventsFrame MemoryState::emitEventLocked(std::string kind, std::string entity, std::string id,
                                         std::optional<std::string> actor, JSONValue hint) {
    return events_->emit([&](std::int64_t seq) {
        return EventsFrame{EventsChange{seq, std::move(kind), std::move(entity), std::move(id), std::move(actor),
                                        std::move(hint)}};
    });
}

EventsFrame MemoryState::emitNotificationFrame(std::string kind, std::string id,
                                               std::optional<KeloNotification> notification, std::int64_t unreadCount,
                                               std::map<std::string, std::int64_t> byWorkspace) {
    std::scoped_lock lock(mutex_);
    return events_->emit([&](std::int64_t seq) {
        return EventsFrame{EventsNotification{seq, std::move(kind), std::move(id), std::move(notification),
                                              unreadCount, std::move(byWorkspace)}};
    });
}

void MemoryState::pushNotification(KeloNotification notification) {
    std::scoped_lock lock(mutex_);
    seed_.notifications.insert(seed_.notifications.begin(), notification);
    UnreadCounts counts = unreadCountsLocked();
    events_->emit([&](std::int64_t seq) {
        std::string id = notification.id;
        return EventsFrame{EventsNotification{seq, "notification.created", std::move(id), std::move(notification),
                                              counts.count, std::move(counts.byWorkspace)}};
    });
}

EventsFrame MemoryState::Turn::emitNotificationFrame(std::string kind, std::string id,
                                                     std::optional<KeloNotification> notification) {
    UnreadCounts counts = state_.unreadCountsLocked();
    return state_.events_->emit([&](std::int64_t seq) {
        return EventsFrame{EventsNotification{seq, std::move(kind), std::move(id), std::move(notification),
                                              counts.count, std::move(counts.byWorkspace)}};
    });
}

void MemoryState::broadcastResync(std::string reason) {
    std::scoped_lock lock(mutex_);
    events_->broadcast([&](std::int64_t seq) { return EventsFrame{EventsResync{reason, seq}}; });
}

MemoryState::EventStream MemoryState::openEventStream(std::string workspace, std::optional<std::int64_t> since,
                                                      std::optional<std::string> device,
                                                      std::optional<std::string> platform, std::uint64_t* id) {
    std::scoped_lock lock(mutex_);
    lastEventsRequest_ = EventsRequest{since, std::move(device), std::move(platform)};
    const UnreadCounts counts = unreadCountsLocked();
    const std::string serverTime = memoryStamp(now_());
    return events_->subscribe(
        [&](std::int64_t seq) {
            return EventsFrame{EventsHello{seq, workspace, counts.count, counts.byWorkspace, serverTime}};
        },
        since, [](std::int64_t seq) { return EventsFrame{EventsResync{"retention", seq}}; }, id);
}

void MemoryState::endEventStream(std::uint64_t id) { events_->end(id); }

std::vector<EventsFrame> MemoryState::storedEvents() const { return events_->frames(); }

MemoryState::EventsRequest MemoryState::lastEventsRequest() const {
    std::scoped_lock lock(mutex_);
    return lastEventsRequest_;
}

std::string memoryStamp() { return memoryStamp(std::chrono::system_clock::now()); }

std::string memoryStamp(std::chrono::system_clock::time_point time) {
    static constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    const std::string_view month = months.at(static_cast<std::size_t>(local.tm_mon));
    std::array<char, 32> text{};
    const int length = std::snprintf(text.data(), text.size(), "%.*s %d, %d %02d:%02d", static_cast<int>(month.size()),
                                     month.data(), local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min);
    return std::string(text.data(), static_cast<std::size_t>(std::max(length, 0)));
}

} // namespace KeloAPIKit
