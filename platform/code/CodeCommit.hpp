#pragma once

#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoding.hpp"

#include <string>

namespace KeloAPIKit {

/// The result of a commit: the new commit and the branch committed to.
struct CodeCommit {
    std::string sha;
    std::string branch;

    static constexpr auto fields() {
        return std::tuple{Support::Field{"sha", &CodeCommit::sha, byDefault},
                          Support::Field{"branch", &CodeCommit::branch, byDefault}};
    }

    bool operator==(const CodeCommit&) const = default;
};

} // namespace KeloAPIKit

// Coded once, in CodeCommit.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::CodeCommit>;
