#pragma once

#include "platform/foundation/KeloError.hpp"
#include "platform/foundation/SSEEvent.hpp"
#include "platform/foundation/SSEFrame.hpp"
#include "platform/foundation/SSEFrameParser.hpp"
#include "support/concurrency/CancellableSleep.hpp"
#include "support/concurrency/Cancelled.hpp"
#include "support/concurrency/Channel.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>

namespace KeloAPIKit {

/// One opened event-stream answer: its status and its body as lines without terminators.
/// Dropping `lines` closes the connection.
struct SSEConnection {
    int status = 0;
    Support::Channel<std::string>::Receiver lines;
};

/// Keeps one server-sent event stream open for as long as its consumer listens: connects,
/// refreshes a refused access token once per attempt, decodes frames into events of type T,
/// reconnects after every drop with back-off (1, 2, 4, 8, 16, then 30 s; 1 s after a
/// connection that was accepted and ended), tells the consumer with `resumed` when a later
/// connection is accepted, and gives up with a final event when the stream never delivered
/// anything. The consumer's stream never fails: failures only feed the retries. The value
/// itself is immutable and may be shared; every events() call runs a loop of its own.
template <class T> class SSEStream {
public:
    struct Parts {
        /// Builds the request of one attempt presenting `accessToken` (none: no bearer) and
        /// opens it. Throws what the transport throws; a stop request may end it.
        std::function<SSEConnection(const std::optional<std::string>& accessToken, std::stop_token)> connect;
        /// The stored access token; nullopt when there is none.
        std::function<std::optional<std::string>()> accessToken;
        /// A fresh access token after a 401; nullopt when the refresh was refused.
        std::function<std::optional<std::string>(std::stop_token)> refreshAccessToken;
        /// Waits `seconds` between attempts; throwing ends the stream.
        std::function<void(double seconds, std::stop_token)> sleeper = defaultSleeper;
        /// Failed attempts tolerated before any event was delivered; needs giveUpEvent.
        std::optional<int> coldFailureLimit;
        /// Delivered just before the stream gives up.
        std::optional<T> giveUpEvent;
        /// The event of a frame; nullopt skips the frame.
        std::function<std::optional<T>(const SSEFrame&)> decode;
        /// The longest line (and frame data) accepted; past it the connection counts as failed.
        std::size_t lineLimit = SSEFrameParser::defaultLimit;
    };

    using Events = typename Support::Channel<SSEEvent<T>>::Receiver;
    using Sink = typename Support::Channel<SSEEvent<T>>::Sender;

    explicit SSEStream(Parts parts) : parts_(std::make_shared<const Parts>(std::move(parts))) {}

    /// A new stream of events, fed by a thread of its own running run(). Dropping it stops
    /// that thread at its next check (before each attempt, on each line, in each wait).
    Events events() const {
        auto [sink, events] = Support::Channel<SSEEvent<T>>::make();
        std::thread([parts = parts_, sink = std::move(sink)]() mutable { loop(*parts, sink); }).detach();
        return std::move(events);
    }

    /// The connection loop on the calling thread, into `sink`, until the consumer leaves, the
    /// sleeper throws or the stream gives up; always finishes `sink`. Never throws.
    void run(Sink& sink) const { loop(*parts_, sink); }

    /// Suspends for `seconds` (whole nanoseconds); throws Support::Cancelled when `stop` is
    /// requested first.
    static void defaultSleeper(double seconds, std::stop_token stop) {
        const auto duration = std::chrono::nanoseconds(static_cast<std::int64_t>(std::max(seconds, 0.0) * 1e9));
        if (!Support::sleepFor(duration, stop)) throw Support::Cancelled();
    }

private:
    static bool isCancellation(std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const KeloError& error) {
            return error.isCancelled();
        } catch (const Support::Cancelled&) {
            return true;
        } catch (const std::system_error& error) {
            return error.code() == std::errc::operation_canceled;
        } catch (...) {
            return false;
        }
    }

    // The answer of one attempt: nullopt for a failed one (refused status, refused refresh,
    // transport error). Throws only a cancellation.
    static std::optional<SSEConnection> attempt(const Parts& parts, std::stop_token stop) {
        try {
            std::optional<SSEConnection> connection(parts.connect(parts.accessToken(), stop));
            if (connection->status == 401) {
                connection.reset(); // closes the refused answer
                const auto fresh = parts.refreshAccessToken(stop);
                if (!fresh) return std::nullopt;
                connection.emplace(parts.connect(fresh, stop));
            }
            if (connection->status < 200 || connection->status > 299) return std::nullopt;
            return connection;
        } catch (...) {
            if (stop.stop_requested() || isCancellation(std::current_exception())) throw Support::Cancelled();
            return std::nullopt;
        }
    }

    enum class Reading { ended, failed, cancelled };

    // Feeds the answer's lines to a fresh parser and delivers what decodes. `ended`: the
    // lines ended or broke; `failed`: the server sent a line past the limit.
    static Reading read(const Parts& parts, SSEConnection& connection, Sink& sink, bool& delivered,
                        std::stop_token stop) {
        SSEFrameParser parser(parts.lineLimit);
        try {
            while (auto line = connection.lines.next(stop)) {
                if (stop.stop_requested()) return Reading::cancelled;
                std::optional<SSEFrame> frame;
                try {
                    frame = parser.feed(*line);
                } catch (const KeloError&) {
                    return Reading::failed;
                }
                if (!frame) continue;
                if (auto event = parts.decode(*frame)) {
                    sink.push(SSEEvent<T>::of(std::move(*event)));
                    delivered = true;
                }
            }
            return Reading::ended;
        } catch (...) {
            if (stop.stop_requested() || isCancellation(std::current_exception())) return Reading::cancelled;
            return Reading::ended;
        }
    }

    static void loop(const Parts& parts, Sink& sink) {
        const std::stop_token stop = sink.stopToken();
        int attemptNumber = 0, coldFailures = 0;
        bool delivered = false, resume = false;

        // True when the stream gives up (the give-up event is out).
        auto countColdFailure = [&] {
            if (delivered) return false;
            ++coldFailures;
            if (!parts.coldFailureLimit || !parts.giveUpEvent || coldFailures < *parts.coldFailureLimit) return false;
            sink.push(SSEEvent<T>::of(*parts.giveUpEvent));
            return true;
        };
        // False when the loop is to end instead.
        auto wait = [&](double seconds) {
            if (stop.stop_requested()) return false;
            try {
                parts.sleeper(seconds, stop);
                return true;
            } catch (...) {
                return false;
            }
        };
        auto backOff = [&] { return std::min(std::pow(2.0, std::max(attemptNumber, 0)), 30.0); };

        while (!stop.stop_requested()) {
            std::optional<SSEConnection> connection;
            try {
                connection = attempt(parts, stop);
            } catch (const Support::Cancelled&) {
                break;
            }
            if (!connection) {
                if (countColdFailure() || !wait(backOff())) break;
                ++attemptNumber;
                continue;
            }

            if (resume) sink.push(SSEEvent<T>::resumed());
            resume = true;
            bool deliveredHere = false;
            const Reading reading = read(parts, *connection, sink, deliveredHere, stop);
            connection.reset(); // closes the connection before the wait
            if (reading == Reading::cancelled) break;
            delivered = delivered || deliveredHere;
            if (deliveredHere) coldFailures = 0;
            else if (countColdFailure()) break;
            if (reading == Reading::failed) {
                if (!wait(backOff())) break;
                ++attemptNumber;
                continue;
            }
            attemptNumber = 0;
            if (!wait(1.0)) break;
            ++attemptNumber;
        }
        sink.finish();
    }

    std::shared_ptr<const Parts> parts_;
};

} // namespace KeloAPIKit
