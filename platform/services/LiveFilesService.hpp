#pragma once

#include "platform/services/FilesService.hpp"
#include "platform/foundation/LiveService.hpp"

namespace KeloAPIKit {

/// FilesService over the platform's HTTP API through the back end's client.
class LiveFilesService final : public LiveService<FilesService> {
public:
    using LiveService::LiveService;
};

} // namespace KeloAPIKit
