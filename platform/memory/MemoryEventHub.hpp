#pragma once

#include "support/concurrency/Channel.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace KeloAPIKit {

/// The in-memory stand-in for the server's workspace event stream, over its frame type: one
/// sequence number, a ring of the newest frames, and the open subscriber channels every new
/// frame is pushed to. `Frame` answers `std::optional<std::int64_t> seq() const` (none for a
/// frame that carries no number).
///
/// Held by std::shared_ptr (make it with create()): a subscriber's channel unregisters itself
/// through a weak reference when its consumer drops the receiving end, so a dropped subscriber
/// never stays registered and a hub that is gone is not kept alive by its streams. Any thread:
/// the fields sit behind one private mutex that is held only while frames are built, stored and
/// pushed (pushing never blocks and runs no callback), never while a consumer's termination
/// callback runs.
template <class Frame> class MemoryEventHub : public std::enable_shared_from_this<MemoryEventHub<Frame>> {
    struct Private {};

public:
    using Receiver = typename Support::Channel<Frame>::Receiver;
    using FrameMaker = std::function<Frame(std::int64_t seq)>;

    /// The number of frames the ring keeps: older ones are dropped and a catch-up that would
    /// need them answers a resync instead.
    static constexpr std::size_t capacity = 500;

    explicit MemoryEventHub(Private) {}
    static std::shared_ptr<MemoryEventHub> create() { return std::make_shared<MemoryEventHub>(Private{}); }

    /// Builds the frame under the next sequence number, stores it (trimming the ring to its
    /// newest `capacity` frames) and pushes it to every subscriber; answers the stored frame.
    /// `make` only builds the frame: it runs under the hub's lock.
    Frame emit(const FrameMaker& make) {
        std::scoped_lock lock(mutex_);
        ++seq_;
        Frame frame = make(seq_);
        ring_.push_back(frame);
        while (ring_.size() > capacity) ring_.pop_front();
        fanOut(frame);
        return frame;
    }

    /// Pushes the frame built under the current sequence number to every subscriber without
    /// storing it or advancing the number: a later subscriber never replays it.
    void broadcast(const FrameMaker& make) {
        std::scoped_lock lock(mutex_);
        fanOut(make(seq_));
    }

    /// What a subscriber asking for the frames after `since` is owed from the ring.
    struct CatchUp {
        /// The frames after `since` have left the ring: the subscriber must reload.
        bool retentionExceeded = false;
        /// The stored frames after `since`, oldest first (empty when retention is exceeded).
        std::vector<Frame> frames;
    };

    /// The catch-up for `since`. The oldest stored number is the smallest carried by a stored
    /// frame (the next number when none does); when `since` lies more than one below it some
    /// frame after `since` was dropped. Compared as `since < oldest - 1` so the largest `since`
    /// cannot overflow. A frame without a number is replayed only to a negative `since`.
    CatchUp catchUp(std::int64_t since) const {
        std::scoped_lock lock(mutex_);
        return catchUpLocked(since);
    }

    /// Registers a new subscriber and, in the same turn, pushes it `hello` (built under the
    /// current number) and, when `since` is given, its catch-up: the frames after `since`, or
    /// the one frame `resync` builds when the ring no longer holds them. Frames emitted later
    /// follow live, so none is both replayed and delivered live. The subscriber unregisters
    /// when its consumer drops the receiver, or when end() is called with the id it was given
    /// (the `id` out-parameter, when not null).
    Receiver subscribe(const FrameMaker& hello, std::optional<std::int64_t> since, const FrameMaker& resync,
                       std::uint64_t* id = nullptr) {
        auto [sender, receiver] = Support::Channel<Frame>::make();
        std::scoped_lock lock(mutex_);
        const std::uint64_t key = ++lastSubscriber_;
        if (id != nullptr) *id = key;
        sender.push(hello(seq_));
        if (since) {
            CatchUp owed = catchUpLocked(*since);
            if (owed.retentionExceeded) sender.push(resync(seq_));
            for (Frame& frame : owed.frames) sender.push(std::move(frame));
        }
        // Runs on the consumer's thread after the channel's lock is released, and never while
        // this lock is held by the same thread: push() does not run it.
        sender.onConsumerGone([weak = this->weak_from_this(), key] {
            if (auto hub = weak.lock()) hub->end(key);
        });
        subscribers_.emplace(key, std::move(sender));
        return std::move(receiver);
    }

    /// Finishes and forgets the subscriber registered under `id`; an unknown id changes nothing.
    void end(std::uint64_t id) {
        std::optional<typename Support::Channel<Frame>::Sender> ended;
        {
            std::scoped_lock lock(mutex_);
            auto found = subscribers_.find(id);
            if (found == subscribers_.end()) return;
            ended.emplace(std::move(found->second));
            subscribers_.erase(found);
        }
        ended->finish();
    }

    /// The number of the newest stored frame; 0 before the first.
    std::int64_t seq() const {
        std::scoped_lock lock(mutex_);
        return seq_;
    }
    /// A copy of the stored frames, oldest first.
    std::vector<Frame> frames() const {
        std::scoped_lock lock(mutex_);
        return {ring_.begin(), ring_.end()};
    }
    std::size_t subscriberCount() const {
        std::scoped_lock lock(mutex_);
        return subscribers_.size();
    }

private:
    void fanOut(const Frame& frame) {
        // A consumer that has gone refuses the push; its registration leaves through its own
        // termination callback.
        for (auto& [key, sender] : subscribers_) sender.push(frame);
    }

    CatchUp catchUpLocked(std::int64_t since) const {
        std::optional<std::int64_t> oldest;
        for (const Frame& frame : ring_) {
            if (auto seq = frame.seq(); seq && (!oldest || *seq < *oldest)) oldest = seq;
        }
        const std::int64_t first = oldest.value_or(seq_ + 1);
        CatchUp owed;
        if (since < first - 1) {
            owed.retentionExceeded = true;
            return owed;
        }
        for (const Frame& frame : ring_) {
            const auto seq = frame.seq();
            if (seq ? *seq > since : since < 0) owed.frames.push_back(frame);
        }
        return owed;
    }

    mutable std::mutex mutex_;
    std::int64_t seq_ = 0;
    std::deque<Frame> ring_;
    std::map<std::uint64_t, typename Support::Channel<Frame>::Sender> subscribers_;
    std::uint64_t lastSubscriber_ = 0;
};

} // namespace KeloAPIKit
