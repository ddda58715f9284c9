#pragma once

namespace KeloAPIKit {

/// The platform's service for folders and their crumbs, as the back end hands it out (live, in memory or
/// unavailable). Held as std::shared_ptr; any thread.
class FoldersService {
public:
    virtual ~FoldersService() = default;
};

} // namespace KeloAPIKit
