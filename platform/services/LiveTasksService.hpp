#pragma once

#include "platform/services/TasksService.hpp"
#include "platform/foundation/LiveService.hpp"

namespace KeloAPIKit {

/// TasksService over the platform's HTTP API through the back end's client.
class LiveTasksService final : public LiveService<TasksService> {
public:
    using LiveService::LiveService;
};

} // namespace KeloAPIKit
