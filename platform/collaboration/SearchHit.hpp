#pragma once

#include "support/coding/CodingPath.hpp"
#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/ValueCoding.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace KeloAPIKit {

/// One search result of any kind, flattened to kind, id, title and detail. Which wire keys feed
/// the last three depends on the kind; a result of a kind this client does not know, or without
/// one, reads as a hit without a kind and with empty texts, so one unfamiliar result never fails
/// a search. A plain value: any thread.
struct SearchHit {
    enum class Kind { doc, task, app, message, file, device };

    std::optional<Kind> kind;
    /// The id of the thing to open; for a message, its conversation's id.
    std::string id;
    std::string title;
    std::string detail;

    bool operator==(const SearchHit&) const = default;

    /// The wire word of a kind ("doc") and the kind of an exact, case-sensitive wire word.
    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(std::string_view raw);

    /// Writes "kind" and the kind's three keys; a hit without a kind writes an empty object.
    nlohmann::ordered_json toJSON() const;
    /// Fails only when `json` is not an object or its "kind" is present and not a text; the
    /// kind's keys are read tolerantly (missing, null or not a text is the empty text).
    static SearchHit fromJSON(const nlohmann::json& json, const Support::CodingPath& at);
};

/// The reply of a search. Hits without a kind are kept here; the search service drops them.
struct SearchEnvelope {
    std::vector<SearchHit> results;
    static constexpr auto fields() { return std::tuple{Support::Field{"results", &SearchEnvelope::results}}; }
};

} // namespace KeloAPIKit

/// A kind read on its own: a text that names no kind fails.
template <> struct Support::ValueCoding<KeloAPIKit::SearchHit::Kind> {
    static nlohmann::json write(KeloAPIKit::SearchHit::Kind kind);
    static KeloAPIKit::SearchHit::Kind read(const nlohmann::json& json, const CodingPath& at);
};

// Coded once, in SearchHit.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::SearchEnvelope>;
