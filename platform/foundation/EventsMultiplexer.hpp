#pragma once

#include "platform/foundation/SSEEvent.hpp"
#include "support/concurrency/Channel.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace KeloAPIKit {

/// What the multiplexer reads of a frame.
struct EventsRoute {
    /// The frame's sequence number, a candidate for the cursor; nullopt when it has none.
    std::optional<std::int64_t> seq;
    /// The entity name subscribers' filters are matched against; nullopt: every subscriber.
    std::optional<std::string> entity;
};

/// Lets several observers share one event stream: a thread of its own reads the upstream from
/// construction on and hands every value to each subscriber whose filter takes it (`resumed`
/// and frames without an entity go to all), in upstream order. It keeps the highest sequence
/// number seen, the cursor, and reports each increase through `onCursor` before the frame is
/// delivered. Values read while nobody subscribes reach nobody but still move the cursor.
///
/// Any thread. `onCursor` runs on the reader's thread outside every lock of the multiplexer,
/// so it may call back into it. Releasing the multiplexer stops it like stop().
template <class Frame> class EventsMultiplexer {
public:
    using Event = SSEEvent<Frame>;
    using Stream = typename Support::Channel<Event>::Receiver;

    EventsMultiplexer(Stream upstream, std::function<EventsRoute(const Frame&)> route,
                      std::function<void(std::int64_t)> onCursor)
        : core_(std::make_shared<Core>(std::move(route), std::move(onCursor))) {
        reader_ = std::jthread([core = core_, upstream = std::move(upstream)](std::stop_token stop) mutable {
            read(*core, upstream, stop);
        });
    }

    ~EventsMultiplexer() { stop(); }
    EventsMultiplexer(const EventsMultiplexer&) = delete;
    EventsMultiplexer& operator=(const EventsMultiplexer&) = delete;

    /// A new stream of the values whose entity is in `entities` (nullopt: every value; an empty
    /// set still gets the values without an entity). The subscriber leaves by dropping it. A
    /// subscription made once the upstream ended or after stop() stays open and gets nothing.
    Stream subscribe(std::optional<std::set<std::string>> entities) {
        auto [sender, stream] = Support::Channel<Event>::make();
        std::scoped_lock lock(core_->mutex);
        core_->subscribers.emplace(core_->nextId++, Subscriber{std::move(entities), std::move(sender)});
        return std::move(stream);
    }

    /// Stops the reader (which lets go of the upstream) and ends every subscriber's stream.
    /// Later calls only end the streams of later subscriptions.
    void stop() {
        std::jthread reader;
        {
            std::scoped_lock lock(readerMutex_);
            reader = std::move(reader_);
        }
        if (reader.joinable()) {
            reader.request_stop();
            // Called from onCursor: the reader sees the stop once the callback returns.
            if (reader.get_id() == std::this_thread::get_id()) reader.detach();
            else reader.join();
        }
        finishAll(*core_);
    }

    /// The highest sequence number seen; 0 before any.
    std::int64_t currentCursor() const {
        std::scoped_lock lock(core_->mutex);
        return core_->cursor;
    }

    /// How many subscribers still listen.
    std::size_t subscriberCount() const {
        std::scoped_lock lock(core_->mutex);
        std::erase_if(core_->subscribers, [](const auto& entry) { return entry.second.sender.consumerGone(); });
        return core_->subscribers.size();
    }

private:
    struct Subscriber {
        std::optional<std::set<std::string>> entities;
        typename Support::Channel<Event>::Sender sender;

        bool wants(const std::optional<std::string>& entity) const {
            return !entity || !entities || entities->contains(*entity);
        }
    };

    // Shared with the reader, which may outlive the multiplexer by the end of one callback.
    // The mutex guards the table and the cursor; nothing is called while it is held but the
    // subscribers' channels, which never call back.
    struct Core {
        Core(std::function<EventsRoute(const Frame&)> route, std::function<void(std::int64_t)> onCursor)
            : route(std::move(route)), onCursor(std::move(onCursor)) {}

        const std::function<EventsRoute(const Frame&)> route;
        const std::function<void(std::int64_t)> onCursor;
        std::mutex mutex;
        std::map<std::uint64_t, Subscriber> subscribers;
        std::uint64_t nextId = 0;
        std::int64_t cursor = 0;
    };

    static void read(Core& core, Stream& upstream, std::stop_token stop) {
        while (true) {
            std::optional<Event> value;
            try {
                value = upstream.next(stop);
            } catch (...) {
                // A stop, or an upstream that broke: either way nothing more comes.
            }
            if (stop.stop_requested()) return; // stop() ends the streams itself
            if (!value) return finishAll(core);
            dispatch(core, *value);
        }
    }

    static void dispatch(Core& core, const Event& value) {
        std::optional<std::string> entity;
        if (value.event) {
            EventsRoute route = core.route(*value.event);
            entity = std::move(route.entity);
            bool advanced = false;
            if (route.seq) {
                std::scoped_lock lock(core.mutex);
                advanced = *route.seq > core.cursor;
                if (advanced) core.cursor = *route.seq;
            }
            if (advanced) core.onCursor(*route.seq);
        }
        std::scoped_lock lock(core.mutex);
        // A subscriber whose consumer left refuses the value and leaves the table here.
        for (auto it = core.subscribers.begin(); it != core.subscribers.end();) {
            if (it->second.wants(entity) && !it->second.sender.push(value)) it = core.subscribers.erase(it);
            else ++it;
        }
    }

    static void finishAll(Core& core) {
        std::map<std::uint64_t, Subscriber> finished;
        {
            std::scoped_lock lock(core.mutex);
            finished.swap(core.subscribers);
        }
        for (auto& entry : finished) entry.second.sender.finish();
    }

    std::shared_ptr<Core> core_;
    std::mutex readerMutex_; // guards reader_, which stop() takes out once
    std::jthread reader_;
};

} // namespace KeloAPIKit
