#pragma once

#include "core/sheet/SpecRow.hpp"
#include "support/time/TimeText.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TessalyCore {

/// The engineer's list of delivery targets, stored as workspace document text with one
/// sixteen-column table per row kind. Compares by value. Pure: any thread.
struct SpecSheet {
    std::string title{};
    std::vector<SpecRow> rows{}; ///< in the user's order
    std::string preamble{};      ///< written below the title; empty means the standard summary block
    /// The headers of the document's tables in their order when they are not SpecRow::columns():
    /// the sixteen known ones, moved as the engineer moved them, and the columns this system
    /// does not know, whose cells the rows keep in `otherCells`. Empty means the sixteen.
    std::vector<std::string> columns{};
    /// Why a table of the document was not read, "the table under "Platform" has no column
    /// "LUFS"": its rows are not in `rows`, so this sheet must not be written over the
    /// document it was read from. Empty when every table read.
    std::string damage{};

    bool operator==(const SpecSheet&) const = default;

    /// JSON Schema (draft 2020-12) of one row object as SpecRow::toJSON writes it.
    static const std::string_view jsonSchema;

    /// The document: front matter (type "spreadsheet"), title, preamble or summary block,
    /// then a "## " section per kind: platform, broadcast, mastering, label, client, sync,
    /// then other kinds in order of first appearance. Each table has `columns` (any of the
    /// sixteen or of the rows' other cells they leave out follow at the end), each cell under
    /// its own header.
    std::string render(Support::TimePoint date) const;

    /// Every readable row of every Spec Sheet table, a table with an "id" column and at least
    /// one other of the sixteen (headers in any letter case). Cells are read by their column's
    /// header, in any column order; a table that lacks one of the sixteen, repeats a header, or
    /// has a row short of its columns or with text past its last column gives no rows and sets
    /// `damage`. The title from
    /// the front matter ("Spec Sheet" without one); an empty preamble. Time in proportion to
    /// the text's length. Never fails.
    static SpecSheet parse(std::string_view text);

    /// The first row whose id equals `id` exactly.
    std::optional<SpecRow> row(std::string_view id) const;
};

} // namespace TessalyCore
