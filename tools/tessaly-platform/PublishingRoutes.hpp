#pragma once

#include "platform/services/GameCatalogService.hpp"
#include "platform/services/PostsService.hpp"
#include "tools/tessaly-platform/ServedCall.hpp"

#include <memory>

namespace TessalyPlatform {

/// Social posts with their workflow and linked accounts, and the game catalogue.
struct PublishingServices {
    std::shared_ptr<KeloAPIKit::PostsService> posts;
    std::shared_ptr<KeloAPIKit::GameCatalogService> games;
};

/// Adds the post and game routes, every one authorised.
void addPublishingRoutes(httplib::Server& server, const Serve& serve, PublishingServices services);

} // namespace TessalyPlatform
