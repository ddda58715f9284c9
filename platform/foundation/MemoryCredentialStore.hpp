#pragma once

#include "platform/foundation/CredentialStore.hpp"

#include <mutex>

namespace KeloAPIKit {

/// Keeps the pair in process memory (the in-memory back end). Cannot fail; any thread.
class MemoryCredentialStore : public CredentialStore {
public:
    explicit MemoryCredentialStore(std::optional<KeloTokens> tokens = std::nullopt) : tokens_(std::move(tokens)) {}

    std::optional<KeloTokens> load() override;
    void save(const KeloTokens& tokens) override;
    void clear() override;

private:
    std::mutex mutex_;
    std::optional<KeloTokens> tokens_;
};

} // namespace KeloAPIKit
