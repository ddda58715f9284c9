/*
 * Guards one optional result with a mutex; a new record replaces the last, so a later success
 * hides an earlier failure.
 */
#include "platform/foundation/CredentialSaveLog.hpp"

namespace KeloAPIKit {

std::optional<CredentialSaveResult> CredentialSaveLog::value() const {
    std::scoped_lock lock(mutex_);
    return value_;
}

void CredentialSaveLog::record(CredentialSaveResult result) {
    std::scoped_lock lock(mutex_);
    value_ = result;
}

void CredentialSaveLog::reset() {
    std::scoped_lock lock(mutex_);
    value_.reset();
}

} // namespace KeloAPIKit
