#pragma once

namespace KeloAPIKit {

/// The platform's service for social posts, as the back end hands it out (live, in memory or
/// unavailable). Held as std::shared_ptr; any thread.
class PostsService {
public:
    virtual ~PostsService() = default;
};

} // namespace KeloAPIKit
