#pragma once

#include "platform/services/PostsService.hpp"
#include "platform/foundation/LiveService.hpp"

namespace KeloAPIKit {

/// PostsService over the platform's HTTP API through the back end's client.
class LivePostsService final : public LiveService<PostsService> {
public:
    using LiveService::LiveService;
};

} // namespace KeloAPIKit
