#pragma once

namespace KeloAPIKit {

/// The platform's service for sites, as the back end hands it out (live, in memory or
/// unavailable). Held as std::shared_ptr; any thread.
class SitesService {
public:
    virtual ~SitesService() = default;
};

} // namespace KeloAPIKit
