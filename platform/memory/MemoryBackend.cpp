#include "platform/memory/MemoryBackend.hpp"

namespace KeloAPIKit {

MemoryBackend::MemoryBackend(MemorySeed seed, std::shared_ptr<CredentialStore> credentials, URL webOrigin)
    : state_(std::make_shared<MemoryState>(std::move(seed))), credentials_(std::move(credentials)),
      webOrigin_(std::move(webOrigin)), credentialSaveLog_(std::make_shared<CredentialSaveLog>()) {}

} // namespace KeloAPIKit
