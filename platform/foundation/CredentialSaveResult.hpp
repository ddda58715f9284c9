#pragma once

#include <cstdint>
#include <optional>

namespace KeloAPIKit {

/// The outcome of storing the token pair: saved, or failed with a keychain status code.
class CredentialSaveResult {
public:
    static CredentialSaveResult saved() { return CredentialSaveResult(std::nullopt); }
    static CredentialSaveResult failed(std::int32_t status) { return CredentialSaveResult(status); }

    bool isSaved() const { return !failureStatus_; }
    /// The status of a failed save; nullopt when saved.
    std::optional<std::int32_t> failureStatus() const { return failureStatus_; }

    bool operator==(const CredentialSaveResult&) const = default;

private:
    explicit CredentialSaveResult(std::optional<std::int32_t> status) : failureStatus_(status) {}
    std::optional<std::int32_t> failureStatus_;
};

} // namespace KeloAPIKit
