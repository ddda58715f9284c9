#pragma once

#include "platform/documents/Folder.hpp"
#include "support/coding/RecordCoding.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace KeloAPIKit {

/// One step of a breadcrumb trail. A plain value: any thread.
struct FolderCrumb {
    std::string id{};
    std::string name{};

    bool operator==(const FolderCrumb&) const = default;
    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"id", &FolderCrumb::id}, Field{"name", &FolderCrumb::name}};
    }
};

/// A folder with the trail of its ancestors, top-level first (the crumbs route's answer).
struct FolderCrumbs {
    std::optional<Folder> folder{};
    std::vector<FolderCrumb> crumbs{};

    /// The folder's id; empty without a folder.
    std::string folderId() const;
    /// The crumbs followed by the folder itself, when there is one.
    std::vector<FolderCrumb> path() const;

    bool operator==(const FolderCrumbs&) const = default;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        return std::tuple{Field{"folder", &FolderCrumbs::folder},
                          Field{"crumbs", &FolderCrumbs::crumbs, Presence::defaulted}};
    }
    /// Decoding: without "folder", a bare "folder_id" stands for a placeholder folder with that
    /// id. Throws CodingError. Encoding never writes "folder_id".
    static FolderCrumbs fromJSON(const nlohmann::json& json, const Support::CodingPath& path);
    nlohmann::ordered_json toJSON() const;
};

/// The folders route's list answer. Decoded only.
struct FoldersEnvelope {
    std::vector<Folder> folders{};
    bool operator==(const FoldersEnvelope&) const = default;
    static constexpr auto fields() {
        return std::tuple{Support::Field{"folders", &FoldersEnvelope::folders}};
    }
};

/// The answer of creating a folder. Decoded only.
struct FolderCreated {
    std::string id{};
    bool operator==(const FolderCreated&) const = default;
    static constexpr auto fields() { return std::tuple{Support::Field{"id", &FolderCreated::id}}; }
};

/// The answer of deleting a folder. Decoded only.
struct FolderDeleted {
    std::optional<bool> deleted{};
    bool operator==(const FolderDeleted&) const = default;
    static constexpr auto fields() { return std::tuple{Support::Field{"deleted", &FolderDeleted::deleted}}; }
};

} // namespace KeloAPIKit

template <> struct std::hash<KeloAPIKit::FolderCrumb> {
    std::size_t operator()(const KeloAPIKit::FolderCrumb& crumb) const;
};

// Coded once, in FolderCrumbs.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::FolderCrumb>;
extern template struct Support::RecordCoding<KeloAPIKit::FoldersEnvelope>;
extern template struct Support::RecordCoding<KeloAPIKit::FolderCreated>;
extern template struct Support::RecordCoding<KeloAPIKit::FolderDeleted>;
