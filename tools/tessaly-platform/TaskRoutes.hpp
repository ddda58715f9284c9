#pragma once

#include "platform/services/TasksService.hpp"
#include "tools/tessaly-platform/ServedCall.hpp"

#include <memory>

namespace TessalyPlatform {

/// Adds the task board's routes under /api/tasks, every one authorised.
void addTaskRoutes(httplib::Server& server, const Serve& serve,
                   std::shared_ptr<KeloAPIKit::TasksService> tasks);

} // namespace TessalyPlatform
