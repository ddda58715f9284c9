#pragma once

namespace KeloAPIKit {

/// The platform's service for the game catalogue, as the back end hands it out (live, in memory or
/// unavailable). Held as std::shared_ptr; any thread.
class GameCatalogService {
public:
    virtual ~GameCatalogService() = default;
};

} // namespace KeloAPIKit
