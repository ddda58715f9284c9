#pragma once

#include "core/recipes/PrintVersion.hpp"
#include "core/sheet/SpecRow.hpp"
#include "support/time/TimeText.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TessalyCore {

/// The versions a project prints, in printing order. Carried in the workspace as a
/// print-list document with a YAML data block. Compares by value. Pure: any thread.
struct PrintList {
    std::string name{};
    std::vector<PrintVersion> versions{};
    std::optional<std::string> namingPattern{}; ///< names every printed file of the list when present
    std::string notes{};

    bool operator==(const PrintList&) const = default;

    /// The print-list document: front matter (type "print-list"), title, paragraph and YAML
    /// block. Throws DocumentError(unwritable) when a text is not UTF-8.
    std::string render(Support::TimePoint date) const;

    /// The list from the document's YAML block, or from the whole text when it has none.
    /// Only the names are required. Throws DocumentError saying what is wrong and where.
    static PrintList parse(std::string_view text);

    /// The YAML text of the data block, ending in LF; no "naming_pattern" when absent.
    std::string yaml() const;

    /// The versions whose `enabled` is set, in list order.
    std::vector<PrintVersion> enabledVersions() const;

    /// The versions whose lower-cased name contains a lower-cased requested name, in list
    /// order, each once, enabled or not. An empty requested name matches nothing.
    std::vector<PrintVersion> versionsNamed(const std::vector<std::string>& names) const;

    /// The requested names, as given and in order, that `versionsNamed` finds no version for
    /// (empty names left out).
    std::vector<std::string> namesMatchingNothing(const std::vector<std::string>& names) const;

    /// A one-version list that prints `source` with the limiter off for the mastering row
    /// `engineer`.
    static PrintList masteringHandoff(const SpecRow& engineer, std::string source);
};

} // namespace TessalyCore
