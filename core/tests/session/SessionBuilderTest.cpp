#include "core/session/SessionBuilder.hpp"

#include "PTSLKit/vocabulary/markers/CreateMemoryLocation.hpp"
#include "PTSLKit/vocabulary/tracks/CreateNewTracks.hpp"
#include "PTSLKit/vocabulary/import/ImportAudio.hpp"
#include "PTSLKit/client/PTSLClient.hpp"
#include "PTSLKit/client/PTSLError.hpp"
#include "PTSLKit/vocabulary/tracks/RenameTargetTrack.hpp"
#include "PTSLKit/vocabulary/tracks/SetTrackMuteState.hpp"
#include "PTSLKit/testing/ScriptedTransport.hpp"

#include <gtest/gtest.h>

using namespace TessalyCore;
using namespace PTSLKit;
using PTSLKitTest::completed;
using PTSLKitTest::reply;

namespace {

const std::string routeNote = " by hand (no bus-assignment-by-name command at PTSL 2025.10)";
const std::string noSuchTrack =
    R"({"errors":[{"command_error_type":"PT_UnknownError","command_error_message":"no such track"}]})";

// One row of the stand-in's answers: the first row whose command matches and whose text is in
// the request's body answers it; everything else completes with "{}".
struct Answer {
    PTSLCommand command;
    std::string bodyHolds;
    PTSLResponse response;
};

// A Pro Tools session that answers from a table and keeps every request.
struct Session {
    explicit Session(std::vector<Answer> table = {})
        : transport(std::make_shared<PTSLKitTest::ScriptedTransport>(
              [table = std::move(table)](const PTSLRequest& request, std::size_t) {
                  for (const Answer& row : table)
                      if (row.command == request.header.command &&
                          request.bodyJSON.find(row.bodyHolds) != std::string::npos)
                          return row.response;
                  return completed("{}");
              })),
          client(std::make_shared<PTSLClient>(transport)), builder(client) {
        client->setPollInterval(std::chrono::nanoseconds(0));
    }

    std::vector<std::string> commands() const {
        std::vector<std::string> names;
        for (const auto& request : transport->sent())
            names.push_back(jsonName(request.header.command));
        return names;
    }

    template <class Record> Record body(std::size_t index) const {
        return PTSLJSON::decode<Record>(transport->sent().at(index).bodyJSON);
    }

    std::shared_ptr<PTSLKitTest::ScriptedTransport> transport;
    std::shared_ptr<PTSLClient> client;
    SessionBuilder builder;
};

Answer tracks(const std::vector<std::string>& names) {
    std::string list;
    for (const auto& name : names)
        list.append(list.empty() ? "" : ",").append(R"({"name":")").append(name).append("\"}");
    return {PTSLCommand::getTrackList, "", completed(R"({"track_list":[)" + list + "]}")};
}

// The worked example: Drums with bus and aux, kick and snare as Kick and Snare Top, one
// marker, one mute.
SessionPlan example() {
    SessionPlan plan;
    plan.folders = {{"Drums", "Drums", std::nullopt, "Drum Bus", "Drum Verb"}};
    plan.tracks = {{"Kick", "Drums", "/stems/kick.wav", "kick"},
                   {"Snare Top", "Drums", "/stems/snare.wav", "snare"}};
    plan.markers = {{"Verse", "00:00:10:00"}};
    plan.mutes = {"Snare Top"};
    return plan;
}

CreateNewTracks newTrack(const std::string& name, PTSLTrackFormat format, PTSLTrackType type) {
    return {1, name, format, type, PTSLTrackTimebase::ttbSamples, PTSLTrackInsertionPoint::tiPointLast, ""};
}

std::vector<std::string> createdNames(const Session& session) {
    std::vector<std::string> names;
    const auto sent = session.transport->sent();
    for (std::size_t i = 0; i < sent.size(); ++i)
        if (sent[i].header.command == PTSLCommand::createNewTracks)
            names.push_back(session.body<CreateNewTracks>(i).trackName);
    return names;
}

} // namespace

TEST(SessionBuilder, WorkedExample) {
    Session session({tracks({}), {PTSLCommand::import_, "", completed(R"({"file_list":["a","b"]})")}});
    std::vector<std::string> handed;
    session.builder.build(example(), [&](const std::string& line) {
        handed.push_back(line);
        EXPECT_EQ(session.builder.log().back(), line) << "the log has the line before the handler";
    });

    const std::vector<std::string> lines = {"folder Drums",
                                            "aux Drum Verb",
                                            "imported 2 stem(s) at the session start",
                                            "renamed kick \u2192 Kick",
                                            "renamed snare \u2192 Snare Top",
                                            "marker Verse at 00:00:10:00",
                                            "muted Snare Top",
                                            "route Drums \u2192 Drum Bus" + routeNote};
    EXPECT_EQ(session.builder.log(), lines);
    EXPECT_EQ(handed, lines);
    EXPECT_EQ(session.commands(),
              (std::vector<std::string>{"GetTrackList", "CreateNewTracks", "CreateNewTracks", "Import",
                                        "RenameTargetTrack", "RenameTargetTrack", "CreateMemoryLocation",
                                        "SetTrackMuteState"}));
    EXPECT_EQ(session.body<CreateNewTracks>(1),
              newTrack("Drums", PTSLTrackFormat::tfStereo, PTSLTrackType::routingFolder));
    EXPECT_EQ(session.body<CreateNewTracks>(2),
              newTrack("Drum Verb", PTSLTrackFormat::tfStereo, PTSLTrackType::aux));
    const ImportAudio import = session.body<ImportAudio>(3);
    EXPECT_EQ(import.sessionPath, "");
    EXPECT_EQ(import.importType, PTSLImportType::audio);
    EXPECT_EQ(import.audioData,
              (PTSLAudioData{{"/stems/kick.wav", "/stems/snare.wav"},
                             PTSLAudioOperations::copyAudio,
                             "",
                             PTSLMediaDestination::mdNewTrack,
                             PTSLMediaLocation::mlSessionStart,
                             {PTSLSpotLocationType::start, "", PTSLTrackOffsetOptions::timeCode},
                             PTSLMediaDestination::mdNewTrack,
                             PTSLMediaLocation::mlSessionStart}));
    EXPECT_EQ(session.body<RenameTargetTrack>(4), (RenameTargetTrack{"", "Kick", "kick"}));
    EXPECT_EQ(session.body<RenameTargetTrack>(5), (RenameTargetTrack{"", "Snare Top", "snare"}));
    const CreateMemoryLocation marker = session.body<CreateMemoryLocation>(6);
    EXPECT_EQ(marker, CreateMemoryLocation::make(1, "Verse", "00:00:10:00", "",
                                                 PTSLMemoryLocationReference::mlrAbsolute, "", 0));
    EXPECT_EQ(marker.timeProperties, PTSLTimeProperties::tpMarker);
    EXPECT_EQ(session.body<SetTrackMuteState>(7), (SetTrackMuteState{{"Snare Top"}, true}));

    // A second build on the same builder appends to the log.
    session.builder.build(SessionPlan{});
    EXPECT_EQ(session.builder.log(), lines);
    SessionPlan notes;
    notes.folders = {{"Bass", "Bass", std::nullopt, "Bass Bus", std::nullopt}};
    session.builder.build(notes);
    EXPECT_EQ(session.builder.log().size(), lines.size() + 2);
    EXPECT_EQ(session.builder.log().back(), "route Bass \u2192 Bass Bus" + routeNote);
}

TEST(SessionBuilder, CreatesOnlyWhatTheSessionLacks) {
    SessionPlan plan;
    plan.folders = {{"Drums/Kit", "Kit", "Drums", std::nullopt, "Kit Verb"},
                    {"Perc/Kit", "Kit", "Perc", std::nullopt, std::nullopt},
                    {"Keys", "Keys", std::nullopt, "Keys Bus", "Keys Verb"}};
    plan.vcas = {{"Kick VCA", "Drums", {"Kick"}}, {"Tom VCA", "Drums", {}}};
    struct Case {
        const char* name;
        Answer trackList;
        std::vector<std::string> created;
    };
    const Case cases[] = {
        {"empty session: same names twice, since created tracks are not counted",
         tracks({}),
         {"Kit", "Kit Verb", "Kit", "Keys", "Keys Verb", "Kick VCA", "Tom VCA"}},
        {"existing folder, aux and VCA",
         tracks({"Keys", "Kit Verb", "Tom VCA"}),
         {"Kit", "Kit", "Keys Verb", "Kick VCA"}},
        {"unreadable track list",
         {PTSLCommand::getTrackList, "", reply(PTSLTaskStatus::failed, "", noSuchTrack)},
         {"Kit", "Kit Verb", "Kit", "Keys", "Keys Verb", "Kick VCA", "Tom VCA"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session({c.trackList});
        session.builder.build(plan);
        EXPECT_EQ(createdNames(session), c.created);
        // No stems: neither import nor renames, but the routing note even for an existing folder.
        EXPECT_EQ(session.commands().back(), "CreateNewTracks");
        EXPECT_EQ(session.builder.log().back(), "route Keys \u2192 Keys Bus" + routeNote);
    }
    Session session({tracks({})});
    session.builder.build(plan);
    EXPECT_EQ(session.body<CreateNewTracks>(7),
              newTrack("Tom VCA", PTSLTrackFormat::tfMono, PTSLTrackType::vca));
}

TEST(SessionBuilder, RenamesOnlyWhatDiffersAndGoesOnPastAFailedRename) {
    SessionPlan plan;
    plan.tracks = {{"Kick In", "Drums", "/stems/Kick In.wav", "kick"},
                   {"Kick In 2", "Drums", "/stems/Kick In.aif", "kick"},
                   {"Snare", "Drums", "/stems/snr.wav", "snare"},
                   {"Bass", "Bass", "/stems/bass.wav", "bass"}};
    plan.markers = {{"Intro", "1"}, {"Verse", "00:00:10:00"}};
    Session session(
        {{PTSLCommand::import_, "", completed("{}")},
         {PTSLCommand::renameTargetTrack, "\"snr\"", reply(PTSLTaskStatus::failed, "", noSuchTrack)}});
    session.builder.build(plan);
    EXPECT_EQ(
        session.builder.log(),
        (std::vector<std::string>{
            "imported 4 stem(s) at the session start",
            "renamed Kick In \u2192 Kick In 2",
            "could not rename snr \u2192 Snare: RenameTargetTrack failed: PT_UnknownError: no such track",
            "renamed bass \u2192 Bass",
            "marker Intro at 1",
            "marker Verse at 00:00:10:00",
        }));
    EXPECT_EQ(session.commands(), (std::vector<std::string>{"GetTrackList", "Import", "RenameTargetTrack",
                                                            "RenameTargetTrack", "RenameTargetTrack",
                                                            "CreateMemoryLocation", "CreateMemoryLocation"}));
    EXPECT_EQ(session.body<CreateMemoryLocation>(6).number, 2);
}

TEST(SessionBuilder, AFailedStepEndsTheBuildWithTheClientsError) {
    struct Case {
        const char* name;
        Answer failure;
        std::vector<std::string> log;
    };
    const auto failed = reply(PTSLTaskStatus::failed, "", noSuchTrack);
    const Case cases[] = {
        {"folder", {PTSLCommand::createNewTracks, "Drums", failed}, {}},
        {"aux", {PTSLCommand::createNewTracks, "Drum Verb", failed}, {"folder Drums"}},
        {"import", {PTSLCommand::import_, "", failed}, {"folder Drums", "aux Drum Verb"}},
        {"marker",
         {PTSLCommand::createMemoryLocation, "", failed},
         {"folder Drums", "aux Drum Verb", "imported 2 stem(s) at the session start",
          "renamed kick \u2192 Kick", "renamed snare \u2192 Snare Top"}},
        {"mute",
         {PTSLCommand::setTrackMuteState, "", failed},
         {"folder Drums", "aux Drum Verb", "imported 2 stem(s) at the session start",
          "renamed kick \u2192 Kick", "renamed snare \u2192 Snare Top", "marker Verse at 00:00:10:00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session({c.failure});
        try {
            session.builder.build(example());
            ADD_FAILURE() << "built";
        } catch (const PTSLError& error) {
            EXPECT_EQ(error.description(),
                      jsonName(c.failure.command) + " failed: PT_UnknownError: no such track");
        }
        EXPECT_EQ(session.builder.log(), c.log);
        EXPECT_EQ(session.commands().back(), jsonName(c.failure.command))
            << "nothing is sent after the failure";
    }
}

TEST(SessionBuilder, EmptyMutesSendNothing) {
    SessionPlan plan = example();
    plan.mutes.clear();
    Session session;
    session.builder.build(plan);
    const auto commands = session.commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "SetTrackMuteState"), 0);
    for (const auto& line : session.builder.log())
        EXPECT_FALSE(line.starts_with("muted ")) << line;
}

TEST(SessionBuilder, ImportCountFromTheAnswerElseThePathsSent) {
    SessionPlan plan;
    plan.tracks = {{"a", "X", "/s/a.wav", std::nullopt},
                   {"b", "X", "/s/b.wav", std::nullopt},
                   {"c", "X", "/s/c.wav", std::nullopt}};
    const std::pair<std::string, std::string> cases[] = {
        {"", "imported 3 stem(s) at the session start"},
        {R"({"destination_path":"/x"})", "imported 3 stem(s) at the session start"},
        {R"({"file_list":[]})", "imported 0 stem(s) at the session start"},
        {R"({"file_list":["/x/a.wav"]})", "imported 1 stem(s) at the session start"},
    };
    for (const auto& [answer, line] : cases) {
        SCOPED_TRACE(answer);
        Session session({{PTSLCommand::import_, "", completed(answer)}});
        session.builder.build(plan);
        EXPECT_EQ(session.builder.log(), std::vector<std::string>{line});
    }
}
