#pragma once

namespace KeloAPIKit {

/// The platform's service for tasks, their comments and runs, as the back end hands it out (live, in memory or
/// unavailable). Held as std::shared_ptr; any thread.
class TasksService {
public:
    virtual ~TasksService() = default;
};

} // namespace KeloAPIKit
