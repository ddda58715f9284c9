#pragma once

#include "platform/documents/StoredFile.hpp"

#include <stop_token>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The platform's service for the user's uploaded files, as the back end hands it out (live, in
/// memory or unavailable). Held as std::shared_ptr; any thread. Every call blocks and throws
/// KeloError.
class FilesService {
public:
    virtual ~FilesService() = default;
    virtual std::vector<StoredFile> list(std::stop_token stop = {}) = 0;
    /// Stores `data` under the file name and media type given, as they are.
    virtual StoredFile upload(const std::string& filename, const std::string& contentType, const std::string& data,
                              std::stop_token stop = {}) = 0;
    virtual void remove(const std::string& id, std::stop_token stop = {}) = 0;
    /// The bytes stored for `file`, read back from its public path, so a client can prove what
    /// the workspace holds there. A path that is not one of the workspace's own is refused
    /// (KeloError::invalidResponse) before anything is sent.
    virtual std::string download(const StoredFile& file, std::stop_token stop = {}) = 0;
};

} // namespace KeloAPIKit
