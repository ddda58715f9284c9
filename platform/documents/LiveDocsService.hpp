#pragma once

#include "platform/documents/DocsService.hpp"
#include "platform/foundation/LiveService.hpp"

namespace KeloAPIKit {

/// DocsService over the platform's HTTP API through the back end's client.
class LiveDocsService final : public LiveService<DocsService> {
public:
    using LiveService::LiveService;
};

} // namespace KeloAPIKit
