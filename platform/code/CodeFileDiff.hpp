#pragma once

#include "platform/code/CodeDiffHunk.hpp"
#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/RecordHash.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The diff of one file between two refs. A plain value; any thread.
struct CodeFileDiff {
    std::optional<std::string> oldPath; ///< absent for an added file
    std::optional<std::string> newPath; ///< absent for a deleted file
    std::string status = "unknown";     ///< free text; the line differ writes added, modified, deleted
    std::vector<CodeDiffHunk> hunks;

    /// Old path, "→", new path (an absent path reads as empty).
    std::string id() const;
    /// The new path when present (even empty), else the old path when present, else empty.
    std::string displayPath() const;
    /// Lines of kind add (deletions: del) over all hunks.
    std::int64_t additions() const;
    std::int64_t deletions() const;

    static constexpr auto fields() {
        return std::tuple{Support::Field{"status", &CodeFileDiff::status, byDefault},
                          Support::Field{"hunks", &CodeFileDiff::hunks, byDefault},
                          Support::Field{"old_path", &CodeFileDiff::oldPath},
                          Support::Field{"new_path", &CodeFileDiff::newPath}};
    }

    bool operator==(const CodeFileDiff&) const = default;
    static constexpr bool hashed = true;
};

} // namespace KeloAPIKit

// Coded once, in CodeFileDiff.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::CodeFileDiff>;
