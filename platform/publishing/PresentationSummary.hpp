#pragma once

#include "platform/documents/DocSummary.hpp"
#include "support/coding/CodingPath.hpp"
#include "support/coding/Field.hpp"
#include "support/coding/RecordHash.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>

namespace KeloAPIKit {

/// One presentation in a list, identified by `id`; every key but "id" may be missing or null.
/// An empty folder name is no folder name. A plain value: any thread.
struct PresentationSummary {
    std::string id;
    std::string slug, title, theme;
    /// Slide aspect ratio as text, such as "16:9"; the state as text, such as "draft".
    std::string aspect, status;
    std::int64_t slideCount = 0;
    std::string updatedAt;
    std::string url, presentUrl;
    std::optional<std::string> folderId, folderName;
    bool isImportant = false;
    /// What kind of author created it; "agent" is the workspace's AI agent.
    std::optional<std::string> createdByKind;

    PresentationSummary() = default;
    /// Every field in order, stored as given but an empty folder name, which is none.
    PresentationSummary(std::string id, std::string slug, std::string title, std::string theme, std::string aspect,
                        std::string status, std::int64_t slideCount, std::string updatedAt, std::string url,
                        std::string presentUrl, std::optional<std::string> folderId,
                        std::optional<std::string> folderName, bool isImportant,
                        std::optional<std::string> createdByKind);

    bool isAgentCreated() const { return createdByKind == "agent"; }
    /// In a folder (an empty folder id counts).
    bool isFiled() const { return folderId.has_value(); }
    /// The presentation as a row of a document listing, so decks sit among the documents:
    /// type "presentation", kind "deck", never opened.
    DocSummary docSummary() const;

    bool operator==(const PresentationSummary&) const = default;
    static constexpr bool hashed = true;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        using T = PresentationSummary;
        return std::tuple{Field{"id", &T::id},
                          Field{"slug", &T::slug, Presence::defaulted},
                          Field{"title", &T::title, Presence::defaulted},
                          Field{"theme", &T::theme, Presence::defaulted},
                          Field{"aspect", &T::aspect, Presence::defaulted},
                          Field{"status", &T::status, Presence::defaulted},
                          Field{"slide_count", &T::slideCount, Presence::defaulted},
                          Field{"updated_at", &T::updatedAt, Presence::defaulted},
                          Field{"url", &T::url, Presence::defaulted},
                          Field{"present_url", &T::presentUrl, Presence::defaulted},
                          Field{"folder_id", &T::folderId},
                          Field{"folder_name", &T::folderName},
                          Field{"is_important", &T::isImportant, Presence::defaulted},
                          Field{"created_by_kind", &T::createdByKind}};
    }
    nlohmann::ordered_json toJSON() const;
    static PresentationSummary fromJSON(const nlohmann::json& json, const Support::CodingPath& at);
};

} // namespace KeloAPIKit
