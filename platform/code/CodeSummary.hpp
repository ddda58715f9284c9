#pragma once

#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoding.hpp"

#include <string>
#include <vector>

namespace KeloAPIKit {

/// A summary of an app's repository; every key but "protected_branches" required.
struct CodeSummary {
    std::string repoFullName;
    std::string defaultBranch;
    std::vector<std::string> branches;
    std::vector<std::string> protectedBranches;
    bool provisioned = false; ///< a repository exists

    /// The repository's name and branch first: an answer without them is not a summary.
    static constexpr auto readOrder() {
        return std::tuple{Support::Field{"repo_full_name", &CodeSummary::repoFullName},
                          Support::Field{"default_branch", &CodeSummary::defaultBranch},
                          Support::Field{"branches", &CodeSummary::branches},
                          Support::Field{"protected_branches", &CodeSummary::protectedBranches, byDefault},
                          Support::Field{"provisioned", &CodeSummary::provisioned}};
    }
    static constexpr auto fields() {
        return std::tuple{Support::Field{"branches", &CodeSummary::branches},
                          Support::Field{"provisioned", &CodeSummary::provisioned},
                          Support::Field{"repo_full_name", &CodeSummary::repoFullName},
                          Support::Field{"default_branch", &CodeSummary::defaultBranch},
                          Support::Field{"protected_branches", &CodeSummary::protectedBranches, byDefault}};
    }

    bool operator==(const CodeSummary&) const = default;
};

} // namespace KeloAPIKit

// Coded once, in CodeSummary.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::CodeSummary>;
