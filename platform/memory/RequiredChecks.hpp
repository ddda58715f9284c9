#pragma once

#include "platform/code/PRCheckRun.hpp"

#include <optional>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The CI summary of a head over the checks its base branch requires: none when nothing is
/// required; "failure" when a required check's newest run failed or was cancelled; "pending"
/// when one is queued, running or has no run; "success" otherwise. `runs` are newest first, so
/// the first run of a name decides; runs of checks that are not required do not count.
std::optional<std::string> requiredChecksStatus(const std::vector<std::string>& required,
                                                const std::vector<PRCheckRun>& runs);

} // namespace KeloAPIKit
