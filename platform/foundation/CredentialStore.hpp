#pragma once

#include "platform/foundation/CredentialSaveResult.hpp"
#include "platform/foundation/KeloTokens.hpp"

#include <filesystem>
#include <optional>

namespace KeloAPIKit {

/// Where the token pair is kept. Held as std::shared_ptr<CredentialStore>; every operation may
/// be called from any thread and none throws.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    /// The stored pair; nullopt when there is none or it cannot be read.
    virtual std::optional<KeloTokens> load() = 0;
    virtual void save(const KeloTokens& tokens) = 0;
    /// Stores the pair and says whether it is stored; by default saves and reports saved.
    virtual CredentialSaveResult saveReportingResult(const KeloTokens& tokens) {
        save(tokens);
        return CredentialSaveResult::saved();
    }
    virtual void clear() = 0;
    /// The plain file the pair is kept in, readable by any program the user runs; nullopt when
    /// it is kept in a keyring or in memory.
    virtual std::optional<std::filesystem::path> plainFile() const { return std::nullopt; }
    /// True after a clear that could not reach a locked keyring, which may still hold the pair
    /// until the next launch that reaches it removes it (unread).
    virtual bool clearPending() const { return false; }
};

} // namespace KeloAPIKit
