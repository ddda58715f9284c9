#pragma once

#include "platform/documents/DocKind.hpp"
#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <tuple>

namespace KeloAPIKit {

/// One document as a row of a listing, identified by `id`. Time stamps stay the server's text.
/// A plain value: any thread.
struct DocSummary {
    std::string id{};
    std::string title{};
    std::optional<std::string> folderId{};
    std::optional<std::string> folderName{};
    std::optional<std::string> updatedAt{};
    std::optional<std::string> status{};
    std::optional<std::string> docType{};
    std::optional<std::string> slug{};
    bool isImportant = false;
    std::optional<std::string> createdByKind{};
    std::optional<std::string> wireKind{}; ///< the server's "kind"
    std::optional<std::string> openedAt{};

    /// The wire kind when it is exactly a DocKind's raw value, else the kind of `docType`.
    DocKind kind() const;
    bool isArchived() const { return status == "archived"; }
    bool isAgentCreated() const { return createdByKind == "agent"; }
    /// In a folder; an empty folder id counts.
    bool isFiled() const { return folderId.has_value(); }

    bool operator==(const DocSummary&) const = default;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        return std::tuple{Field{"id", &DocSummary::id},
                          Field{"title", &DocSummary::title},
                          Field{"folder_id", &DocSummary::folderId},
                          Field{"folder_name", &DocSummary::folderName},
                          Field{"updated_at", &DocSummary::updatedAt},
                          Field{"status", &DocSummary::status},
                          Field{"doc_type", &DocSummary::docType},
                          Field{"slug", &DocSummary::slug},
                          Field{"is_important", &DocSummary::isImportant, Presence::defaulted},
                          Field{"created_by_kind", &DocSummary::createdByKind},
                          Field{"kind", &DocSummary::wireKind},
                          Field{"opened_at", &DocSummary::openedAt}};
    }
};

} // namespace KeloAPIKit

template <> struct std::hash<KeloAPIKit::DocSummary> {
    std::size_t operator()(const KeloAPIKit::DocSummary& summary) const;
};

// Coded once, in DocSummary.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::DocSummary>;
