#include "platform/memory/MemoryEventsService.hpp"

#include <system_error>
#include <thread>

namespace KeloAPIKit {

MemoryEventsService::MemoryEventsService(std::shared_ptr<MemoryState> state) : state_(std::move(state)) {}

MemoryEventsService::Stream MemoryEventsService::stream(std::string workspace, Since since,
                                                        std::optional<std::string> device,
                                                        std::optional<std::string> platform) const {
    // Registered before this returns, so no frame emitted after the call can be missed.
    MemoryState::EventStream frames =
        state_->openEventStream(std::move(workspace), since ? since() : std::nullopt, std::move(device),
                                std::move(platform));
    auto [sink, events] = Support::Channel<Event>::make();
    // The relay ends when the consumer drops its end (its stop token cancels the wait, and
    // dropping `frames` unregisters the subscription) or when the state finishes the stream.
    std::thread([frames = std::move(frames), sink = std::move(sink)]() mutable {
        try {
            while (auto frame = frames.next(sink.stopToken())) {
                if (!sink.push(Event::of(std::move(*frame)))) return;
            }
        } catch (const std::system_error&) {
            // The consumer left while the relay waited, or the state went away.
        }
        sink.finish();
    }).detach();
    return std::move(events);
}

} // namespace KeloAPIKit
