#pragma once

#include "platform/foundation/CredentialStore.hpp"
#include "platform/memory/MemoryGate.hpp"
#include "platform/memory/MemoryState.hpp"
#include "platform/publishing/StylesService.hpp"

#include <memory>

namespace KeloAPIKit {

/// The style catalogue of the in-memory back end: the seed's styles (the built-in catalogue of
/// MemoryStyleCatalogue in the demo), after the gate (KeloError::unauthorized without a stored
/// pair). Reads only. A small value over shared parts: any thread.
class MemoryStylesService final : public StylesService {
public:
    MemoryStylesService(std::shared_ptr<MemoryState> state, std::shared_ptr<CredentialStore> credentials);

    StyleRegistry styles(std::stop_token stop = {}) override;

private:
    std::shared_ptr<MemoryState> state_;
    MemoryGate gate_;
};

} // namespace KeloAPIKit
