#pragma once

namespace KeloAPIKit {

/// The platform's service for workspace search, as the back end hands it out (live, in memory or
/// unavailable). Held as std::shared_ptr; any thread.
class SearchService {
public:
    virtual ~SearchService() = default;
};

} // namespace KeloAPIKit
