#pragma once

#include "platform/publishing/PresentationSummary.hpp"
#include "support/coding/CodingPath.hpp"
#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>

namespace KeloAPIKit {

/// One presentation with its content (the deck's document text), identified by `id`.
struct PresentationDetail {
    std::string id;
    std::string slug, title;
    std::string content;
    std::string theme, aspect, status;
    std::int64_t slideCount = 0;
    std::string updatedAt, createdAt;
    std::string url, presentUrl;
    std::optional<std::string> folderId, folderName;
    bool isImportant = false;
    std::optional<std::string> createdByKind;

    PresentationDetail() = default;
    /// Every field in order, stored as given but an empty folder name, which is none.
    PresentationDetail(std::string id, std::string slug, std::string title, std::string content, std::string theme,
                       std::string aspect, std::string status, std::int64_t slideCount, std::string updatedAt,
                       std::string createdAt, std::string url, std::string presentUrl,
                       std::optional<std::string> folderId, std::optional<std::string> folderName, bool isImportant,
                       std::optional<std::string> createdByKind);

    /// Most user-perceived characters in a title (counted after trimming) and in content.
    static constexpr std::size_t maxTitleLength = 200;
    static constexpr std::size_t maxContentLength = 256 * 1024;

    /// Holds a title and content to be stored against the limits, as both presentations
    /// services do before anything is sent or stored; returns the trimmed title to go on
    /// (nullopt when none was given). Throws KeloError::rejected(400, "invalid_title") for a
    /// title that trims to nothing or is too long, then (400, "content_too_long").
    static std::optional<std::string> checkedTitle(const std::optional<std::string>& title,
                                                    const std::optional<std::string>& content);

    /// The list row of this presentation.
    PresentationSummary summary() const;

    /// What to change; a field left empty keeps its value. The folder id, folder name and
    /// creator kind can also be given as absent.
    struct Update {
        std::optional<std::string> title{}, content{}, updatedAt{};
        std::optional<std::optional<std::string>> folderId{}, folderName{};
        std::optional<bool> isImportant{};
        std::optional<std::optional<std::string>> createdByKind{};
        std::optional<std::int64_t> slideCount{};
    };
    /// A copy with the given fields replaced. A new folder id without a folder name clears the
    /// name; an empty folder name becomes absent.
    PresentationDetail updated(const Update& update) const;

    bool operator==(const PresentationDetail&) const = default;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        using T = PresentationDetail;
        return std::tuple{Field{"id", &T::id},
                          Field{"slug", &T::slug, Presence::defaulted},
                          Field{"title", &T::title, Presence::defaulted},
                          Field{"content", &T::content, Presence::defaulted},
                          Field{"theme", &T::theme, Presence::defaulted},
                          Field{"aspect", &T::aspect, Presence::defaulted},
                          Field{"status", &T::status, Presence::defaulted},
                          Field{"slide_count", &T::slideCount, Presence::defaulted},
                          Field{"updated_at", &T::updatedAt, Presence::defaulted},
                          Field{"created_at", &T::createdAt, Presence::defaulted},
                          Field{"url", &T::url, Presence::defaulted},
                          Field{"present_url", &T::presentUrl, Presence::defaulted},
                          Field{"folder_id", &T::folderId},
                          Field{"folder_name", &T::folderName},
                          Field{"is_important", &T::isImportant, Presence::defaulted},
                          Field{"created_by_kind", &T::createdByKind}};
    }
    nlohmann::ordered_json toJSON() const;
    static PresentationDetail fromJSON(const nlohmann::json& json, const Support::CodingPath& at);
};

/// One page of a presentation listing.
struct PresentationPage {
    std::vector<PresentationSummary> presentations;
    std::optional<std::int64_t> total;
    std::optional<bool> hasMore;
    std::optional<std::string> nextCursor;

    bool operator==(const PresentationPage&) const = default;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        using T = PresentationPage;
        return std::tuple{Field{"presentations", &T::presentations, Presence::defaulted}, Field{"total", &T::total},
                          Field{"has_more", &T::hasMore}, Field{"next_cursor", &T::nextCursor}};
    }
};

/// The reply to marking a presentation important or not; `ok` is true unless said otherwise.
struct PresentationImportant {
    bool ok = true;
    std::string presentationId;
    bool isImportant = false;

    bool operator==(const PresentationImportant&) const = default;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        using T = PresentationImportant;
        return std::tuple{Field{"ok", &T::ok, Presence::defaulted},
                          Field{"presentation_id", &T::presentationId, Presence::defaulted},
                          Field{"is_important", &T::isImportant, Presence::defaulted}};
    }
};

} // namespace KeloAPIKit

// Coded once, in PresentationDetail.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::PresentationPage>;
extern template struct Support::RecordCoding<KeloAPIKit::PresentationImportant>;
