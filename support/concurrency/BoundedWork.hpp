#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace Support {

/// Work that may wait without end on what it touches (a share that stopped answering, a drive
/// gone silent), run on a thread of its own and waited for at most a given time: past it the
/// caller goes on without its result, and the work ends on its own when what it waits on
/// answers, or with the process; what it returns then is dropped. The work must own everything
/// it uses (captured by value), as it may outlive the call. Any thread.
class BoundedWork {
public:
    /// What `work` returned within `wait`, or nullopt once `wait` has passed. What `work` throws
    /// within `wait` is thrown here. A result comes back only once `work` and all it captured are
    /// gone, and its thread has ended.
    template <class Result> static std::optional<Result> run(std::chrono::milliseconds wait, std::function<Result()> work) {
        struct Shared {
            std::mutex mutex;
            std::condition_variable done;
            std::optional<Result> result;
            std::exception_ptr failure;
            bool ended = false;
            bool abandoned = false;
        };
        const auto shared = std::make_shared<Shared>();
        std::thread worker([shared, work = std::move(work)]() mutable {
            std::optional<Result> result;
            std::exception_ptr failure;
            try {
                result.emplace(work());
            } catch (...) {
                failure = std::current_exception();
            }
            // What the work holds (a lock, an open folder) is let go before the caller hears that
            // it ended: the caller may take it again at once.
            work = nullptr;
            const std::scoped_lock lock(shared->mutex);
            // Given up on: what it made is dropped here, on its own thread.
            if (shared->abandoned) return;
            shared->result = std::move(result);
            shared->failure = failure;
            shared->ended = true;
            shared->done.notify_all();
        });
        std::unique_lock lock(shared->mutex);
        if (!shared->done.wait_for(lock, wait, [&] { return shared->ended; })) {
            shared->abandoned = true;
            worker.detach();
            return std::nullopt;
        }
        lock.unlock();
        // Ended in time, it is all but gone: what its thread keeps of its own (a library's state
        // for that thread) goes with it now, not while the process exits around a thread still
        // running, where a library's clean-up at exit met it half-way and the program hung or
        // was reported as leaking.
        worker.join();
        if (shared->failure) std::rethrow_exception(shared->failure);
        return std::move(shared->result);
    }
};

} // namespace Support
