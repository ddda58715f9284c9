#pragma once

#include "platform/services/PostsService.hpp"

namespace KeloAPIKit {

/// The social posts service for a back end without it. It offers no call yet, so there is nothing
/// to refuse. Stateless; any thread.
class UnavailablePostsService final : public PostsService {};

} // namespace KeloAPIKit
