// Matching a build's stems to the session's tracks on large sessions, through the whole build
// against an in-process stand-in of the DAW (no sockets):
// - BM_BuildIntoLargeSession/N: a session of N audio tracks, each playing one stem of the plan
//   (in reverse order), built again: every stem is found by its file, nothing is imported.
// - BM_ReadTrackOfManyClips/N: the session text of one track made of N clips, each of its own
//   file, read into TrackFiles.
// - BM_ReadNameOfManyLineEnds/N: the session text of a track whose name holds N line ends, read
//   under the session's track names.
//
// Run: build/release/bin/bench_session_match (or the asan build's, slower).

#include "PTSLKit/client/PTSLClient.hpp"
#include "PTSLKit/testing/ScriptedTransport.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLTrack.hpp"
#include "core/session/SessionBuilder.hpp"
#include "core/session/TrackFiles.hpp"

#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using namespace TessalyCore;
using namespace PTSLKit;

namespace {

// Each benchmark composes its input once, ahead of the timed loop, so a figure covers only the
// reading or building. The session text links a track to a path in steps: the track listing names
// a clip, the clips table gives that clip's file, and the files table gives the file's folder.
// Every iteration also checks its result, so a fast but wrong run is reported as an error.
struct LargeSession {
    SessionPlan plan;
    std::string trackList; // GetTrackList's answer
    std::string info;      // ExportSessionInfoAsText's answer
};

// One pass fills both sides: the plan in rising order, the DAW's answers in falling order. With a
// count of 3 the plan holds Stem 0, 1, 2 and the answers list Stem 2, 1, 0.
LargeSession largeSession(int count) {
    LargeSession session;
    nlohmann::json list = nlohmann::json::array();
    std::string files, clips, listing;
    for (int i = 0; i < count; ++i) {
        session.plan.tracks.push_back(
            {fmt::format("Stem {}", i), "", fmt::format("/stems/s{}.wav", i), std::nullopt});
        // With an even count, as in all the registered sizes, no stem sits at its own position in
        // the answers, so matching by index would pair every one wrongly: of 1000, plan entry 0 is
        // listed last and entry 999 first.
        const int j = count - 1 - i;
        list.push_back({{"name", fmt::format("Stem {}", j)}});
        // Location and file name must join to the exact path in the plan: "/stems/" and "s0.wav"
        // give "/stems/s0.wav".
        files += fmt::format("s{}.wav\t/stems/\n", j);
        clips += fmt::format("s{}\ts{}.wav\n", j, j);
        listing += fmt::format("TRACK NAME:\tStem {}\nCHANNEL \tEVENT\tCLIP NAME\tSTART\tEND\tDURATION\tSTATE\n"
                               "1\t1\ts{}\t00:00:00:00\t00:00:01:00\t00:00:01:00\tUnmuted\n\n",
                               j, j);
    }
    session.trackList = nlohmann::json{{"track_list", list}}.dump();
    session.info = nlohmann::json{{"session_info", "O N L I N E  F I L E S  I N  S E S S I O N\nFilename\tLocation\n" +
                                                       files + "\n\nO N L I N E  C L I P S  I N  S E S S I O N\n"
                                                               "CLIP NAME\tSource File\n" +
                                                       clips + "\n\nT R A C K  L I S T I N G\n" + listing}}
                       .dump();
    return session;
}

void BM_BuildIntoLargeSession(benchmark::State& state) {
    const LargeSession session = largeSession(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Transport, client and builder are new in each iteration, so nothing they hold carries
        // over; making them is part of the time. The handler refers to the session, which outlives
        // the loop.
        auto transport = std::make_shared<PTSLKitTest::ScriptedTransport>(
            [&](const PTSLRequest& request, std::size_t) {
                if (request.header.command == PTSLCommand::getTrackList) return PTSLKitTest::completed(session.trackList);
                if (request.header.command == PTSLCommand::exportSessionInfoAsText)
                    return PTSLKitTest::completed(session.info);
                // An import would be completed here too, so only the count checked after the build
                // reveals a stem that was not matched.
                return PTSLKitTest::completed("{}");
            });
        auto client = std::make_shared<PTSLClient>(transport);
        client->setPollInterval(std::chrono::nanoseconds(0));
        SessionBuilder builder(client);
        builder.build(session.plan);
        if (builder.held() != session.plan.tracks.size()) state.SkipWithError("a stem was not known by its file");
    }
    state.counters["tracks"] = static_cast<double>(state.range(0));
}
// From 4000 to 32000 tracks, linear work grows about 8 times, while comparing every stem with
// every track would grow about 64 times.
BENCHMARK(BM_BuildIntoLargeSession)->Arg(1000)->Arg(4000)->Arg(32000)->Unit(benchmark::kMillisecond);

void BM_ReadTrackOfManyClips(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    std::string files, clips, edl;
    for (int i = 0; i < count; ++i) {
        files += fmt::format("f{}.wav\t/stems/\n", i);
        clips += fmt::format("c{}\tf{}.wav\n", i, i);
        // Events count from 1 and clips from 0, so the first row is event 1 playing c0.
        edl += fmt::format("1\t{}\tc{}\t00:00:00:00\t00:00:01:00\t00:00:01:00\tUnmuted\n", i + 1, i);
    }
    const std::string text = "O N L I N E  F I L E S  I N  S E S S I O N\nFilename\tLocation\n" + files +
                             "\n\nO N L I N E  C L I P S  I N  S E S S I O N\nCLIP NAME\tSource File\n" + clips +
                             "\n\nT R A C K  L I S T I N G\nTRACK NAME:\tLong\n"
                             "CHANNEL \tEVENT\tCLIP NAME\tSTART\tEND\tDURATION\tSTATE\n" +
                             edl + "\n";
    for (auto _ : state) {
        const TrackFiles read = TrackFiles::parse(text);
        // No two clips share a file, so the expected size is the full count even if repeated files
        // were merged.
        if (read.byTrack.at("Long").size() != static_cast<std::size_t>(count)) state.SkipWithError("clips lost");
        benchmark::DoNotOptimize(read);
    }
    state.counters["clips"] = count;
}
BENCHMARK(BM_ReadTrackOfManyClips)->Arg(10000)->Arg(80000)->Unit(benchmark::kMillisecond);

void BM_ReadNameOfManyLineEnds(benchmark::State& state) {
    std::string name = "Kick";
    for (std::int64_t i = 0; i < state.range(0); ++i)
        name += "\n";
    // Text after the line ends keeps them inside the name: for 2 it is "Kick\n\nTake 2".
    name += "Take 2";
    const std::string text = "O N L I N E  F I L E S  I N  S E S S I O N\nFilename\tLocation\nKick.wav\t/stems/\n\n\n"
                             "O N L I N E  C L I P S  I N  S E S S I O N\nCLIP NAME\tSource File\nKick\tKick.wav\n\n\n"
                             "T R A C K  L I S T I N G\nTRACK NAME:\t" +
                             name +
                             "\nCHANNEL \tEVENT\tCLIP NAME\tSTART\tEND\tDURATION\tSTATE\n"
                             "1\t1\tKick\t00:00:00:00\t00:00:01:00\t00:00:01:00\tUnmuted\n\n";
    // The blank lines in the name look like those between sections, so the reader is given the
    // exact name to tell them apart.
    const std::vector<std::string> names = {name};
    for (auto _ : state) {
        const TrackFiles read = TrackFiles::parse(text, names);
        if (!read.plays(name, "/stems/Kick.wav")) state.SkipWithError("the track's file was not read");
        benchmark::DoNotOptimize(read);
    }
    state.counters["lineEnds"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ReadNameOfManyLineEnds)->Arg(64000)->Arg(512000)->Unit(benchmark::kMillisecond);

} // namespace

// This defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
