#pragma once

namespace KeloAPIKit {

/// The platform's service for apps, their code and reviews, as the back end hands it out (live, in memory or
/// unavailable). Held as std::shared_ptr; any thread.
class AppsService {
public:
    virtual ~AppsService() = default;
};

} // namespace KeloAPIKit
