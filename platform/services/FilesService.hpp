#pragma once

namespace KeloAPIKit {

/// The platform's service for workspace files, as the back end hands it out (live, in memory or
/// unavailable). Held as std::shared_ptr; any thread.
class FilesService {
public:
    virtual ~FilesService() = default;
};

} // namespace KeloAPIKit
