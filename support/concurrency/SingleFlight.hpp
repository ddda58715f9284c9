#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

namespace Support {

/// One operation at a time, shared by every caller that asks while it runs (a token refresh,
/// a reload). The first run() starts the operation on a thread of its own; callers arriving
/// before it ends wait for that same flight and get a copy of its result or the very same
/// exception. Once a flight has ended, the next run() starts a new one.
///
/// A waiter whose stop token is requested leaves with std::system_error(operation_canceled);
/// the flight goes on for the others (and for the next caller, if it ends first). The
/// destructor waits for a running flight. run() may be called from any thread.
template <class T> class SingleFlight {
    struct Flight {
        std::shared_future<T> result;
        bool done = false;
    };

public:
    SingleFlight() = default;
    SingleFlight(const SingleFlight&) = delete;
    SingleFlight& operator=(const SingleFlight&) = delete;
    ~SingleFlight() {
        if (worker_.joinable()) worker_.join();
    }

    /// The result of the current flight, starting one with `operation` when none runs (the
    /// operation of a caller who joins a running flight is not used). Throws what the
    /// operation threw, or std::system_error(operation_canceled) when `stop` is requested first.
    T run(std::function<T()> operation, std::stop_token stop) {
        std::thread finished;
        std::unique_lock lock(mutex_);
        std::shared_ptr<Flight> flight = current_;
        if (!flight) {
            flight = std::make_shared<Flight>();
            std::packaged_task<T()> task(std::move(operation));
            flight->result = task.get_future().share();
            std::thread started([this, flight, task = std::move(task)]() mutable {
                task();
                task = std::packaged_task<T()>();
                land(std::move(flight));
            });
            finished = std::exchange(worker_, std::move(started)); // the flight before, joined unlocked
            current_ = flight;
        }
        ++waiting_;
        const bool done = landed_.wait(lock, stop, [&] { return flight->done; });
        --waiting_;
        lock.unlock();
        if (finished.joinable()) finished.join();
        if (!done) throw std::system_error(std::make_error_code(std::errc::operation_canceled));
        return flight->result.get();
    }

    /// How many callers wait in run() at this moment: lets a test hold a flight open until
    /// every caller has joined it.
    std::size_t waiting() const {
        std::scoped_lock lock(mutex_);
        return waiting_;
    }

private:
    // Announces the result. While callers wait, each holds the flight, so the worker's share is
    // dropped under the lock and never last: the result (a shared exception above all) is then
    // freed by a thread that read it, never behind the readers' backs by the worker.
    void land(std::shared_ptr<Flight> flight) {
        {
            std::scoped_lock lock(mutex_);
            flight->done = true;
            current_.reset();
            if (waiting_ > 0) flight.reset();
        }
        landed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable_any landed_;
    std::shared_ptr<Flight> current_;
    std::thread worker_;
    std::size_t waiting_ = 0;
};

} // namespace Support
