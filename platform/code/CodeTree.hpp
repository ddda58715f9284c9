#pragma once

#include "platform/code/CodeTreeEntry.hpp"
#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoding.hpp"

#include <string>
#include <vector>

namespace KeloAPIKit {

/// One directory listing; every key required, and one malformed entry fails it. A plain value.
struct CodeTree {
    std::string ref;
    std::string path;
    std::vector<CodeTreeEntry> entries;

    static constexpr auto fields() {
        return std::tuple{Support::Field{"ref", &CodeTree::ref}, Support::Field{"path", &CodeTree::path},
                          Support::Field{"entries", &CodeTree::entries}};
    }

    bool operator==(const CodeTree&) const = default;
};

} // namespace KeloAPIKit

// Coded once, in CodeTree.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::CodeTree>;
