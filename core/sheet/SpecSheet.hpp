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

    bool operator==(const SpecSheet&) const = default;

    /// JSON Schema (draft 2020-12) of one row object as SpecRow::toJSON writes it.
    static const std::string_view jsonSchema;

    /// The document: front matter (type "spreadsheet"), title, preamble or summary block,
    /// then a "## " section per kind: platform, broadcast, mastering, label, client, sync,
    /// then other kinds in order of first appearance.
    std::string render(Support::TimePoint date) const;

    /// Every readable row of every table whose first header is "id"; the title from the
    /// front matter ("Spec Sheet" without one); an empty preamble. Never fails.
    static SpecSheet parse(std::string_view text);

    /// The first row whose id equals `id` exactly.
    std::optional<SpecRow> row(std::string_view id) const;
};

} // namespace TessalyCore
