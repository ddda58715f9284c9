#pragma once

#include "platform/services/AppsService.hpp"
#include "platform/services/DeliveryService.hpp"
#include "tools/tessaly-platform/ServedCall.hpp"

#include <memory>

namespace TessalyPlatform {

/// The hosted apps and the delivery of their code.
struct CodeServices {
    std::shared_ptr<KeloAPIKit::AppsService> apps;
    std::shared_ptr<KeloAPIKit::DeliveryService> delivery;
};

/// Adds the routes under /api/apps: the apps, their repositories, pull requests, site, style,
/// identity and branch rules, every one authorised. The commit route is the delivery service's
/// guarded commit, which takes everything either client sends to it.
void addCodeRoutes(httplib::Server& server, const Serve& serve, CodeServices services);

} // namespace TessalyPlatform
