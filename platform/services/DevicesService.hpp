#pragma once

namespace KeloAPIKit {

/// The platform's service for remote devices, as the back end hands it out (live, in memory or
/// unavailable). Held as std::shared_ptr; any thread.
class DevicesService {
public:
    virtual ~DevicesService() = default;
};

} // namespace KeloAPIKit
