/*
 * Checks DAWSession by handing it request envelopes directly, with no server or socket in between.
 * The tests make a session from the fixture's options, register to get a session id, then send
 * commands under that id and look at the answer's header, body and error JSON. Effects are also
 * checked through what the session leaves on disk: the state file, the request log and the bounced
 * audio. An export answers at once with a task id, and its outcome is read by polling that task.
 */
#include "tools/tessaly-daw/DAWSession.hpp"

#include "PTSLKit/coding/PTSLJSON.hpp"
#include "PTSLKit/vocabulary/export/ExportMixSourceListResponse.hpp"
#include "PTSLKit/vocabulary/export/GetExportMixSourceList.hpp"
#include "loudness/wav/WAVFile.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/testing/ScratchFolder.hpp"
#include "tools/tessaly-daw/tests/DAWTestRecords.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

using namespace TessalyDAW;
using namespace TessalyDAWTest;
using nlohmann::json;
using PTSLKit::PTSLTaskStatus;
namespace fs = std::filesystem;

namespace {

// Gives each test its own scratch folder and the helpers to write stems, send requests and read
// results. GoogleTest builds a new fixture per test, so no state file or log carries over from one
// to the next.
class DAWSessionTest : public ::testing::Test {
protected:
    // An export does not create its target directory: a missing one is refused with
    // OS_NoLocationFound, so out must exist beforehand.
    void SetUp() override { fs::create_directories(folder / "out"); }

    DAWSession::Options options() const {
        DAWSession::Options o;
        o.stateFile = folder / "state.json";
        o.logFile = folder / "requests.jsonl";
        return o;
    }

    // Writes a 24-bit WAV at 48 kHz whose samples all hold the same level, so a bounced sample can
    // be compared with one known number. The file's name matters: an imported track is named after
    // it, without the extension.
    fs::path stem(const std::string& name, double level, std::size_t frames, int channels = 1) const {
        ZuzaridiZid::AudioBuffer buffer;
        buffer.sampleRate = 48000;
        for (int c = 0; c < channels; ++c)
            buffer.channels.emplace_back(frames, level);
        const fs::path path = folder / name;
        ZuzaridiZid::WAVFile::write(buffer, {48000, channels, 24, false}, path);
        return path;
    }

    // Takes the command as a bare number and the body as raw text, so a test can send malformed
    // bodies that the typed requests below could not express.
    static PTSLKit::PTSLResponse call(DAWSession& session, int command, const std::string& sessionId,
                                      const std::string& body = {}) {
        PTSLKit::PTSLRequest request;
        request.header.command = static_cast<PTSLKit::PTSLCommand>(command);
        request.header.sessionId = sessionId;
        request.bodyJSON = body;
        return session.handle(request);
    }

    // The request's type supplies the command number, so number and body cannot disagree. The task
    // id goes into the envelope's header, apart from an id that the body may carry.
    template <class Request>
    static PTSLKit::PTSLResponse send(DAWSession& session, const std::string& sessionId,
                                      const Request& request, const std::string& taskId = {}) {
        PTSLKit::PTSLRequest envelope;
        envelope.header.command = Request::command;
        envelope.header.sessionId = sessionId;
        envelope.header.taskId = taskId;
        envelope.bodyJSON = PTSLKit::PTSLJSON::encode(request);
        return session.handle(envelope);
    }

    // Registers a new connection and returns the id that later requests must carry. A reply
    // without session_id makes at() throw, so no test goes on without an id.
    static std::string registerWith(DAWSession& session) {
        const PTSLKit::PTSLResponse answer =
            send(session, "", PTSLKit::RegisterConnection{"Kelo", "Tessaly"});
        EXPECT_EQ(answer.header.status, static_cast<PTSLKit::PTSLTaskStatus>(3));
        return json::parse(answer.bodyJSON).at("session_id").get<std::string>();
    }

    // Every poll of the task until it is no longer in progress (at most 20 s).
    static std::vector<PTSLKit::PTSLResponse> pollTask(DAWSession& session, const std::string& id,
                                                       const std::string& taskId) {
        std::vector<PTSLKit::PTSLResponse> polls;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The empty() test comes first because back() must not be called on an empty vector; it
        // also lets the first poll happen. Any status other than in progress ends the loop,
        // waiting for user input included.
        while (polls.empty() || polls.back().header.status == PTSLTaskStatus::inProgress) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "task " << taskId << " still in progress";
                break;
            }
            polls.push_back(send(session, id, PTSLKit::GetTaskStatus{taskId}, taskId));
            std::this_thread::yield();
        }
        return polls;
    }

    // Throws if errorJSON is not JSON with an errors list, so a check on errors cannot pass for an
    // answer that has none.
    static json errors(const PTSLKit::PTSLResponse& answer) {
        return json::parse(answer.errorJSON).at("errors");
    }

    // Reads the file anew at each call. Tests call it right after a command, so the session must
    // have saved its state by the time handle() returns.
    json state() const { return json::parse(Support::readWholeFile(folder / "state.json")); }

    SupportTest::ScratchFolder scratch;
    // Must stay below scratch: members are initialised in the order of their declaration, and this
    // one reads scratch.
    const fs::path folder = scratch.path();
};

} // namespace

TEST_F(DAWSessionTest, CommandsNeedARegisteredSessionAndUnknownOnesFailAsCommandErrors) {
    DAWSession session(options());
    const PTSLKit::PTSLResponse unregistered = call(session, 42, "nobody");
    EXPECT_EQ(unregistered.header.status, PTSLTaskStatus::failed);
    EXPECT_EQ(errors(unregistered)[0].at("command_error_message"),
              "unknown session id 'nobody': register the connection first");

    const std::string id = registerWith(session);
    // A second registration gets an id of its own and leaves the first one valid, as the calls
    // below show.
    EXPECT_NE(id, registerWith(session));
    EXPECT_EQ(call(session, 55, id).bodyJSON, R"({"version":2025,"version_minor":10,"version_revision":0})");
    EXPECT_EQ(call(session, 42, id).bodyJSON, R"({"session_name":"Tessaly Stand-in"})");
    EXPECT_EQ(call(session, 45, id).bodyJSON, R"({"session_length":"00:00:10:00"})");
    EXPECT_EQ(call(session, 35, id).bodyJSON, R"({"sample_rate":"SR_48000"})");

    // CloseSession is a known command that the session does not carry out, so the error can call
    // it by name.
    const PTSLKit::PTSLResponse unknown = call(session, 17, id);
    EXPECT_EQ(unknown.header.status, PTSLTaskStatus::failed);
    EXPECT_EQ(errors(unknown)[0].at("command_error_type"), "PT_UnknownError");
    EXPECT_EQ(errors(unknown)[0].at("command_error_message"),
              "CloseSession is not something the stand-in DAW does");

    const PTSLKit::PTSLResponse badBody = call(session, 85, id, "{not json");
    EXPECT_EQ(badBody.header.status, PTSLTaskStatus::failed);
    // Valid JSON of the wrong shape: track_names is a text instead of a list. Comparing
    // rfind(prefix, 0) with 0 tests only how the message starts, so the detail after the colon
    // stays open.
    const PTSLKit::PTSLResponse wrongShape =
        call(session, 85, id, R"({"track_names":"Kick","enabled":true})");
    EXPECT_EQ(errors(wrongShape)[0]
                  .at("command_error_message")
                  .get<std::string>()
                  .rfind("cannot read the SetTrackMuteState body: ", 0),
              0u);
}

TEST_F(DAWSessionTest, BuildsASessionThatTheStateFileAndTheLogShow) {
    DAWSession session(options());
    const std::string id = registerWith(session);
    const fs::path kick = stem("Kick In.wav", 0.25, 4800);
    const fs::path vox = stem("vox.wav", 0.5, 9600, 2);

    const auto folderTrack = send(session, id, newTrack("Drums", PTSLKit::PTSLTrackType::routingFolder));
    EXPECT_EQ(folderTrack.bodyJSON, R"({"created_track_names":["Drums"],"number_of_tracks":1})");
    const auto imported = send(session, id, importOf({kick, vox}));
    EXPECT_EQ(json::parse(imported.bodyJSON).at("file_list"), json::array({kick, vox}));
    // The new name comes second and the current one third: the track vox, named after its file,
    // becomes Lead Vox.
    EXPECT_EQ(send(session, id, PTSLKit::RenameTargetTrack{"", "Lead Vox", "vox"}).header.status,
              PTSLTaskStatus::completed);
    EXPECT_EQ(send(session, id, marker(1, "Verse", "00:00:10:00")).header.status, PTSLTaskStatus::completed);
    EXPECT_EQ(send(session, id, PTSLKit::SetTrackMuteState{{"Lead Vox"}, true}).header.status,
              PTSLTaskStatus::completed);
    EXPECT_EQ(send(session, id, PTSLKit::SetTrackSoloState{{"Kick In"}, true}).header.status,
              PTSLTaskStatus::completed);

    const auto listed = PTSLKit::PTSLJSON::decode<PTSLKit::TrackListResponse>(
                            send(session, id, PTSLKit::GetTrackList{}).bodyJSON)
                            .trackList;
    // Tracks are listed in the order they were made: Drums, Kick In, Lead Vox. The assertion stops
    // the test before a shorter list is indexed.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_TRUE(listed[0].isFolder());
    EXPECT_EQ(listed[2].name, "Lead Vox");
    EXPECT_TRUE(listed[2].isMuted());
    // Solo and mute are read back as the track list's attributes say them.
    EXPECT_TRUE(listed[1].isSoloed());
    EXPECT_FALSE(listed[1].isMuted());
    EXPECT_FALSE(listed[2].isSoloed());
    // The track's format follows the file's channel count: vox.wav has two channels, Kick In.wav
    // one.
    EXPECT_EQ(listed[2].format, PTSLKit::PTSLTrackFormat::tfStereo);
    EXPECT_EQ(listed[1].format, PTSLKit::PTSLTrackFormat::tfMono);

    const json saved = state();
    EXPECT_EQ(saved.at("tracks")[0].at("type"), "RoutingFolder");
    EXPECT_EQ(saved.at("tracks")[1].at("name"), "Kick In");
    EXPECT_EQ(saved.at("tracks")[1].at("soloed"), true);
    EXPECT_EQ(saved.at("tracks")[1].at("audioFile"), kick.string());
    EXPECT_EQ(saved.at("tracks")[2].at("muted"), true);
    EXPECT_EQ(saved.at("markers")[0].at("name"), "Verse");
    EXPECT_EQ(saved.at("markers")[0].at("startTime"), "00:00:10:00");
    // The longer stem lasts 9600 / 48000 = 0.2 s, which is 6 frames at 30 frames per second. The
    // length is not the sum of both stems (0.3 s, 9 frames), and the marker at ten seconds does
    // not stretch it.
    EXPECT_EQ(saved.at("session").at("length"), "00:00:00:06");

    std::ifstream log(folder / "requests.jsonl");
    std::vector<json> lines;
    for (std::string line; std::getline(log, line);)
        lines.push_back(json::parse(line));
    // Eight requests were sent: register, new track, import, rename, marker, mute, solo and track
    // list. The log keeps reads as well as changes, in order, so index 4 is the marker.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[4].at("command"), "CreateMemoryLocation");
    EXPECT_EQ(lines[4].at("body").at("name"), "Verse");
    EXPECT_EQ(lines[4].at("sessionId"), id);
    EXPECT_EQ(lines[4].at("status"), "Completed");
}

TEST_F(DAWSessionTest, TheSessionHoldsThePrintAndFolderBusesOfItsTemplate) {
    // Makes a new session for each question and returns its source list of one type. All these
    // sessions share one state file, so the file has to be checked before a session with other
    // buses writes it.
    const auto buses = [](DAWSession::Options o, PTSLKit::PTSLEMSourceType type) {
        DAWSession session(std::move(o));
        const std::string id = registerWith(session);
        PTSLKit::GetExportMixSourceList request;
        request.type = type;
        return PTSLKit::PTSLJSON::decode<PTSLKit::ExportMixSourceListResponse>(send(session, id, request).bodyJSON)
            .sourceList;
    };
    const auto template_ = buses(options(), PTSLKit::PTSLEMSourceType::emsTypeBus);
    for (const char* name : {"Print Bus", "Print Bus - Unlimited", "Drums Bus", "Vocals Bus", "FX Bus"})
        EXPECT_NE(std::find(template_.begin(), template_.end(), name), template_.end()) << name;
    EXPECT_EQ(state().at("buses"), json(template_));
    EXPECT_EQ(buses(options(), PTSLKit::PTSLEMSourceType::emsTypeOutput), std::vector<std::string>{"Out 1-2"});

    auto own = options();
    // Buses given in the options replace the template's list instead of adding to it, even though
    // the state file of an earlier session is still there.
    own.buses = {"Mix Bus"};
    EXPECT_EQ(buses(own, PTSLKit::PTSLEMSourceType::emsTypeBus), std::vector<std::string>{"Mix Bus"});
}

TEST_F(DAWSessionTest, ABadImportOrAnUnknownTrackChangesNothing) {
    DAWSession session(options());
    const std::string id = registerWith(session);
    const fs::path good = stem("good.wav", 0.1, 10);
    Support::writeFileAtomically(folder / "bad.wav", "not a wave file");

    // The good file comes first, so a session that added tracks while still checking would be left
    // with one. gone.wav does not exist either, but the error names only the first file that
    // fails.
    const auto bad = send(session, id, importOf({good, folder / "bad.wav", folder / "gone.wav"}));
    EXPECT_EQ(bad.header.status, PTSLTaskStatus::failed);
    EXPECT_EQ(errors(bad)[0].at("command_error_type"), "OS_ReadError");
    EXPECT_EQ(errors(bad)[0].at("command_error_message"),
              "cannot import '" + (folder / "bad.wav").string() + "': not a RIFF/WAVE file");

    send(session, id, importOf({good}));
    // One known track and two unknown ones: the error lists both missing names, and good must stay
    // unmuted.
    const auto mute = send(session, id, PTSLKit::SetTrackMuteState{{"good", "Bass", "Gtr"}, true});
    EXPECT_EQ(errors(mute)[0].at("command_error_type"), "PT_NoTrackFound");
    EXPECT_EQ(errors(mute)[0].at("command_error_message"), "no track named 'Bass', 'Gtr'");
    // The one track is from the second import; two would mean that the refused import had left
    // something behind.
    EXPECT_EQ(state().at("tracks").size(), 1u);
    EXPECT_EQ(state().at("tracks")[0].at("muted"), false);

    const auto rename = send(session, id, PTSLKit::RenameTargetTrack{"", "Bass DI", "Bass"});
    EXPECT_EQ(errors(rename)[0].at("command_error_type"), "PT_NoTrackFound");
    send(session, id, marker(1, "Intro", "00:00:00:00"));
    // Memory location numbers are unique: a second marker with number 1 is refused even under
    // another name and time.
    const auto again = send(session, id, marker(1, "Verse", "00:00:10:00"));
    EXPECT_EQ(errors(again)[0].at("command_error_message"), "memory location 1 already exists");
}

TEST_F(DAWSessionTest, ExportRendersInTheBackgroundAndIsDoneOnlyAtTheSecondPoll) {
    DAWSession session(options());
    const std::string id = registerWith(session);
    send(session, id, importOf({stem("bed.wav", 0.25, 480), stem("vox.wav", 0.5, 240)}));
    send(session, id, PTSLKit::SetTrackMuteState{{"vox"}, true});

    const auto request = exportOf("Song - Inst", (folder / "out").string(), PTSLKit::PTSLBitDepth::bit16,
                                  PTSLKit::PTSLSampleRate::sr44100);
    const auto started = send(session, id, request);
    ASSERT_EQ(started.header.status, PTSLTaskStatus::inProgress);
    ASSERT_FALSE(started.header.taskId.empty());

    std::vector<PTSLTaskStatus> statuses;
    for (const auto& poll : pollTask(session, id, started.header.taskId)) {
        const auto body = PTSLKit::PTSLJSON::decode<PTSLKit::TaskStatusResponse>(poll.bodyJSON);
        EXPECT_EQ(body.taskId, started.header.taskId);
        EXPECT_EQ(body.status, poll.header.status);
        statuses.push_back(poll.header.status);
    }
    // The first poll says in progress however fast the bounce is, so a client gets to see a
    // running task. A slow bounce takes more polls, hence at least two and not exactly two.
    EXPECT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses.back(), PTSLTaskStatus::completed);

    const auto contents = ZuzaridiZid::WAVFile::read(folder / "out" / "Song - Inst.wav");
    EXPECT_EQ(contents.format, (ZuzaridiZid::WAVFormat{44100, 2, 16, false}));
    EXPECT_EQ(contents.buffer.frameCount(), 441u); // the session's 10 ms at the requested rate
    // Frame 100 at 44.1 kHz lies at about 2.3 ms, where vox would still sound, as it lasts 240 /
    // 48000 = 5 ms. A value of 0.25, the level of bed alone, therefore shows that the mute was
    // obeyed. The tolerance is one 16-bit step.
    EXPECT_NEAR(contents.buffer.channels[0][100], 0.25, 1.0 / 32768);

    const auto unknown = send(session, id, PTSLKit::GetTaskStatus{"nope"});
    EXPECT_EQ(errors(unknown)[0].at("command_error_message"), "no task 'nope'");

    auto nowhere = request;
    // A missing directory or an unusable sample rate is reported in the export's own answer, not
    // through a task.
    nowhere.locationInfo.directory = (folder / "missing/").string();
    EXPECT_EQ(errors(send(session, id, nowhere))[0].at("command_error_type"), "OS_NoLocationFound");
    auto unknownRate = request;
    unknownRate.audioInfo.sampleRate = PTSLKit::PTSLSampleRate::sRateUnknown;
    EXPECT_EQ(errors(send(session, id, unknownRate))[0].at("command_error_message"),
              "cannot export at the sample rate SRate_Unknown");
}

TEST_F(DAWSessionTest, ABounceThatCannotBeWrittenFailsItsTaskWithTheReason) {
    DAWSession session(options());
    const std::string id = registerWith(session);
    const std::string name(300, 'x'); // longer than any file name may be
    // Unlike a missing directory, the name is not refused when the export is asked for; the
    // failure shows up in the task.
    const auto started = send(session, id,
                              exportOf(name, (folder / "out").string(), PTSLKit::PTSLBitDepth::bit24,
                                       PTSLKit::PTSLSampleRate::sr48000));
    const PTSLKit::PTSLResponse poll = pollTask(session, id, started.header.taskId).back();
    EXPECT_EQ(poll.header.status, PTSLTaskStatus::failed);
    EXPECT_EQ(PTSLKit::PTSLJSON::decode<PTSLKit::TaskStatusResponse>(poll.bodyJSON).status,
              PTSLTaskStatus::failed);
    EXPECT_EQ(errors(poll)[0].at("command_error_type"), "OS_WritePermissions");
    EXPECT_EQ(errors(poll)[0].at("command_error_message").get<std::string>().rfind("the bounce failed: ", 0),
              0u);
    // A failed bounce leaves nothing behind, neither a partial nor a temporary file.
    EXPECT_TRUE(fs::is_empty(folder / "out"));
}

TEST_F(DAWSessionTest, AiffAndMp3RequestsGetPlaceholdersThatNoWAVReaderTakes) {
    DAWSession session(options());
    const std::string id = registerWith(session);
    // Nothing has been imported here: a session without tracks can still be bounced.
    for (const auto type : {PTSLKit::PTSLEMFileType::emfTypeAIFF, PTSLKit::PTSLEMFileType::emfTypeMP3}) {
        const auto started = send(session, id,
                                  exportOf("Song", (folder / "out").string(), PTSLKit::PTSLBitDepth::bit24,
                                           PTSLKit::PTSLSampleRate::sr48000, type));
        EXPECT_EQ(pollTask(session, id, started.header.taskId).back().header.status,
                  PTSLTaskStatus::completed);
    }
    EXPECT_THROW(ZuzaridiZid::WAVFile::read(folder / "out" / "Song.aif"), std::exception);
    EXPECT_THROW(ZuzaridiZid::WAVFile::read(folder / "out" / "Song.mp3"), std::exception);
}

TEST_F(DAWSessionTest, FaultSwitchesFailCommandsAndHoldTasks) {
    DAWSession::Options o = options();
    // A fail fault reads as command, error type and message. The type is passed on as given, so a
    // made-up one like SomethingElse reaches the client too.
    o.faults = {DAWFault::parse("fail@SetTrackMuteState:PT_NoTrackFound:no such track"),
                DAWFault::parse("fail@Import:SomethingElse:odd"), DAWFault::parse("user-input"),
                DAWFault::parse("old-version")};
    DAWSession session(o);
    const std::string id = registerWith(session);
    EXPECT_EQ(
        send(session, id, PTSLKit::SetTrackMuteState{{}, true}).errorJSON,
        R"({"errors":[{"command_error_message":"no such track","command_error_type":"PT_NoTrackFound","is_warning":false}]})");
    // x.wav does not exist, yet the error is the configured one and not OS_ReadError: the fault
    // answers in place of the import.
    EXPECT_EQ(errors(send(session, id, importOf({"x.wav"})))[0].at("command_error_type"), "SomethingElse");
    EXPECT_EQ(call(session, 55, id).bodyJSON, R"({"version":2025,"version_minor":6,"version_revision":0})");

    const auto started = send(session, id,
                              exportOf("x", (folder / "out").string(), PTSLKit::PTSLBitDepth::bit24,
                                       PTSLKit::PTSLSampleRate::sr48000));
    // pollTask would stop after the first poll, because it goes on only while a task is in
    // progress. This loop shows that the waiting state lasts.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(send(session, id, PTSLKit::GetTaskStatus{started.header.taskId}).header.status,
                  PTSLTaskStatus::waitingForUserInput);
}

TEST_F(DAWSessionTest, TheSessionTextSaysWhichFileEachTrackPlaysAndDeletedTracksLeaveIt) {
    DAWSession session(options());
    const std::string id = registerWith(session);
    fs::create_directories(folder / "Song 1");
    fs::create_directories(folder / "Song 2");
    const fs::path first = folder / "Song 1" / "Kick.wav";
    const fs::path second = folder / "Song 2" / "Kick.wav";
    fs::copy_file(stem("k.wav", 0.1, 10), first);
    fs::copy_file(stem("k2.wav", 0.2, 10), second);
    send(session, id, importOf({first}));
    // Renaming the first track frees the name Kick for the second import. The clip keeps its old
    // name, so the text below has clip Kick on track Kick In and clip Kick-01 on track Kick.
    send(session, id, PTSLKit::RenameTargetTrack{"", "Kick In", "Kick"});
    send(session, id, importOf({second}));
    send(session, id,
         PTSLKit::CreateNewTracks{1, "Drums", PTSLKit::PTSLTrackFormat::tfStereo, PTSLKit::PTSLTrackType::routingFolder,
                                  PTSLKit::PTSLTrackTimebase::ttbSamples, PTSLKit::PTSLTrackInsertionPoint::tiPointLast,
                                  ""});

    auto request = PTSLKit::ExportSessionInfoAsText::make(false, false);
    request.includeFileList = request.includeClipList = request.includeTrackEdls = true;
    // Captures by reference and asks again at each call, so the later call shows the session after
    // the deletion.
    const auto text = [&] {
        return json::parse(send(session, id, request).bodyJSON).at("session_info").get<std::string>();
    };
    const std::string listed = text();
    // Each file once with its folder, each clip with its file (the second of a name numbered),
    // and each track with the clip it plays; a folder track plays none.
    const std::string lines[] = {
        "O N L I N E  F I L E S  I N  S E S S I O N\nFilename\tLocation\nKick.wav\t" + (folder / "Song 1").string() +
            "/\nKick.wav\t" + (folder / "Song 2").string() + "/\n",
        "CLIP NAME\tSource File\nKick\tKick.wav\nKick-01\tKick.wav\n",
        "TRACK NAME:\tKick In\n",
        "1       \t1       \tKick                          \t00:00:00:00   \t",
        "TRACK NAME:\tKick\n",
        "1       \t1       \tKick-01                       \t00:00:00:00   \t",
        "TRACK NAME:\tDrums\n",
    };
    // Each search starts behind the previous match, so the lines must appear in this order. That
    // ties each clip row to the track heading before it.
    std::size_t at = 0;
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        const std::size_t found = listed.find(line, at);
        // Has to stop on a miss, since npos plus the line's length would wrap around and spoil the
        // later searches.
        ASSERT_NE(found, std::string::npos) << listed;
        at = found + line.size();
    }
    EXPECT_EQ(listed.find("Kick-01", listed.find("TRACK NAME:\tDrums")), std::string::npos) << listed;

    // Without the lists asked for, the text has the tracks only.
    const auto bare = json::parse(send(session, id, PTSLKit::ExportSessionInfoAsText::make(false, false)).bodyJSON)
                          .at("session_info")
                          .get<std::string>();
    EXPECT_EQ(bare.find("Kick.wav"), std::string::npos) << bare;
    EXPECT_NE(bare.find("TRACK NAME:\tKick In\n"), std::string::npos) << bare;

    // An unknown name deletes nothing; known ones go, and with them their files.
    PTSLKit::DeleteTracks unknown;
    // Kick In exists and Snare does not; the count of 3 below shows that the known track was not
    // deleted on the way.
    unknown.trackNames = std::vector<std::string>{"Kick In", "Snare"};
    EXPECT_EQ(errors(send(session, id, unknown))[0].at("command_error_message"), "no track named 'Snare'");
    EXPECT_EQ(state().at("tracks").size(), 3u);
    PTSLKit::DeleteTracks both;
    both.trackNames = std::vector<std::string>{"Kick In", "Drums"};
    EXPECT_EQ(json::parse(send(session, id, both).bodyJSON).at("success_count"), 2);
    ASSERT_EQ(state().at("tracks").size(), 1u);
    EXPECT_EQ(state().at("tracks")[0].at("name"), "Kick");
    const std::string after = text();
    // Looks for the folder and not the file name, because Kick.wav is still listed for the
    // remaining track.
    EXPECT_EQ(after.find((folder / "Song 1").string()), std::string::npos) << after;
    EXPECT_NE(after.find("Kick.wav\t" + (folder / "Song 2").string() + "/\n"), std::string::npos) << after;
}
