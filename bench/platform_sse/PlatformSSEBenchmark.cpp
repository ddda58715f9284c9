// Reading the workspace event stream: what the frame parser costs over merely finding the
// lines, for the short frames of ordinary traffic and for frames of 1 MB data lines, and
// whether memory stays flat while a long stream passes through the reconnecting stream.

#include "platform/foundation/SSEFrameParser.hpp"
#include "platform/foundation/SSEStream.hpp"

#include <benchmark/benchmark.h>
#include <cstring>
#include <fmt/core.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <atomic>
#include <thread>

using namespace KeloAPIKit;

namespace {

constexpr std::size_t streamSize = std::size_t{100} << 20;

std::string shortFrames(std::size_t size) {
    std::string text;
    text.reserve(size + 256);
    for (std::int64_t seq = 1; text.size() < size; ++seq)
        text += fmt::format("event: change\ndata: {{\"seq\":{},\"kind\":\"updated\",\"entity\":\"doc\","
                            "\"id\":\"d-{}\",\"hint\":{{}}}}\n\n",
                            seq, seq % 977);
    return text;
}

std::string bigFrames(std::size_t size) {
    const std::string data(std::size_t{1} << 20, 'x');
    std::string text;
    text.reserve(size + data.size() + 64);
    while (text.size() < size) text += "event: change\ndata: " + data + "\n\n";
    return text;
}

const std::string& sample(int kind) {
    static const std::string small = shortFrames(streamSize), big = bigFrames(streamSize);
    return kind == 0 ? small : big;
}

template <class Line> std::size_t forEachLine(std::string_view text, Line line) {
    std::size_t lines = 0;
    while (!text.empty()) {
        const auto* end = static_cast<const char*>(std::memchr(text.data(), '\n', text.size()));
        const std::size_t length = end ? static_cast<std::size_t>(end - text.data()) : text.size();
        line(text.substr(0, length));
        ++lines;
        text.remove_prefix(std::min(length + 1, text.size()));
    }
    return lines;
}

void lineSplitOnly(benchmark::State& state) {
    const std::string& text = sample(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::size_t bytes = 0;
        forEachLine(text, [&](std::string_view line) { bytes += line.size(); });
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.SetLabel(state.range(0) == 0 ? "short frames" : "1 MB data lines");
}
BENCHMARK(lineSplitOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void lineSplitAndParse(benchmark::State& state) {
    const std::string& text = sample(static_cast<int>(state.range(0)));
    std::size_t frames = 0;
    for (auto _ : state) {
        SSEFrameParser parser;
        frames = 0;
        forEachLine(text, [&](std::string_view line) { frames += parser.feed(line).has_value(); });
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["frames"] = static_cast<double>(frames);
    state.SetLabel(state.range(0) == 0 ? "short frames" : "1 MB data lines");
}
BENCHMARK(lineSplitAndParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

long peakResidentKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// 1 GB of short frames through the whole reading path: lines handed over a channel by a
// producer thread as the transport does, parsed, decoded and delivered to a consumer. Paced
// (argument 0), the producer stays at most one 1 MB chunk ahead of the consumer, as a network
// slower than the parser would; unpaced (argument 1), it pushes as fast as it can, and the
// lines waiting in the unbounded channel show in the peak. Run paced first: the peak only grows.
void streamOneGigabyte(benchmark::State& state) {
    const bool paced = state.range(0) == 0;
    const std::string chunk = shortFrames(std::size_t{1} << 20);
    const std::size_t chunks = 1024;
    std::size_t framesPerChunk = 0;
    forEachLine(chunk, [&](std::string_view line) { framesPerChunk += line.empty(); });
    const long before = peakResidentKiB();
    std::atomic<std::size_t> delivered = 0;
    for (auto _ : state) {
        SSEStream<std::size_t>::Parts parts;
        parts.accessToken = [] { return std::optional<std::string>(); };
        parts.refreshAccessToken = [](std::stop_token) { return std::optional<std::string>(); };
        parts.decode = [](const SSEFrame& frame) { return std::optional<std::size_t>(frame.data.size()); };
        parts.sleeper = [](double, std::stop_token) { throw Support::Cancelled(); }; // one connection only
        std::jthread producer;
        parts.connect = [&](const std::optional<std::string>&, std::stop_token) {
            auto [lines, receiver] = Support::Channel<std::string>::make();
            producer = std::jthread([&, lines = std::move(lines)]() mutable {
                for (std::size_t i = 0; i < chunks; ++i) {
                    while (paced && delivered + framesPerChunk < framesPerChunk * i) std::this_thread::yield();
                    forEachLine(chunk, [&](std::string_view line) { lines.push(std::string(line)); });
                }
                lines.finish();
            });
            return SSEConnection{200, std::move(receiver)};
        };
        auto events = SSEStream<std::size_t>(parts).events();
        delivered = 0;
        while (events.next({})) ++delivered;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(chunk.size() * chunks));
    state.counters["events"] = static_cast<double>(delivered);
    state.counters["peakRSSGrowthMiB"] = static_cast<double>(peakResidentKiB() - before) / 1024.0;
    state.SetLabel(paced ? "paced" : "unpaced");
}
BENCHMARK(streamOneGigabyte)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
