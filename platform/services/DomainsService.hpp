#pragma once

namespace KeloAPIKit {

/// The platform's service for custom domains, as the back end hands it out (live, in memory or
/// unavailable). Held as std::shared_ptr; any thread.
class DomainsService {
public:
    virtual ~DomainsService() = default;
};

} // namespace KeloAPIKit
