#pragma once

#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoding.hpp"

#include <optional>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The protection rule for merges into one base branch. A plain value; any thread.
struct BranchRule {
    std::string baseBranch;
    std::vector<std::string> requiredChecks; ///< names of checks that must pass first
    bool requireReview = false;
    bool autoMergeOnGreen = false;
    std::vector<std::string> mergeRoles; ///< workspace roles allowed to merge
    bool stored = false;                 ///< false for the default rule of an unconfigured branch

    static constexpr auto fields() {
        return std::tuple{Support::Field{"stored", &BranchRule::stored, byDefault},
                          Support::Field{"base_branch", &BranchRule::baseBranch, byDefault},
                          Support::Field{"required_checks", &BranchRule::requiredChecks, byDefault},
                          Support::Field{"require_review", &BranchRule::requireReview, byDefault},
                          Support::Field{"auto_merge_on_green", &BranchRule::autoMergeOnGreen, byDefault},
                          Support::Field{"merge_roles", &BranchRule::mergeRoles, byDefault}};
    }

    bool operator==(const BranchRule&) const = default;
};

/// The reply carrying the rule in force for the asked branch, if any. Decoded only.
struct BranchRulesEnvelope {
    std::optional<BranchRule> effective;
    static constexpr auto fields() {
        return std::tuple{Support::Field{"effective", &BranchRulesEnvelope::effective}};
    }
};

} // namespace KeloAPIKit

// Coded once, in BranchRule.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::BranchRule>;
extern template struct Support::RecordCoding<KeloAPIKit::BranchRulesEnvelope>;
