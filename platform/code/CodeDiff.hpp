#pragma once

#include "platform/code/CodeFileDiff.hpp"
#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoding.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The line diff between two refs of an app's repository. A plain value; any thread.
struct CodeDiff {
    std::string base;
    std::string head;
    std::vector<CodeFileDiff> files; ///< in the order received

    /// True without files (a file without hunks still counts).
    bool isEmpty() const { return files.empty(); }
    std::int64_t additions() const;
    std::int64_t deletions() const;

    static constexpr auto fields() {
        return std::tuple{Support::Field{"base", &CodeDiff::base, byDefault},
                          Support::Field{"head", &CodeDiff::head, byDefault},
                          Support::Field{"files", &CodeDiff::files, byDefault}};
    }

    bool operator==(const CodeDiff&) const = default;
};

} // namespace KeloAPIKit

// Coded once, in CodeDiff.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::CodeDiff>;
