// Emitting one frame into a full ring with 0, 10 and 100 subscribers listening: the cost of an
// emit is one trim of the ring and one push per subscriber, never a walk over the ring.

#include "platform/memory/MemoryEventHub.hpp"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Frame {
    std::int64_t number = 0;
    std::string kind;
    std::optional<std::int64_t> seq() const { return number; }
};

using Hub = KeloAPIKit::MemoryEventHub<Frame>;

void emitIntoAFullRing(benchmark::State& state) {
    auto hub = Hub::create();
    auto make = [](std::int64_t seq) { return Frame{seq, "doc.updated"}; };
    for (std::size_t i = 0; i < Hub::capacity; ++i) hub->emit(make);

    std::vector<Hub::Receiver> receivers;
    for (std::int64_t i = 0; i < state.range(0); ++i) receivers.push_back(hub->subscribe(make, std::nullopt, make));

    std::int64_t emitted = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hub->emit(make));
        // Keep the subscribers' buffers from growing without bound over the run.
        if (++emitted % 1024 == 0) {
            state.PauseTiming();
            for (auto& receiver : receivers) {
                for (int i = 0; i < 1024; ++i) (void)receiver.next(std::stop_token{});
            }
            state.ResumeTiming();
        }
    }
    state.counters["subscribers"] = static_cast<double>(state.range(0));
}
BENCHMARK(emitIntoAFullRing)->Arg(0)->Arg(10)->Arg(100);

} // namespace

BENCHMARK_MAIN();
