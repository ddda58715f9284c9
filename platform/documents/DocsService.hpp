#pragma once

namespace KeloAPIKit {

/// The platform's service for documents, their versions, blocks, sharing and files, as the back end hands it out (live, in memory or
/// unavailable). Held as std::shared_ptr; any thread.
class DocsService {
public:
    virtual ~DocsService() = default;
};

} // namespace KeloAPIKit
