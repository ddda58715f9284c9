#pragma once

#include "platform/code/AppSiteBlock.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KeloAPIKit {

/// The page routes and the blocks of a site document, in line order.
struct SiteDocScan {
    std::vector<std::string> routes;
    std::vector<AppSiteBlock> blocks;
    bool operator==(const SiteDocScan&) const = default;
};

/// The text of an app's site document as the platform reads it: a "::site" header of
/// "key: value" lines ("name:", "description:", "accent:", "theme:", the flag
/// "accent-locked: true"), then blocks opened by "::" directive lines and closed by "::" lines.
/// Lines are recognised as DirectiveLine reads them. Pure: any thread; never throws.
struct SiteDocText {
    /// The header opens at its first "::site", ends at the first line feed followed by "::",
    /// and names its accent on a line starting with "accent:".
    static constexpr std::string_view headerStart = "::site";
    static constexpr std::string_view headerEnd = "\n::";
    static constexpr std::string_view accentKey = "accent:";

    /// The first site document of a new app: the header, a navigation block and a home page
    /// with a hero holding the title as a heading and the description; 17 lines, no final
    /// line feed. The arguments are inserted as they are.
    static std::string siteDocTemplate(std::string_view title, std::string_view description, std::string_view accent);

    /// Every "route" of a "::page" directive, and one block per directive line: its id (quotes
    /// removed), kind, depth 0 at the top level and 1 inside any open block, the page route
    /// current there (only inside a block), and its 1-based line number twice.
    static SiteDocScan pageRoutes(std::string_view content);

    /// True when the header (from the first "::site" to the next "\n::") holds the line
    /// "accent-locked: true".
    static bool isSiteAccentLocked(std::string_view content);

    /// The content with the header's accent line set to "accent: " + accent (every copy of the
    /// first such line is replaced), or such a line added last in the header; nullopt when
    /// there is no "::site" or nothing after it starts with "\n::".
    static std::optional<std::string> setSiteAccent(std::string_view content, std::string_view accent);
};

} // namespace KeloAPIKit
