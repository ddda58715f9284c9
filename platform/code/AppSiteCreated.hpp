#pragma once

#include "platform/foundation/KeloWire.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The reply to creating an app together with its site. A plain value; any thread.
struct AppSiteCreated {
    std::string appId;
    std::string name;
    std::string title; ///< the decoded name when missing or null
    std::string webDocId;
    std::optional<std::string> siteId;
    std::int64_t version = 1;
    std::string templateName; ///< wire key "template"
    std::optional<std::string> publicUrl; ///< an empty text reads as absent
    bool created = true;
    bool modelFills = false;
    std::vector<std::string> unfilledSlots; ///< names of template slots

    /// The app and its document first: an answer without them names no site.
    static constexpr auto readOrder() {
        return std::tuple{Support::Field{"app_id", &AppSiteCreated::appId},
                          Support::Field{"name", &AppSiteCreated::name, byDefault},
                          Support::Field{"title", &AppSiteCreated::title, byDefault},
                          Support::Field{"web_doc_id", &AppSiteCreated::webDocId},
                          Support::Field{"site_id", &AppSiteCreated::siteId},
                          Support::Field{"version", &AppSiteCreated::version, byDefault},
                          Support::Field{"template", &AppSiteCreated::templateName, byDefault},
                          Support::Field{"public_url", &AppSiteCreated::publicUrl},
                          Support::Field{"created", &AppSiteCreated::created, byDefault},
                          Support::Field{"model_fills", &AppSiteCreated::modelFills, byDefault},
                          Support::Field{"unfilled_slots", &AppSiteCreated::unfilledSlots, byDefault}};
    }
    static constexpr auto fields() {
        return std::tuple{Support::Field{"name", &AppSiteCreated::name, byDefault},
                          Support::Field{"title", &AppSiteCreated::title, byDefault},
                          Support::Field{"version", &AppSiteCreated::version, byDefault},
                          Support::Field{"template", &AppSiteCreated::templateName, byDefault},
                          Support::Field{"created", &AppSiteCreated::created, byDefault},
                          Support::Field{"app_id", &AppSiteCreated::appId},
                          Support::Field{"web_doc_id", &AppSiteCreated::webDocId},
                          Support::Field{"site_id", &AppSiteCreated::siteId},
                          Support::Field{"public_url", &AppSiteCreated::publicUrl},
                          Support::Field{"model_fills", &AppSiteCreated::modelFills, byDefault},
                          Support::Field{"unfilled_slots", &AppSiteCreated::unfilledSlots, byDefault}};
    }

    bool operator==(const AppSiteCreated&) const = default;
};

} // namespace KeloAPIKit

/// A missing or null "title" reads as the decoded name; an empty "public_url" as absent.
template <> struct Support::ValueCoding<KeloAPIKit::AppSiteCreated> {
    static nlohmann::ordered_json write(const KeloAPIKit::AppSiteCreated& created);
    static KeloAPIKit::AppSiteCreated read(const nlohmann::json& json, const CodingPath& path);
};
