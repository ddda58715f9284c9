#pragma once

#include <optional>
#include <string>
#include <vector>

namespace TessalyCore {

/// One pipe table of a workspace document. KeloDocText::tablesOf reads each row with the cells
/// its line has, whether fewer or more than `headers`. Compares by value.
struct KeloTable {
    /// Text of the nearest heading line above the table; absent when none precedes it.
    std::optional<std::string> heading{};
    std::vector<std::string> headers{};
    std::vector<std::vector<std::string>> rows{};

    bool operator==(const KeloTable&) const = default;

    /// The header line, the separator line and one line per row, each ending in LF; the
    /// heading is not written. Backslashes, "|", a colon after a colon and a carriage return in
    /// cells are escaped and line feeds become spaces, so every cell text (trimmed) without a
    /// line feed reads back unchanged, and no cell holds "::". Pure.
    std::string render() const;
};

} // namespace TessalyCore
