#pragma once

#include "platform/foundation/CredentialStore.hpp"

#include <memory>

namespace KeloAPIKit {

/// The check in front of every in-memory service operation: nothing answers until a token pair
/// is stored, as the server answers nothing to a caller without one. Any thread: it only reads
/// the store, which guards itself.
class MemoryGate {
public:
    explicit MemoryGate(std::shared_ptr<CredentialStore> credentials) : credentials_(std::move(credentials)) {}

    /// Throws KeloError::unauthorized when the store holds no pair. The pair's values and
    /// expiry play no part.
    void check() const;

private:
    std::shared_ptr<CredentialStore> credentials_;
};

} // namespace KeloAPIKit
