#pragma once

#include "platform/documents/FoldersService.hpp"
#include "platform/foundation/LiveService.hpp"

namespace KeloAPIKit {

/// FoldersService over the platform's HTTP API through the back end's client.
class LiveFoldersService final : public LiveService<FoldersService> {
public:
    using LiveService::LiveService;
};

} // namespace KeloAPIKit
