// The road against the stand-in DAW, checked from the outside: the DAW's own state file and
// request log, sha256sum, ffmpeg's loudness meter, unzip and the local store.

#include "PTSLKit/client/PTSLClient.hpp"
#include "PTSLKit/transport/PTSLNIOTransport.hpp"
#include "PTSLKit/vocabulary/tracks/RenameTargetTrack.hpp"
#include "core/delivery/DeliveryEngine.hpp"
#include "core/delivery/DeliveryLedger.hpp"
#include "core/documents/KeloDocText.hpp"
#include "core/print/MutesLedger.hpp"
#include "core/print/PrintRun.hpp"
#include "core/print/SHA256.hpp"
#include "core/store/LocalStore.hpp"
#include "core/testing/InterruptedDelivery.hpp"
#include "core/testing/TestSupport.hpp"
#include "loudness/testing/TestSignals.hpp"
#include "loudness/wav/WAVFile.hpp"
#include "support/concurrency/CancellableSleep.hpp"
#include "support/files/FileDescriptor.hpp"
#include "support/files/TemporaryName.hpp"
#include "support/process/ChildProcess.hpp"
#include "support/files/StateFolder.hpp"
#include "support/testing/ScratchFolder.hpp"
#include "support/testing/Eventually.hpp"
#include "support/testing/StoppedProcess.hpp"
#include "support/testing/TableShare.hpp"
#include "support/text/Text.hpp"
#include "tools/tessaly-road/RoadError.hpp"
#include "tools/tessaly-road/StandInDAW.hpp"
#include "tools/tessaly-road/StemSynth.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

/// The roads these tests start keep their ledger in a state folder of this program's, never the
/// user's, whether ctest gave one or not.
class PrivateState : public ::testing::Environment {
public:
    void SetUp() override {
        if (const char* given = std::getenv("XDG_STATE_HOME"); given && given[0] == '/') return;
        ::setenv("XDG_STATE_HOME", folder_.path().c_str(), 1);
    }

private:
    SupportTest::ScratchFolder folder_;
};
const auto* const privateState = ::testing::AddGlobalTestEnvironment(new PrivateState);

CommandResult road(std::vector<std::string> arguments, std::map<std::string, std::string> environment = {}) {
    arguments.insert(arguments.begin(), TESSALY_ROAD);
    return run(std::move(arguments), std::move(environment));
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

/// What is wrong with the deliveries under `root`: every folder that holds a file a person
/// sees (not hidden) must hold a "delivery.kelo", exactly the passed prints it lists with their
/// receipt documents beside them, each print's SHA-256 the one its receipt gives. Empty when all
/// is well, also when there is no delivery at all.
std::vector<std::string> deliveryFaults(const fs::path& root) {
    std::vector<std::string> faults;
    std::error_code error;
    if (!fs::exists(root, error)) return faults;
    std::vector<fs::path> folders{root};
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_directory() && !entry.path().filename().string().starts_with("."))
            folders.push_back(entry.path());
    for (const fs::path& folder : folders) {
        std::set<std::string> files;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file() && !entry.path().filename().string().starts_with("."))
                files.insert(entry.path().filename().string());
        if (files.empty()) continue;
        const std::string where = fs::relative(folder, root).string();
        if (!files.contains("delivery.kelo")) {
            faults.push_back(where + " holds files but no delivery.kelo");
            continue;
        }
        const auto data = TessalyCore::KeloDocText::dataBlockOf(readBytes(folder / "delivery.kelo"), "json");
        if (!data) {
            faults.push_back(where + "/delivery.kelo holds no run");
            continue;
        }
        const auto run = TessalyCore::PrintRun::fromJSON(json::parse(*data));
        std::set<std::string> listed{"delivery.kelo"};
        for (const auto& receipt : run.receipts) {
            if (!receipt.verdict.pass) continue;
            listed.insert(receipt.file);
            listed.insert(receipt.file + ".receipt.kelo");
            if (files.contains(receipt.file) && sha256sum(folder / receipt.file) != receipt.sha256)
                faults.push_back(where + "/" + receipt.file + " differs from its receipt");
        }
        if (files != listed)
            faults.push_back(where + " holds " + json(files).dump() + " but its delivery.kelo lists " +
                             json(listed).dump());
    }
    return faults;
}

/// Every print under its own name (not hidden) in the run folders under `prints` that has no
/// receipt document beside it.
std::vector<std::string> unreceiptedPrints(const fs::path& prints) {
    std::vector<std::string> found;
    std::error_code error;
    if (!fs::exists(prints, error)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(prints)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && entry.path().extension() == ".wav" && !name.starts_with(".") &&
            !fs::exists(entry.path().string() + ".receipt.kelo"))
            found.push_back(fs::relative(entry.path(), prints).string());
    }
    return found;
}

/// The running (not yet ended) processes whose command line holds `word`; zombies count as ended.
std::vector<pid_t> processesWith(const std::string& word) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream commandLine(entry.path() / "cmdline");
        std::string words;
        try {
            words.assign(std::istreambuf_iterator<char>(commandLine), std::istreambuf_iterator<char>());
        } catch (const std::ios_base::failure&) {
            continue; // it ended between the open and the read (ESRCH): gone, as wanted
        }
        const char state = SupportTest::processState(entry.path() / "stat");
        const bool ended = state == '?' || state == 'Z';
        if (!ended && words.find(word) != std::string::npos) found.push_back(std::stoi(name));
    }
    return found;
}

/// Waits up to `deadline` for every process holding `word` in its command line to end; kills
/// (by pid) and returns those still running then.
std::vector<pid_t> outlivers(const std::string& word, std::chrono::seconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    std::vector<pid_t> running = processesWith(word);
    while (!running.empty() && std::chrono::steady_clock::now() < until) {
        Support::sleepFor(std::chrono::milliseconds(50), {});
        running = processesWith(word);
    }
    for (const pid_t pid : running)
        ::kill(pid, SIGKILL);
    return running;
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
    EXPECT_EQ(fs::path(printRun.directory).parent_path(), out / "prints");
    ASSERT_EQ(printRun.receipts.size(), 2u);
    std::map<std::string, double> integrated;
    for (const auto& receipt : printRun.receipts) {
        SCOPED_TRACE(receipt.file);
        EXPECT_EQ(fs::path(receipt.path).parent_path(), printRun.directory);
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

// The road's last word with the DAW is the summary's read of its tracks. A DAW gone by then
// leaves the prints and the delivery as they are: the summary says what was delivered and that
// the tracks could not be read, and the road ends with that reason.
TEST(Road, ADAWGoneAtTheLastReadStillShowsWhatWasDelivered) {
    ScratchFolder scratch("road-daw-gone");
    const fs::path stems = scratch / "stems";
    fs::create_directories(stems);
    TessalyRoad::StemSynth::write(stems);
    // How often a whole road reads the tracks: the last of those reads is the summary's.
    const CommandResult whole =
        road({"--out", (scratch / "whole").string(), "--stems", stems.string(), "--versions", "Master"});
    ASSERT_EQ(whole.status, 0) << whole.output << whole.errors;
    int reads = 0;
    for (const json& line : requestLog(scratch / "whole" / "daw" / "requests.jsonl"))
        reads += line.at("command") == "GetTrackList";
    ASSERT_GT(reads, 1);

    const fs::path out = scratch / "run";
    fs::create_directories(out);
    std::optional<TessalyRoad::StandInDAW> daw;
    daw.emplace(fs::path(TESSALY_ROAD).parent_path() / "tessaly-daw",
                std::vector<std::string>{"--state", (out / "state.json").string(), "--fault",
                                         "fail@GetTrackList#" + std::to_string(reads) + ":PT_UnknownError:gone"},
                std::chrono::seconds(30));
    const CommandResult result = road({"--out", out.string(), "--stems", stems.string(), "--versions", "Master",
                                       "--daw-port", std::to_string(daw->port())});
    daw.reset();

    EXPECT_EQ(result.status, 1) << result.output << result.errors;
    EXPECT_EQ(result.errors, "tessaly-road: the DAW's tracks could not be read after the delivery: GetTrackList "
                             "failed: PT_UnknownError: gone\n");
    EXPECT_NE(result.output.find("\nTracks in the DAW: not read (GetTrackList failed: PT_UnknownError: gone)\n"),
              std::string::npos)
        << result.output;
    const auto runs = TessalyCore::LocalStore(out / "store").loadRuns();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].passed(), 1);
    std::vector<fs::path> documents;
    for (const auto& entry : fs::recursive_directory_iterator(out / "delivery"))
        if (entry.path().filename() == "delivery.kelo") documents.push_back(entry.path());
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(deliveryFaults(out / "delivery"), std::vector<std::string>{});
    EXPECT_NE(result.output.find("\nDelivered to: " + documents[0].parent_path().string() + ", " +
                                 (out / "delivery.zip").string() + "\n"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(unzip({"-tq", (out / "delivery.zip").string()}).status, 0);
}

// What the DAW names and says reaches the terminal as text: a track named with escape sequences
// (from its stem's file name) and an error message that sets the window's title, clears the
// screen, returns the cursor and turns the words after it around are printed escaped, each byte
// of them shown, while the road's own words stay as they are.
TEST(Road, TheDAWsNamesAndErrorsReachTheTerminalEscaped) {
    ScratchFolder scratch("road-escapes");
    const fs::path stems = scratch / "stems";
    fs::create_directories(stems);
    TessalyRoad::StemSynth::write(stems);
    const std::string hostile = "\x1B]0;owned\x07\x1B[2J\rMaster PASS\x1B[31m\u202E\u009B";
    fs::rename(stems / "Lead Vox.wav", stems / ("Lead" + hostile + ".wav"));
    fs::rename(stems / "Rhodes.wav", stems / ("Rhodes" + hostile + ".wav"));
    std::optional<TessalyRoad::StandInDAW> daw;
    daw.emplace(fs::path(TESSALY_ROAD).parent_path() / "tessaly-daw",
                std::vector<std::string>{"--state", (scratch / "state.json").string(), "--fault",
                                         "fail@SetTrackMuteState#2:PT_UnknownError:taped" + hostile},
                std::chrono::seconds(30));
    const CommandResult result = road({"--out", (scratch / "run").string(), "--stems", stems.string(), "--daw-port",
                                       std::to_string(daw->port())});
    daw.reset();
    const std::string printed = result.output + result.errors;
    for (const std::string control : {"\x1B", "\x07", "\r", "\u202E", "\u009B"})
        EXPECT_EQ(printed.find(control), std::string::npos) << printed;
    const std::string shown = "\\x1B]0;owned\\x07\\x1B[2J\\rMaster PASS\\x1B[31m\\u202E\\u009B";
    EXPECT_NE(printed.find("taped" + shown), std::string::npos) << printed;
    const auto tracks = result.output.find("Tracks in the DAW: ");
    ASSERT_NE(tracks, std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Rhodes" + shown, tracks), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("build   renamed Lead" + shown + " \u2192 Lead Vocal\n"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("\nRun "), std::string::npos) << "the road's own line ends stay";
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
    // Again from the same output folder, whose store keeps what the first build made: the tracks
    // are this song's own. From another one, whose store keeps nothing, the DAW still says which
    // files the tracks play: they are these stems' own there too, and nothing is imported twice.
    const CommandResult second = roadInto("first");
    const CommandResult elsewhere = roadInto("elsewhere");
    daw.reset();
    EXPECT_EQ(elsewhere.status, 0) << elsewhere.output << elsewhere.errors;
    EXPECT_EQ((elsewhere.output + elsewhere.errors).find("nothing was imported"), std::string::npos)
        << elsewhere.output << elsewhere.errors;
    EXPECT_NE(elsewhere.output.find("build   skipped Vocals.wav: the session already has its track Vocals.1"),
              std::string::npos)
        << elsewhere.output;
    std::size_t imports = 0;
    for (const json& line : requestLog(scratch / "requests.jsonl"))
        imports += line.at("command") == "Import" ? 1 : 0;
    EXPECT_EQ(imports, 1u) << "only the first build imported";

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

TEST(Road, EachRunOnOneOutputFolderKeepsItsOwnPrintsAndAnotherRunsDeliveryIsTheEngineersChoice) {
    ScratchFolder scratch("road-twice");
    const fs::path out = scratch / "run", stems = scratch / "stems";
    fs::create_directories(stems);
    TessalyRoad::StemSynth::write(stems);
    const auto roadWith = [&](std::vector<std::string> extra) {
        std::vector<std::string> arguments{"--out",        out.string(), "--stems",
                                           stems.string(), "--versions", "Master"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return road(arguments);
    };
    const auto runs = [&] {
        auto loaded = TessalyCore::LocalStore(out / "store").loadRuns();
        std::sort(loaded.begin(), loaded.end(),
                  [](const auto& a, const auto& b) { return a.startedAt < b.startedAt; });
        return loaded;
    };

    const CommandResult first = roadWith({});
    ASSERT_EQ(first.status, 0) << first.output << first.errors;
    const TessalyCore::PrintRun firstRun = runs().at(0);
    const fs::path firstFolder = firstRun.directory;
    EXPECT_EQ(firstFolder.parent_path(), out / "prints");
    const std::string firstReceipt = readBytes(firstRun.receipts.at(0).path + ".receipt.kelo");
    const std::string firstDocument = readBytes(firstFolder / "delivery.kelo");
    const std::string firstZip = readBytes(out / "delivery.zip");

    // Without a choice the second run prints into its own folder, then refuses to deliver.
    const CommandResult second = roadWith({});
    EXPECT_EQ(second.status, 1);
    EXPECT_TRUE(second.errors.ends_with("already holds another run's delivery: replace it or keep both "
                                        "(--replace or --keep-both)\n"))
        << second.errors;
    ASSERT_EQ(runs().size(), 2u);
    EXPECT_NE(runs()[1].directory, firstRun.directory);
    EXPECT_EQ(readBytes(firstRun.receipts.at(0).path + ".receipt.kelo"), firstReceipt);
    EXPECT_EQ(readBytes(firstFolder / "delivery.kelo"), firstDocument);
    EXPECT_EQ(readBytes(out / "delivery.zip"), firstZip);

    // Keep both: the new delivery goes beside the first, and so does its archive.
    const CommandResult both = roadWith({"--keep-both"});
    ASSERT_EQ(both.status, 0) << both.output << both.errors;
    int documents = 0;
    for (const auto& entry : fs::recursive_directory_iterator(out / "delivery"))
        documents += entry.path().filename() == "delivery.kelo";
    EXPECT_EQ(documents, 2);
    EXPECT_EQ(deliveryFaults(out / "delivery"), std::vector<std::string>{});
    EXPECT_EQ(readBytes(out / "delivery.zip"), firstZip);
    // The archives in the output folder, by name.
    const auto archives = [&] {
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::directory_iterator(out))
            if (entry.path().extension() == ".zip") found[entry.path().filename().string()] = readBytes(entry.path());
        return found;
    };
    const auto keptBoth = archives();
    ASSERT_EQ(keptBoth.size(), 2u);
    const std::string besideName = keptBoth.begin()->first == "delivery.zip" ? std::prev(keptBoth.end())->first
                                                                             : keptBoth.begin()->first;
    EXPECT_TRUE(std::regex_match(besideName, std::regex(R"(delivery \d\d\.\d\d\.zip)"))) << besideName;
    EXPECT_NE(both.output.find("deliver " + (out / besideName).string() + "\n"), std::string::npos) << both.output;
    const CommandResult besideListing = unzip({"-p", (out / besideName).string(), "*/delivery.kelo"});
    EXPECT_NE(besideListing.output.find(runs()[2].id), std::string::npos) << besideListing.output;
    std::map<std::string, std::string> keptFolders;
    for (const auto& entry : fs::recursive_directory_iterator(out / "delivery"))
        if (entry.path().filename() == "delivery.kelo") keptFolders[entry.path().string()] = readBytes(entry.path());

    // Replace: the archive at delivery.zip and the folder delivery that the first run left are
    // this run's now; what the keep-both run put beside them stays, folder and archive.
    const CommandResult replaced = roadWith({"--replace"});
    ASSERT_EQ(replaced.status, 0) << replaced.output << replaced.errors;
    EXPECT_EQ(deliveryFaults(out / "delivery"), std::vector<std::string>{});
    const CommandResult listing = unzip({"-p", (out / "delivery.zip").string(), "*/delivery.kelo"});
    EXPECT_NE(listing.output.find(runs().back().id), std::string::npos) << listing.output;
    const auto afterReplace = archives();
    EXPECT_EQ(afterReplace.size(), 2u);
    EXPECT_TRUE(afterReplace.count(besideName) && afterReplace.at(besideName) == keptBoth.at(besideName))
        << "the keep-both run's archive is gone or changed";
    int kept = 0, replacedFolders = 0;
    for (const auto& [document, text] : keptFolders) {
        ASSERT_TRUE(fs::exists(document)) << document;
        const bool keptBothRun = text.find(runs()[2].id) != std::string::npos;
        kept += keptBothRun && readBytes(document) == text;
        replacedFolders += !keptBothRun && readBytes(document).find(runs()[3].id) != std::string::npos;
    }
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(replacedFolders, 1);
    EXPECT_EQ(runs().size(), 4u);
    std::set<std::string> folders;
    for (const auto& run : runs())
        folders.insert(run.directory);
    EXPECT_EQ(folders.size(), 4u);
    EXPECT_EQ(readBytes(firstFolder / "delivery.kelo"), firstDocument);
}

// A member renamed the engineer's files to the names of our temporaries, in a run folder, the
// store, the stand-in's folder, the output folder and a delivery's place: the road's start and
// its run take none of them, as nothing goes by its name alone.
TEST(Road, ItsStartAndItsRunTakeNoFileByItsNameAlone) {
    ScratchFolder scratch("road-leftovers");
    const fs::path out = scratch / "run", stems = scratch / "stems";
    fs::create_directories(stems);
    TessalyRoad::StemSynth::write(stems);
    const fs::path killed = out / "prints" / "2026-03-14 09.26.53Z", place = out / "delivery" / "Road";
    for (const fs::path& folder : {killed, out / "store" / "runs", out / "daw", place})
        fs::create_directories(folder);
    std::vector<fs::path> planted;
    for (const fs::path& folder : {killed, out / "store", out / "store" / "runs", out / "daw", out, place}) {
        const std::string exported = Support::TemporaryName::make("export");
        for (const std::string& name : {exported + ".wav", exported + " (Print Bus).wav",
                                        Support::TemporaryName::make("partial"), std::string(".tessaly-road.lock")})
            planted.push_back(folder / name);
    }
    for (const fs::path& file : planted)
        writeBytes(file, "the engineer's master");

    const CommandResult result = road({"--out", out.string(), "--stems", stems.string(), "--versions", "Master"},
                                      {{"XDG_STATE_HOME", (scratch / "state").string()}});
    ASSERT_EQ(result.status, 0) << result.output << result.errors;
    for (const fs::path& file : planted) {
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(readBytes(file), "the engineer's master") << file;
    }
    // The road's own run left no temporary and no record behind.
    for (const auto& run : fs::directory_iterator(out / "prints")) {
        if (run.path() == killed) continue;
        for (const auto& entry : fs::directory_iterator(run.path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }
    EXPECT_TRUE(fs::is_empty(scratch / "state" / "Tessaly" / "exports"));
}

// The stand-in stops as the export is asked for; the road gives up at its answer limit and ends.
// Going on, the stand-in writes the export under the hidden name it was given, in the failed
// run's folder: the next road's start removes it, as the engineer's record names it, and takes
// nothing else under a name of ours.
TEST(Road, AnExportTheDAWFinishedAfterTheLimitIsRemovedByTheNextRoad) {
    ScratchFolder scratch("road-late-export");
    const fs::path out = scratch / "run", stems = scratch / "stems", state = scratch / "state";
    fs::create_directories(stems);
    TessalyRoad::StemSynth::write(stems);
    Support::ChildProcess daw({(fs::path(TESSALY_ROAD).parent_path() / "tessaly-daw").string(), "--port", "0",
                               "--state", (scratch / "daw.json").string(), "--fault", "stop@ExportMix#1"});
    const auto listening = daw.firstLine(std::chrono::seconds(30));
    ASSERT_TRUE(listening && listening->starts_with("listening on 127.0.0.1:")) << daw.errors();
    const std::string port = listening->substr(listening->rfind(':') + 1);

    const CommandResult stalled =
        road({"--out", out.string(), "--stems", stems.string(), "--daw-port", port, "--versions", "Master",
              "--answer-limit", "15"},
             {{"XDG_STATE_HOME", state.string()}});
    EXPECT_EQ(stalled.status, 1) << stalled.output << stalled.errors;
    EXPECT_NE(stalled.output.find("Master: failed: ExportMix: Pro Tools stopped answering"), std::string::npos)
        << stalled.output;
    std::vector<fs::path> runs;
    for (const auto& run : fs::directory_iterator(out / "prints"))
        runs.push_back(run.path());
    ASSERT_EQ(runs.size(), 1u);
    const fs::path failed = runs.front();
    // A member's files under export names of ours in the failed run's folder.
    const std::string theirs = Support::TemporaryName::make("export");
    for (const std::string& name : {theirs + ".wav", theirs + " (Print Bus).wav"})
        writeBytes(failed / name, "the engineer's master");

    daw.signal(SIGCONT);
    fs::path late;
    ASSERT_TRUE(SupportTest::eventually(
        [&] {
            for (const auto& entry : fs::directory_iterator(failed))
                if (const std::string name = entry.path().filename().string();
                    name.starts_with(".tessaly-export-") && !name.starts_with(theirs))
                    late = entry.path();
            return !late.empty();
        },
        std::chrono::seconds(60)))
        << "the stand-in wrote no export after it went on";

    const CommandResult next = road({"--out", out.string(), "--stems", stems.string(), "--daw-port", port,
                                     "--versions", "Master"},
                                    {{"XDG_STATE_HOME", state.string()}});
    EXPECT_EQ(next.status, 0) << next.output << next.errors;
    EXPECT_FALSE(fs::exists(late)) << late;
    for (const std::string& name : {theirs + ".wav", theirs + " (Print Bus).wav"})
        EXPECT_EQ(readBytes(failed / name), "the engineer's master") << name;
    EXPECT_TRUE(fs::is_empty(state / "Tessaly" / "exports"));
    daw.terminate(std::chrono::seconds(5));
}

// The road delivers four levels below its delivery folder, one a day: a delivery its store recorded
// as interrupted is finished on a rerun whatever day it went to, from that record alone.
TEST(Road, ARerunFinishesADeliveryItsStoreRecordedAsInterruptedOnAnotherDay) {
    ScratchFolder scratch("road-recover");
    const fs::path out = scratch / "run", stems = scratch / "stems", state = scratch / "state";
    // A ledger of its own, which no other test's places share.
    const std::map<std::string, std::string> environment{{"XDG_STATE_HOME", state.string()}};
    fs::create_directories(stems);
    TessalyRoad::StemSynth::write(stems);
    const CommandResult first = road({"--out", out.string(), "--stems", stems.string(), "--versions", "Master"}, environment);
    ASSERT_EQ(first.status, 0) << first.output << first.errors;
    const auto runs = TessalyCore::LocalStore(out / "store").loadRuns();
    ASSERT_EQ(runs.size(), 1u);
    fs::path delivered;
    for (const auto& entry : fs::recursive_directory_iterator(out / "delivery"))
        if (entry.path().filename() == "delivery.kelo") delivered = entry.path().parent_path();
    ASSERT_FALSE(delivered.empty());
    // The same run's delivery, killed after it staged its copies, on a day before this one.
    std::vector<std::string> levels;
    for (const auto& level : delivered.lexically_relative(out / "delivery"))
        levels.push_back(level.string());
    ASSERT_EQ(levels.size(), 4u);
    levels.back() = levels.back() == "2026-03-14" ? "2026-03-13" : "2026-03-14";
    const auto ledger = TessalyCore::DeliveryLedger::in(
        Support::StateFolder::ofUser(Support::StateFolder::appName, state.string(), scratch.path()));
    const fs::path staging = leaveInterruptedDelivery(ledger, runs.front(), out / "delivery", levels);
    const fs::path place = staging.parent_path();

    const CommandResult rerun =
        road({"--out", out.string(), "--stems", stems.string(), "--versions", "Master", "--keep-both"}, environment);
    ASSERT_EQ(rerun.status, 0) << rerun.output << rerun.errors;
    EXPECT_NE(rerun.output.find("deliver finished the delivery of run " + runs.front().id.substr(0, 8) + " into '" +
                                place.string() + "', which was interrupted"),
              std::string::npos)
        << rerun.output;
    EXPECT_TRUE(TessalyCore::DeliveryEngine::deliveredAt(runs.front(), place.string()));
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_TRUE(ledger.all().empty());
}

TEST(Road, AKilledRoadTakesItsStandInDAWWithIt) {
    ScratchFolder scratch("road-killed");
    const fs::path out = scratch / "run";
    const std::string state = (out / "daw" / "state.json").string();
    Support::ChildProcess roadProcess({TESSALY_ROAD, "--out", out.string()}, {});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (roadProcess.output().find("daw     connected") == std::string::npos &&
           std::chrono::steady_clock::now() < until && !roadProcess.ended(std::chrono::milliseconds(20)))
        ;
    const std::vector<pid_t> daws = processesWith(state);
    ASSERT_EQ(daws.size(), 1u) << roadProcess.output() << roadProcess.errors();

    roadProcess.signal(SIGKILL);
    ASSERT_TRUE(roadProcess.ended(std::chrono::seconds(20)));
    EXPECT_EQ(outlivers(state, std::chrono::seconds(20)), std::vector<pid_t>{});
}

// The road killed on entering renames it makes (strace injects SIGKILL there), spread over its
// whole run: the first, the last and evenly between, so every phase (receipts and prints, the
// store, the folder delivery, the zip) is cut at least once. The delivery engine's own test
// kills a delivery at every one of its steps; a road run is too long to repeat fifty times. After
// each kill: the delivery folder holds whole deliveries that match their delivery.kelo (or
// none), no print lies under its name without a receipt, the stand-in DAW is gone, and a rerun
// with --keep-both finishes the work.
TEST(RoadCrash, AKillAtRenamesOfEveryPhaseLeavesWholeDeliveriesAndARerunFinishes) {
    ScratchFolder scratch("road-crash");
    const fs::path stems = scratch / "stems";
    fs::create_directories(stems);
    TessalyRoad::StemSynth::write(stems);
    // How many renames a whole run makes: the road alone is traced, as below.
    const fs::path counted = scratch / "counted";
    const fs::path trace = scratch / "renames.txt";
    const CommandResult whole = run({"strace", "-o", trace.string(), "-e", "trace=rename,renameat,renameat2,linkat",
                                     TESSALY_ROAD, "--out", counted.string(), "--stems", stems.string()},
                                    // LeakSanitizer cannot run under a tracer; the untraced runs below check leaks.
                                    {{"ASAN_OPTIONS", "detect_leaks=0"}});
    ASSERT_EQ(whole.status, 0) << whole.output << whole.errors;
    // strace counts each system call apart: the n-th rename of the run is the k-th call of its
    // own kind (rename for atomic writes, renameat2 for a delivery's moves), killed as such.
    std::vector<std::pair<std::string, int>> kinds;
    {
        std::map<std::string, int> seen;
        std::ifstream lines(trace);
        for (std::string line; std::getline(lines, line);)
            // A new file takes its name by a link, as a file replaced does by a rename.
            if (line.starts_with("rename") || line.starts_with("linkat")) {
                const std::string kind = line.substr(0, line.find('('));
                kinds.emplace_back(kind, ++seen[kind]);
            }
    }
    const int renames = static_cast<int>(kinds.size());
    ASSERT_GT(renames, 10);
    std::set<int> chosen{1, renames};
    constexpr int spread = 12;
    for (int i = 1; i < spread; ++i)
        chosen.insert(1 + (renames - 1) * i / spread);
    // Each chosen rename is a unit of the table, which ctest runs in shares side by side.
    const SupportTest::TableShare share;
    std::size_t unit = 0, taken = 0;
    int kills = 0;
    for (const int n : chosen) {
        if (!share.takes(unit++)) continue;
        ++taken;
        SCOPED_TRACE("killed at rename " + std::to_string(n) + " of " + std::to_string(renames));
        const fs::path out = scratch / ("kill-" + std::to_string(n));
        // Only the road is traced: with -f the stand-in DAW would be killed at its own n-th rename.
        // Only its renames are decoded: the tracer spends nothing on its many writes.
        const CommandResult killed =
            run({"strace", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2,linkat", "-e",
                 "inject=" + kinds[n - 1].first + ":signal=SIGKILL:when=" + std::to_string(kinds[n - 1].second),
                 TESSALY_ROAD,
                 "--out", out.string(), "--stems", stems.string()},
                // A run that gets through under the tracer must end well: LeakSanitizer cannot run there.
                {{"ASAN_OPTIONS", "detect_leaks=0"}});
        // A run that made one rename fewer than the counted one got through: nothing to check.
        if (killed.status == 0 && n == renames) continue;
        ASSERT_EQ(killed.status, -1) << killed.output << killed.errors;
        ++kills;

        EXPECT_EQ(outlivers((out / "daw").string(), std::chrono::seconds(20)), std::vector<pid_t>{});
        // A place without its document is a delivery under way when it was killed: whole only where
        // the road's own record does not name it for the rerun to finish.
        std::vector<std::string> faults = deliveryFaults(out / "delivery");
        for (const auto& entry : TessalyCore::DeliveryLedger::forUser().all())
            if (entry.record)
                std::erase_if(faults, [&](const std::string& fault) {
                    return fault.starts_with(
                        fs::path(entry.record->place).lexically_relative(out / "delivery").string() + " ") ||
                           fault.starts_with(
                               (fs::path(entry.record->place).lexically_relative(out / "delivery") /
                                entry.record->staging).string() + "/");
                });
        EXPECT_EQ(faults, std::vector<std::string>{});
        EXPECT_EQ(unreceiptedPrints(out / "prints"), std::vector<std::string>{});
        if (fs::exists(out / "delivery.zip")) {
            EXPECT_EQ(unzip({"-tq", (out / "delivery.zip").string()}).status, 0);
        }

        const CommandResult rerun = road({"--out", out.string(), "--stems", stems.string(), "--keep-both"});
        EXPECT_EQ(rerun.status, 0) << rerun.output << rerun.errors;
        EXPECT_EQ(deliveryFaults(out / "delivery"), std::vector<std::string>{});
        EXPECT_EQ(unreceiptedPrints(out / "prints"), std::vector<std::string>{});
        // Nor anything hidden that a killed delivery or print left.
        for (const auto& entry : fs::recursive_directory_iterator(out / "delivery"))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
        for (const auto& entry : fs::recursive_directory_iterator(out / "prints"))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
        EXPECT_EQ(outlivers((out / "daw").string(), std::chrono::seconds(20)), std::vector<pid_t>{});
        fs::remove_all(out);
    }
    if (const auto all = share.whole(kills)) {
        EXPECT_GE(*all, static_cast<int>(chosen.size()) - 1);
    }
    std::printf("[ road    ] killed at %d of its %d renames (%zu of the %zu chosen)\n", kills, renames, taken,
                chosen.size());
}

// The stand-in stops itself (SIGSTOP, its "stop" fault) as the request arrives, with its
// connection open, as a DAW that hangs there: at the import of the build, at a version's mute, at
// its export, at the first status request of the export's task. The road gives up on that request
// after its answer limit and ends, saying so, instead of waiting out the transport's hour; every
// later request (a version's un-mute, the closing track list) fails at once with the words of the
// unanswered one, so the road ends one limit after the stall, not two.
TEST(Road, ADAWThatStopsAtARequestOrATaskStatusPollEndsTheRoadOneAnswerLimitAfterTheStall) {
    // The limit is long enough for any request a busy machine answers slowly; the margin holds
    // the road's own work after it gave up (the rest of the run, a delivery, the summary) and is
    // shorter than the limit, so a second wait for the DAW cannot hide in it.
    constexpr auto limit = std::chrono::seconds(8);
    constexpr auto margin = std::chrono::seconds(5);
    // The road started its limit as it sent the request, a moment before the stand-in read it
    // and stopped; on a busy machine that moment can be long.
    constexpr auto sentEarlier = std::chrono::seconds(1);
    constexpr auto bound = std::chrono::seconds(240); // only so that a road that hangs fails the test
    struct Case {
        const char* fault;
        const char* versions;
        std::string stoppedAt; // the stand-in's line as it stops
        std::string command;   // the stalled request in the stand-in's log
        std::vector<std::string> said; // in the road's output and errors
    };
    const std::string request = "Pro Tools stopped answering: the request had no answer within 8 s";
    const std::string poll = "Pro Tools stopped answering: a task status request had no answer within 8 s";
    const std::string tracksUnknown = "Tracks in the DAW: unknown: Pro Tools stopped answering";
    const std::string vocals = "Vocals, BVs, Lead Vocal";
    // The un-mute after the stall is failed at once, unsent: its words name it, and the stalled
    // request only as the cause.
    const auto unsent = [](const std::string& stall) {
        return "SetTrackMuteState was not sent, as Pro Tools had stopped answering (" + stall + ")";
    };
    const Case cases[] = {
        {"stop@Import", "Master,Instrumental", "stopping at Import (call 1)", "Import",
         {"tessaly-road: Import: " + request + "\n"}},
        {"stop@SetTrackMuteState", "Master,Instrumental", "stopping at SetTrackMuteState (call 1)",
         "SetTrackMuteState",
         {"print   Master: measured ", "print   Instrumental: failed: SetTrackMuteState: " + request, tracksUnknown}},
        {"stop@ExportMix", "Instrumental,Master", "stopping at ExportMix (call 1)", "ExportMix",
         {"print   Instrumental: failed: ExportMix: " + request,
          "print   Instrumental: could not un-mute " + vocals + ": " + unsent("ExportMix: " + request) + "\n",
          "print   Master: failed: not printed: ExportMix: " + request, "deliver nothing passed, nothing delivered",
          tracksUnknown}},
        {"stop@GetTaskStatus", "Instrumental", "stopping at GetTaskStatus (call 1)", "GetTaskStatus",
         {"print   Instrumental: failed: ExportMix: " + poll,
          "print   Instrumental: could not un-mute " + vocals + ": " + unsent("ExportMix: " + poll) + "\n",
          "deliver nothing passed, nothing delivered", tracksUnknown}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ScratchFolder scratch("road-stopped");
        const fs::path out = scratch / "run";
        const fs::path log = scratch / "daw-requests.jsonl";
        Support::ChildProcess daw({(fs::path(TESSALY_ROAD).parent_path() / "tessaly-daw").string(), "--port", "0",
                                   "--log", log.string(), "--fault", c.fault});
        const auto listening = daw.firstLine(std::chrono::seconds(30));
        ASSERT_TRUE(listening && listening->starts_with("listening on 127.0.0.1:")) << daw.errors();
        const std::string port = listening->substr(listening->rfind(':') + 1);
        const std::string dawStat = "/proc/" + std::to_string(daw.pid()) + "/stat";

        Support::ChildProcess roadProcess({TESSALY_ROAD, "--out", out.string(), "--daw-port", port, "--versions",
                                           c.versions, "--answer-limit", std::to_string(limit.count())});
        // The stand-in stopped at the request between the last look that saw it running and the
        // first that saw it stopped; then the road ended. A look delayed by a busy machine only
        // widens that span, and each bound is taken from the side of it that keeps it fair.
        std::optional<std::chrono::steady_clock::time_point> stalledAt;
        auto runningAt = std::chrono::steady_clock::now();
        std::optional<Support::ChildProcess::Exit> exited;
        const auto giveUp = std::chrono::steady_clock::now() + bound;
        while (!exited && std::chrono::steady_clock::now() < giveUp) {
            if (!stalledAt) {
                const auto lookedAt = std::chrono::steady_clock::now();
                if (SupportTest::processState(dawStat) == 'T')
                    stalledAt = std::chrono::steady_clock::now();
                else
                    runningAt = lookedAt;
            }
            exited = roadProcess.ended(std::chrono::milliseconds(10));
        }
        const auto endedAt = std::chrono::steady_clock::now();
        const char stateAtTheEnd = SupportTest::processState(dawStat);
        const auto ended = roadProcess.wait(std::chrono::seconds(30)); // and its output read
        daw.signal(SIGCONT);
        ASSERT_TRUE(exited && ended) << "the road still waits after " << bound.count() << " s:\n"
                                   << roadProcess.output();
        EXPECT_EQ(ended->status, 1) << roadProcess.output() << roadProcess.errors();
        // It was the stopped DAW the road gave up on, stopped at that very request.
        EXPECT_EQ(stateAtTheEnd, 'T');
        EXPECT_NE(daw.output().find(c.stoppedAt), std::string::npos) << daw.output();
        ASSERT_TRUE(stalledAt);
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(endedAt - *stalledAt);
        EXPECT_GE(endedAt - runningAt, limit - sentEarlier) << "the road gave up before its limit";
        EXPECT_LT(waited, limit + margin) << "the road waited for the stopped DAW more than once";
        std::printf("[ road    ] %s: ended %lld ms after the stall\n", c.fault, static_cast<long long>(waited.count()));
        const std::string said = roadProcess.output() + roadProcess.errors();
        for (const std::string& text : c.said)
            EXPECT_NE(said.find(text), std::string::npos) << text << "\n" << said;

        // Going on, the stand-in answers the stalled request and logs it: the last request the road
        // sent. One sent after it would have reached the stand-in's socket before the road ended.
        ASSERT_TRUE(SupportTest::eventually([&] {
            const auto lines = requestLog(log);
            return std::any_of(lines.begin(), lines.end(), [&](const json& line) {
                return line.at("command") == c.command && line.at("status") != "no answer";
            });
        })) << readBytes(log);
        daw.terminate(std::chrono::seconds(5));
        const auto lines = requestLog(log);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().at("command"), c.command) << readBytes(log);
    }
}

/// A stand-in DAW the test starts itself (not the road), on a free port, its state file and
/// request log in `folder`: a stall fault stops it, and the test lets it go on.
struct OwnStandIn {
    fs::path state, log;
    std::unique_ptr<Support::ChildProcess> process;
    std::string port; ///< empty when it did not listen

    OwnStandIn(const fs::path& folder, const std::vector<std::string>& faults)
        : state(folder / "daw.json"), log(folder / "daw-requests.jsonl") {
        fs::create_directories(folder);
        std::vector<std::string> arguments{(fs::path(TESSALY_ROAD).parent_path() / "tessaly-daw").string(),
                                           "--port", "0", "--state", state.string(), "--log", log.string()};
        for (const std::string& fault : faults) {
            arguments.push_back("--fault");
            arguments.push_back(fault);
        }
        process = std::make_unique<Support::ChildProcess>(arguments);
        const auto listening = process->firstLine(std::chrono::seconds(30));
        if (listening && listening->starts_with("listening on 127.0.0.1:"))
            port = listening->substr(listening->rfind(':') + 1);
    }
    ~OwnStandIn() {
        process->signal(SIGCONT); // a stand-in still stopped at a stall ends too
        process->terminate(std::chrono::seconds(5));
    }
    OwnStandIn(const OwnStandIn&) = delete;
    OwnStandIn& operator=(const OwnStandIn&) = delete;

    /// The engineer at the DAW by hand: a connection of its own, beside the road's.
    std::unique_ptr<PTSLKit::PTSLClient> byHand() const {
        auto client = std::make_unique<PTSLKit::PTSLClient>(
            std::make_shared<PTSLKit::PTSLNIOTransport>(PTSLKit::PTSLEndpoint{"127.0.0.1", std::stoi(port)}));
        client->connect("Tessaly", "Tessaly");
        return client;
    }

    /// The mute and un-mute requests it has answered, in the order they came.
    std::vector<json> muteRequests() const {
        std::vector<json> found;
        for (const json& line : requestLog(log))
            if (line.at("command") == "SetTrackMuteState") found.push_back(line);
        return found;
    }

    /// The session's tracks muted now, by name.
    std::set<std::string> muted() const {
        std::set<std::string> names;
        const json session = json::parse(readBytes(state));
        for (const auto& track : session.at("tracks"))
            if (track.at("muted").get<bool>()) names.insert(track.at("name").get<std::string>());
        return names;
    }
};

/// The road on `out` against the stand-in `daw`, of the stems in `stems`, with `more` arguments.
CommandResult roadAt(const OwnStandIn& daw, const fs::path& out, const fs::path& stems, std::vector<std::string> more) {
    std::vector<std::string> arguments{"--out", out.string(), "--stems", stems.string(), "--daw-port", daw.port};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return road(std::move(arguments));
}

/// How far `print` lies from the sum of the `stems` files, channel by channel, as the core's
/// print tests hold a print against its stems (TestSignals::largestDifference); infinity when
/// its channels or length are not the stems'.
double distanceFromStemSum(const fs::path& print, const std::vector<fs::path>& stems) {
    const ZuzaridiZid::AudioBuffer printed = ZuzaridiZid::WAVFile::read(print).buffer;
    std::vector<std::vector<double>> sum(printed.channels.size(), std::vector<double>(printed.frameCount(), 0.0));
    for (const fs::path& stem : stems) {
        const ZuzaridiZid::AudioBuffer audio = ZuzaridiZid::WAVFile::read(stem).buffer;
        if (audio.channels.size() != sum.size()) return INFINITY;
        for (std::size_t c = 0; c < sum.size(); ++c) {
            if (audio.channels[c].size() != sum[c].size()) return INFINITY;
            for (std::size_t i = 0; i < sum[c].size(); ++i)
                sum[c][i] += audio.channels[c][i];
        }
    }
    double worst = sum.empty() ? INFINITY : 0;
    for (std::size_t c = 0; c < sum.size(); ++c)
        worst = std::max(worst, TestSignals::largestDifference({printed.sampleRate, {printed.channels[c]}}, sum[c]));
    return worst;
}

/// Every print of the latest run on `out` against the sum of the stems (files of `stems`, by
/// name without ".wav") that must play in it, for each version `plays` names; every version of
/// it printed.
void expectPrintsAreTheirStemSums(const fs::path& out, const fs::path& stems,
                                  const std::map<std::string, std::vector<std::string>>& plays) {
    auto runs = TessalyCore::LocalStore(out / "store").loadRuns();
    ASSERT_FALSE(runs.empty());
    std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.startedAt < b.startedAt; });
    const TessalyCore::PrintRun& latest = runs.back();
    EXPECT_TRUE(latest.failures.empty()) << json(latest.failures).dump();
    std::set<std::string> printed;
    for (const TessalyCore::PrintReceipt& receipt : latest.receipts) {
        SCOPED_TRACE(receipt.file);
        printed.insert(receipt.version);
        EXPECT_TRUE(receipt.verdict.pass);
        std::vector<fs::path> files;
        for (const std::string& stem : plays.at(receipt.version))
            files.push_back(stems / (stem + ".wav"));
        // 24-bit steps are 1.2e-7.
        EXPECT_LT(distanceFromStemSum(receipt.path, files), 1e-5);
    }
    std::set<std::string> versions;
    for (const auto& [version, stemNames] : plays)
        versions.insert(version);
    EXPECT_EQ(printed, versions);
}

/// The session the engineer prints in: the road on `out` built it (and printed the master,
/// which mutes nothing), then `track` was muted by hand.
void buildAndMuteByHand(const OwnStandIn& daw, const fs::path& out, const fs::path& stems, const std::string& track) {
    ASSERT_FALSE(daw.port.empty()) << daw.process->errors();
    const CommandResult built = roadAt(daw, out, stems, {"--versions", "Master"});
    ASSERT_EQ(built.status, 0) << built.output << built.errors;
    ASSERT_EQ(daw.muteRequests().size(), 0u) << "the build and the master mute nothing";
    daw.byHand()->setMute({track}, true);
    ASSERT_EQ(daw.muted(), std::set<std::string>{track});
}

// The stand-in stops (its "stop" fault) at each mute or un-mute that a print of three versions
// asks for in turn, one stand-in per stall, in a session the road built and where BVs, which the
// instrumental mutes too, was then muted by hand. The road gives up on the stalled request at its
// answer limit and says which tracks it could not un-mute; the stand-in goes on and carries the
// request out. The next road, on an output folder of its own, finds the note: while tracks of it
// are still muted it prints nothing and names them; with --restore-mutes it un-mutes them,
// saying so, before it prints anything. The engineer's mute stays through all of it, and every
// print of that road is the sum of the stems that play in it. A print stalled nowhere first counts the
// requests the table stalls at, so a list that mutes more is covered as a whole.
TEST(RoadMuteStall, AMuteOrUnmuteTheDAWStallsAtIsUndoneByTheNextRoadAndTheEngineersMuteStays) {
    ScratchFolder scratch("road-mute-stall");
    const fs::path stems = scratch / "stems";
    fs::create_directories(stems);
    TessalyRoad::StemSynth::write(stems);
    const std::string versions = "Master,Instrumental,TV Mix";
    const std::string byHand = "BVs"; // its stem is BGV.wav
    const std::map<std::string, std::vector<std::string>> plays = {
        {"Master", {"Drum Kit", "Bass", "Rhodes", "Lead Vox"}},
        {"Instrumental", {"Drum Kit", "Bass", "Rhodes"}},
        {"TV Mix", {"Drum Kit", "Bass", "Rhodes"}}};
    // Short, so each stall ends its road soon; long enough for a busy machine to answer every
    // other request, and to show a bounce's progress, within it, as the road's other stall tests
    // trust it to. A shorter one would fail requests that did not stall.
    const std::string limit = "3";

    std::size_t before = 0, requests = 0;
    {
        OwnStandIn daw(scratch / "whole", {});
        ASSERT_NO_FATAL_FAILURE(buildAndMuteByHand(daw, scratch / "whole" / "out", stems, byHand));
        before = daw.muteRequests().size();
        const CommandResult whole =
            roadAt(daw, scratch / "whole" / "out", stems, {"--versions", versions, "--keep-both"});
        ASSERT_EQ(whole.status, 0) << whole.output << whole.errors;
        requests = daw.muteRequests().size() - before;
        EXPECT_EQ(daw.muted(), std::set<std::string>{byHand});
        expectPrintsAreTheirStemSums(scratch / "whole" / "out", stems, plays);
    }
    ASSERT_GE(requests, 2u) << "the instrumental mutes and un-mutes";

    // Each stall is a unit of the table, which ctest runs in shares side by side.
    const SupportTest::TableShare share;
    long stalls = 0;
    for (std::size_t n = 1; n <= requests; ++n) {
        if (!share.takes(n - 1)) continue;
        const std::size_t call = before + n;
        SCOPED_TRACE("stalled at mute request " + std::to_string(n) + " of " + std::to_string(requests));
        const fs::path folder = scratch / ("stall-" + std::to_string(n)), out = folder / "out";
        OwnStandIn daw(folder, {"stop@SetTrackMuteState#" + std::to_string(call)});
        ASSERT_NO_FATAL_FAILURE(buildAndMuteByHand(daw, out, stems, byHand));

        const CommandResult stalled =
            roadAt(daw, out, stems, {"--versions", versions, "--keep-both", "--answer-limit", limit});
        EXPECT_EQ(stalled.status, 1) << stalled.output << stalled.errors;
        ASSERT_NE(daw.process->output().find("stopping at SetTrackMuteState (call " + std::to_string(call) + ")"),
                  std::string::npos)
            << daw.process->output();
        EXPECT_EQ(SupportTest::processState("/proc/" + std::to_string(daw.process->pid()) + "/stat"), 'T');
        ++stalls;

        // Going on, the stand-in carries the stalled request out and logs it.
        daw.process->signal(SIGCONT);
        std::vector<json> asked;
        ASSERT_TRUE(SupportTest::eventually([&] {
            asked = daw.muteRequests();
            return asked.size() >= call;
        })) << readBytes(daw.log);
        const json& request = asked[call - 1];
        // The tracks of that request the run held as its own: all but the engineer's.
        auto own = request.at("body").at("track_names").get<std::vector<std::string>>();
        std::erase(own, byHand);
        ASSERT_FALSE(own.empty()) << request.dump();
        const std::string tracks = fmt::format("{}", fmt::join(own, ", "));
        // A stalled mute leaves the un-mute after it unsent; a stalled un-mute is the one unanswered.
        const std::string stall = "SetTrackMuteState: Pro Tools stopped answering";
        const std::string why = request.at("body").at("enabled").get<bool>()
                                    ? "SetTrackMuteState was not sent, as Pro Tools had stopped answering (" + stall
                                    : stall;
        EXPECT_NE(stalled.output.find(": could not un-mute " + tracks + ": " + why), std::string::npos)
            << stalled.output;
        std::set<std::string> left{byHand};
        if (request.at("body").at("enabled").get<bool>()) left.insert(own.begin(), own.end());
        EXPECT_EQ(daw.muted(), left);

        // The next road prints into an output folder of its own, as a road does by default.
        const fs::path nextOut = folder / "next-out";
        CommandResult next = roadAt(daw, nextOut, stems, {"--versions", versions, "--keep-both"});
        if (left.size() > 1) {
            // Nothing prints over them without the engineer's word.
            EXPECT_EQ(next.status, 1) << next.output << next.errors;
            EXPECT_NE(next.output.find(tracks + (own.size() == 1 ? " is" : " are") + " still muted, as the print of "),
                      std::string::npos)
                << next.output;
            EXPECT_EQ(next.output.find(": printed "), std::string::npos) << next.output;
            EXPECT_FALSE(fs::exists(nextOut / "delivery"));
            EXPECT_EQ(daw.muted(), left);
            next = roadAt(daw, nextOut, stems, {"--versions", versions, "--keep-both", "--restore-mutes"});
            const auto unmuted = next.output.find("print   un-muted " + tracks + ", which an earlier print left muted\n");
            EXPECT_NE(unmuted, std::string::npos) << next.output;
            EXPECT_LT(unmuted, next.output.find(": printed ")) << next.output;
        } else {
            // The stalled un-mute was carried out: nothing of the note plays silent, nothing is
            // asked or taken back, and the note goes.
            EXPECT_EQ(next.output.find("un-muted " + tracks + ", which"), std::string::npos) << next.output;
            EXPECT_EQ(next.output.find("still muted"), std::string::npos) << next.output;
        }
        EXPECT_EQ(next.status, 0) << next.output << next.errors;
        EXPECT_EQ(daw.muted(), std::set<std::string>{byHand});
        expectPrintsAreTheirStemSums(nextOut, stems, plays);
    }
    if (const auto all = share.whole(stalls)) {
        EXPECT_EQ(*all, static_cast<long>(requests));
    }
    std::printf("[ road    ] stalled at %ld of the %zu mute requests of a run\n", stalls, requests);
}

// A road stalls at the Instrumental's export, after its mutes: Vocals, BVs and Lead Vocal stay
// muted and noted. Then the engineer changes the session by hand (nothing; BVs renamed; BVs
// un-muted; Lead Vocal un-muted and muted again). The next road prints nothing and delivers
// nothing while a noted track is still muted, naming the tracks, the print that left them and how
// to go on; with the engineer's word it prints, and each print is the sum of the stems that play.
TEST(RoadMuteStall, ANoteFoundLaterWaitsForTheEngineersWordWhateverWasChangedByHand) {
    ScratchFolder scratch("road-mute-changed");
    const fs::path stems = scratch / "stems";
    fs::create_directories(stems);
    TessalyRoad::StemSynth::write(stems);
    using Names = std::vector<std::string>;
    struct Case {
        const char* name;
        std::function<void(PTSLKit::PTSLClient&)> byHand;
        std::string stillMuted; // as the words name them
        const char* option;
        std::set<std::string> mutedAfter;
        Names masterPlays;
    };
    const Names all = {"Drum Kit", "Bass", "Rhodes", "BGV", "Lead Vox"};
    const Case cases[] = {
        {"no change", [](PTSLKit::PTSLClient&) {}, "Vocals, BVs, Lead Vocal are", "--restore-mutes", {}, all},
        {"BVs renamed Backing Vox",
         [](PTSLKit::PTSLClient& daw) {
             daw.send(PTSLKit::RenameTargetTrack{.trackId = {}, .newName = "Backing Vox", .currentName = "BVs"});
         },
         "Vocals, Backing Vox, Lead Vocal are", "--restore-mutes", {}, all},
        {"BVs renamed Backing Vox, kept",
         [](PTSLKit::PTSLClient& daw) {
             daw.send(PTSLKit::RenameTargetTrack{.trackId = {}, .newName = "Backing Vox", .currentName = "BVs"});
         },
         "Vocals, Backing Vox, Lead Vocal are", "--keep-mutes", {"Vocals", "Backing Vox", "Lead Vocal"},
         {"Drum Kit", "Bass", "Rhodes"}},
        {"BVs un-muted by hand", [](PTSLKit::PTSLClient& daw) { daw.setMute({"BVs"}, false); },
         "Vocals, Lead Vocal are", "--restore-mutes", {}, all},
        {"Lead Vocal un-muted, then muted again by hand",
         [](PTSLKit::PTSLClient& daw) {
             daw.setMute({"Lead Vocal"}, false);
             daw.setMute({"Lead Vocal"}, true);
         },
         "Vocals, BVs, Lead Vocal are", "--keep-mutes", {"Vocals", "BVs", "Lead Vocal"}, {"Drum Kit", "Bass", "Rhodes"}},
    };
    const SupportTest::TableShare share;
    long rows = 0;
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        if (!share.takes(n)) continue;
        const Case& c = cases[n];
        SCOPED_TRACE(c.name);
        ++rows;
        const fs::path folder = scratch / ("row-" + std::to_string(n)), out = folder / "out";
        OwnStandIn daw(folder / "daw", {"stop@ExportMix#2"});
        ASSERT_FALSE(daw.port.empty()) << daw.process->errors();
        const CommandResult built = roadAt(daw, out, stems, {"--versions", "Master"});
        ASSERT_EQ(built.status, 0) << built.output << built.errors;
        const CommandResult stalled =
            roadAt(daw, out, stems, {"--versions", "Instrumental", "--keep-both", "--answer-limit", "3"});
        EXPECT_EQ(stalled.status, 1) << stalled.output << stalled.errors;
        daw.process->signal(SIGCONT);
        ASSERT_EQ(daw.muted(), (std::set<std::string>{"Vocals", "BVs", "Lead Vocal"}));
        c.byHand(*daw.byHand());

        const fs::path nextOut = folder / "next-out";
        const CommandResult asked = roadAt(daw, nextOut, stems, {"--versions", "Master"});
        EXPECT_EQ(asked.status, 1) << asked.output << asked.errors;
        EXPECT_NE(asked.output.find(c.stillMuted + " still muted, as the print of Instrumental ('Full delivery', by "
                                                   "tessaly-road "),
                  std::string::npos)
            << asked.output;
        EXPECT_NE(asked.output.find("run the road again with --restore-mutes to un-mute them first, or with "
                                    "--keep-mutes to print with them as they are"),
                  std::string::npos)
            << asked.output;
        EXPECT_NE(asked.errors.find("nothing printed or delivered"), std::string::npos) << asked.errors;
        EXPECT_EQ(asked.output.find(": printed "), std::string::npos) << asked.output;
        EXPECT_FALSE(fs::exists(nextOut / "delivery"));
        EXPECT_FALSE(fs::exists(nextOut / "delivery.zip"));

        const CommandResult answered = roadAt(daw, nextOut, stems, {"--versions", "Master", c.option});
        EXPECT_EQ(answered.status, 0) << answered.output << answered.errors;
        EXPECT_EQ(daw.muted(), c.mutedAfter);
        if (c.mutedAfter.empty()) {
            EXPECT_NE(answered.output.find("print   un-muted "), std::string::npos) << answered.output;
        }
        // The word is carried out once: the note goes, and the road after asks nothing.
        const CommandResult after = roadAt(daw, folder / "after-out", stems, {"--versions", "Master"});
        EXPECT_EQ(after.output.find("still muted"), std::string::npos) << after.output;
        expectPrintsAreTheirStemSums(nextOut, stems, {{"Master", c.masterPlays}});
    }
    if (const auto whole = share.whole(rows)) {
        EXPECT_EQ(*whole, static_cast<long>(std::size(cases)));
    }
}

// A note of mutes the road did not write is never obeyed: one planted in the output folder's
// store, where an earlier version kept its notes (a collaborator on a shared folder, a sync
// client), and one in the user's state folder from another machine, each naming the track the
// engineer muted by hand. The road names the note and why, un-mutes nothing of it, and every
// print is the sum of the stems that play in it, the engineer's muted track in none.
TEST(Road, ANoteOfMutesPlantedInTheOutputFolderOrFromAnotherMachineIsNamedAndNeverObeyed) {
    ScratchFolder scratch("road-planted-mutes");
    const fs::path stems = scratch / "stems";
    fs::create_directories(stems);
    TessalyRoad::StemSynth::write(stems);
    const std::string byHand = "BVs"; // its stem is BGV.wav
    const char* state = std::getenv("XDG_STATE_HOME");
    ASSERT_TRUE(state);
    struct Case {
        const char* name;
        bool inStore; // else in the user's state folder, from another machine
        std::string said;
    };
    const Case cases[] = {
        {"in the output folder's store", true, "holds 1 note of tracks a print muted"},
        {"from another machine", false, "is not obeyed: it was written on another machine (0123456789abcdef)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = scratch / c.name, out = folder / "out";
        OwnStandIn daw(folder, {});
        ASSERT_NO_FATAL_FAILURE(buildAndMuteByHand(daw, out, stems, byHand));
        const auto facts = daw.byHand()->sessionFacts();
        json note = {{"session", facts.name}, {"tracks", {byHand}}};
        if (facts.path) note["sessionPath"] = *facts.path;
        fs::path file;
        if (c.inStore) {
            // Under the name an earlier version looked for it by.
            std::string key = facts.name + '\0';
            if (facts.path) key += "\1" + *facts.path;
            file = out / "store" / "mutes" / (TessalyCore::SHA256::hex(key) + ".json");
        } else {
            note["machine"] = "0123456789abcdef";
            note["user"] = static_cast<std::int64_t>(::geteuid());
            file = fs::path(state) / "Tessaly" / "mutes" / (TessalyCore::MutesLedger::keyOf(facts.name, facts.path) + ".json");
        }
        fs::create_directories(file.parent_path());
        writeBytes(file, note.dump());

        const CommandResult printed =
            roadAt(daw, out, stems, {"--versions", "Master,Instrumental,TV Mix", "--keep-both"});
        EXPECT_EQ(printed.status, 0) << printed.output << printed.errors;
        EXPECT_NE(printed.output.find(c.said), std::string::npos) << printed.output;
        EXPECT_EQ(printed.output.find("un-muted " + byHand), std::string::npos) << printed.output;
        EXPECT_EQ(daw.muted(), std::set<std::string>{byHand});
        expectPrintsAreTheirStemSums(out, stems,
                                     {{"Master", {"Drum Kit", "Bass", "Rhodes", "Lead Vox"}},
                                      {"Instrumental", {"Drum Kit", "Bass", "Rhodes"}},
                                      {"TV Mix", {"Drum Kit", "Bass", "Rhodes"}}});
        if (c.inStore) {
            // Left as it was found.
            EXPECT_EQ(readBytes(file), note.dump());
        }
    }
}

// The engineer renames a track the build made, by hand, before the same stems are built again:
// the second build finds the track under its new name (the DAW says which file it plays) and
// renames nothing, as a build names only the tracks it imported itself. The versions that mute
// the track by its planned name mute it under the engineer's.
TEST(Road, ATrackRenamedByHandAfterABuildKeepsItsNameThroughTheNextBuild) {
    ScratchFolder scratch("road-renamed");
    const fs::path stems = scratch / "stems";
    fs::create_directories(stems);
    TessalyRoad::StemSynth::write(stems);
    // A name of the engineer's own, the very name the DAW gave the stem's import, and a name with a
    // line end, which the session's text lists as it is.
    for (const std::string renamed : {"Lead Vox Comp", "Lead Vox", "Lead Vox\nTake 2"}) {
        SCOPED_TRACE(renamed);
        const fs::path folder = scratch / renamed, out = folder / "out";
        OwnStandIn daw(folder, {});
        ASSERT_FALSE(daw.port.empty()) << daw.process->errors();
        const CommandResult first = roadAt(daw, out, stems, {"--versions", "Master"});
        ASSERT_EQ(first.status, 0) << first.output << first.errors;
        ASSERT_NE(first.output.find("build   renamed Lead Vox \u2192 Lead Vocal\n"), std::string::npos)
            << first.output;
        daw.byHand()->send(PTSLKit::RenameTargetTrack{.trackId = {}, .newName = renamed, .currentName = "Lead Vocal"});
        const std::size_t sent = requestLog(daw.log).size();

        const CommandResult second = roadAt(daw, out, stems, {"--versions", "Master,Instrumental,TV Mix", "--keep-both"});
        EXPECT_EQ(second.status, 0) << second.output << second.errors;
        // A name's line end is said escaped: it cannot end the output's line.
        EXPECT_NE(second.output.find("build   skipped Lead Vox.wav: the session already has its track " +
                                     Support::Text::shown(renamed) + "\n"),
                  std::string::npos)
            << second.output;
        const auto names = trackNames(json::parse(readBytes(daw.state)));
        EXPECT_TRUE(contains(names, renamed)) << json(names).dump();
        EXPECT_FALSE(contains(names, "Lead Vocal")) << json(names).dump();
        const auto lines = requestLog(daw.log);
        std::vector<std::string> muted;
        for (std::size_t i = sent; i < lines.size(); ++i) {
            EXPECT_NE(lines[i].at("command"), "RenameTargetTrack") << lines[i].dump();
            EXPECT_NE(lines[i].at("command"), "Import") << lines[i].dump();
            if (lines[i].at("command") == "SetTrackMuteState" && lines[i].at("body").at("enabled").get<bool>())
                for (const auto& track : lines[i].at("body").at("track_names"))
                    muted.push_back(track.get<std::string>());
        }
        EXPECT_TRUE(contains(muted, renamed)) << json(muted).dump();
        EXPECT_FALSE(contains(muted, "Lead Vocal")) << json(muted).dump();
        expectPrintsAreTheirStemSums(out, stems,
                                     {{"Master", {"Drum Kit", "Bass", "Rhodes", "Lead Vox", "BGV"}},
                                      {"Instrumental", {"Drum Kit", "Bass", "Rhodes"}},
                                      {"TV Mix", {"Drum Kit", "Bass", "Rhodes", "BGV"}}});
    }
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
        {{"--keep-both", "--replace"}, "--replace and --keep-both exclude each other"},
        {{"--answer-limit", "0"}, "--answer-limit wants seconds from 0.001 to 86400, not \"0\""},
        {{"--answer-limit", "2 s"}, "--answer-limit wants seconds from 0.001 to 86400, not \"2 s\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const CommandResult result = road(c.arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(result.errors.starts_with(std::string("tessaly-road: ") + c.message + "\n")) << result.errors;
    }
    const CommandResult help = road({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("[--replace | --keep-both]"), std::string::npos) << help.output;
    EXPECT_NE(help.output.find("  --keep-both  this run's delivery goes beside another run's"),
              std::string::npos)
        << help.output;
}

// Forgetting what Tessaly keeps no record of forgets nothing: the road says why and fails, so a
// script that forgets before it delivers again stops there.
// A name pasted with a terminal's escape sequence in it, or with bytes of no UTF-8 character (a
// raw 0x9B starts a command on a terminal that reads bytes), reaches the terminal as text.
TEST(Road, ForgetOfAPlaceWithNoRecordFailsWithItsReason) {
    ScratchFolder scratch("road-forget");
    const struct {
        std::string name, shown;
    } cases[] = {
        {"Song", "Song"},
        {"Song\x1b]0;PWNED\x07\x1b[2J", "Song\\x1B]0;PWNED\\x07\\x1B[2J"},
        {"Song\x9B"
         "31m\xC0\xAF\xE2\x82",
         "Song\\x9B31m\\xC0\\xAF\\xE2\\x82"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const auto place = scratch / "Out" / c.name;
        const CommandResult result =
            road({"--forget", place.string()}, {{"XDG_STATE_HOME", (scratch / "state").string()}});
        EXPECT_EQ(result.status, 1);
        const std::string folder = Support::Text::shown((scratch / "Out").string());
        EXPECT_EQ(result.errors,
                  "tessaly-road: Tessaly keeps no record of a delivery into '" + folder + "/" + c.shown + "'\n");
        EXPECT_EQ(result.output, "");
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
        {"/bin/echo", "tessaly-daw did not start: its first line was \"--port 0 --parent " +
                          std::to_string(::getpid()) + " --state s.json\""},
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
