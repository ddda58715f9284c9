#pragma once

namespace KeloAPIKit {

/// The platform's service for workspace members, as the back end hands it out (live, in memory or
/// unavailable). Held as std::shared_ptr; any thread.
class MembersService {
public:
    virtual ~MembersService() = default;
};

} // namespace KeloAPIKit
