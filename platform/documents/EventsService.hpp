#pragma once

namespace KeloAPIKit {

/// The platform's service for the workspace event stream, as the back end hands it out (live, in memory or
/// unavailable). Held as std::shared_ptr; any thread.
class EventsService {
public:
    virtual ~EventsService() = default;
};

} // namespace KeloAPIKit
