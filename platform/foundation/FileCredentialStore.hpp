#pragma once

#include "platform/foundation/CredentialStore.hpp"

#include <filesystem>
#include <mutex>

namespace KeloAPIKit {

/// Keeps the pair in a JSON file shared with other programs: it owns "access_token",
/// "refresh_token", "expires_at" and "origin" (the issuing server, written only for a pair that
/// has one) and keeps every other key exactly as it finds it (integers
/// of any size included). The folder it creates is 0700 and the file 0600, replaced
/// atomically. Every operation holds the store's lock; two stores over one file are not
/// coordinated. Any thread.
class FileCredentialStore : public CredentialStore {
public:
    explicit FileCredentialStore(std::filesystem::path file = defaultLocation()) : file_(std::move(file)) {}

    /// kelo/credentials.json in the user's data folder ($XDG_DATA_HOME, else ~/.local/share).
    static std::filesystem::path defaultLocation();

    /// nullopt unless both tokens are non-empty strings; a missing or non-numeric expiry is 0,
    /// and the origin is nullopt unless "origin" holds a non-empty string.
    std::optional<KeloTokens> load() override;
    void save(const KeloTokens& tokens) override;
    /// failed(-36) when the file could not be written, so the user can be warned.
    CredentialSaveResult saveReportingResult(const KeloTokens& tokens) override;
    /// Blanks the two tokens, sets the expiry to 0 and drops the origin in an existing file;
    /// never deletes it.
    void clear() override;
    std::optional<std::filesystem::path> plainFile() const override { return file_; }

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    std::mutex mutex_;
};

} // namespace KeloAPIKit
