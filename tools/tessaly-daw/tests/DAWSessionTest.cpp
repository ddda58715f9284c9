#include "tools/tessaly-daw/DAWSession.hpp"

#include "loudness/WAVFile.hpp"
#include "support/AtomicFile.hpp"
#include "support/UUID.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

using namespace TessalyDAW;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

class DAWSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("tessaly-daw-session-" + Support::newUUID());
        fs::create_directories(folder / "out");
    }
    void TearDown() override { fs::remove_all(folder); }

    DAWSession::Options options() const {
        DAWSession::Options o;
        o.stateFile = folder / "state.json";
        o.logFile = folder / "requests.jsonl";
        return o;
    }

    fs::path stem(const std::string& name, double level, std::size_t frames, int channels = 1) const {
        ZuzaridiZid::AudioBuffer buffer;
        buffer.sampleRate = 48000;
        for (int c = 0; c < channels; ++c)
            buffer.channels.emplace_back(frames, level);
        const fs::path path = folder / name;
        ZuzaridiZid::WAVFile::write(buffer, {48000, channels, 24, false}, path);
        return path;
    }

    static PTSLKit::PTSLResponse call(DAWSession& session, int command, const std::string& sessionId,
                                      const json& body = nullptr, const std::string& taskId = {}) {
        PTSLKit::PTSLRequest request;
        request.header.command = static_cast<PTSLKit::PTSLCommand>(command);
        request.header.sessionId = sessionId;
        request.header.taskId = taskId;
        request.bodyJSON = body.is_null() ? std::string() : body.dump();
        return session.handle(request);
    }

    static std::string registerWith(DAWSession& session) {
        const PTSLKit::PTSLResponse answer =
            call(session, 70, "", json{{"company_name", "Kelo"}, {"application_name", "Tessaly"}});
        EXPECT_EQ(answer.header.status, static_cast<PTSLKit::PTSLTaskStatus>(3));
        return json::parse(answer.bodyJSON).at("session_id").get<std::string>();
    }

    static json errors(const PTSLKit::PTSLResponse& answer) {
        return json::parse(answer.errorJSON).at("errors");
    }

    json state() const { return json::parse(Support::readWholeFile(folder / "state.json")); }

    fs::path folder;
};

} // namespace

TEST_F(DAWSessionTest, CommandsNeedARegisteredSessionAndUnknownOnesFailAsCommandErrors) {
    DAWSession session(options());
    const PTSLKit::PTSLResponse unregistered = call(session, 42, "nobody");
    EXPECT_EQ(unregistered.header.status, static_cast<PTSLKit::PTSLTaskStatus>(4));
    EXPECT_EQ(errors(unregistered)[0].at("command_error_message"),
              "unknown session id 'nobody': register the connection first");

    const std::string id = registerWith(session);
    EXPECT_NE(id, registerWith(session));
    EXPECT_EQ(json::parse(call(session, 55, id).bodyJSON),
              (json{{"version", 2025}, {"version_minor", 10}, {"version_revision", 0}}));
    EXPECT_EQ(json::parse(call(session, 42, id).bodyJSON).at("session_name"), "Tessaly Stand-in");
    EXPECT_EQ(json::parse(call(session, 45, id).bodyJSON).at("session_length"), "00:00:10:00");

    const PTSLKit::PTSLResponse unknown = call(session, 17, id);
    EXPECT_EQ(unknown.header.status, static_cast<PTSLKit::PTSLTaskStatus>(4));
    EXPECT_EQ(errors(unknown)[0].at("command_error_type"), "PT_UnknownError");
    EXPECT_EQ(errors(unknown)[0].at("command_error_message"),
              "CloseSession is not something the stand-in DAW does");

    const PTSLKit::PTSLResponse badBody = session.handle(PTSLKit::PTSLRequest{
        {.command = PTSLKit::PTSLCommand::setTrackMuteState, .sessionId = id}, "{not json"});
    EXPECT_EQ(badBody.header.status, static_cast<PTSLKit::PTSLTaskStatus>(4));
    const PTSLKit::PTSLResponse wrongShape =
        call(session, 85, id, json{{"track_names", "Kick"}, {"enabled", true}});
    EXPECT_EQ(errors(wrongShape)[0].at("command_error_message"), "'track_names' is not a list");
}

TEST_F(DAWSessionTest, BuildsASessionThatTheStateFileAndTheLogShow) {
    DAWSession session(options());
    const std::string id = registerWith(session);
    const fs::path kick = stem("Kick In.wav", 0.25, 4800);
    const fs::path vox = stem("vox.wav", 0.5, 9600, 2);

    const PTSLKit::PTSLResponse folderTrack = call(session, 72, id,
                                                   json{{"number_of_tracks", 1},
                                                        {"track_name", "Drums"},
                                                        {"track_format", "TF_Stereo"},
                                                        {"track_type", "RoutingFolder"},
                                                        {"track_timebase", "TTB_Samples"},
                                                        {"insertion_point_position", "TIPoint_Last"},
                                                        {"insertion_point_track_name", ""}});
    EXPECT_EQ(json::parse(folderTrack.bodyJSON).at("created_track_names"), json::array({"Drums"}));
    const PTSLKit::PTSLResponse imported =
        call(session, 2, id, json{{"import_type", "Audio"}, {"audio_data", {{"file_list", {kick, vox}}}}});
    EXPECT_EQ(json::parse(imported.bodyJSON).at("file_list").size(), 2u);
    EXPECT_EQ(call(session, 8, id, json{{"track_id", ""}, {"current_name", "vox"}, {"new_name", "Lead Vox"}})
                  .header.status,
              PTSLKit::PTSLTaskStatus::completed);
    EXPECT_EQ(call(session, 71, id, json{{"number", 1}, {"name", "Verse"}, {"start_time", "00:00:10:00"}})
                  .header.status,
              PTSLKit::PTSLTaskStatus::completed);
    EXPECT_EQ(call(session, 85, id, json{{"track_names", {"Lead Vox"}}, {"enabled", true}}).header.status,
              static_cast<PTSLKit::PTSLTaskStatus>(3));
    EXPECT_EQ(call(session, 86, id, json{{"track_names", {"Kick In"}}, {"enabled", true}}).header.status,
              static_cast<PTSLKit::PTSLTaskStatus>(3));

    const json listed = json::parse(call(session, 3, id, json::object()).bodyJSON).at("track_list");
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].at("type"), "RoutingFolder");
    EXPECT_EQ(listed[2].at("name"), "Lead Vox");
    EXPECT_EQ(listed[2].at("track_attributes").at("is_muted"), true);
    EXPECT_EQ(listed[2].at("format"), "TF_Stereo");

    const json saved = state();
    EXPECT_EQ(saved.at("tracks")[1].at("name"), "Kick In");
    EXPECT_EQ(saved.at("tracks")[1].at("soloed"), true);
    EXPECT_EQ(saved.at("tracks")[1].at("audioFile"), kick.string());
    EXPECT_EQ(saved.at("tracks")[2].at("muted"), true);
    EXPECT_EQ(saved.at("markers")[0].at("name"), "Verse");
    EXPECT_EQ(saved.at("session").at("length"), "00:00:00:06");

    std::ifstream log(folder / "requests.jsonl");
    std::vector<json> lines;
    for (std::string line; std::getline(log, line);)
        lines.push_back(json::parse(line));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[4].at("body").at("name"), "Verse");
    EXPECT_EQ(lines[4].at("sessionId"), id);
    EXPECT_EQ(lines[4].at("status"), "Completed");
}

TEST_F(DAWSessionTest, ABadImportOrAnUnknownTrackChangesNothing) {
    DAWSession session(options());
    const std::string id = registerWith(session);
    const fs::path good = stem("good.wav", 0.1, 10);
    Support::writeFileAtomically(folder / "bad.wav", "not a wave file");

    const PTSLKit::PTSLResponse bad =
        call(session, 2, id,
             json{{"audio_data", {{"file_list", {good, folder / "bad.wav", folder / "gone.wav"}}}}});
    EXPECT_EQ(bad.header.status, static_cast<PTSLKit::PTSLTaskStatus>(4));
    EXPECT_EQ(errors(bad)[0].at("command_error_type"), "OS_ReadError");
    EXPECT_EQ(errors(bad)[0].at("command_error_message"),
              "cannot import '" + (folder / "bad.wav").string() + "': not a RIFF/WAVE file");

    call(session, 2, id, json{{"audio_data", {{"file_list", {good}}}}});
    const PTSLKit::PTSLResponse mute =
        call(session, 85, id, json{{"track_names", {"good", "Bass", "Gtr"}}, {"enabled", true}});
    EXPECT_EQ(errors(mute)[0].at("command_error_type"), "PT_NoTrackFound");
    EXPECT_EQ(errors(mute)[0].at("command_error_message"), "no track named 'Bass', 'Gtr'");
    EXPECT_EQ(state().at("tracks").size(), 1u);
    EXPECT_EQ(state().at("tracks")[0].at("muted"), false);

    const PTSLKit::PTSLResponse rename =
        call(session, 8, id, json{{"current_name", "Bass"}, {"new_name", "Bass DI"}});
    EXPECT_EQ(errors(rename)[0].at("command_error_type"), "PT_NoTrackFound");
}

TEST_F(DAWSessionTest, ExportRendersInTheBackgroundAndIsDoneOnlyAtTheSecondPoll) {
    DAWSession session(options());
    const std::string id = registerWith(session);
    call(session, 2, id,
         json{{"audio_data", {{"file_list", {stem("bed.wav", 0.25, 480), stem("vox.wav", 0.5, 240)}}}}});
    call(session, 85, id, json{{"track_names", {"vox"}}, {"enabled", true}});

    const json request{{"file_name", "Song - Inst"},
                       {"file_type", "EMFType_WAV"},
                       {"audio_info", {{"bit_depth", "Bit16"}, {"sample_rate", "SR_44100"}}},
                       {"location_info", {{"directory", (folder / "out").string() + "/"}}},
                       {"mix_source_list", {{{"source_type", "EMSType_Bus"}, {"name", "Mix"}}}}};
    const PTSLKit::PTSLResponse started = call(session, 28, id, request);
    ASSERT_EQ(started.header.status, static_cast<PTSLKit::PTSLTaskStatus>(2));
    ASSERT_FALSE(started.header.taskId.empty());

    std::vector<PTSLKit::PTSLTaskStatus> statuses;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (statuses.empty() || statuses.back() == PTSLKit::PTSLTaskStatus::inProgress) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        const PTSLKit::PTSLResponse poll =
            call(session, 12, id, json{{"task_id", started.header.taskId}}, started.header.taskId);
        EXPECT_EQ(json::parse(poll.bodyJSON).at("task_id"), started.header.taskId);
        statuses.push_back(poll.header.status);
        std::this_thread::yield();
    }
    EXPECT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses.back(), PTSLKit::PTSLTaskStatus::completed);

    const auto contents = ZuzaridiZid::WAVFile::read(folder / "out" / "Song - Inst.wav");
    EXPECT_EQ(contents.format, (ZuzaridiZid::WAVFormat{44100, 2, 16, false}));
    EXPECT_EQ(contents.buffer.frameCount(), 441u); // the session's 10 ms at the requested rate
    EXPECT_NEAR(contents.buffer.channels[0][100], 0.25, 1.0 / 32768);

    const PTSLKit::PTSLResponse unknown = call(session, 12, id, json{{"task_id", "nope"}});
    EXPECT_EQ(errors(unknown)[0].at("command_error_message"), "no task 'nope'");

    json nowhere = request;
    nowhere["location_info"]["directory"] = (folder / "missing/").string();
    EXPECT_EQ(errors(call(session, 28, id, nowhere))[0].at("command_error_type"), "OS_NoLocationFound");
}

TEST_F(DAWSessionTest, FaultSwitchesFailCommandsAndHoldTasks) {
    DAWSession::Options o = options();
    o.faults = {DAWFault::parse("fail@SetTrackMuteState:PT_NoTrackFound:no such track"),
                DAWFault::parse("user-input"), DAWFault::parse("old-version")};
    DAWSession session(o);
    const std::string id = registerWith(session);
    const PTSLKit::PTSLResponse mute =
        call(session, 85, id, json{{"track_names", json::array()}, {"enabled", true}});
    EXPECT_EQ(
        mute.errorJSON,
        R"({"errors":[{"command_error_message":"no such track","command_error_type":"PT_NoTrackFound","is_warning":false}]})");
    EXPECT_EQ(json::parse(call(session, 55, id).bodyJSON).at("version_minor"), 6);

    const PTSLKit::PTSLResponse started =
        call(session, 28, id,
             json{{"file_name", "x"},
                  {"file_type", "EMFType_WAV"},
                  {"audio_info", {{"bit_depth", "Bit24"}, {"sample_rate", "SR_48000"}}},
                  {"location_info", {{"directory", (folder / "out").string()}}}});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(call(session, 12, id, json{{"task_id", started.header.taskId}}).header.status,
                  static_cast<PTSLKit::PTSLTaskStatus>(5));
}
