/*
 * Holds one deployment as plain text members and lists the JSON key of each for the shared record
 * coding. Only the id must be present: the other members are either optional or fall back to a
 * default.
 */
#pragma once

#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/RecordHash.hpp"

#include <optional>
#include <string>

namespace KeloAPIKit {

/// One deployment of an app; identified by `id`. Texts as the server sent them. A plain value.
struct AppDeployment {
    std::string id;
    std::optional<std::string> component;
    // A missing version leaves this empty, as with `status` and `createdAt`, so empty can mean
    // that the server sent nothing.
    std::string version;
    std::string status;
    std::optional<std::string> headSha; ///< the commit deployed
    std::optional<std::string> error;
    std::string createdAt;
    std::optional<std::string> completedAt;

    static constexpr auto fields() {
        return std::tuple{Support::Field{"id", &AppDeployment::id},
                          Support::Field{"component", &AppDeployment::component},
                          Support::Field{"version", &AppDeployment::version, byDefault},
                          Support::Field{"status", &AppDeployment::status, byDefault},
                          Support::Field{"error", &AppDeployment::error},
                          Support::Field{"head_sha", &AppDeployment::headSha},
                          Support::Field{"created_at", &AppDeployment::createdAt, byDefault},
                          Support::Field{"completed_at", &AppDeployment::completedAt}};
    }

    // Compares every member, not just `id`: the same deployment fetched before and after its
    // status changes is unequal.
    bool operator==(const AppDeployment&) const = default;
    static constexpr bool hashed = true;
};

} // namespace KeloAPIKit

// Coded once, in AppDeployment.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::AppDeployment>;
