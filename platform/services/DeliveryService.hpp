#pragma once

namespace KeloAPIKit {

/// The platform's service for code delivery, as the back end hands it out (live, in memory or
/// unavailable). Held as std::shared_ptr; any thread.
class DeliveryService {
public:
    virtual ~DeliveryService() = default;
};

} // namespace KeloAPIKit
