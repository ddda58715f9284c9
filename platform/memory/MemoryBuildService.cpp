/*
 * Serves a stored list of build jobs, or a stored failure in its place. Setters replace either
 * value under the mutex that the reader also takes, and the reader returns a copy, so rows already
 * handed out do not change later. The static demo rows never touch this state; they take effect
 * once passed to the constructor or to setRows.
 */
#include "platform/memory/MemoryBuildService.hpp"

#include <string>

namespace KeloAPIKit {

MemoryBuildService::MemoryBuildService(std::vector<BuildJob> rows) : rows_(std::move(rows)) {}

std::vector<BuildJob> MemoryBuildService::jobs(std::stop_token) {
    std::scoped_lock lock(mutex_);
    // The failure wins over the rows but does not erase them: setting it back to nullopt brings
    // the same rows back.
    if (failure_) throw *failure_;
    return rows_;
}

void MemoryBuildService::setRows(std::vector<BuildJob> rows) {
    std::scoped_lock lock(mutex_);
    rows_ = std::move(rows);
}

void MemoryBuildService::setFailure(std::optional<KeloError> failure) {
    std::scoped_lock lock(mutex_);
    failure_ = std::move(failure);
}

std::vector<BuildJob> MemoryBuildService::demoRows(std::string_view owner, std::string_view repo) {
    const std::string scope = std::string(owner) + ":" + std::string(repo) + ":";
    const std::string worker = "deployer:builder-7-5f0c9e2ab4d14c87a6e1b93d07f2c8e4";
    BuildJob web;
    web.id = "3f9c2a71-8d4e-4b6a-9e1f-2c7d5a0b8e34";
    web.status = "building";
    web.kind = "repo-deploy";
    web.workerId = worker;
    web.concurrencyGroup = scope + std::string(webComponent);
    web.ownerRef = "kelo-platform/kelo";
    web.createdAt = "2025-03-14T09:26:53.589793Z";
    web.startedAt = "2025-03-14T09:31:02.718281Z";

    // Starts as a copy of the web row, so kind, worker and ownerRef stay equal in both rows.
    BuildJob backend = web;
    backend.id = "b7e4d019-62a3-4f5c-8d9b-e1a0c3f6d248";
    backend.status = "done";
    backend.concurrencyGroup = scope + std::string(backendComponent);
    backend.createdAt = "2025-03-14T09:26:53.141421Z";
    backend.startedAt = "2025-03-14T09:26:53.577215Z";
    backend.finishedAt = "2025-03-14T09:30:58.161803Z";
    return {web, backend};
}

} // namespace KeloAPIKit
