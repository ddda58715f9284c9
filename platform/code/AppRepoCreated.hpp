/*
 * Maps the JSON reply onto a plain struct through one key table, which the coding template
 * instantiated elsewhere uses for both directions.
 */
#pragma once

#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoding.hpp"

#include <optional>
#include <string>

namespace KeloAPIKit {

/// The reply to creating an app's repository. A plain value; any thread.
struct AppRepoCreated {
    std::string appId;
    std::string status;
    bool repoProvisioned = false;
    std::optional<std::string> cloneUrl;
    std::optional<std::string> exportSha;

    // No entry is marked byDefault, so status, app_id and repo_provisioned must be present, even
    // though repoProvisioned has an initializer; the two optionals may be missing.
    static constexpr auto fields() {
        return std::tuple{Support::Field{"status", &AppRepoCreated::status},
                          Support::Field{"app_id", &AppRepoCreated::appId},
                          Support::Field{"repo_provisioned", &AppRepoCreated::repoProvisioned},
                          Support::Field{"clone_url", &AppRepoCreated::cloneUrl},
                          Support::Field{"export_sha", &AppRepoCreated::exportSha}};
    }

    bool operator==(const AppRepoCreated&) const = default;
};

} // namespace KeloAPIKit

// Coded once, in AppRepoCreated.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::AppRepoCreated>;
