#pragma once

#include "support/coding/CodingPath.hpp"
#include "support/coding/Field.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

namespace KeloAPIKit {

/// One folder of a workspace's folder tree, identified by `id`. A plain value: any thread.
struct Folder {
    std::string id{};
    std::string name{};
    std::optional<std::string> parentId{}; ///< absent for a top-level folder
    std::int64_t depth = 0;
    std::int64_t docCount = 0;
    std::optional<std::string> icon{};
    bool isSystem = false;
    std::int64_t deckCount = 0;
    std::optional<std::string> folderType{}; ///< "system" for the platform's own folders
    std::optional<std::string> path{};
    std::optional<double> score{}; ///< relevance, in suggestions

    static constexpr std::string_view inboxName = "Inbox";
    static constexpr std::string_view appsName = "Apps";
    /// The folder of the platform's agent.
    static constexpr std::string_view agentName = "Keloy";
    /// The system folders inside the agent's folder, in order.
    static const std::array<std::string_view, 3>& agentSubfolderNames();
    /// Top-level folders whose contents count as agent material.
    static const std::set<std::string, std::less<>>& agentFolderNames();

    /// A folder from all its fields; a system folder without a folder type gets "system".
    static Folder make(std::string id, std::string name, std::optional<std::string> parentId,
                       std::int64_t depth, std::int64_t docCount, std::optional<std::string> icon,
                       bool isSystem, std::int64_t deckCount, std::optional<std::string> folderType,
                       std::optional<std::string> path, std::optional<double> score);

    /// What `with` replaces; a left-out member keeps the current value. `parentId` holding an
    /// empty optional makes the copy a top-level folder.
    struct Changes {
        std::optional<std::string> name{};
        std::optional<std::optional<std::string>> parentId{};
        std::optional<std::int64_t> depth{};
        std::optional<std::int64_t> docCount{};
        std::optional<std::int64_t> deckCount{};
    };
    /// A copy with `changes` applied, built through make().
    Folder with(const Changes& changes) const;

    /// Documents and decks together; saturates at the ends of the 64-bit range.
    std::int64_t itemCount() const;

    bool operator==(const Folder&) const = default;

    // Listed in decoding order: "folder_type" comes before "is_system", whose default it gives.
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        return std::tuple{Field{"id", &Folder::id},
                          Field{"name", &Folder::name, Presence::defaulted},
                          Field{"parent_id", &Folder::parentId},
                          Field{"depth", &Folder::depth, Presence::defaulted},
                          Field{"doc_count", &Folder::docCount, Presence::defaulted},
                          Field{"icon", &Folder::icon},
                          Field{"folder_type", &Folder::folderType},
                          Field{"is_system", &Folder::isSystem, Presence::defaulted},
                          Field{"deck_count", &Folder::deckCount, Presence::defaulted},
                          Field{"path", &Folder::path},
                          Field{"score", &Folder::score}};
    }
    /// Decoding: "is_system" missing or null means folder_type == "system". Throws CodingError.
    static Folder fromJSON(const nlohmann::json& json, const Support::CodingPath& path);
    nlohmann::ordered_json toJSON() const;
};

} // namespace KeloAPIKit

template <> struct std::hash<KeloAPIKit::Folder> {
    std::size_t operator()(const KeloAPIKit::Folder& folder) const;
};
