#pragma once

#include "platform/documents/DocKind.hpp"
#include "platform/documents/DocSummary.hpp"
#include "support/coding/CodingPath.hpp"
#include "support/coding/Field.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace KeloAPIKit {

/// One whole document with its text, identified by `id`. A folder name is never empty: an
/// empty one is held as absent. A plain value: any thread.
struct DocDetail {
    std::string id{};
    std::string title{};
    std::string content{};
    std::optional<std::string> updatedAt{};
    std::optional<std::string> slug{};
    std::optional<std::string> scope{};
    std::optional<std::string> authorName{};
    std::optional<std::string> folderId{};
    std::optional<std::string> folderName{};
    std::optional<std::vector<std::string>> tags{};
    std::optional<std::string> docType{};
    bool isImportant = false;
    std::optional<std::string> createdByKind{};

    /// The kind of `docType` (a detail has no wire kind).
    DocKind kind() const { return docKindFromDocType(docType); }

    /// This document as a listing row: folder name `folderName` or its own, status and document
    /// type present (empty when it has none), no wire kind.
    DocSummary summary(const std::optional<std::string>& folderName = std::nullopt,
                       const std::optional<std::string>& openedAt = std::nullopt) const;

    /// What `with` replaces; a left-out member keeps the current value, and the doubly optional
    /// ones holding an empty optional clear the field.
    struct Changes {
        std::optional<std::string> title{};
        std::optional<std::string> content{};
        std::optional<std::optional<std::string>> updatedAt{};
        std::optional<std::optional<std::string>> scope{};
        /// Given at all, it also clears the folder name.
        std::optional<std::optional<std::string>> folderId{};
        std::optional<bool> isImportant{};
        std::optional<std::optional<std::string>> createdByKind{};
    };
    DocDetail with(const Changes& changes) const;

    bool operator==(const DocDetail&) const = default;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        return std::tuple{Field{"id", &DocDetail::id},
                          Field{"title", &DocDetail::title, Presence::defaulted},
                          Field{"content", &DocDetail::content, Presence::defaulted},
                          Field{"updated_at", &DocDetail::updatedAt},
                          Field{"slug", &DocDetail::slug},
                          Field{"scope", &DocDetail::scope},
                          Field{"author_name", &DocDetail::authorName},
                          Field{"folder_id", &DocDetail::folderId},
                          Field{"folder_name", &DocDetail::folderName},
                          Field{"tags", &DocDetail::tags},
                          Field{"doc_type", &DocDetail::docType},
                          Field{"is_important", &DocDetail::isImportant, Presence::defaulted},
                          Field{"created_by_kind", &DocDetail::createdByKind}};
    }
    /// Decoding drops an empty "folder_name". Throws CodingError.
    static DocDetail fromJSON(const nlohmann::json& json, const Support::CodingPath& path);
    nlohmann::ordered_json toJSON() const;
};

} // namespace KeloAPIKit
