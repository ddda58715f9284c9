#pragma once

#include "platform/foundation/CredentialStore.hpp"

#include <filesystem>
#include <mutex>

namespace KeloAPIKit {

/// Keeps the pair in a JSON file shared with other programs: it owns "access_token",
/// "refresh_token" and "expires_at" and keeps every other key exactly as it finds it (integers
/// of any size included). The folder it creates is 0700 and the file 0600, replaced
/// atomically. Every operation holds the store's lock; two stores over one file are not
/// coordinated. Any thread.
class FileCredentialStore : public CredentialStore {
public:
    explicit FileCredentialStore(std::filesystem::path file = defaultLocation()) : file_(std::move(file)) {}

    /// kelo/credentials.json in the user's data folder ($XDG_DATA_HOME, else ~/.local/share).
    static std::filesystem::path defaultLocation();

    /// nullopt unless both tokens are non-empty strings; a missing or non-numeric expiry is 0.
    std::optional<KeloTokens> load() override;
    void save(const KeloTokens& tokens) override;
    /// failed(-36) when the file could not be written, so the user can be warned.
    CredentialSaveResult saveReportingResult(const KeloTokens& tokens) override;
    /// Blanks the two tokens and sets the expiry to 0 in an existing file; never deletes it.
    void clear() override;

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    std::mutex mutex_;
};

} // namespace KeloAPIKit
