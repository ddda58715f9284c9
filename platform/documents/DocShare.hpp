#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace KeloAPIKit {

/// The answer to sharing a document.
struct DocShare {
    /// The share scopes, narrowest first.
    static constexpr std::array<std::string_view, 3> scopes{"personal", "workspace", "public"};
    /// True when `scope` is exactly one of the scopes (case-sensitive, untrimmed).
    static bool isValidScope(std::string_view scope);

    std::optional<std::string> slug{};
    std::optional<std::string> title{};
    std::optional<std::string> scope{};

    bool operator==(const DocShare&) const = default;
    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"slug", &DocShare::slug}, Field{"title", &DocShare::title},
                          Field{"scope", &DocShare::scope}};
    }
};

/// The answer to copying a document into another workspace; `id` is the copy's.
struct DocCopy {
    std::optional<std::string> id{};
    std::optional<std::string> slug{};

    bool operator==(const DocCopy&) const = default;
    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"id", &DocCopy::id}, Field{"slug", &DocCopy::slug}};
    }
};

/// The answer to marking a document important; only an explicit "ok": false is a refusal.
struct DocImportant {
    bool ok = true;
    std::string docId{};
    bool isImportant = false;

    bool operator==(const DocImportant&) const = default;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        return std::tuple{Field{"ok", &DocImportant::ok, Presence::defaulted},
                          Field{"doc_id", &DocImportant::docId, Presence::defaulted},
                          Field{"is_important", &DocImportant::isImportant, Presence::defaulted}};
    }
};

} // namespace KeloAPIKit

// Coded once, in DocShare.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::DocShare>;
extern template struct Support::RecordCoding<KeloAPIKit::DocCopy>;
extern template struct Support::RecordCoding<KeloAPIKit::DocImportant>;
