/*
 * Refuses an operation by throwing when the credential store loads nothing.
 */
#include "platform/memory/MemoryGate.hpp"

#include "platform/foundation/KeloError.hpp"

namespace KeloAPIKit {

void MemoryGate::check() const {
    if (!credentials_->load()) throw KeloError::unauthorized();
}

} // namespace KeloAPIKit
