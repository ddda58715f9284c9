#include "platform/services/LiveFilesService.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/foundation/LiveRoutes.hpp"

namespace KeloAPIKit {

std::vector<StoredFile> LiveFilesService::list(std::stop_token stop) {
    return client_->get<FilesEnvelope>("/api/files", {}, stop).files;
}

StoredFile LiveFilesService::upload(const std::string& filename, const std::string& contentType,
                                    const std::string& data, std::stop_token stop) {
    return client_->upload<StoredFile>("/api/files", {}, MultipartFile{"file", filename, contentType, data}, stop);
}

void LiveFilesService::remove(const std::string& id, std::stop_token stop) {
    client_->sendNoContent("DELETE", resourcePath("/api/files/", id, ""), {}, std::nullopt, true, stop);
}

std::string LiveFilesService::download(const StoredFile& file, std::stop_token stop) {
    // The path comes from the server's listing: anything but a path of its own host, such as a
    // whole URL or a "//host" reference, is not followed with the user's token.
    if (!file.publicPath.starts_with('/') || file.publicPath.starts_with("//")) throw KeloError::invalidResponse();
    return client_->download(file.publicPath, {}, stop).data;
}

} // namespace KeloAPIKit
