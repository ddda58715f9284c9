// The in-memory document search over 10,000 synthetic documents of about 2 KB each (20 MB of
// text), next to `grep -ciF` over the same text written one document per line (its time
// includes starting the process; `true` shows that cost alone). The query matches one
// document in fifty, in its content only, so every title and every content is scanned.
//
// Run: build/bench/bin/bench_memory_search. The text file is written into a fresh temporary
// folder, removed at the end.

#include "platform/memory/MemoryDocLists.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fmt/core.h>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;
using namespace KeloAPIKit;

namespace {

constexpr int docCount = 10'000;
constexpr std::size_t docSize = 2'048;
constexpr const char* needle = "Tidal Compressor";

// Words of mixed case, so the search has to fold case on every byte.
std::string bodyText(std::mt19937& random, bool withNeedle) {
    static const char* words[] = {"Bass", "vocal", "Reverb", "bus", "stem", "Print", "loudness", "LUFS",
                                  "master", "Drums", "session", "mix", "Limiter", "true-peak", "gain", "Fader"};
    std::string text;
    while (text.size() < docSize) {
        text += words[random() % std::size(words)];
        text += random() % 9 == 0 ? ".\n" : " ";
    }
    if (withNeedle) text.replace(docSize / 2, std::string_view(needle).size(), "tidal COMPRESSOR");
    text.resize(docSize);
    return text;
}

class Corpus {
public:
    Corpus() {
        std::mt19937 random(7);
        for (int i = 0; i < docCount; ++i) {
            DocDetail doc;
            doc.id = fmt::format("doc-{}", i);
            doc.title = fmt::format("Session notes {}", i);
            doc.content = bodyText(random, i % 50 == 0);
            doc.updatedAt = fmt::format("2026-09-{:02}T08:00:00Z", 1 + i % 28);
            seed.docs.push_back(std::move(doc));
        }
        std::string pattern = (fs::temp_directory_path() / "tessaly-memory-search-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        folder_ = pattern;
        textPath = folder_ / "docs.txt";
        std::ofstream out(textPath, std::ios::binary);
        for (const DocDetail& doc : seed.docs) {
            std::string line = doc.title + " " + doc.content;
            std::ranges::replace(line, '\n', ' ');
            out << line << '\n';
        }
    }
    ~Corpus() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    MemorySeed seed;
    fs::path textPath;

private:
    fs::path folder_;
};

const Corpus& corpus() {
    static const Corpus instance;
    return instance;
}

void BM_SearchDocs(benchmark::State& state) {
    DocSearchQuery query;
    query.q = needle;
    query.limit = 50;
    std::size_t hits = 0;
    for (auto _ : state) {
        const auto found = MemoryDocLists::searchDocs(corpus().seed, query, std::chrono::system_clock::now());
        hits = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * docCount * static_cast<std::int64_t>(docSize));
}

void BM_GrepCountIgnoringCase(benchmark::State& state) {
    const std::string command = fmt::format("grep -ciF '{}' '{}' > /dev/null", needle, corpus().textPath.string());
    for (auto _ : state) {
        if (WEXITSTATUS(std::system(command.c_str())) != 0) state.SkipWithError("grep found nothing");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * docCount * static_cast<std::int64_t>(docSize));
}

void BM_ProcessStartOnly(benchmark::State& state) {
    for (auto _ : state)
        if (std::system("true") != 0) state.SkipWithError("true failed");
}

} // namespace

BENCHMARK(BM_SearchDocs)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
BENCHMARK(BM_GrepCountIgnoringCase)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
BENCHMARK(BM_ProcessStartOnly)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();

BENCHMARK_MAIN();
