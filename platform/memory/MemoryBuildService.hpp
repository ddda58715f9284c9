#pragma once

#include "platform/code/BuildService.hpp"
#include "platform/foundation/KeloError.hpp"

#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace KeloAPIKit {

/// A build service over rows held in memory, for demonstrations and tests. Any thread: the
/// rows and the failure are read and replaced under one lock, so a caller sees either the
/// rows or the failure of one moment.
class MemoryBuildService : public BuildService {
public:
    explicit MemoryBuildService(std::vector<BuildJob> rows = {});

    /// A copy of the rows, or the failure when one is set.
    std::vector<BuildJob> jobs(std::stop_token stop) override;

    void setRows(std::vector<BuildJob> rows);
    /// Every later call throws `failure` until it is set to nullopt.
    void setFailure(std::optional<KeloError> failure);

    /// Two fixed rows of owner:repo: a web deploy still building and a backend deploy that is
    /// done, so their deploy pair stands at 0.75.
    static std::vector<BuildJob> demoRows(std::string_view owner, std::string_view repo);

private:
    std::mutex mutex_;
    std::vector<BuildJob> rows_;
    std::optional<KeloError> failure_;
};

} // namespace KeloAPIKit
