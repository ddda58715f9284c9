#pragma once

#include "platform/documents/StoredFile.hpp"
#include "platform/foundation/CredentialStore.hpp"
#include "platform/memory/MemoryGate.hpp"
#include "platform/memory/MemoryState.hpp"
#include "platform/services/FilesService.hpp"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The workspace files service of the in-memory back end: uploads are recorded (name, type,
/// size) and their bytes kept in the state. Holds nothing of its own; any thread. Every call
/// first checks that a token pair is stored (KeloError::unauthorized, nothing changed).
class MemoryFilesService : public FilesService {
public:
    MemoryFilesService(std::shared_ptr<MemoryState> state, std::shared_ptr<CredentialStore> credentials);

    /// Newest first.
    std::vector<StoredFile> list(std::stop_token stop = {}) override;
    /// Records a new file under the state's next id with the prefix "f", served under
    /// "/files/<id>/file", an image when the type begins with "image/" (case-sensitive), else a
    /// file, created at the state's file stamp of now. No digest is stated. The name is kept
    /// exactly as given: whoever writes it to disk takes a safe base name of it.
    StoredFile upload(const std::string& filename, const std::string& contentType, const std::string& bytes,
                      std::stop_token stop = {}) override;
    /// Forgets every file with the id, and its bytes; an unknown id is no error.
    void remove(const std::string& id, std::stop_token stop = {}) override;
    /// The bytes served at the file's public path, as the route "/files/<id>/file" serves them:
    /// by the id the path names, not the record's. Throws KeloError::rejected(404, "not_found")
    /// for a path of another shape or an id that is not stored.
    std::string download(const StoredFile& file, std::stop_token stop = {}) override;

    /// The bytes uploaded under `id`, exactly as they arrived. Only the in-memory service has
    /// it: a host that plays the platform serves or checks a stored file with it. Throws
    /// KeloError::rejected(404, "not_found") for an id that is not stored.
    std::string contents(const std::string& id) const;

private:
    std::shared_ptr<MemoryState> state_;
    MemoryGate gate_;
};

} // namespace KeloAPIKit
