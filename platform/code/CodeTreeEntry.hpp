#pragma once

#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/RecordHash.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace KeloAPIKit {

/// One row of a directory listing. A plain value; any thread.
struct CodeTreeEntry {
    std::string name;
    std::string path; ///< from the repository root
    std::string kind; ///< "dir" or "file"
    std::optional<std::int64_t> size; ///< bytes

    /// True exactly for the kind "dir".
    bool isDirectory() const { return kind == "dir"; }

    static constexpr auto fields() {
        return std::tuple{Support::Field{"name", &CodeTreeEntry::name}, Support::Field{"path", &CodeTreeEntry::path},
                          Support::Field{"kind", &CodeTreeEntry::kind}, Support::Field{"size", &CodeTreeEntry::size}};
    }

    bool operator==(const CodeTreeEntry&) const = default;
    static constexpr bool hashed = true;
};

} // namespace KeloAPIKit

// Coded once, in CodeTreeEntry.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::CodeTreeEntry>;
