#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace KeloAPIKit {

/// The style lines of a site document's header: the text after the first "::site" (found
/// anywhere, as plain text) up to the first line feed followed by "::". Lines are recognised
/// with spaces and tabs trimmed from both ends. Content without such a header has no style,
/// is not locked, and cannot take one. Pure: any thread; never throws.
struct SiteStyleText {
    /// The key of the first "style:" line, trimmed; nullopt when that line is empty, even if a
    /// "style_pack:" line names one. Without a "style:" line, the first non-empty
    /// "style_pack:" key.
    static std::optional<std::string> siteStyle(std::string_view content);

    /// True when a header line is exactly "style-locked: true".
    static bool isSiteStyleLocked(std::string_view content);

    /// The content with "style: " + key in place of the first "style:" line (unindented), else
    /// right after the first "accent:" line, else as the header's last line; every other byte
    /// stays. nullopt when there is no header.
    static std::optional<std::string> setSiteStyle(std::string_view content, std::string_view key);
};

} // namespace KeloAPIKit
