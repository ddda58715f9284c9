#include "Tessaly/app/shell/WorkerThreads.hpp"

#include <thread>

namespace TessalyApp {

WorkerThreads::WorkerThreads() : state_(std::make_shared<State>()) {}

void WorkerThreads::run(std::function<void()> work) {
    {
        std::scoped_lock lock(state_->mutex);
        ++state_->running;
    }
    // Detached: a piece of work may outlive the caller; the shared state outlives them both.
    std::thread([state = state_, work = std::move(work)] {
        work();
        std::scoped_lock lock(state->mutex);
        if (--state->running == 0) state->idle.notify_all();
    }).detach();
}

bool WorkerThreads::waitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    return state_->idle.wait_for(lock, timeout, [this] { return state_->running == 0; });
}

} // namespace TessalyApp
