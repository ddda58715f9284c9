#pragma once

#include "platform/documents/PresentationsService.hpp"
#include "platform/foundation/LiveService.hpp"

namespace KeloAPIKit {

/// PresentationsService over the platform's HTTP API through the back end's client.
class LivePresentationsService final : public LiveService<PresentationsService> {
public:
    using LiveService::LiveService;
};

} // namespace KeloAPIKit
