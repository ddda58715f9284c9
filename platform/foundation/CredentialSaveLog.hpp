#pragma once

#include "platform/foundation/CredentialSaveResult.hpp"

#include <mutex>
#include <optional>

namespace KeloAPIKit {

/// The last token save's result, shared by everyone who saves tokens so the session can warn
/// the user. Any thread.
class CredentialSaveLog {
public:
    /// nullopt when nothing was recorded since creation or the last reset.
    std::optional<CredentialSaveResult> value() const;
    void record(CredentialSaveResult result);
    void reset();

private:
    mutable std::mutex mutex_;
    std::optional<CredentialSaveResult> value_;
};

} // namespace KeloAPIKit
