// One block edit on a site document of 256 KiB to 4 MiB: finding the block, cutting the text
// into lines and joining it again each walk the text once, so the time grows with its size
// and never with its square (the reported complexity should read N).

#include "platform/memory/BlockEdits.hpp"

#include <benchmark/benchmark.h>
#include <string>

namespace {

using KeloAPIKit::DocBlockEdit;

// Pages of nested sections, heroes and leaves, CRLF-free, until `bytes` is reached; the block
// edited sits on the last page, so every look-up walks the whole text.
std::string siteDocument(std::size_t bytes) {
    std::string text = "::site\nname: Bench\naccent: #3b82f6\n::\n";
    for (std::size_t page = 0; text.size() < bytes; ++page) {
        const std::string n = std::to_string(page);
        text += "::page[route=\"/p" + n + "\" title=\"Page " + n + "\"]\n";
        text += "::section[id=s" + n + " columns=3]\n::hero[id=h" + n + " align=left]\n## Heading " + n +
                "\nSome body text that a person wrote about page " + n + ".\n::\n";
        text += "::divider[id=d" + n + "]\n- a list item\n- another item\n::\n::\n\n";
    }
    text += "::page[route=\"/last\"]\n::hero[id=target]\n# Last\n::\n::cta[id=anchor]\n::\n";
    return text;
}

void editBlock(benchmark::State& state, const DocBlockEdit& edit) {
    const std::string content = siteDocument(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(KeloAPIKit::applyBlockEdit(content, "target", edit));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(content.size()));
    state.SetComplexityN(static_cast<std::int64_t>(content.size()));
}

void setTextOnTheLastPage(benchmark::State& state) { editBlock(state, DocBlockEdit::setText("Renamed", "/last")); }
void setAttrWithAQuotedValue(benchmark::State& state) { editBlock(state, DocBlockEdit::setAttr("title", "A long day")); }
void moveBeforeALeaf(benchmark::State& state) { editBlock(state, DocBlockEdit::move("anchor")); }

BENCHMARK(setTextOnTheLastPage)->RangeMultiplier(4)->Range(256 << 10, 4 << 20)->Complexity();
BENCHMARK(setAttrWithAQuotedValue)->Arg(1 << 20);
BENCHMARK(moveBeforeALeaf)->RangeMultiplier(4)->Range(256 << 10, 4 << 20)->Complexity();

} // namespace

BENCHMARK_MAIN();
