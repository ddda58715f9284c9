#pragma once

#include "platform/documents/DocKind.hpp"
#include "support/coding/CodingPath.hpp"
#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace KeloAPIKit {

/// One document search result, identified by `id`. A plain value: any thread.
struct DocSearchHit {
    std::string id{};
    std::string title{};
    std::optional<std::string> slug{};
    std::optional<std::string> snippet{};
    std::optional<double> score{};
    std::optional<std::string> wireKind{}; ///< read from "kind", else "type"; written as "kind"
    std::optional<std::string> folderId{};
    std::optional<std::string> folderName{};
    std::optional<std::string> updatedAt{};
    bool isImportant = false;

    /// The wire kind when it is exactly a DocKind's raw value, else the kind of the wire kind
    /// taken as a document type ("Sheet" is a sheet; absent is a doc).
    DocKind kind() const;

    bool operator==(const DocSearchHit&) const = default;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        return std::tuple{Field{"id", &DocSearchHit::id},
                          Field{"title", &DocSearchHit::title, Presence::defaulted},
                          Field{"slug", &DocSearchHit::slug},
                          Field{"snippet", &DocSearchHit::snippet},
                          Field{"score", &DocSearchHit::score},
                          Field{"kind", &DocSearchHit::wireKind},
                          Field{"folder_id", &DocSearchHit::folderId},
                          Field{"folder_name", &DocSearchHit::folderName},
                          Field{"updated_at", &DocSearchHit::updatedAt},
                          Field{"is_important", &DocSearchHit::isImportant, Presence::defaulted}};
    }
    /// Decoding reads "type" when "kind" is missing or null. Throws CodingError.
    static DocSearchHit fromJSON(const nlohmann::json& json, const Support::CodingPath& path);
    nlohmann::ordered_json toJSON() const;
};

/// The answer of a document search; both keys may be missing.
struct DocSearchPage {
    std::string query{};
    std::vector<DocSearchHit> results{};

    bool operator==(const DocSearchPage&) const = default;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        return std::tuple{Field{"query", &DocSearchPage::query, Presence::defaulted},
                          Field{"results", &DocSearchPage::results, Presence::defaulted}};
    }
};

} // namespace KeloAPIKit

// Coded once, in DocSearchHit.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::DocSearchPage>;
