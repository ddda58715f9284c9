#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <utility>

namespace Support {

/// An unbounded stream of values from a producer to one consumer, made as a pair of ends that
/// share the buffer: `auto [sender, receiver] = Channel<Event>::make();`. The producer keeps
/// the Sender and pushes (never blocks); the consumer keeps the Receiver and pulls with a
/// blocking next(). Either end may be moved to another thread.
///
/// The stream ends when the producer calls finish() (values already pushed are still
/// delivered, then the end or the error). It is abandoned when the consumer destroys its
/// Receiver: the buffer is dropped, pushes are refused, and the producer learns it through
/// consumerGone(), its stop token and the termination callback, so it stops its work.
/// A Sender destroyed without finish() ends the stream with std::system_error(broken_pipe),
/// so a producer that died never looks like a complete listing.
template <class T> class Channel {
    struct State {
        std::mutex mutex;
        std::condition_variable_any ready;
        std::deque<T> buffer;
        bool finished = false;
        bool consumerGone = false;
        std::exception_ptr error;
        std::function<void()> onConsumerGone;
        std::stop_source consumerStop;
    };

public:
    class Sender {
    public:
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&& other) noexcept {
            if (this != &other) {
                abandon();
                state_ = std::move(other.state_);
            }
            return *this;
        }
        ~Sender() { abandon(); }

        /// Appends a value. Returns false, dropping the value, once the consumer is gone or the
        /// stream was finished. Any thread.
        bool push(T value) {
            {
                std::scoped_lock lock(state_->mutex);
                if (state_->finished || state_->consumerGone) return false;
                state_->buffer.push_back(std::move(value));
            }
            state_->ready.notify_one();
            return true;
        }

        /// Ends the stream: the consumer gets the buffered values, then the end. Only the first
        /// finish counts. Any thread.
        void finish() { end(nullptr); }

        /// Ends the stream with an error, which the consumer's next() throws once the buffered
        /// values are drained. Only the first finish counts. Any thread.
        void finish(std::exception_ptr error) { end(std::move(error)); }

        /// True once the consumer dropped its Receiver. Any thread.
        bool consumerGone() const {
            std::scoped_lock lock(state_->mutex);
            return state_->consumerGone;
        }

        /// Requested when the consumer drops its Receiver; hand it to the producer's blocking
        /// calls so they end early.
        std::stop_token stopToken() const { return state_->consumerStop.get_token(); }

        /// Sets the termination callback: it runs exactly once if the consumer drops its
        /// Receiver before the stream is finished, on the consumer's thread and outside the
        /// channel's lock; at once on this thread when the consumer is already gone. A later
        /// call replaces an earlier callback that has not run. Never runs after finish() has
        /// returned, but may still be running when a finish() on another thread returns, so it
        /// should hold what it touches by shared ownership.
        void onConsumerGone(std::function<void()> callback) {
            std::function<void()> replaced;
            {
                std::scoped_lock lock(state_->mutex);
                if (state_->finished) return;
                if (!state_->consumerGone) {
                    replaced = std::exchange(state_->onConsumerGone, std::move(callback));
                    return; // the replaced callback is destroyed after unlocking
                }
            }
            callback();
        }

    private:
        friend class Channel;
        explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}

        void end(std::exception_ptr error) {
            std::function<void()> dropped;
            {
                std::scoped_lock lock(state_->mutex);
                if (state_->finished) return;
                state_->finished = true;
                state_->error = std::move(error);
                dropped = std::move(state_->onConsumerGone);
                state_->onConsumerGone = nullptr;
            }
            state_->ready.notify_all();
        }

        void abandon() {
            if (!state_) return;
            end(std::make_exception_ptr(
                std::system_error(std::make_error_code(std::errc::broken_pipe),
                                  "the stream's producer ended without finishing it")));
        }

        std::shared_ptr<State> state_;
    };

    class Receiver {
    public:
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&& other) noexcept {
            if (this != &other) {
                drop();
                state_ = std::move(other.state_);
            }
            return *this;
        }
        ~Receiver() { drop(); }

        /// The next value, waiting for one; nullopt once the stream finished and every value was
        /// delivered. Throws the producer's error (on this and every later call) once the values
        /// before it were delivered, and std::system_error(operation_canceled) when `stop` is
        /// requested while it waits. One consumer thread at a time.
        std::optional<T> next(std::stop_token stop) {
            std::unique_lock lock(state_->mutex);
            const bool woken = state_->ready.wait(
                lock, stop, [this] { return !state_->buffer.empty() || state_->finished; });
            if (!woken) throw std::system_error(std::make_error_code(std::errc::operation_canceled));
            if (!state_->buffer.empty()) {
                std::optional<T> value(std::move(state_->buffer.front()));
                state_->buffer.pop_front();
                return value;
            }
            if (state_->error) std::rethrow_exception(state_->error);
            return std::nullopt;
        }

    private:
        friend class Channel;
        explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}

        // The buffered values and the callback leave the state under the lock but are destroyed
        // or run after it, so neither a value's destructor nor the callback can re-enter it.
        void drop() {
            if (!state_) return;
            std::deque<T> discarded;
            std::function<void()> callback;
            bool stopProducer = false;
            {
                std::scoped_lock lock(state_->mutex);
                state_->consumerGone = true;
                discarded.swap(state_->buffer);
                if (!state_->finished) {
                    callback = std::move(state_->onConsumerGone);
                    state_->onConsumerGone = nullptr;
                    stopProducer = true;
                }
            }
            if (stopProducer) state_->consumerStop.request_stop();
            if (callback) callback();
            state_.reset();
        }

        std::shared_ptr<State> state_;
    };

    struct Ends {
        Sender sender;
        Receiver receiver;
    };

    /// A new stream's two ends.
    static Ends make() {
        auto state = std::make_shared<State>();
        return Ends{Sender(state), Receiver(state)};
    }
};

} // namespace Support
