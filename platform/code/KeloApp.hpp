#pragma once

#include "platform/code/AppDeployment.hpp"
#include "platform/code/AppLinkedTask.hpp"
#include "platform/code/AppPR.hpp"
#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/RecordHash.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KeloAPIKit {

/// One hosted app with its repository facts, identity, documents and three embedded lists;
/// identified by `id`. The three lists are lenient: one bad element (or a value that is no
/// array) reads as an empty list and the rest of the app still decodes. A plain value.
struct KeloApp {
    std::string id;
    std::string name;
    std::string slug;              ///< the name when missing or null
    std::string provider = "kelo"; ///< "kelo" when missing or null
    std::optional<std::string> description;
    bool repoProvisioned = false;
    std::optional<std::string> cloneUrl;
    std::string createdAt;
    std::optional<std::string> icon;
    std::optional<std::string> color;
    std::optional<std::string> displayName;
    std::vector<std::string> targets;
    std::optional<std::string> status;
    std::optional<std::string> repoFullName;
    std::string defaultBranch;
    std::optional<std::string> specDocId;
    std::optional<std::string> webDocId;
    std::optional<std::string> publicUrl;
    LenientList<AppDeployment> deployments;
    LenientList<AppPR> prs;
    LenientList<AppLinkedTask> tasks;

    /// The display name when present (even empty), else the name.
    const std::string& displayTitle() const { return displayName ? *displayName : name; }

    /// Read in the order of the record's fields, the lenient lists (which never fail) last.
    static constexpr auto readOrder() {
        return std::tuple{Support::Field{"id", &KeloApp::id},
                          Support::Field{"name", &KeloApp::name},
                          Support::Field{"slug", &KeloApp::slug, byDefault},
                          Support::Field{"provider", &KeloApp::provider, byDefault},
                          Support::Field{"description", &KeloApp::description},
                          Support::Field{"repo_provisioned", &KeloApp::repoProvisioned, byDefault},
                          Support::Field{"clone_url", &KeloApp::cloneUrl},
                          Support::Field{"created_at", &KeloApp::createdAt, byDefault},
                          Support::Field{"icon", &KeloApp::icon},
                          Support::Field{"color", &KeloApp::color},
                          Support::Field{"display_name", &KeloApp::displayName},
                          Support::Field{"targets", &KeloApp::targets, byDefault},
                          Support::Field{"status", &KeloApp::status},
                          Support::Field{"repo_full_name", &KeloApp::repoFullName},
                          Support::Field{"default_branch", &KeloApp::defaultBranch, byDefault},
                          Support::Field{"spec_doc_id", &KeloApp::specDocId},
                          Support::Field{"web_doc_id", &KeloApp::webDocId},
                          Support::Field{"public_url", &KeloApp::publicUrl},
                          Support::Field{"deployments", &KeloApp::deployments, byDefault},
                          Support::Field{"prs", &KeloApp::prs, byDefault},
                          Support::Field{"tasks", &KeloApp::tasks, byDefault}};
    }
    static constexpr auto fields() {
        return std::tuple{Support::Field{"id", &KeloApp::id},
                          Support::Field{"name", &KeloApp::name},
                          Support::Field{"slug", &KeloApp::slug, byDefault},
                          Support::Field{"provider", &KeloApp::provider, byDefault},
                          Support::Field{"description", &KeloApp::description},
                          Support::Field{"icon", &KeloApp::icon},
                          Support::Field{"color", &KeloApp::color},
                          Support::Field{"targets", &KeloApp::targets, byDefault},
                          Support::Field{"status", &KeloApp::status},
                          Support::Field{"deployments", &KeloApp::deployments, byDefault},
                          Support::Field{"prs", &KeloApp::prs, byDefault},
                          Support::Field{"tasks", &KeloApp::tasks, byDefault},
                          Support::Field{"repo_provisioned", &KeloApp::repoProvisioned, byDefault},
                          Support::Field{"clone_url", &KeloApp::cloneUrl},
                          Support::Field{"created_at", &KeloApp::createdAt, byDefault},
                          Support::Field{"display_name", &KeloApp::displayName},
                          Support::Field{"repo_full_name", &KeloApp::repoFullName},
                          Support::Field{"default_branch", &KeloApp::defaultBranch, byDefault},
                          Support::Field{"spec_doc_id", &KeloApp::specDocId},
                          Support::Field{"web_doc_id", &KeloApp::webDocId},
                          Support::Field{"public_url", &KeloApp::publicUrl}};
    }

    bool operator==(const KeloApp&) const = default;
    static constexpr bool hashed = true;
};

/// The app listing; "apps" is required, and one malformed app fails the whole listing.
struct AppsEnvelope {
    std::vector<KeloApp> apps;
    static constexpr auto fields() { return std::tuple{Support::Field{"apps", &AppsEnvelope::apps}}; }
    bool operator==(const AppsEnvelope&) const = default;
};

/// The sort order of the app listing; travels only as the "order" query item.
enum class AppListOrder { name, created };

std::string_view rawText(AppListOrder order);
/// The order of exactly its raw text; nullopt for any other text.
std::optional<AppListOrder> appListOrder(std::string_view text);

} // namespace KeloAPIKit

/// A missing or null "slug" reads as the decoded name.
template <> struct Support::ValueCoding<KeloAPIKit::KeloApp> {
    static nlohmann::ordered_json write(const KeloAPIKit::KeloApp& app);
    static KeloAPIKit::KeloApp read(const nlohmann::json& json, const CodingPath& path);
};

// Coded once, in KeloApp.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::AppsEnvelope>;
