#pragma once

#include "support/testing/Eventually.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace KeloAPIKitTest {

/// The next value of `stream` (nullopt at its end), waiting at most `deadline`: past it the
/// wait ends with std::system_error(operation_canceled), so a stream that never speaks fails
/// its test instead of hanging it.
template <class Receiver>
auto nextWithin(Receiver& stream, std::chrono::steady_clock::duration deadline = SupportTest::generousDeadline) {
    std::stop_source expired;
    std::jthread timer([&expired, deadline](std::stop_token done) {
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        if (!never.wait_for(lock, done, deadline, [] { return false; }) && !done.stop_requested())
            expired.request_stop();
    });
    return stream.next(expired.get_token());
}

} // namespace KeloAPIKitTest
