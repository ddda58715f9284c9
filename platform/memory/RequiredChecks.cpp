/*
 * Reduces a head's runs to one word by walking the required names rather than the runs. The walk
 * only sets flags and the word is chosen after it, so the order of the names cannot change the
 * answer.
 */
#include "platform/memory/RequiredChecks.hpp"

#include <algorithm>

namespace KeloAPIKit {

std::optional<std::string> requiredChecksStatus(const std::vector<std::string>& required,
                                                const std::vector<PRCheckRun>& runs) {
    if (required.empty()) return std::nullopt;
    bool failed = false;
    bool pending = false;
    for (const std::string& name : required) {
        const auto run = std::ranges::find(runs, name, &PRCheckRun::name);
        if (run == runs.end()) {
            pending = true;
            continue;
        }
        switch (run->phase()) {
        case PRCheckRun::Phase::failed:
        case PRCheckRun::Phase::cancelled: failed = true; break;
        case PRCheckRun::Phase::queued:
        case PRCheckRun::Phase::running: pending = true; break;
        case PRCheckRun::Phase::passed:
        case PRCheckRun::Phase::skipped: break;
        }
    }
    // Failure outranks pending: one failed check beside one without a run gives "failure".
    if (failed) return "failure";
    if (pending) return "pending";
    return "success";
}

} // namespace KeloAPIKit
