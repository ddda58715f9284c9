// The project's scripting client over its HTTP/2 transport, driving the real tessaly-daw program.

#include "PTSLKit/HTTP2Error.hpp"
#include "PTSLKit/PTSLClient.hpp"
#include "PTSLKit/PTSLError.hpp"
#include "PTSLKit/PTSLNIOTransport.hpp"
#include "PTSLKit/PTSLTrack.hpp"
#include "loudness/LoudnessMeter.hpp"
#include "loudness/WAVFile.hpp"
#include "support/AtomicFile.hpp"
#include "support/UUID.hpp"
#include "tools/tessaly-daw/tests/DAWProgram.hpp"
#include "tools/tessaly-daw/tests/DAWTestRecords.hpp"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <numbers>

using namespace TessalyDAWTest;
using namespace PTSLKit;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture object for every test, so each test works in its own folder and
// cannot see the stems, prints, state file or request log of another.
class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("tessaly-daw-client-" + Support::newUUID());
        // Creating prints also creates its parent, so one call sets up both: stems, state and log
        // go into the outer folder, exports into prints.
        fs::create_directories(folder / "prints");
    }
    // Runs after the test body has returned. A DAWProgram local to that body has already been
    // destroyed by then, so the folder is not deleted under a running program.
    void TearDown() override { fs::remove_all(folder); }

    // Returns a client that has not connected yet, so each test calls connect itself and can also
    // check how connecting fails. The timeout is handed to the transport.
    static std::unique_ptr<PTSLClient>
    clientFor(const DAWProgram& daw, std::chrono::nanoseconds timeout = std::chrono::seconds(20)) {
        auto transport = std::make_shared<PTSLNIOTransport>(PTSLEndpoint{"127.0.0.1", daw.port()}, timeout);
        auto client = std::make_unique<PTSLClient>(transport);
        client->setPollInterval(std::chrono::milliseconds(5));
        return client;
    }

    // A 1 kHz sine at `amplitude`, the same phase in every stem, so stems add up exactly.
    fs::path sineStem(const std::string& name, double amplitude, double seconds) const {
        ZuzaridiZid::AudioBuffer buffer;
        buffer.sampleRate = 48000;
        // Two seconds give 2.0 * 48000 = 96000 frames, the count the printed master is checked
        // against.
        std::vector<double> samples(static_cast<std::size_t>(seconds * 48000));
        // The phase starts at zero in every file and a period is 48000 / 1000 = 48 samples, so two
        // stems line up sample by sample.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] =
                amplitude * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 48000.0);
        buffer.channels = {samples, samples};
        const fs::path path = folder / name;
        ZuzaridiZid::WAVFile::write(buffer, {48000, 2, 24, false}, path);
        return path;
    }

    // Expects one JSON document per line. A malformed line makes parse throw, which fails the
    // test, while a log that cannot be opened gives an empty list.
    std::vector<json> logLines() const {
        std::ifstream log(folder / "requests.jsonl");
        std::vector<json> lines;
        for (std::string line; std::getline(log, line);)
            lines.push_back(json::parse(line));
        return lines;
    }

    fs::path folder;
};

// Turns a thrown error into a string, so success and failure can be compared in the same
// EXPECT_EQ. Success reads as "no error", and anything not derived from std::exception passes
// through.
std::string errorText(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

} // namespace

TEST_F(ClientTest, BuildsASessionAndPrintsAMasterAndAnInstrumental) {
    DAWProgram daw(
        {"--state", (folder / "state.json").string(), "--log", (folder / "requests.jsonl").string()});
    auto client = clientFor(daw);
    EXPECT_EQ(client->connect("Kelo", "Tessaly"), (PTSLVersion{2025, 10, 0}));

    const auto facts = client->sessionFacts();
    EXPECT_EQ(facts.name, "Tessaly Stand-in");
    EXPECT_EQ(facts.sampleRate, PTSLSampleRate::sr48000);
    EXPECT_EQ(facts.bitDepth, PTSLBitDepth::bit24);
    EXPECT_EQ(facts.audioFormat, PTSLSessionAudioFormat::safWAVE);
    EXPECT_EQ(facts.length, "00:00:10:00");

    client->send(newTrack("Band", PTSLTrackType::routingFolder));
    client->send(newTrack("Verb", PTSLTrackType::aux));
    // An imported file becomes a track named after the file without its extension, which is why
    // the rename below can refer to "vocals".
    const auto imported =
        client->send(importOf({sineStem("Band Mix.wav", 0.25, 2.0), sineStem("vocals.wav", 0.25, 2.0)}));
    EXPECT_EQ(imported.fileList->size(), 2u);
    // The new name comes before the current one.
    client->send(RenameTargetTrack{"", "Lead Vox", "vocals"});
    client->send(marker(1, "Verse", "00:00:01:00"));

    std::vector<std::string> names;
    for (const PTSLTrack& track : client->trackList())
        names.push_back(track.name);
    // Tracks are listed in the order they were added, and a rename keeps the position. The indexes
    // into the state file further down depend on this order.
    EXPECT_EQ(names, (std::vector<std::string>{"Band", "Verb", "Band Mix", "Lead Vox"}));

    // send returns only once the export task has finished, so the WAV file can be read straight
    // afterwards.
    const auto print = [&](const std::string& name) {
        client->send(
            exportOf(name, (folder / "prints").string(), PTSLBitDepth::bit24, PTSLSampleRate::sr48000));
        return ZuzaridiZid::WAVFile::read(folder / "prints" / (name + ".wav"));
    };
    const auto master = print("Song - Master");
    // The mute must fall between the two prints: the first holds both stems, the second only "Band
    // Mix". Unmuting afterwards is what the state file check on "muted" expects.
    client->setMute({"Lead Vox"}, true);
    const auto instrumental = print("Song - Instrumental");
    client->setMute({"Lead Vox"}, false);

    EXPECT_EQ(master.format, (ZuzaridiZid::WAVFormat{48000, 2, 24, false}));
    EXPECT_EQ(instrumental.format, master.format);
    EXPECT_EQ(master.buffer.frameCount(), 96000u);
    const auto masterLoudness = ZuzaridiZid::LoudnessMeter::measure(master.buffer).integratedLUFS;
    const auto instrumentalLoudness = ZuzaridiZid::LoudnessMeter::measure(instrumental.buffer).integratedLUFS;
    // The loudness values are optional, so this has to stop the test before they are dereferenced.
    // The stems sum to 0.25 + 0.25 = 0.5 against 0.25 alone, a difference of about 6.02 dB.
    ASSERT_TRUE(masterLoudness && instrumentalLoudness);
    // Two equal stems in phase: the master is twice the amplitude of the bed alone.
    EXPECT_NEAR(*masterLoudness - *instrumentalLoudness, 20 * std::log10(2.0), 0.01);

    std::map<std::string, int> pollsPerTask;
    for (const json& line : logLines()) {
        // Registration is what gives the client its session id, so that request is exempt; all
        // later ones must carry the id.
        if (line.at("command") != "RegisterConnection") {
            EXPECT_EQ(line.at("sessionId"), client->sessionId());
        }
        if (line.at("command") == "GetTaskStatus") ++pollsPerTask[line.at("body").at("task_id")];
    }
    // One task per print. At least two polls each shows that the client kept asking after a first
    // status answer.
    ASSERT_EQ(pollsPerTask.size(), 2u);
    for (const auto& [task, polls] : pollsPerTask)
        EXPECT_GE(polls, 2) << task;

    // Read while the program is still running, so the state must already be on disk by now and not
    // only after shutdown.
    const json state = json::parse(Support::readWholeFile(folder / "state.json"));
    EXPECT_EQ(state.at("tracks")[3].at("name"), "Lead Vox");
    EXPECT_EQ(state.at("tracks")[3].at("muted"), false);
    EXPECT_EQ(state.at("tracks")[1].at("type"), "Aux");
    EXPECT_EQ(state.at("markers")[0].at("name"), "Verse");
    client->disconnect();
}

TEST_F(ClientTest, EveryWireAndCommandFaultReachesTheClientAsItsErrorText) {
    struct Case {
        const char* fault;
        const char* expected;
    };
    // Kept in a named variable because the table stores only the c_str() pointer, which must stay
    // valid through the loop.
    const std::string closed = HTTP2Error::closed().description();
    const Case cases[] = {
        {"fail@GetSessionName:PT_NoOpenedSession:no session is open",
         "GetSessionName failed: PT_NoOpenedSession: no session is open"},
        {"http503@GetSessionName", "HTTP 503 from the PTSL server"},
        {"trailers-only@GetSessionName:5:not found: 100% — gone", "grpc-status 5: not found: 100% — gone"},
        {"compressed@GetSessionName", "compressed gRPC message (unsupported)"},
        {"truncated@GetSessionName", "malformed gRPC frame"},
        {"silent@GetSessionName", "cannot reach Pro Tools: call timed out"},
        {"close-after:2", closed.c_str()},
        {"two-messages@GetSessionName", "no error"},
    };
    // Each fault gets a new program. The command faults name GetSessionName, so connect still
    // succeeds and the error first appears in sessionFacts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        DAWProgram daw({"--fault", c.fault});
        auto client = clientFor(daw, std::chrono::milliseconds(500));
        client->connect("Kelo", "Tessaly");
        // The inner check runs only if the call returns, as it must for two-messages; otherwise
        // the outer one compares the error text.
        EXPECT_EQ(errorText([&] { EXPECT_EQ(client->sessionFacts().name, "Tessaly Stand-in"); }), c.expected);
    }

    // Version parts have to be compared as numbers: 2025.6.0 is older than 2025.10.0 although "6"
    // sorts after "10" as text.
    DAWProgram old({"--fault", "old-version"});
    EXPECT_EQ(errorText([&] { clientFor(old)->connect("Kelo", "Tessaly"); }),
              "Pro Tools speaks 2025.6.0; Tessaly needs PTSL 2025.10.0 (Pro Tools 2025.10) or newer");
    DAWProgram older({"--version", "2024.3.1"});
    EXPECT_EQ(errorText([&] { clientFor(older)->connect("Kelo", "Tessaly"); }),
              "Pro Tools speaks 2024.3.1; Tessaly needs PTSL 2025.10.0 (Pro Tools 2025.10) or newer");
}

TEST_F(ClientTest, ATaskThatNeverFinishesOrWaitsForTheUserEndsWithTheClientsPollLimit) {
    for (const char* fault : {"stuck-task", "user-input"}) {
        SCOPED_TRACE(fault);
        DAWProgram daw({"--fault", fault});
        auto client = clientFor(daw);
        // No pause between polls, because the client has to use up its whole poll limit before it
        // gives up.
        client->setPollInterval(std::chrono::nanoseconds(0));
        client->connect("Kelo", "Tessaly");
        const std::string text = errorText([&] {
            client->send(
                exportOf("Song", (folder / "prints").string(), PTSLBitDepth::bit24, PTSLSampleRate::sr48000));
        });
        // The fault is wrapped in a std::string so that == compares characters and not pointers.
        const std::string status = std::string(fault) == "stuck-task" ? "InProgress" : "WaitingForUserInput";
        // The task id in the middle varies, so only the start and the end are checked; rfind from
        // position 0 is a prefix test. The ending is 15 characters long.
        EXPECT_EQ(text.rfind("ExportMix answered " + status + ": task ", 0), 0u) << text;
        EXPECT_EQ(text.substr(text.size() - 15), " never finished") << text;
    }
}
