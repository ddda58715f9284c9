#pragma once

#include "platform/foundation/LiveService.hpp"
#include "platform/services/FilesService.hpp"

namespace KeloAPIKit {

/// FilesService over "/api/files" through the back end's client; an upload is one multipart
/// form with the field "file". Holds nothing but the client: any thread.
class LiveFilesService final : public LiveService<FilesService> {
public:
    using LiveService::LiveService;
    std::vector<StoredFile> list(std::stop_token stop = {}) override;
    StoredFile upload(const std::string& filename, const std::string& contentType, const std::string& data,
                      std::stop_token stop = {}) override;
    /// Any answer, an empty one included, is success.
    void remove(const std::string& id, std::stop_token stop = {}) override;
    /// An authorised GET of the public path under the API's base URL, its answer bounded by
    /// the transport's limit; only a path ("/…", not "//…") is taken.
    std::string download(const StoredFile& file, std::stop_token stop = {}) override;
};

} // namespace KeloAPIKit
