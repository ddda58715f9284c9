/*
 * Keeps uploads in the state's runtime as two parts joined by the file id: a list of records and a
 * map of bytes. Both parts are written or cleared within one access to the state, so they stay in
 * step. A download turns the public path back into an id and then reads the byte map alone, never
 * the list.
 */
#include "platform/memory/MemoryFilesService.hpp"

#include "platform/foundation/KeloError.hpp"

namespace KeloAPIKit {

MemoryFilesService::MemoryFilesService(std::shared_ptr<MemoryState> state, std::shared_ptr<CredentialStore> credentials)
    : state_(std::move(state)), gate_(std::move(credentials)) {}

std::vector<StoredFile> MemoryFilesService::list(std::stop_token) {
    gate_.check();
    return state_->withRuntime([](const MemoryState::Runtime& runtime) { return runtime.files; });
}

StoredFile MemoryFilesService::upload(const std::string& filename, const std::string& contentType,
                                      const std::string& bytes, std::stop_token) {
    gate_.check();
    return state_->withTurn([&](MemoryState::Turn& turn) {
        StoredFile file;
        file.id = turn.nextId("f");
        file.publicPath = "/files/" + file.id + "/file";
        file.originalFilename = filename;
        file.contentType = contentType;
        file.category = contentType.starts_with("image/") ? "image" : "file";
        file.sizeBytes = static_cast<std::int64_t>(bytes.size());
        file.createdAt = turn.fileStamp();
        // Inserting at the front is what makes list() newest first, since it returns the records
        // as stored.
        turn.runtime.files.insert(turn.runtime.files.begin(), file);
        turn.runtime.fileBytes[file.id] = bytes;
        return file;
    });
}

void MemoryFilesService::remove(const std::string& id, std::stop_token) {
    gate_.check();
    state_->withRuntime([&](MemoryState::Runtime& runtime) {
        std::erase_if(runtime.files, [&](const StoredFile& file) { return file.id == id; });
        runtime.fileBytes.erase(id);
    });
}

std::string MemoryFilesService::download(const StoredFile& file, std::stop_token) {
    gate_.check();
    constexpr std::string_view head = "/files/", tail = "/file";
    const std::string_view path = file.publicPath;
    // The two fixed parts take 7 and 5 characters, so an id needs a path of at least 13.
    // "/files/file" has 11 and passes both the prefix and suffix tests by sharing a slash; without
    // the length test the unsigned subtraction below would wrap.
    if (path.size() <= head.size() + tail.size() || !path.starts_with(head) || !path.ends_with(tail))
        throw KeloError::rejected(404, "not_found");
    const std::string_view id = path.substr(head.size(), path.size() - head.size() - tail.size());
    // An id is a single path segment: "/files/a/b/file" would give "a/b" and is refused.
    if (id.find('/') != std::string_view::npos) throw KeloError::rejected(404, "not_found");
    return contents(std::string(id));
}

std::string MemoryFilesService::contents(const std::string& id) const {
    gate_.check();
    // The bytes are copied out during the access, and a missing id is reported as an empty
    // optional so that the throw happens after it.
    auto bytes = state_->withRuntime([&](const MemoryState::Runtime& runtime) -> std::optional<std::string> {
        const auto found = runtime.fileBytes.find(id);
        if (found == runtime.fileBytes.end()) return std::nullopt;
        return found->second;
    });
    if (!bytes) throw KeloError::rejected(404, "not_found");
    return std::move(*bytes);
}

} // namespace KeloAPIKit
