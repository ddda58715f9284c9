/*
 * Replays a recorded session through the client and checks both sides of it: the values the client
 * returns and the exact order of the commands it sent. The steps build on each other, since the
 * session id from connecting and the task id from the export must turn up in later requests.
 */
#include "PTSLKit/ExportMix.hpp"
#include "PTSLKit/PTSLClient.hpp"
#include "PTSLKit/PTSLRecordedTransport.hpp"
#include "PTSLKit/PTSLTrack.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace PTSLKit;

namespace {

const std::filesystem::path sessionFixtures =
    std::filesystem::path(TESSALY_SOURCE_DIR) / "PTSLKit/tests/fixtures/session";

} // namespace

// The hand-written folder stands in for Pro Tools through a whole working session: connect,
// facts, track list, mutes and an offline export that runs as a background task.
TEST(PTSLFixtureFolder, ReplaysAWholeSession) {
    // Kept here as well as in the client, so the test can inspect the requests afterwards.
    const auto replay = std::make_shared<PTSLRecordedTransport>(sessionFixtures);
    PTSLClient client(replay);
    // The export is followed by polling for its status; a short interval keeps the three polls
    // from slowing the test.
    client.setPollInterval(std::chrono::milliseconds(1));

    EXPECT_EQ(client.connect("Kelo", "Tessaly"), (PTSLVersion{2025, 10, 2}));
    EXPECT_EQ(client.sessionId(), "nightdrive-session");

    // The length getter is recorded as failing; the facts simply go without it.
    EXPECT_EQ(client.sessionFacts(),
              (PTSLClient::SessionFacts{"Nightdrive", "/Users/mix/Sessions/Nightdrive/Nightdrive.ptx",
                                        PTSLSampleRate::sr48000, PTSLBitDepth::bit24,
                                        PTSLSessionAudioFormat::safWAVE, "00:59:58:00", std::nullopt}));

    std::vector<std::string> names;
    for (const PTSLTrack& track : client.trackList())
        names.push_back(track.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Kick", "Lead Vox", "Mix Bus"}));

    // The same command twice with opposite values, so both requests must appear in the list below.
    client.setMute({"Lead Vox"}, true);
    client.setMute({"Lead Vox"}, false);

    const ExportMix bounce = ExportMix::make(
        "Nightdrive Master", "/Users/mix/Prints", {PTSLEMSourceInfo::bus("Mix Bus")},
        PTSLEMAudioInfo::make(PTSLBitDepth::bit24, PTSLSampleRate::sr48000, PTSLExportFormat::efInterleaved,
                              PTSLEMDeliveryFormat::emDFFilePerMixSource, false),
        PTSLEMFileType::emfTypeWAV, true);
    client.send(bounce);

    // Taken before the unrecorded export further down, so that attempt does not show up in the
    // list.
    const std::vector<PTSLRequest> sent = replay->sent();
    std::vector<std::string> commands;
    for (const PTSLRequest& request : sent)
        commands.push_back(jsonName(request.header.command));
    // The first two commands come from connecting and the next seven from the facts. The failed
    // length getter is listed too, because it was sent, and the fetch of the track list still
    // follows it.
    EXPECT_EQ(commands,
              (std::vector<std::string>{"RegisterConnection", "GetPTSLVersion", "GetSessionName",
                                        "GetSessionPath", "GetSessionSampleRate", "GetSessionBitDepth",
                                        "GetSessionAudioFormat", "GetSessionStartTime", "GetSessionLength",
                                        "GetTrackList", "SetTrackMuteState", "SetTrackMuteState", "ExportMix",
                                        "GetTaskStatus", "GetTaskStatus", "GetTaskStatus"}));
    // The last request is a status poll, so it must name the task it asks about.
    EXPECT_EQ(sent.back().header.taskId, "export-1");
    EXPECT_EQ(sent.back().header.sessionId, "nightdrive-session");
    // Matches the three GetTaskStatus entries above: each poll moved on to the next recorded
    // reply.
    EXPECT_EQ(replay->cursors().at("GetTaskStatus"), 3);

    // A bounce under another name was never recorded.
    ExportMix other = bounce;
    // Only the file name differs from the export that was answered, which shows that the replay
    // compares the request's content and not just its command.
    other.fileName = "Nightdrive Instrumental";
    try {
        client.send(other);
        ADD_FAILURE() << "an unrecorded export was answered";
    } catch (const PTSLError& error) {
        EXPECT_EQ(error.description(), "no exchange of ExportMix matched the request");
    }
}
