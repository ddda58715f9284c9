// The project's scripting client over its HTTP/2 transport, driving the real tessaly-daw program.

#include "PTSLKit/grpc/HTTP2Error.hpp"
#include "PTSLKit/client/PTSLClient.hpp"
#include "PTSLKit/client/PTSLError.hpp"
#include "PTSLKit/transport/PTSLNIOTransport.hpp"
#include "PTSLKit/vocabulary/markers/GetMemoryLocations.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLTrack.hpp"
#include "loudness/meter/LoudnessMeter.hpp"
#include "loudness/testing/TestSignals.hpp"
#include "loudness/wav/WAVFile.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/testing/ScratchFolder.hpp"
#include "support/testing/StoppedProcess.hpp"
#include "tools/tessaly-daw/tests/DAWProgram.hpp"
#include "tools/tessaly-daw/tests/DAWTestRecords.hpp"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <numeric>
#include <set>
#include <stdexcept>
#include <thread>

using namespace TessalyDAWTest;
using namespace PTSLKit;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Each test gets its own scratch folder through a member, with stems, state and log at the top and
// exports in prints. The clients and programs are made in the test bodies, so a test can run
// several of each.
class DAWClientTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(folder / "prints"); }

    static std::unique_ptr<PTSLClient>
    clientFor(const DAWProgram& daw, std::chrono::nanoseconds timeout = std::chrono::seconds(20)) {
        // The timeout bounds a call at the transport. It is separate from the client's own answer
        // limit and poll limit, which other tests here exercise.
        auto transport = std::make_shared<PTSLNIOTransport>(PTSLEndpoint{"127.0.0.1", daw.port()}, timeout);
        auto client = std::make_unique<PTSLClient>(transport);
        client->setPollInterval(std::chrono::milliseconds(5));
        return client;
    }

    // A 1 kHz sine at `amplitude`, the same phase in every stem, so stems add up exactly.
    fs::path sineStem(const std::string& name, double amplitude, double seconds) const {
        // The tone generator takes a level in decibels, so the amplitude is converted: 0.25
        // becomes 20 * log10(0.25), about -12.04. The amplitude must be above zero, since the
        // logarithm of zero is minus infinity.
        const auto samples = TestSignals::tone(48000, 1000, {{20 * std::log10(amplitude), seconds}});
        const fs::path path = folder / name;
        ZuzaridiZid::WAVFile::write(TestSignals::stereo(48000, samples, samples), {48000, 2, 24, false}, path);
        return path;
    }

    // Reads the request log back as one JSON value per line, in the order written. A line that is
    // not valid JSON throws and fails the test; a log that cannot be opened yields an empty list.
    std::vector<json> logLines() const {
        std::ifstream log(folder / "requests.jsonl");
        std::vector<json> lines;
        for (std::string line; std::getline(log, line);)
            lines.push_back(json::parse(line));
        return lines;
    }

    // Must be declared before folder, whose initializer calls path() on it; members are
    // initialized in declaration order. It lives as long as the fixture, and so through the whole
    // test body.
    SupportTest::ScratchFolder scratch;
    const fs::path folder = scratch.path();
};

// Lets a test compare an expected failure as plain text. An operation that returns normally gives
// "no error", which the fault table uses as the expected value for a fault the client tolerates.
std::string errorText(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

} // namespace

TEST_F(DAWClientTest, BuildsASessionAndPrintsAMasterAndAnInstrumental) {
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
    // Both stems have the same level and length, so muting one of them later halves the amplitude
    // of the mix. The track names are the file names without ".wav".
    const auto imported =
        client->send(importOf({sineStem("Band Mix.wav", 0.25, 2.0), sineStem("vocals.wav", 0.25, 2.0)}));
    EXPECT_EQ(imported.fileList->size(), 2u);
    client->send(RenameTargetTrack{"", "Lead Vox", "vocals"});
    client->send(marker(1, "Verse", "00:00:01:00"));
    // Reads the marker back through the client: number, name and start time must return as sent,
    // and the remaining fields must be empty.
    EXPECT_EQ(client->send(GetMemoryLocations{}).memoryLocations,
              (std::vector<PTSLMemoryLocation>{{1, "Verse", "00:00:01:00", "", "", std::nullopt}}));

    std::vector<std::string> names;
    for (const PTSLTrack& track : client->trackList())
        names.push_back(track.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Band", "Verb", "Band Mix", "Lead Vox"}));

    // Exports and reads the result in one step. This works because send waits for the export task
    // to finish before it returns.
    const auto print = [&](const std::string& name) {
        client->send(
            exportOf(name, (folder / "prints").string(), PTSLBitDepth::bit24, PTSLSampleRate::sr48000));
        return ZuzaridiZid::WAVFile::read(folder / "prints" / (name + ".wav"));
    };
    const auto master = print("Song - Master");
    // Only the second print is made with the vocal muted. The order matters for the loudness
    // difference, and the unmute below for the state file check.
    client->setMute({"Lead Vox"}, true);
    const auto instrumental = print("Song - Instrumental");
    client->setMute({"Lead Vox"}, false);

    EXPECT_EQ(master.format, (ZuzaridiZid::WAVFormat{48000, 2, 24, false}));
    EXPECT_EQ(instrumental.format, master.format);
    EXPECT_EQ(master.buffer.frameCount(), 96000u);
    const auto masterLoudness = ZuzaridiZid::LoudnessMeter::measure(master.buffer).integratedLUFS;
    const auto instrumentalLoudness = ZuzaridiZid::LoudnessMeter::measure(instrumental.buffer).integratedLUFS;
    // Guards the dereferences in the next check. The expected difference is 20 * log10(0.5 /
    // 0.25), about 6.02 dB.
    ASSERT_TRUE(masterLoudness && instrumentalLoudness);
    // Two equal stems in phase: the master is twice the amplitude of the bed alone.
    EXPECT_NEAR(*masterLoudness - *instrumentalLoudness, 20 * std::log10(2.0), 0.01);

    // Counts status requests by task id. Two prints must give exactly two ids, and each id must
    // have been asked about more than once.
    std::map<std::string, int> pollsPerTask;
    for (const json& line : logLines()) {
        if (line.at("command") != "RegisterConnection") {
            EXPECT_EQ(line.at("sessionId"), client->sessionId());
        }
        if (line.at("command") == "GetTaskStatus") ++pollsPerTask[line.at("body").at("task_id")];
    }
    ASSERT_EQ(pollsPerTask.size(), 2u);
    for (const auto& [task, polls] : pollsPerTask)
        EXPECT_GE(polls, 2) << task;

    const json state = json::parse(Support::readWholeFile(folder / "state.json"));
    // Index 3 is the renamed vocal, because two created tracks and "Band Mix" come before it;
    // index 1 is "Verb".
    EXPECT_EQ(state.at("tracks")[3].at("name"), "Lead Vox");
    EXPECT_EQ(state.at("tracks")[3].at("muted"), false);
    EXPECT_EQ(state.at("tracks")[1].at("type"), "Aux");
    EXPECT_EQ(state.at("markers")[0].at("name"), "Verse");
    client->disconnect();
}

TEST_F(DAWClientTest, EveryWireAndCommandFaultReachesTheClientAsItsErrorText) {
    struct Case {
        const char* fault;
        const char* expected;
    };
    // Owns the text that the table points to through c_str(), so it has to outlive the loop over
    // the cases.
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // A new program for every case, so a connection broken by one fault cannot affect the
        // next.
        DAWProgram daw({"--fault", c.fault});
        // Only the silent call waits out its time limit; the others keep a generous one.
        const bool silent = std::string_view(c.fault).starts_with("silent");
        auto client = clientFor(daw, silent ? std::chrono::milliseconds(500) : std::chrono::seconds(20));
        client->connect("Kelo", "Tessaly");
        // Two checks in one: if the call returns, the session name must be right, and in either
        // case the resulting text must match the table.
        EXPECT_EQ(errorText([&] { EXPECT_EQ(client->sessionFacts().name, "Tessaly Stand-in"); }), c.expected);
    }

    // Here connect itself must throw. The first test connects at exactly 2025.10.0, so together
    // they pin the oldest accepted version from both sides.
    DAWProgram old({"--fault", "old-version"});
    EXPECT_EQ(errorText([&] { clientFor(old)->connect("Kelo", "Tessaly"); }),
              "Pro Tools speaks 2025.6.0; Tessaly needs PTSL 2025.10.0 (Pro Tools 2025.10) or newer");
    DAWProgram older({"--version", "2024.3.1"});
    EXPECT_EQ(errorText([&] { clientFor(older)->connect("Kelo", "Tessaly"); }),
              "Pro Tools speaks 2024.3.1; Tessaly needs PTSL 2025.10.0 (Pro Tools 2025.10) or newer");
}

namespace {

/// The network transport, except that the DAW is stopped (SIGSTOP) as soon as it has answered
/// an export: a DAW that hangs at the bounce, with its connection still open.
class StopsAtTheBounce : public PTSLTransport {
public:
    StopsAtTheBounce(std::shared_ptr<PTSLTransport> inner, pid_t daw) : inner_(std::move(inner)), daw_(daw) {}
    // The request is forwarded before the stop, so the client receives the export's reply and goes
    // on to ask for the task status. Stopping first would leave the export request itself
    // unanswered, which is a different failure.
    PTSLResponse send(const PTSLRequest& request, std::stop_token stop) override {
        PTSLResponse reply = inner_->send(request, stop);
        // The command is tested first, so no other request stops the process. If the stop fails,
        // the throw gives an error text that the test does not expect, instead of an export that
        // simply succeeds.
        if (request.header.command == PTSLCommand::exportMix && !SupportTest::stopWholly(daw_))
            throw std::runtime_error("the stand-in did not stop");
        return reply;
    }
    void close() noexcept override { inner_->close(); }

private:
    std::shared_ptr<PTSLTransport> inner_;
    pid_t daw_;
};

} // namespace

TEST_F(DAWClientTest, ADAWStoppedAtTheBounceFailsTheExportOnceAStatusRequestGoesUnansweredTooLong) {
    DAWProgram daw({});
    // With an hour on the transport, only the client's 300 ms answer limit can end the wait, so
    // the test cannot pass through the ordinary call timeout.
    auto network =
        std::make_shared<PTSLNIOTransport>(PTSLEndpoint{"127.0.0.1", daw.port()}, std::chrono::hours(1));
    PTSLClient client(std::make_shared<StopsAtTheBounce>(network, daw.pid()));
    client.setPollInterval(std::chrono::milliseconds(5));
    client.setAnswerLimit(std::chrono::milliseconds(300));
    client.connect("Kelo", "Tessaly");
    // Also passes through the stopping transport, but an import is not an export, so the program
    // keeps running.
    client.send(importOf({sineStem("bed.wav", 0.25, 0.5)}));

    // Catching the error here makes sure SIGCONT is sent afterwards. A stopped process does not
    // act on SIGTERM until it is continued, and SIGTERM is how DAWProgram ends it.
    const std::string text = errorText([&] {
        client.send(
            exportOf("Stopped", (folder / "prints").string(), PTSLBitDepth::bit24, PTSLSampleRate::sr48000));
    });
    ::kill(daw.pid(), SIGCONT);
    // The limit of 300 ms appears in the message as 0.3 s.
    EXPECT_EQ(text,
              "ExportMix: Pro Tools stopped answering: a task status request had no answer within 0.3 s");
}

TEST_F(DAWClientTest, ATaskThatNeverFinishesOrWaitsForTheUserEndsWithTheClientsPollLimit) {
    // Each runs up to the client's 7201 polls; the two run side by side.
    const auto exportUnder = [&](std::string fault, std::string status) {
        // GoogleTest keeps traces per thread, so the trace has to be set inside the function that
        // each thread runs.
        SCOPED_TRACE(fault);
        DAWProgram daw({"--fault", fault});
        auto client = clientFor(daw);
        client->setPollInterval(std::chrono::nanoseconds(0));
        client->connect("Kelo", "Tessaly");
        const std::string text = errorText([&] {
            // The export is named after the fault, because both programs are given the same prints
            // folder.
            client->send(
                exportOf(fault, (folder / "prints").string(), PTSLBitDepth::bit24, PTSLSampleRate::sr48000));
        });
        // Only the fixed start and end are compared, since the task id between them is not known
        // beforehand.
        EXPECT_EQ(text.rfind("ExportMix answered " + status + ": task ", 0), 0u) << text;
        EXPECT_TRUE(text.ends_with(" never finished")) << text;
    };
    // Each jthread joins in its destructor at the end of the test, so both runs finish while the
    // fixture and its folder still exist.
    std::jthread stuck(exportUnder, "stuck-task", "InProgress");
    std::jthread waiting(exportUnder, "user-input", "WaitingForUserInput");
}

// Twenty clients, each on its own connection and session, run mixed commands: every command
// twice at least, and on until TESSALY_DAW_STRESS_SECONDS (default 30) have passed, however
// slowly a busy machine lets them go. Every reply is checked against its request: the track
// each client alone touches, the task id of each of its exports, the file it asked for.
TEST_F(DAWClientTest, ServesTwentyClientsAtOnceWithoutLosingOrMixingUpAReply) {
    const char* setting = std::getenv("TESSALY_DAW_STRESS_SECONDS");
    // atoi returns 0 for text without a leading number. With 0 the deadline has passed at once and
    // each client runs just the least number of rounds.
    const auto duration = std::chrono::seconds(setting ? std::atoi(setting) : 30);
    constexpr int clientCount = 20;
    // Five kinds of command taken in turn, so ten rounds run each of them twice.
    constexpr int leastRounds = 10;
    DAWProgram daw({"--state", (folder / "state.json").string()});
    {
        // Adds the one track that belongs to no client, which is the extra one in the final track
        // count. The block ends this client before the others start.
        auto setup = clientFor(daw);
        setup->connect("Kelo", "Tessaly setup");
        setup->send(importOf({sineStem("bed.wav", 0.25, 0.05)})); // short prints
    }

    // Guards the two id sets. The iteration counts need no lock: the vector is never resized, each
    // thread changes only its own element, and they are read after the threads have joined.
    std::mutex mutex;
    std::set<std::string> sessionIds, taskIds;
    std::vector<int> iterations(clientCount, 0);
    const auto deadline = std::chrono::steady_clock::now() + duration;
    {
        // Leaving this block joins all the threads, so the checks below see final values.
        std::vector<std::jthread> clients;
        // The index is captured by value because the loop changes it while earlier threads are
        // already running; the rest is shared by reference.
        for (int i = 0; i < clientCount; ++i)
            clients.emplace_back([&, i] {
                // An exception that left the thread function would end the whole test program, so
                // it is caught here and reported as a failure of this client.
                try {
                    auto client = clientFor(daw);
                    client->connect("Kelo", "Tessaly " + std::to_string(i));
                    {
                        std::scoped_lock lock(mutex);
                        // insert reports false for an id already in the set, so two clients given
                        // the same session id fail here.
                        EXPECT_TRUE(sessionIds.insert(client->sessionId()).second);
                    }
                    // The track's current name, which no other client uses. Renames below change
                    // it.
                    std::string own = "client " + std::to_string(i);
                    const auto created = client->send(newTrack(own, PTSLTrackType::audioTrack));
                    EXPECT_EQ(created.createdTrackNames, std::vector<std::string>{own});
                    // Goes on while either condition holds: a slow client still completes ten
                    // rounds after the deadline, and a fast one continues until then. The count
                    // rises only after a completed round.
                    for (int n = 0; n < leastRounds || std::chrono::steady_clock::now() < deadline;
                         ++n, ++iterations[i]) {
                        switch (n % 5) {
                        case 0: {
                            // Alternates between visits: n = 0 mutes, n = 5 unmutes, n = 10 mutes
                            // again. An outdated or foreign reply would show the wrong state.
                            const bool muted = n / 5 % 2 == 0;
                            client->setMute({own}, muted);
                            const auto tracks = client->trackList();
                            const auto found =
                                std::find_if(tracks.begin(), tracks.end(),
                                             [&](const PTSLTrack& t) { return t.name == own; });
                            // Leaves the thread function on failure, so the iterator is not
                            // dereferenced at the end of the list.
                            ASSERT_NE(found, tracks.end()) << own;
                            EXPECT_EQ(found->isMuted(), muted) << own;
                            break;
                        }
                        case 1: {
                            // Switches between two names, "client 3" to "client 3 b" and back. The
                            // variable is updated only after the rename has succeeded, so the next
                            // mute uses the current name.
                            const std::string next =
                                own.ends_with(" b") ? own.substr(0, own.size() - 2) : own + " b";
                            client->send(RenameTargetTrack{"", next, own});
                            own = next;
                            break;
                        }
                        case 2: {
                            // Client and round make the file name unique, as in c3-7, so no export
                            // overwrites another.
                            const std::string name = fmt::format("c{}-{}", i, n);
                            // Uses execute instead of send because the task id is read from the
                            // response header.
                            const PTSLResponse first = client->execute(
                                PTSLCommand::exportMix,
                                PTSLJSON::encode(exportOf(name, (folder / "prints").string(),
                                                          PTSLBitDepth::bit16, PTSLSampleRate::sr44100)));
                            const std::string task = first.header.taskId;
                            {
                                std::scoped_lock lock(mutex);
                                EXPECT_TRUE(taskIds.insert(task).second) << task;
                            }
                            const auto status = client->send(GetTaskStatus{task});
                            EXPECT_EQ(status.taskId, task);
                            EXPECT_EQ(status.status, PTSLTaskStatus::completed);
                            EXPECT_TRUE(fs::exists(folder / "prints" / (name + ".wav"))) << name;
                            break;
                        }
                        case 3:
                            EXPECT_EQ(client->sessionFacts().name, "Tessaly Stand-in");
                            break;
                        // Marker numbers are spaced by client: client 2 in round 4 uses 1000 +
                        // 200000 + 4 = 201004. They stay distinct while a client runs fewer than
                        // 100000 rounds.
                        default:
                            client->send(
                                marker(1000 + i * 100000 + n, fmt::format("m{}", i), "00:00:01:00"));
                        }
                    }
                    client->disconnect();
                } catch (const std::exception& error) {
                    ADD_FAILURE() << "client " << i << ": " << error.what();
                }
            });
    }
    EXPECT_EQ(sessionIds.size(), static_cast<std::size_t>(clientCount));
    // Falls short when a client left its loop early through an exception or the failed ASSERT.
    for (int i = 0; i < clientCount; ++i)
        EXPECT_GE(iterations[i], leastRounds) << "client " << i << " gave up";
    // Stores the total number of completed rounds in the test report; it checks nothing.
    RecordProperty("commands", std::accumulate(iterations.begin(), iterations.end(), 0));
    // Every export has its own name and task id, so the number of files must equal the number of
    // ids.
    std::size_t prints = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder / "prints"))
        ++prints;
    EXPECT_EQ(prints, taskIds.size());
    // Twenty client tracks and the imported bed make 21; renames must not add any.
    EXPECT_EQ(json::parse(Support::readWholeFile(folder / "state.json")).at("tracks").size(),
              clientCount + 1u);
}
