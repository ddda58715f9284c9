/*
 * Turns an offset cursor and a limit into a row range that fits the selection. nextCursor() gives
 * the range's end back as text, which of() accepts as the following page's offset.
 */
#include "platform/memory/MemoryPaging.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace KeloAPIKit {

MemoryPaging MemoryPaging::of(const std::optional<std::string>& cursor, std::int64_t limit, std::size_t total) {
    std::uint64_t offset = 0;
    if (cursor && !cursor->empty()) {
        std::string_view digits = *cursor;
        if (digits.front() == '+') digits.remove_prefix(1);
        // from_chars alone would accept a leading minus and stop quietly before trailing text, so
        // the digits are checked separately: "-5" and "5x" both start at 0.
        const bool decimal =
            !digits.empty() && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
        std::int64_t read = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), read);
        if (decimal && error == std::errc() && end == digits.data() + digits.size()) offset = static_cast<std::uint64_t>(read);
    }
    MemoryPaging page;
    page.total = total;
    page.start = static_cast<std::size_t>(std::min<std::uint64_t>(offset, total));
    // Cursor "20", limit 100 and 45 rows give start 20 and end min(45, 20 + 50) = 45, the last
    // page.
    page.end = std::min(total, page.start + static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 1, 50)));
    return page;
}

std::optional<std::string> MemoryPaging::nextCursor() const {
    if (!hasMore()) return std::nullopt;
    return std::to_string(end);
}

} // namespace KeloAPIKit
