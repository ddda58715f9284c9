#pragma once

#include "platform/code/AppSiteBlock.hpp"
#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoding.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The site document of an app. Its block list is lenient: a value that is no array, or one
/// malformed block, reads as no blocks and the rest still decodes. A plain value.
struct AppSiteDoc {
    std::string appId;
    std::string webDocId; ///< workspace document id of the site document
    std::optional<std::string> siteId;
    std::int64_t version = 0;
    std::optional<std::string> title;
    std::string content;
    std::vector<std::string> routes;
    LenientList<AppSiteBlock> blocks;
    bool repoProvisioned = false;
    bool accentLocked = false;
    std::optional<std::string> styleKey; ///< wire key "style"
    bool styleLocked = false;

    /// Read in the order of the record's fields, written in the order of fields().
    static constexpr auto readOrder() {
        return std::tuple{Support::Field{"app_id", &AppSiteDoc::appId},
                          Support::Field{"web_doc_id", &AppSiteDoc::webDocId},
                          Support::Field{"site_id", &AppSiteDoc::siteId},
                          Support::Field{"version", &AppSiteDoc::version, byDefault},
                          Support::Field{"title", &AppSiteDoc::title},
                          Support::Field{"content", &AppSiteDoc::content, byDefault},
                          Support::Field{"routes", &AppSiteDoc::routes, byDefault},
                          Support::Field{"blocks", &AppSiteDoc::blocks, byDefault},
                          Support::Field{"repo_provisioned", &AppSiteDoc::repoProvisioned, byDefault},
                          Support::Field{"accent_locked", &AppSiteDoc::accentLocked, byDefault},
                          Support::Field{"style", &AppSiteDoc::styleKey},
                          Support::Field{"style_locked", &AppSiteDoc::styleLocked, byDefault}};
    }
    static constexpr auto fields() {
        return std::tuple{Support::Field{"version", &AppSiteDoc::version, byDefault},
                          Support::Field{"title", &AppSiteDoc::title},
                          Support::Field{"content", &AppSiteDoc::content, byDefault},
                          Support::Field{"routes", &AppSiteDoc::routes, byDefault},
                          Support::Field{"blocks", &AppSiteDoc::blocks, byDefault},
                          Support::Field{"app_id", &AppSiteDoc::appId},
                          Support::Field{"web_doc_id", &AppSiteDoc::webDocId},
                          Support::Field{"site_id", &AppSiteDoc::siteId},
                          Support::Field{"repo_provisioned", &AppSiteDoc::repoProvisioned, byDefault},
                          Support::Field{"accent_locked", &AppSiteDoc::accentLocked, byDefault},
                          Support::Field{"style", &AppSiteDoc::styleKey},
                          Support::Field{"style_locked", &AppSiteDoc::styleLocked, byDefault}};
    }

    bool operator==(const AppSiteDoc&) const = default;
};

} // namespace KeloAPIKit

// Coded once, in AppSiteDoc.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::AppSiteDoc>;
