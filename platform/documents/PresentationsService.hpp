#pragma once

namespace KeloAPIKit {

/// The platform's service for presentations, as the back end hands it out (live, in memory or
/// unavailable). Held as std::shared_ptr; any thread.
class PresentationsService {
public:
    virtual ~PresentationsService() = default;
};

} // namespace KeloAPIKit
