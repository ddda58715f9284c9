#pragma once

#include "platform/devices/AgentStreamEvent.hpp"
#include "platform/foundation/HTTPTransport.hpp"
#include "support/concurrency/Channel.hpp"

#include <string_view>
#include <thread>

namespace KeloAPIKit {

/// Reads one streamed agent answer (server-sent events carrying JSON frames) into events.
/// Stateless: any thread.
struct AgentTransport {
    using Events = Support::Channel<AgentStreamEvent>::Receiver;
    using Sink = Support::Channel<AgentStreamEvent>::Sender;

    /// The media type the agent answers with, and the Accept of its requests.
    static constexpr std::string_view eventStreamType = "text/event-stream";

    /// The answer's events, read by a thread of its own: a status outside 2xx is its rejection
    /// alone (the body is not read); otherwise each frame as its event completes, ending after
    /// "done", "error" or "[DONE]" (nothing more is read), with `interrupted` when the body ends
    /// first and a transport rejection then `interrupted` when reading fails. Dropping the
    /// events stops the thread and closes the connection, without a further event.
    static Events stream(HTTPStreamResponse response);

    /// The same reading on the calling thread into `sink`, stopping when its consumer leaves;
    /// does not finish `sink`. Never throws.
    static void play(HTTPStreamResponse& response, Sink& sink);

    /// Runs `work(sink)` on a detached thread of its own and finishes the sink after it; the
    /// events at once. `work` holds by value (or shared ownership) all it touches: it may
    /// outlive the caller.
    template <class Work> static Events onThread(Work work) {
        auto [sink, events] = Support::Channel<AgentStreamEvent>::make();
        std::thread([work = std::move(work), sink = std::move(sink)]() mutable {
            work(sink);
            sink.finish();
        }).detach();
        return std::move(events);
    }
};

} // namespace KeloAPIKit
