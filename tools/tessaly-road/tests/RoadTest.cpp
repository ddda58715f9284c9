// The road against the stand-in DAW, checked from the outside: the DAW's own state file and
// request log, sha256sum, ffmpeg's loudness meter, unzip and the local store.

#include "core/store/LocalStore.hpp"
#include "core/testing/TestSupport.hpp"
#include "tools/tessaly-road/RoadError.hpp"
#include "tools/tessaly-road/StandInDAW.hpp"
#include "tools/tessaly-road/StemSynth.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

using namespace TessalyCoreTest;
using nlohmann::json;

namespace {

constexpr double integratedTolerance = 0.1; // LU
constexpr double truePeakTolerance = 0.3;   // dB

struct Loudness {
    double integrated = 0;
    double truePeak = 0;
};

/// ffmpeg's ebur128 summary: the integrated loudness and the true peak.
Loudness ffmpegLoudness(const fs::path& file) {
    const auto result =
        run({"ffmpeg", "-hide_banner", "-nostats", "-i", file.string(), "-af", "ebur128=peak=true", "-f", "null", "-"});
    const std::string& text = result.errors;
    const auto summary = text.rfind("Summary:");
    Loudness loudness;
    std::smatch match;
    const std::string tail = summary == std::string::npos ? "" : text.substr(summary);
    if (std::regex_search(tail, match, std::regex(R"(I:\s+(-?[0-9.]+) LUFS)")))
        loudness.integrated = std::stod(match[1]);
    else
        ADD_FAILURE() << "no integrated loudness from ffmpeg:\n" << text;
    if (std::regex_search(tail, match, std::regex(R"(Peak:\s+(-?[0-9.]+) dBFS)")))
        loudness.truePeak = std::stod(match[1]);
    else
        ADD_FAILURE() << "no true peak from ffmpeg:\n" << text;
    return loudness;
}

CommandResult road(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), TESSALY_ROAD);
    return run(std::move(arguments));
}

std::vector<json> requestLog(const fs::path& file) {
    std::vector<json> lines;
    std::istringstream in(readBytes(file));
    for (std::string line; std::getline(in, line);)
        lines.push_back(json::parse(line));
    return lines;
}

std::vector<std::string> trackNames(const json& state) {
    std::vector<std::string> names;
    for (const auto& track : state.at("tracks"))
        names.push_back(track.at("name"));
    return names;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(Road, BuildsPrintsMeasuresStoresAndDeliversAgainstTheStandIn) {
    ScratchFolder scratch("road");
    const fs::path out = scratch / "run";
    // Given relative to the folder the road runs in; everything it records holds the full path.
    const CommandResult result = road({"--out", fs::relative(out).string()});
    ASSERT_EQ(result.status, 0) << result.output << result.errors;

    // The DAW's view: the stems became tracks under their planned names, the markers exist,
    // and no track is left muted after the instrumental.
    const json state = json::parse(readBytes(out / "daw" / "state.json"));
    const auto names = trackNames(state);
    for (const char* name : {"Drums", "Vocals", "Drum Kit", "Rhodes", "Lead Vocal", "BVs"})
        EXPECT_TRUE(contains(names, name)) << name << " in " << state.at("tracks").dump();
    // The bass stem's planned name is its folder's: the DAW named it "Bass.1", and it stays so.
    EXPECT_TRUE(contains(names, "Bass.1")) << state.at("tracks").dump();
    EXPECT_NE(result.output.find("build   warning: track Bass shares its name with the folder Bass"),
              std::string::npos)
        << result.output;
    EXPECT_NE(
        result.output.find("build   track Bass stays Bass.1: the session already has a track named Bass"),
        std::string::npos)
        << result.output;
    EXPECT_FALSE(contains(names, "Lead Vox"));
    EXPECT_FALSE(contains(names, "BGV"));
    for (const auto& track : state.at("tracks"))
        EXPECT_FALSE(track.at("muted").get<bool>()) << track.dump();
    std::vector<std::string> markers;
    for (const auto& marker : state.at("markers"))
        markers.push_back(marker.at("name").get<std::string>() + " " +
                          marker.at("startTime").get<std::string>());
    EXPECT_EQ(markers,
              (std::vector<std::string>{"Intro 00:00:00:00", "Verse 00:00:04:00", "Chorus 00:00:08:00"}));

    std::vector<std::string> muteCalls;
    for (const json& line : requestLog(out / "daw" / "requests.jsonl"))
        if (line.at("command") == "SetTrackMuteState")
            muteCalls.push_back((line.at("body").at("enabled").get<bool>() ? "mute " : "unmute ") +
                                line.at("body").at("track_names").dump());
    EXPECT_EQ(muteCalls, (std::vector<std::string>{R"(mute ["Vocals","BVs","Lead Vocal"])",
                                                   R"(unmute ["Vocals","BVs","Lead Vocal"])"}));
    // What was muted is said before the bounce, as what was un-muted is after it.
    const auto muted = result.output.find("print   Instrumental: muted Vocals, BVs, Lead Vocal\n");
    const auto bounced = result.output.find("print   Instrumental: printed ");
    const auto unmuted = result.output.find("print   Instrumental: un-muted Vocals, BVs, Lead Vocal\n");
    ASSERT_NE(muted, std::string::npos) << result.output;
    EXPECT_LT(muted, unmuted) << result.output;
    EXPECT_LT(unmuted, bounced) << result.output;
    EXPECT_EQ(result.output.find("\u26A0"), std::string::npos) << "nothing to warn of: " << result.output;

    // The run as the store keeps it, its receipts against the files and an outside meter.
    const auto runs = TessalyCore::LocalStore(out / "store").loadRuns();
    ASSERT_EQ(runs.size(), 1u);
    const TessalyCore::PrintRun& printRun = runs[0];
    EXPECT_NE(result.output.find("Run " + printRun.id), std::string::npos) << result.output;
    EXPECT_TRUE(printRun.failures.empty());
    EXPECT_EQ(printRun.directory, (out / "prints").string());
    ASSERT_EQ(printRun.receipts.size(), 2u);
    std::map<std::string, double> integrated;
    for (const auto& receipt : printRun.receipts) {
        SCOPED_TRACE(receipt.file);
        EXPECT_EQ(fs::path(receipt.path).parent_path(), out / "prints");
        EXPECT_EQ(receipt.sha256, sha256sum(receipt.path));
        EXPECT_TRUE(receipt.verdict.pass);
        const Loudness reference = ffmpegLoudness(receipt.path);
        ASSERT_TRUE(receipt.measurement.integratedLUFS && receipt.measurement.truePeakDBTP);
        EXPECT_NEAR(*receipt.measurement.integratedLUFS, reference.integrated, integratedTolerance);
        EXPECT_NEAR(*receipt.measurement.truePeakDBTP, reference.truePeak, truePeakTolerance);
        integrated[receipt.version] = *receipt.measurement.integratedLUFS;
        EXPECT_NE(result.output.find(receipt.file), std::string::npos);
    }
    EXPECT_LT(integrated.at("Instrumental"), integrated.at("Master") - 0.3);

    // Both deliveries hold both prints, unchanged.
    const CommandResult zipTest = unzip({"-t", (out / "delivery.zip").string()});
    EXPECT_EQ(zipTest.status, 0) << zipTest.output;
    for (const auto& receipt : printRun.receipts)
        EXPECT_NE(zipTest.output.find(receipt.file), std::string::npos) << zipTest.output;
    int delivered = 0;
    for (const auto& entry : fs::recursive_directory_iterator(out / "delivery"))
        for (const auto& receipt : printRun.receipts)
            if (entry.path().filename() == receipt.file) {
                ++delivered;
                EXPECT_EQ(sha256sum(entry.path()), receipt.sha256);
            }
    EXPECT_EQ(delivered, 2);
}

TEST(Road, AVersionTheDAWFailsIsReportedWhileTheOthersArePrintedAndDelivered) {
    ScratchFolder scratch("road-fault");
    const fs::path out = scratch / "run";
    fs::create_directories(out);
    const std::string fault = "fail@SetTrackMuteState:PT_UnknownError:the mute button is taped down";
    std::optional<TessalyRoad::StandInDAW> daw;
    daw.emplace(fs::path(TESSALY_ROAD).parent_path() / "tessaly-daw",
                std::vector<std::string>{"--state", (out / "state.json").string(), "--fault", fault},
                std::chrono::seconds(30));

    const CommandResult result =
        road({"--out", out.string(), "--daw-port", std::to_string(daw->port())});
    daw.reset();

    EXPECT_EQ(result.status, 1) << result.output << result.errors;
    const std::string reason = "SetTrackMuteState failed: PT_UnknownError: the mute button is taped down";
    EXPECT_NE(result.output.find("Instrumental: failed: " + reason), std::string::npos) << result.output;
    const auto runs = TessalyCore::LocalStore(out / "store").loadRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].failures, (std::map<std::string, std::string>{{"Instrumental", reason}}));
    ASSERT_EQ(runs[0].receipts.size(), 1u);
    EXPECT_EQ(runs[0].receipts[0].version, "Master");
    const CommandResult zipTest = unzip({"-l", (out / "delivery.zip").string()});
    EXPECT_NE(zipTest.output.find(runs[0].receipts[0].file), std::string::npos) << zipTest.output;
}

TEST(Road, AnExportTheDAWRefusesFailsOnlyItsVersionAndItsMutesAreStillUndone) {
    ScratchFolder scratch("road-export-fault");
    const fs::path out = scratch / "run";
    fs::create_directories(out);
    // The second export is the instrumental's: the master before it prints and is delivered.
    std::optional<TessalyRoad::StandInDAW> daw;
    daw.emplace(fs::path(TESSALY_ROAD).parent_path() / "tessaly-daw",
                std::vector<std::string>{"--state", (out / "state.json").string(), "--log",
                                         (out / "requests.jsonl").string(), "--fault",
                                         "fail@ExportMix#2:PT_UnknownError:the disk is full"},
                std::chrono::seconds(30));

    const CommandResult result =
        road({"--out", out.string(), "--daw-port", std::to_string(daw->port())});
    daw.reset();

    EXPECT_EQ(result.status, 1) << result.output << result.errors;
    const std::string reason = "ExportMix failed: PT_UnknownError: the disk is full";
    EXPECT_NE(result.output.find("Instrumental: failed: " + reason), std::string::npos) << result.output;
    std::vector<std::string> calls;
    for (const json& line : requestLog(out / "requests.jsonl"))
        if (line.at("command") == "SetTrackMuteState" || line.at("command") == "ExportMix")
            calls.push_back(line.at("command").get<std::string>());
    EXPECT_EQ(calls,
              (std::vector<std::string>{"ExportMix", "SetTrackMuteState", "ExportMix", "SetTrackMuteState"}));
    const json state = json::parse(readBytes(out / "state.json"));
    for (const auto& track : state.at("tracks"))
        EXPECT_FALSE(track.at("muted").get<bool>()) << track.dump();

    const auto runs = TessalyCore::LocalStore(out / "store").loadRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].failures, (std::map<std::string, std::string>{{"Instrumental", reason}}));
    ASSERT_EQ(runs[0].receipts.size(), 1u);
    EXPECT_EQ(runs[0].receipts[0].version, "Master");
    EXPECT_EQ(runs[0].receipts[0].sha256, sha256sum(runs[0].receipts[0].path));
    const CommandResult zipTest = unzip({"-t", (out / "delivery.zip").string()});
    EXPECT_EQ(zipTest.status, 0) << zipTest.output;
    EXPECT_NE(zipTest.output.find(runs[0].receipts[0].file), std::string::npos) << zipTest.output;
}

TEST(Road, ATrackNamedLikeItsFolderIsMutedUnderTheDAWsNameAndASecondBuildKeepsTheMarkers) {
    ScratchFolder scratch("road-again");
    const fs::path stems = scratch / "stems";
    fs::create_directories(stems);
    TessalyRoad::StemSynth::write(stems);
    // A lead vocal filed under its folder's name: the DAW has to call its track "Vocals.1".
    fs::rename(stems / "Lead Vox.wav", stems / "Vocals.wav");
    std::optional<TessalyRoad::StandInDAW> daw;
    daw.emplace(fs::path(TESSALY_ROAD).parent_path() / "tessaly-daw",
                std::vector<std::string>{"--state", (scratch / "state.json").string(), "--log",
                                         (scratch / "requests.jsonl").string()},
                std::chrono::seconds(30));
    const auto roadInto = [&](const char* folder) {
        return road({"--out", (scratch / folder).string(), "--stems", stems.string(), "--daw-port",
                     std::to_string(daw->port())});
    };
    const CommandResult first = roadInto("first");
    const CommandResult second = roadInto("second");
    daw.reset();

    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_NE(first.output.find("build   warning: track Vocals shares its name with the folder Vocals"),
              std::string::npos)
        << first.output;
    EXPECT_NE(first.output.find("build   track Vocals stays Vocals.1"), std::string::npos) << first.output;
    std::vector<std::vector<std::string>> mutes;
    for (const json& line : requestLog(scratch / "requests.jsonl"))
        if (line.at("command") == "SetTrackMuteState" && line.at("body").at("enabled").get<bool>())
            mutes.push_back(line.at("body").at("track_names").get<std::vector<std::string>>());
    ASSERT_FALSE(mutes.empty());
    std::sort(mutes.front().begin(), mutes.front().end());
    EXPECT_EQ(mutes.front(), (std::vector<std::string>{"BVs", "Vocals", "Vocals.1"}));

    // Building again into the same session: the markers are there, the build goes on to print.
    for (const char* marker : {"Intro at 00:00:00:00 is there already (memory location 1)",
                               "Verse at 00:00:04:00 is there already (memory location 2)",
                               "Chorus at 00:00:08:00 is there already (memory location 3)"})
        EXPECT_NE(second.output.find(std::string("build   marker ") + marker), std::string::npos)
            << second.output;
    EXPECT_EQ(second.output.find("already exists"), std::string::npos) << second.output;
    EXPECT_NE(second.output.find("print   finished: "), std::string::npos) << second.output;
    const json state = json::parse(readBytes(scratch / "state.json"));
    EXPECT_EQ(state.at("markers").size(), 3u) << state.at("markers").dump();
}

TEST(Road, BadArgumentsAreRefusedWithTheReason) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"--daw-port", "70000"}, "--daw-port wants a port number from 1 to 65535, not \"70000\""},
        {{"--versions"}, "--versions needs a value"},
        {{"--colour", "blue"}, "unknown option --colour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const CommandResult result = road(c.arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(result.errors.starts_with(std::string("tessaly-road: ") + c.message + "\n")) << result.errors;
    }
}

TEST(Road, AnUnknownVersionStopsTheRoadBeforeAnythingIsPrinted) {
    ScratchFolder scratch("road-versions");
    const fs::path out = scratch / "run";
    const CommandResult result = road({"--out", out.string(), "--versions", "Master,Karaoke"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors,
              "tessaly-road: the print list \"Full delivery\" has no version \"Karaoke\" (it has Master, "
              "Master - No Limiter, Instrumental, TV Mix, Stems)\n");
    EXPECT_FALSE(fs::exists(out / "prints"));
}

} // namespace

TEST(Road, AStandInThatDoesNotListenIsReportedWithTheReason) {
    struct Case {
        const char* program;
        std::string description;
    };
    const Case cases[] = {
        {"/tessaly-no-such-daw", "cannot start '/tessaly-no-such-daw': No such file or directory"},
        {"/bin/false", "tessaly-daw did not start: it ended before it listened (exit status 1)"},
        {"/bin/echo", "tessaly-daw did not start: its first line was \"--port 0 --state s.json\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        try {
            TessalyRoad::StandInDAW daw(c.program, {"--state", "s.json"}, std::chrono::seconds(30));
            ADD_FAILURE() << "started";
        } catch (const TessalyRoad::RoadError& error) {
            EXPECT_EQ(error.description(), c.description);
        }
    }
}
