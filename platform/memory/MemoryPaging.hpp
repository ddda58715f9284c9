#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace KeloAPIKit {

/// One page of an in-memory listing whose cursor is a plain decimal offset into the current
/// selection: what the documents and presentations listings hand out and take back. A plain
/// value; pure.
struct MemoryPaging {
    std::size_t start = 0; ///< the first row of the page
    std::size_t end = 0;   ///< one past its last row
    std::size_t total = 0; ///< the rows of the whole selection

    /// The page of at most `limit` rows (kept to 1…50) from the cursor's offset: a decimal
    /// count with an optional "+". An absent or empty cursor, one that is not such a count,
    /// one beyond 64 bits and a negative one all start at 0; one past the end gives an empty
    /// page.
    static MemoryPaging of(const std::optional<std::string>& cursor, std::int64_t limit, std::size_t total);

    bool hasMore() const { return end < total; }
    /// The cursor of the next page; none on the last.
    std::optional<std::string> nextCursor() const;
};

} // namespace KeloAPIKit
