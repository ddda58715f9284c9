#pragma once

#include "platform/code/KeloApp.hpp"
#include "platform/documents/DocDetail.hpp"
#include "platform/memory/MemoryState.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace KeloAPIKit {

/// What an app gets on first use in the in-memory back end: its site document, the starting
/// files of its repository, and its two small tables (identity fields, style row). Apps are
/// found by exact id. Every operation works inside one turn of the state and never throws.
struct MemoryAppScaffold {
    /// The style an app has until one is chosen.
    static constexpr std::string_view defaultStyle = "kelo";

    /// The app's site document "site-<app id>": the stored one when there is one (nothing
    /// changes then), else made first in the documents from the app's prepared site text or the
    /// template (its display title, description and colour accent), at version 1, and set as
    /// the app's web document when it has none.
    static DocDetail ensureSiteDoc(MemoryState::Turn& turn, const KeloApp& app);

    /// Marks the app's repository provisioned with a clone URL under the platform's web origin
    /// and writes `siteText` to "site/index.kelo" (an app without code starts from a README);
    /// answers the updated app, nullopt for an unknown id.
    static std::optional<KeloApp> provisionRepo(MemoryState::Turn& turn, std::string_view appId,
                                                const std::string& siteText);

    /// Replaces the icon, colour and display name that are given, keeps the others; answers the
    /// updated app, nullopt for an unknown id.
    static std::optional<KeloApp> setAppIdentity(MemoryState::Turn& turn, std::string_view appId,
                                                 const std::optional<std::string>& icon,
                                                 const std::optional<std::string>& color,
                                                 const std::optional<std::string>& displayName);

    /// The style of the app's row; nullopt without a row.
    static std::optional<std::string> rowStyle(const MemorySeed& seed, std::string_view appId);

    /// Stores the app's row: each value given, else the old row's, else "kelo".
    static void setAppStyleRow(MemorySeed& seed, std::string_view appId, const std::optional<std::string>& style,
                               const std::optional<std::string>& palette);

    /// "site-" + app id: the id of the app's site document.
    static std::string siteDocId(std::string_view appId) { return "site-" + std::string(appId); }
};

} // namespace KeloAPIKit
