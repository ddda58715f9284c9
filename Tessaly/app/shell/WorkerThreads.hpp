#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace TessalyApp {

/// The model's worker: a thread for each piece of work, counted, so that the program can wait
/// at quit for work that is ending (a cancelled print restoring its mutes) and knows whether
/// any is still running. Any thread.
class WorkerThreads {
public:
    WorkerThreads();

    /// Runs `work` on a new thread.
    void run(std::function<void()> work);

    /// Waits until no work runs or `timeout` passes; true when none runs.
    bool waitIdle(std::chrono::milliseconds timeout);

private:
    struct State {
        std::mutex mutex;
        std::condition_variable idle;
        int running = 0;
    };
    std::shared_ptr<State> state_;
};

} // namespace TessalyApp
