/*
 * Checks what a build sends to Pro Tools, what it logs and what it remembers, without a Pro Tools
 * running. A test fills a table of answers, hands it to a scripted transport under a real client,
 * runs build() and then reads back the requests the transport kept. Answers are chosen by command,
 * body text and call number, so the tests lean on the builder's fixed order of track lists: when
 * stems are imported, the first is read at the start, the second just before the import and the
 * third after it. Later tests feed the record of one build into the next, to check that stems
 * already in the session are recognised rather than imported twice.
 */
#include "core/session/SessionBuilder.hpp"

#include "PTSLKit/vocabulary/export/ExportSessionInfoAsText.hpp"
#include "PTSLKit/vocabulary/markers/CreateMemoryLocation.hpp"
#include "PTSLKit/vocabulary/tracks/CreateNewTracks.hpp"
#include "PTSLKit/vocabulary/import/ImportAudio.hpp"
#include "PTSLKit/client/PTSLClient.hpp"
#include "PTSLKit/client/PTSLError.hpp"
#include "PTSLKit/vocabulary/markers/GetMemoryLocations.hpp"
#include "PTSLKit/vocabulary/tracks/RenameTargetTrack.hpp"
#include "PTSLKit/vocabulary/tracks/SetTrackMuteState.hpp"
#include "PTSLKit/testing/ScriptedTransport.hpp"
#include "core/session/SessionError.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

using namespace TessalyCore;
using namespace PTSLKit;
using PTSLKitTest::completed;
using PTSLKitTest::reply;

namespace {

// Tail of the log line for a folder with a bus. The routing is only logged: the full request list
// of the first test has no request for it.
const std::string routeNote = " by hand (no bus-assignment-by-name command at PTSL 2025.10)";
// Body of a failed answer. The client turns it into "<command> failed: PT_UnknownError: no such
// track", the text that the failure tests expect in errors and log lines.
const std::string noSuchTrack =
    R"({"errors":[{"command_error_type":"PT_UnknownError","command_error_message":"no such track"}]})";

// One row of the stand-in's answers: the first row whose command matches, whose text is in
// the request's body and whose call number fits (0: every call of the command; n: only its
// n-th) answers it; everything else completes with "{}".
struct Answer {
    PTSLCommand command;
    // Searched for in the raw JSON of the request, so it matches any part of the body, field names
    // included. An empty text is found in any body, which makes the row depend on the command and
    // the call number alone.
    std::string bodyHolds;
    PTSLResponse response;
    // Counted per command and from 1, not over all requests: the third GetTrackList is call 3
    // however many other requests came between. The default lets a row that fits any call leave
    // the number out.
    int call = 0;
};

// The `call`-th request of `command` that a Pro Tools session leaves unanswered until the
// client's answer limit passes.
struct Silence {
    PTSLCommand command;
    int call;
};

// A Pro Tools session that answers from a table and keeps every request.
struct Session {
    // The transport's handler owns the table and the counters, hence the mutable lambda. Each
    // Session therefore counts its calls from 1, and two sessions in one test don't affect each
    // other.
    explicit Session(std::vector<Answer> table = {}, std::optional<Silence> silence = std::nullopt)
        : transport(std::make_shared<PTSLKitTest::ScriptedTransport>(
              [table = std::move(table), silence, calls = std::map<PTSLCommand, int>()](const PTSLRequest& request,
                                                                                        std::size_t) mutable {
                  // Counted before anything is decided, so a call that stays silent or fails uses
                  // up its number too. A command not seen before starts at 0 in the map and
                  // becomes call 1 here.
                  const int call = ++calls[request.header.command];
                  // What the client raises when the limit passes without an answer.
                  if (silence && silence->command == request.header.command && silence->call == call)
                      throw PTSLError::stoppedAnswering(request.header.command,
                                                        "the request had no answer within 120 s");
                  // Reached only if the call isn't the silent one, so a Silence wins over a row
                  // for the same call. The first fitting row answers: a narrow row has to stand
                  // ahead of a wide one for the same command.
                  for (const Answer& row : table)
                      if (row.command == request.header.command && (row.call == 0 || row.call == call) &&
                          request.bodyJSON.find(row.bodyHolds) != std::string::npos)
                          return row.response;
                  // Lets a test list just the answers it cares about. A track list answered this
                  // way names no tracks, so the builder goes on as in an empty session.
                  return completed("{}");
              })),
          client(std::make_shared<PTSLClient>(transport)), builder(client) {
        // A zero interval keeps the tests from spending time between polls.
        client->setPollInterval(std::chrono::nanoseconds(0));
    }

    // Command names in the order sent, which gives the positions that body() takes. A request that
    // failed or had no answer is listed as well; the tests that check that nothing follows a
    // failure rely on this.
    std::vector<std::string> commands() const {
        std::vector<std::string> names;
        for (const auto& request : transport->sent())
            names.push_back(jsonName(request.header.command));
        return names;
    }

    // `index` counts all requests, not those of `Record`'s command, and the command is not
    // compared: the caller has to name the record that fits the position. A position past the end
    // throws from at().
    template <class Record> Record body(std::size_t index) const {
        return PTSLJSON::decode<Record>(transport->sent().at(index).bodyJSON);
    }

    /// Every request of `Record`'s command, decoded.
    template <class Record> std::vector<Record> bodies() const {
        std::vector<Record> records;
        const auto sent = transport->sent();
        for (std::size_t i = 0; i < sent.size(); ++i)
            if (sent[i].header.command == Record::command) records.push_back(body<Record>(i));
        return records;
    }

    // The order of these three members matters, since members are initialised in the order they
    // are declared: the client is made from the transport and the builder from the client.
    std::shared_ptr<PTSLKitTest::ScriptedTransport> transport;
    std::shared_ptr<PTSLClient> client;
    SessionBuilder builder;
};

// A track list answering the `call`-th GetTrackList (every one for 0). A name may carry its
// type after a colon ("Bass:RoutingFolder").
Answer tracks(const std::vector<std::string>& names, int call = 0) {
    std::string list;
    for (const auto& entry : names) {
        // Splits at the first colon: "Bass:RoutingFolder" gives the name Bass and the type
        // RoutingFolder. Without a colon, find() returns npos, substr(0, npos) takes the whole
        // entry and the type is left out of the JSON.
        const auto colon = entry.find(':');
        // The object is left open here and closed after the optional type. The name goes in
        // unescaped, so a name with a quote or a line end would break the JSON; tracksWithIds()
        // below writes such names.
        std::string track = fmt::format(R"({{"name":"{}")", entry.substr(0, colon));
        if (colon != std::string::npos) track += fmt::format(R"(,"type":"{}")", entry.substr(colon + 1));
        list.append(list.empty() ? "" : ",").append(track).append("}");
    }
    return {PTSLCommand::getTrackList, "", completed(fmt::format(R"({{"track_list":[{}]}})", list)), call};
}

// The session's track lists around a build of drumsPlan(): empty at first, the folder and its
// aux before the import, and the two stems under their files' names after it.
std::vector<Answer> drumsSession(std::vector<Answer> rows = {}) {
    // Appended after the caller's rows, so that a row of the caller's is tried first. The numbers
    // 1 to 3 cover one build with an import; a second build on the same session gets "{}" for its
    // track lists.
    rows.push_back(tracks({}, 1));
    rows.push_back(tracks({"Drums", "Drum Verb"}, 2));
    rows.push_back(tracks({"Drums", "Drum Verb", "kick", "snare"}, 3));
    return rows;
}

// Drums with bus and aux, kick and snare as Kick and Snare Top, one marker, one mute.
SessionPlan drumsPlan() {
    SessionPlan plan;
    // The order is path, name, parent, bus and aux; the nested folders of a later test show it
    // best: "Drums/Kit", "Kit", "Drums".
    plan.folders = {{"Drums", "Drums", std::nullopt, "Drum Bus", "Drum Verb"}};
    // An imported track is first called after its file, here kick and snare, not after the last
    // field. Both differ from the planned names, so this plan leads to two renames.
    plan.tracks = {{"Kick", "Drums", "/stems/kick.wav", "kick"},
                   {"Snare Top", "Drums", "/stems/snare.wav", "snare"}};
    plan.markers = {{"Verse", "00:00:10:00"}};
    // Mutes use the planned name. The track has it only after the rename, so the mute has to come
    // later in the build.
    plan.mutes = {"Snare Top"};
    return plan;
}

// The whole request the builder should send for one track. Count, timebase, insertion point and
// the last field are the same for folders, auxes and VCAs; the tests vary just the name, the
// format and the type.
CreateNewTracks newTrack(const std::string& name, PTSLTrackFormat format, PTSLTrackType type) {
    return {1, name, format, type, PTSLTrackTimebase::ttbSamples, PTSLTrackInsertionPoint::tiPointLast, ""};
}

// Names in the order sent, with repeats kept: two folders called Kit under different parents show
// up twice.
std::vector<std::string> createdNames(const Session& session) {
    std::vector<std::string> names;
    const auto sent = session.transport->sent();
    for (std::size_t i = 0; i < sent.size(); ++i)
        if (sent[i].header.command == PTSLCommand::createNewTracks)
            names.push_back(session.body<CreateNewTracks>(i).trackName);
    return names;
}

// No import when `paths` is empty, else one import of exactly `paths`.
void expectImported(const Session& session, const std::vector<std::string>& paths) {
    const auto imports = session.bodies<ImportAudio>();
    if (paths.empty()) {
        EXPECT_TRUE(imports.empty());
        return;
    }
    // Guards the access to imports[0]. ASSERT leaves this helper only, so the calling test still
    // runs on after a failure here.
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_EQ(imports[0].audioData.fileList, paths);
}

// Builds `plan`, which must stop with a SessionError of `kind` and `text` before any change:
// the session was read, what its tracks play asked, and nothing else sent.
void expectStopped(Session& session, const SessionPlan& plan, const SessionBuilder::Earlier& earlier,
                   SessionError::Kind kind, const std::string& text) {
    // An exception of another type, such as a PTSLError, isn't caught here and fails the test by
    // escaping.
    try {
        // The two empty arguments are the handler for log lines and the stop token; the last one
        // tells what an earlier build left behind.
        session.builder.build(plan, {}, {}, earlier);
        ADD_FAILURE() << "built";
    } catch (const SessionError& error) {
        EXPECT_EQ(error.kind(), kind);
        EXPECT_EQ(error.description(), text);
    }
    // Also compared when the build wrongly went through, since ADD_FAILURE does not leave the
    // function. The list is complete: a single creation or a second track list would already break
    // it.
    EXPECT_EQ(session.commands(), (std::vector<std::string>{"GetTrackList", "ExportSessionInfoAsText"}))
        << "nothing made, nothing imported";
}

} // namespace

TEST(SessionBuilder, BuildsFoldersImportsRenamesMarksAndMutesInOrder) {
    // The import's answer lists two files, and the log's "2 stem(s)" is taken from it. Folder,
    // aux, rename and mute requests are answered by the "{}" fallback.
    Session session(drumsSession({{PTSLCommand::import_, "", completed(R"({"file_list":["a","b"]})")}}));
    std::vector<std::string> handed;
    // The handler looks into the log while the build is still running, which pins the order: the
    // line is stored first and handed on second.
    session.builder.build(drumsPlan(), [&](const std::string& line) {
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
    // Three track lists are read: at the start to see what the session has, after the folders so
    // that the import can be told apart from what was there before, and after the import to learn
    // the names the new tracks got. The positions used below count along this list from 0.
    EXPECT_EQ(session.commands(),
              (std::vector<std::string>{"GetTrackList", "ExportSessionInfoAsText", "CreateNewTracks",
                                        "CreateNewTracks", "GetTrackList", "Import", "GetTrackList",
                                        "RenameTargetTrack", "RenameTargetTrack", "GetMemoryLocations",
                                        "CreateMemoryLocation", "SetTrackMuteState"}));
    // What the session's tracks play, with the files, the clips and the tracks' clips.
    const ExportSessionInfoAsText info = session.body<ExportSessionInfoAsText>(1);
    EXPECT_TRUE(info.includeFileList && info.includeClipList && info.includeTrackEdls);
    EXPECT_EQ(info.outputType, PTSLESIOutputType::esiString);
    EXPECT_EQ(session.body<CreateNewTracks>(2),
              newTrack("Drums", PTSLTrackFormat::tfStereo, PTSLTrackType::routingFolder));
    EXPECT_EQ(session.body<CreateNewTracks>(3),
              newTrack("Drum Verb", PTSLTrackFormat::tfStereo, PTSLTrackType::aux));
    const ImportAudio import = session.body<ImportAudio>(5);
    EXPECT_EQ(import.sessionPath, "");
    EXPECT_EQ(import.importType, PTSLImportType::audio);
    // Both files go in one request, in the plan's order. The builder matches unforeseen track
    // names to files by that order, as a later test shows.
    EXPECT_EQ(import.audioData,
              (PTSLAudioData{{"/stems/kick.wav", "/stems/snare.wav"},
                             PTSLAudioOperations::copyAudio,
                             "",
                             PTSLMediaDestination::mdNewTrack,
                             PTSLMediaLocation::mlSessionStart,
                             {PTSLSpotLocationType::start, "", PTSLTrackOffsetOptions::timeCode},
                             PTSLMediaDestination::mdNewTrack,
                             PTSLMediaLocation::mlSessionStart}));
    // The second field is the new name and the third the present one, which comes from the file:
    // kick becomes Kick.
    EXPECT_EQ(session.body<RenameTargetTrack>(7), (RenameTargetTrack{"", "Kick", "kick"}));
    EXPECT_EQ(session.body<RenameTargetTrack>(8), (RenameTargetTrack{"", "Snare Top", "snare"}));
    EXPECT_EQ(session.body<GetMemoryLocations>(9), GetMemoryLocations{});
    const CreateMemoryLocation marker = session.body<CreateMemoryLocation>(10);
    // The memory-location list was answered with "{}", so there is no highest number to continue
    // from and the marker gets 1.
    EXPECT_EQ(marker, CreateMemoryLocation::make(1, "Verse", "00:00:10:00", "",
                                                 PTSLMemoryLocationReference::mlrAbsolute, "", 0));
    EXPECT_EQ(marker.timeProperties, PTSLTimeProperties::tpMarker);
    EXPECT_EQ(session.body<SetTrackMuteState>(11), (SetTrackMuteState{{"Snare Top"}, true}));
    // Both renames worked, so no planned name differs from the one in the session. An entry would
    // appear for a track that kept the DAW's name.
    EXPECT_TRUE(session.builder.givenNames().empty());

    // A second build on the same builder appends to the log.
    session.builder.build(SessionPlan{});
    // An empty plan adds no line, but the lines of the first build are still there.
    EXPECT_EQ(session.builder.log(), lines);
    SessionPlan notes;
    notes.folders = {{"Bass", "Bass", std::nullopt, "Bass Bus", std::nullopt}};
    session.builder.build(notes);
    // Two more lines: "folder Bass" and its routing note. The folder has no aux, and without
    // tracks, markers or mutes no other step logs.
    EXPECT_EQ(session.builder.log().size(), lines.size() + 2);
    EXPECT_EQ(session.builder.log().back(), "route Bass \u2192 Bass Bus" + routeNote);
}

TEST(SessionBuilder, CreatesOnlyWhatTheSessionLacks) {
    SessionPlan plan;
    // Two folders share the name Kit under different parents, and a bus and an aux are each given
    // to some folders only, so that every part of a folder is decided on its own.
    plan.folders = {{"Drums/Kit", "Kit", "Drums", std::nullopt, "Kit Verb"},
                    {"Perc/Kit", "Kit", "Perc", std::nullopt, std::nullopt},
                    {"Keys", "Keys", std::nullopt, "Keys Bus", "Keys Verb"}};
    // The second VCA has no members and is expected to be created all the same.
    plan.vcas = {{"Kick VCA", "Drums", {"Kick"}}, {"Tom VCA", "Drums", {}}};
    struct Case {
        const char* name;
        Answer trackList;
        std::vector<std::string> created;
    };
    // What is there is judged by name from the list read at the start. In the second case Keys
    // exists but Keys Verb doesn't, so the aux is made without its folder; Kit Verb exists but Kit
    // doesn't, so both Kit folders are made without it. A list that fails counts as empty, unlike
    // one that has no answer at all, which ends the build.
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
        // Creation order follows the plan: each folder is directly followed by its aux, and the
        // VCAs come after the last folder.
        EXPECT_EQ(createdNames(session), c.created);
        // No stems: neither import nor renames, but the routing note even for an existing folder.
        EXPECT_EQ(session.commands().back(), "CreateNewTracks");
        EXPECT_EQ(session.builder.log().back(), "route Keys \u2192 Keys Bus" + routeNote);
    }
    Session session({tracks({})});
    session.builder.build(plan);
    // Position 0 is the track list, positions 1 to 7 are the seven creations of the first case, so
    // 7 is the last VCA. A plan without stems doesn't ask what the tracks play, which would shift
    // the positions by one. VCAs are made mono, folders and auxes stereo.
    EXPECT_EQ(session.body<CreateNewTracks>(7),
              newTrack("Tom VCA", PTSLTrackFormat::tfMono, PTSLTrackType::vca));
}

TEST(SessionBuilder, RenamesOnlyWhatDiffersAndGoesOnPastAFailedRename) {
    SessionPlan plan;
    // Four outcomes: the first file already has the planned name and needs no rename, the second
    // shares the file name "Kick In" and comes back numbered, the third's rename is made to fail,
    // and the fourth shows that the build goes on after that.
    plan.tracks = {{"Kick In", "Drums", "/stems/Kick In.wav", "kick"},
                   {"Kick In 2", "Drums", "/stems/Kick In.aif", "kick"},
                   {"Snare", "Drums", "/stems/snr.wav", "snare"},
                   {"Bass", "Bass", "/stems/bass.wav", "bass"}};
    plan.markers = {{"Intro", "1"}, {"Verse", "00:00:10:00"}};
    // The DAW names the second "Kick In" file "Kick In.1": the file's name is taken by then.
    Session session(
        {{PTSLCommand::import_, "", completed("{}")},
         {PTSLCommand::renameTargetTrack, "\"snr\"", reply(PTSLTaskStatus::failed, "", noSuchTrack)},
         tracks({"Kick In", "Kick In.1", "snr", "bass"}, 3)});
    session.builder.build(plan);
    // The import's answer has no file list, so the count of 4 is the number of paths sent. The
    // first stem leaves no line, since its track already has the right name.
    EXPECT_EQ(
        session.builder.log(),
        (std::vector<std::string>{
            "imported 4 stem(s) at the session start",
            "renamed Kick In.1 \u2192 Kick In 2",
            "could not rename snr \u2192 Snare: RenameTargetTrack failed: PT_UnknownError: no such track",
            "renamed bass \u2192 Bass",
            "marker Intro at 1",
            "marker Verse at 00:00:10:00",
        }));
    // Three renames for four stems, and a CreateMemoryLocation for each marker. The tracks name
    // the folders Drums and Bass, but the plan lists no folders, so none is created.
    EXPECT_EQ(session.commands(), (std::vector<std::string>{
                                      "GetTrackList", "ExportSessionInfoAsText", "GetTrackList", "Import", "GetTrackList",
                                      "RenameTargetTrack", "RenameTargetTrack", "RenameTargetTrack",
                                      "GetMemoryLocations", "CreateMemoryLocation", "CreateMemoryLocation"}));
    EXPECT_EQ(session.bodies<RenameTargetTrack>().front(), (RenameTargetTrack{"", "Kick In 2", "Kick In.1"}));
    // Numbers run on within one build: Intro gets 1 and Verse 2.
    EXPECT_EQ(session.bodies<CreateMemoryLocation>().back().number, 2);
    // The track whose rename failed keeps the name the DAW gave it.
    EXPECT_EQ(session.builder.givenNames(), (std::map<std::string, std::string>{{"Snare", "snr"}}));
    // Turns planned names into the ones the session has: Snare is found in givenNames() and
    // becomes snr, while Kick In 2 has no entry and stays. The second Snare is dropped, so a name
    // comes back once, at its first place.
    EXPECT_EQ(session.builder.sessionNames({"Snare", "Kick In 2", "Snare"}),
              (std::vector<std::string>{"snr", "Kick In 2"}));
}

TEST(SessionBuilder, AFailedStepEndsTheBuildWithTheClientsError) {
    struct Case {
        const char* name;
        // Put ahead of the track lists by drumsSession(), and matched by body text where one
        // command is sent twice: "Drum Verb" lets the creation of the folder pass and fails the
        // aux.
        Answer failure;
        std::vector<std::string> log;
        // False only for the memory-location list: the build logs that it could not be read,
        // numbers from 1 and finishes. A rename is the other step that may fail; an earlier test
        // covers it.
        bool ends = true;
    };
    const auto failed = reply(PTSLTaskStatus::failed, "", noSuchTrack);
    // `log` holds the steps finished before the failure. The failed step itself leaves no line
    // where the build ends, since a step is logged once it is done.
    const Case cases[] = {
        {"folder", {PTSLCommand::createNewTracks, "Drums", failed}, {}},
        {"aux", {PTSLCommand::createNewTracks, "Drum Verb", failed}, {"folder Drums"}},
        {"import", {PTSLCommand::import_, "", failed}, {"folder Drums", "aux Drum Verb"}},
        {"memory-location list",
         {PTSLCommand::getMemoryLocations, "", failed},
         {"folder Drums", "aux Drum Verb", "imported 2 stem(s) at the session start",
          "renamed kick \u2192 Kick", "renamed snare \u2192 Snare Top",
          "could not read the memory locations (GetMemoryLocations failed: PT_UnknownError: no such "
          "track); numbering from 1",
          "marker Verse at 00:00:10:00", "muted Snare Top", "route Drums \u2192 Drum Bus" + routeNote},
         false},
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
        Session session(drumsSession({c.failure}));
        try {
            session.builder.build(drumsPlan());
            // Reached when the build returned, which is right only for the case that doesn't end;
            // the catch block checks the opposite.
            EXPECT_FALSE(c.ends) << "built";
        } catch (const PTSLError& error) {
            EXPECT_TRUE(c.ends) << error.description();
            EXPECT_EQ(error.description(),
                      jsonName(c.failure.command) + " failed: PT_UnknownError: no such track");
        }
        // The log has to outlive the exception, since it tells the user how far the build came and
        // what is now in the session.
        EXPECT_EQ(session.builder.log(), c.log);
        if (c.ends) {
            EXPECT_EQ(session.commands().back(), jsonName(c.failure.command))
                << "nothing is sent after the failure";
        }
    }
}

TEST(SessionBuilder, ADAWThatStopsAnsweringEndsTheBuildEvenAtAStepThatMayFail) {
    // Steps whose failure the build goes on past (reading the track list, renaming, reading the
    // memory locations) end it when the DAW stopped answering: every later request would wait out
    // the answer limit again, and an unread list taken for an empty session would import twice.
    struct Case {
        const char* name;
        // The number picks the step: GetTrackList 1, 2 and 3 are the lists before the folders,
        // before the import and after it; RenameTargetTrack 2 is the snare, so the kick's rename
        // is already in the log.
        Silence silence;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"track list before the folders", {PTSLCommand::getTrackList, 1}, {}},
        {"track list before the import", {PTSLCommand::getTrackList, 2}, {"folder Drums", "aux Drum Verb"}},
        {"track list after the import",
         {PTSLCommand::getTrackList, 3},
         {"folder Drums", "aux Drum Verb", "imported 2 stem(s) at the session start"}},
        {"rename",
         {PTSLCommand::renameTargetTrack, 2},
         {"folder Drums", "aux Drum Verb", "imported 2 stem(s) at the session start", "renamed kick \u2192 Kick"}},
        {"memory-location list",
         {PTSLCommand::getMemoryLocations, 1},
         {"folder Drums", "aux Drum Verb", "imported 2 stem(s) at the session start", "renamed kick \u2192 Kick",
          "renamed snare \u2192 Snare Top"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table would answer every one of these calls properly; the silence is checked before
        // the table and takes its place for that one call.
        Session session(drumsSession({{PTSLCommand::import_, "", completed(R"({"file_list":["a","b"]})")}}),
                        c.silence);
        try {
            session.builder.build(drumsPlan());
            ADD_FAILURE() << "built";
        } catch (const PTSLError& error) {
            // The kind is what tells silence from an ordinary failed answer. With a failed answer,
            // the build would go on past each of these steps.
            EXPECT_EQ(error.kind(), PTSLError::Kind::stoppedAnswering) << error.description();
        }
        EXPECT_EQ(session.builder.log(), c.log);
        EXPECT_EQ(session.commands().back(), jsonName(c.silence.command)) << "nothing is sent after the silence";
    }
}

TEST(SessionBuilder, EmptyMutesSendNothing) {
    SessionPlan plan = drumsPlan();
    // The rest of the plan stays, so folders, import, renames and the marker still run and only
    // the mute step has nothing to do.
    plan.mutes.clear();
    Session session(drumsSession());
    session.builder.build(plan);
    const auto commands = session.commands();
    // Checks request and log apart, since a mute request with an empty list and a log line without
    // names would each be wrong on their own.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "SetTrackMuteState"), 0);
    for (const auto& line : session.builder.log())
        EXPECT_FALSE(line.starts_with("muted ")) << line;
}

TEST(SessionBuilder, ImportCountFromTheAnswerElseThePathsSent) {
    SessionPlan plan;
    // The files are called like the planned tracks and the plan has no folders, markers or mutes.
    // Nothing else is logged, which is why the log can be compared with a single line.
    plan.tracks = {{"a", "X", "/s/a.wav", std::nullopt},
                   {"b", "X", "/s/b.wav", std::nullopt},
                   {"c", "X", "/s/c.wav", std::nullopt}};
    // The length of the answer's file list is the count whenever there is one, even 0. An empty
    // answer or one without the list falls back to the paths sent, here 3.
    const std::pair<std::string, std::string> cases[] = {
        {"", "imported 3 stem(s) at the session start"},
        {R"({"destination_path":"/x"})", "imported 3 stem(s) at the session start"},
        {R"({"file_list":[]})", "imported 0 stem(s) at the session start"},
        {R"({"file_list":["/x/a.wav"]})", "imported 1 stem(s) at the session start"},
    };
    for (const auto& [answer, line] : cases) {
        SCOPED_TRACE(answer);
        // The third track list names all three stems, so no line about a track that could not be
        // found joins the count.
        Session session({{PTSLCommand::import_, "", completed(answer)}, tracks({"a", "b", "c"}, 3)});
        session.builder.build(plan);
        EXPECT_EQ(session.builder.log(), std::vector<std::string>{line});
    }
}

TEST(SessionBuilder, WorksWithTheNamesTheDAWGaveTheImportedTracks) {
    // A stem whose planned name its folder has: the DAW cannot give the track that name.
    SessionPlan plan;
    // No bus and no aux, so the folder adds just its own line to the log, and no routing note.
    plan.folders = {{"Bass", "Bass", std::nullopt, std::nullopt, std::nullopt}};
    plan.tracks = {{"Bass", "Bass", "/stems/Bass.wav", "bass"},
                   {"Keys", "Keys", "/stems/rhodes.wav", "keys"}};
    // A folder and a stem are both called Bass, so this one planned name can stand for two tracks.
    // The cases below expect a mute for each of them.
    plan.mutes = {"Bass", "Keys"};
    // Known from the plan alone, so it is the first line of the log, ahead of the folder's
    // creation.
    const std::string warning =
        "warning: track Bass shares its name with the folder Bass: the DAW will give the track another name";
    // Just for the second list. The first one is answered with "{}", so the folder isn't there yet
    // and is created by this build.
    const Answer before = tracks({"Bass:RoutingFolder"}, 2);
    const Answer unreadable = {PTSLCommand::getTrackList, "", reply(PTSLTaskStatus::failed, "", noSuchTrack),
                               3};
    struct Case {
        const char* name;
        Answer after;
        std::vector<std::string> lines; // between the import and the mutes
        std::vector<RenameTargetTrack> renames;
        // Planned name to session name, with an entry only where they differ. Where the track
        // could not be found or the list could not be read, there is nothing to note and the map
        // stays empty.
        std::map<std::string, std::string> given;
        std::vector<std::string> muted;
        std::vector<SessionBuild::Track> made; // what the build keeps for the folder mutes of a print
    };
    // Tracks missing from the list before the import are the candidates. A candidate is matched by
    // its file's name, with or without a number: Bass.1 belongs to Bass.wav. If no name fits, as
    // with Audio 1 and Audio 2, they are taken in file order. A stem without a track is left out
    // of `made`, so that a later build doesn't count it as present; its file neighbour rhodes is
    // still found by name.
    const Case cases[] = {
        {"the folder keeps the name: the track stays as the DAW named it and both are muted",
         tracks({"Bass:RoutingFolder", "Bass.1:AudioTrack", "rhodes:AudioTrack"}, 3),
         {"track Bass stays Bass.1: the session already has a track named Bass",
          "renamed rhodes \u2192 Keys"},
         {{"", "Keys", "rhodes"}},
         {{"Bass", "Bass.1"}},
         {"Bass", "Bass.1", "Keys"},
         {{"Bass.1", "Bass", "Bass"}, {"Keys", "Keys", "Keys"}}},
        {"a number after an older track of the file's name",
         tracks({"Bass:RoutingFolder", "Bass.1:AudioTrack", "rhodes.2:AudioTrack", "rhodes", "rhodes.1"}, 3),
         {"track Bass stays Bass.1: the session already has a track named Bass",
          "renamed rhodes.2 \u2192 Keys"},
         {{"", "Keys", "rhodes.2"}},
         {{"Bass", "Bass.1"}},
         {"Bass", "Bass.1", "Keys"},
         {{"Bass.1", "Bass", "Bass"}, {"Keys", "Keys", "Keys"}}},
        {"names not foreseen are taken in file order",
         tracks({"Bass:RoutingFolder", "Audio 1", "Audio 2"}, 3),
         {"track Bass stays Audio 1: the session already has a track named Bass",
          "renamed Audio 2 \u2192 Keys"},
         {{"", "Keys", "Audio 2"}},
         {{"Bass", "Audio 1"}},
         {"Bass", "Audio 1", "Keys"},
         {{"Audio 1", "Bass", "Bass"}, {"Keys", "Keys", "Keys"}}},
        {"a track the import did not add",
         tracks({"Bass:RoutingFolder", "rhodes"}, 3),
         {"found no track for Bass.wav after the import; Bass left as it is", "renamed rhodes \u2192 Keys"},
         {{"", "Keys", "rhodes"}},
         {},
         {"Bass", "Keys"},
         {{"Keys", "Keys", "Keys"}}},
        {"an unreadable track list: the files' names",
         unreadable,
         {"could not read the track names after the import (GetTrackList failed: PT_UnknownError: no such "
          "track); taking the files' names",
          "renamed rhodes \u2192 Keys"},
         {{"", "Keys", "rhodes"}},
         {},
         {"Bass", "Keys"},
         {{"Bass", "Bass", "Bass"}, {"Keys", "Keys", "Keys"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session({before, c.after});
        session.builder.build(plan);
        // The same three lines open each case. The import has no row of its own, so its count is
        // the two paths sent.
        std::vector<std::string> lines = {warning, "folder Bass", "imported 2 stem(s) at the session start"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        // One request mutes all the names, and one line lists them. For the first case the planned
        // Bass gives the folder Bass and the track Bass.1, then Keys follows.
        lines.push_back("muted " + fmt::format("{}", fmt::join(c.muted, ", ")));
        EXPECT_EQ(session.builder.log(), lines);
        EXPECT_EQ(session.bodies<RenameTargetTrack>(), c.renames);
        EXPECT_EQ(session.bodies<SetTrackMuteState>(), (std::vector<SetTrackMuteState>{{c.muted, true}}));
        EXPECT_EQ(session.builder.givenNames(), c.given);
        // The record is asked for after the build, and the session's name and path are given here;
        // isOf() then tells whether a record belongs to a session.
        const SessionBuild made = session.builder.made("Night Drive", "/s/Night Drive.ptx");
        EXPECT_TRUE(made.isOf("Night Drive", "/s/Night Drive.ptx"));
        EXPECT_EQ(made.folders, (std::vector<SessionBuild::Folder>{{"Bass", "Bass"}}));
        // Each track keeps the stems folder and the file its stem came from; the plan's all lie in /stems.
        std::vector<SessionBuild::Track> expected = c.made;
        // Filled in here because these two fields follow from the planned name and are the same in
        // each case. They come from the plan, not from the name the DAW gave.
        for (SessionBuild::Track& track : expected) {
            track.stems = "/stems";
            track.file = track.planned == "Bass" ? "/stems/Bass.wav" : "/stems/rhodes.wav";
        }
        EXPECT_EQ(made.tracks, expected);
    }
}

TEST(SessionBuilder, BuildingAgainSkipsTheMarkersThereAndNumbersNewOnesAfterTheHighest) {
    SessionPlan plan;
    // Two markers are called Verse at different times, so a comparison by name alone would skip
    // the third one wrongly.
    plan.markers = {{"Verse", "00:00:10:00"}, {"Chorus", "00:00:30:00"}, {"Verse", "00:00:50:00"}};
    // The highest number, 7, isn't the number of entries, and the last entry has neither number
    // nor time: it must not upset the numbering or be taken for a planned marker.
    const Answer there = {
        PTSLCommand::getMemoryLocations, "",
        completed(R"({"memory_locations":[{"number":1,"name":"Verse","start_time":"00:00:10:00"},)"
                  R"({"number":7,"name":"Bridge","start_time":"00:01:00:00"},{"name":"Loose"}]})")};
    Session session({there});
    session.builder.build(plan);
    EXPECT_EQ(session.builder.log(),
              (std::vector<std::string>{"marker Verse at 00:00:10:00 is there already "
                                        "(memory location 1)",
                                        "marker Chorus at 00:00:30:00", "marker Verse at 00:00:50:00"}));
    std::vector<std::pair<std::int64_t, std::string>> created;
    for (const CreateMemoryLocation& marker : session.bodies<CreateMemoryLocation>())
        created.emplace_back(marker.number, marker.name + " " + marker.startTime);
    // Name and time together decide: Verse at 00:00:10:00 exists as location 1 and is skipped,
    // Verse at 00:00:50:00 is new. The numbers continue from 7, and the skipped marker uses none,
    // so Chorus gets 8 and the second Verse 9.
    EXPECT_EQ(created, (std::vector<std::pair<std::int64_t, std::string>>{{8, "Chorus 00:00:30:00"},
                                                                          {9, "Verse 00:00:50:00"}}));

    // A plan without markers does not ask for them.
    Session quiet({there});
    quiet.builder.build(SessionPlan{});
    EXPECT_EQ(quiet.commands(), std::vector<std::string>{"GetTrackList"});
}

TEST(SessionBuilder, BuildingThePlanAgainImportsOnlyTheStemsWhoseTracksTheSessionLacks) {
    // The session as an earlier build of drumsPlan() may have left it, just before the import.
    struct Case {
        const char* name;
        std::vector<std::string> before;
        std::vector<std::string> after;    // the track list after an import, if one is sent
        // Empty when both stems are recognised; then no import may be sent at all, not even one
        // without files.
        std::vector<std::string> imported; // the paths the import is sent
        std::vector<std::string> lines;    // between the aux and the marker
        // The planned mute is Snare Top. Only the first case changes the line, since there the
        // session still calls that track snare.
        std::string muted = "muted Snare Top";
    };
    const std::string kickThere = "skipped kick.wav: the session already has its track Kick";
    // A track an earlier build made keeps the name it has now, whoever gave it: only what this
    // build imports is renamed, and the plan's mutes reach the tracks under their names.
    const Case cases[] = {
        {"both there, one under its file's name since its rename failed",
         {"Drums:RoutingFolder", "Drum Verb:Aux", "Kick:AudioTrack", "snare:AudioTrack"},
         {},
         {},
         {kickThere, "skipped snare.wav: the session already has its track snare"},
         "muted snare"},
        {"the DAW numbered an earlier import",
         {"Drums", "Drum Verb", "Snare Top", "kick.1"},
         {},
         {},
         {"skipped kick.wav: the session already has its track kick.1",
          "skipped snare.wav: the session already has its track Snare Top"}},
        {"one there, the other one added to the stems since",
         {"Drums:RoutingFolder", "Drum Verb:Aux", "Kick:AudioTrack"},
         {"Drums:RoutingFolder", "Drum Verb:Aux", "Kick:AudioTrack", "snare:AudioTrack"},
         {"/stems/snare.wav"},
         {kickThere, "imported 1 stem(s) at the session start", "renamed snare \u2192 Snare Top"}},
        {"an aux of the stem's name is no stem's track",
         {"Drums:RoutingFolder", "Drum Verb:Aux", "Kick:Aux", "Snare Top:AudioTrack"},
         {"Drums:RoutingFolder", "Drum Verb:Aux", "Kick:Aux", "Snare Top:AudioTrack", "kick:AudioTrack"},
         {"/stems/kick.wav"},
         {"skipped snare.wav: the session already has its track Snare Top",
          "imported 1 stem(s) at the session start",
          "track Kick stays kick: the session already has a track named Kick"}},
    };
    // What the earlier build kept: each track it made, under any name it may have had since.
    SessionBuilder::Earlier earlier{SessionBuild{}, {"kick-bytes", "snare-bytes"}};
    // Both names are put into one record so that it serves all cases: whichever of them the
    // session shows is then a track made from this stem. A recorded name that the session doesn't
    // have counts for nothing, so in the third case the snare is imported again.
    for (const char* name : {"Kick", "kick.1"})
        earlier.kept->tracks.push_back({name, "Kick", "Drums", "/stems", "kick-bytes"});
    for (const char* name : {"snare", "Snare Top"})
        earlier.kept->tracks.push_back({name, "Snare Top", "Drums", "/stems", "snare-bytes"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Answer> rows = {tracks(c.before, 1), tracks(c.before, 2)};
        // No third list where no import is expected.
        if (!c.after.empty()) rows.push_back(tracks(c.after, 3));
        // What the tracks play is answered with "{}", so the files can't be used here: a stem is
        // recognised by the kept name together with its stems folder and bytes.
        Session session(rows);
        session.builder.build(drumsPlan(), {}, {}, earlier);

        std::vector<std::string> lines = c.lines;
        lines.insert(lines.end(), {"marker Verse at 00:00:10:00", c.muted, "route Drums \u2192 Drum Bus" + routeNote});
        EXPECT_EQ(session.builder.log(), lines);
        expectImported(session, c.imported);
        EXPECT_TRUE(createdNames(session).empty()) << "folder and aux are there too";
    }
}

// Three outcomes are tested with the same session: the tracks are this plan's own and are skipped,
// they belong to something else, or one of them was made from other bytes of the same stem. The
// last two stop the build, each with its own error kind.
TEST(SessionBuilder, ATrackOfAPlannedNameIsTheStemsOwnOnlyWhenTheKeptRecordSaysTheseStemsWithTheseBytesMadeIt) {
    // Another song of the same recipe plans the same names: the first song's Kick and Snare Top
    // are in the session when the second one is built.
    const std::vector<std::string> there = {"Drums:RoutingFolder", "Drum Verb:Aux", "Kick:AudioTrack",
                                            "Snare Top:AudioTrack"};
    // The bytes are optional, since a record may lack them. A track without noted bytes can't be
    // shown to come from this stem, so it is treated like one that is not in the record.
    const auto record = [](const std::string& stems, const std::optional<std::string>& kickBytes,
                           const std::optional<std::string>& snareBytes = "snare-bytes") {
        SessionBuild kept;
        kept.tracks = {{"Kick", "Kick", "Drums", stems, kickBytes}, {"Snare Top", "Snare Top", "Drums", stems, snareBytes}};
        return kept;
    };
    const std::string bothNamed = "tracks named Kick, Snare Top that no build of these stems made";
    const std::string nothingDone =
        ": this build would import the stems of /stems beside them, and every print would hold both; nothing was "
        "imported";
    struct Case {
        const char* name;
        std::optional<SessionBuild> kept;
        std::string stopped; // the error's text; "" when the build goes on importing nothing
        SessionError::Kind kind = SessionError::Kind::otherTracks;
    };
    // The changed take is called by name because the record has the right stems folder and planned
    // name and only the bytes differ. The snare's bytes still fit, so the text names the kick
    // alone.
    const Case cases[] = {
        {"built from these stems with these bytes: its own", record("/stems", "kick-bytes"), ""},
        {"built from another stems folder",
         record("/song 1", "kick-bytes"),
         "the session holds the tracks of an earlier build, from /song 1; it has " + bothNamed + nothingDone},
        {"the kick's bytes changed since: a new take", record("/stems", "older kick"),
         "kick.wav is a new take of Kick, which the session holds already" + nothingDone,
         SessionError::Kind::newTakes},
        {"nothing kept", std::nullopt, "the session has " + bothNamed + nothingDone},
        {"kept before builds noted the bytes", record("/stems", std::nullopt, std::nullopt),
         "the session has " + bothNamed + nothingDone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session({tracks(there)});
        // The bytes stand in the order of the plan's tracks, kick first and snare second. They are
        // compared with those in the kept record.
        const SessionBuilder::Earlier earlier{c.kept, {"kick-bytes", "snare-bytes"}};
        if (c.stopped.empty()) {
            session.builder.build(drumsPlan(), {}, {}, earlier);
            EXPECT_TRUE(session.bodies<ImportAudio>().empty());
            EXPECT_EQ(session.builder.log().front(), "skipped kick.wav: the session already has its track Kick");
            EXPECT_EQ(session.builder.imported(), 0u);
            continue;
        }
        expectStopped(session, drumsPlan(), earlier, c.kind, c.stopped);
        // The refusal comes before the first log line, so a stopped build leaves neither a trace
        // in the session nor one in the log.
        EXPECT_TRUE(session.builder.log().empty());
    }
}

TEST(SessionBuilder, ASecondSongImportedBesideTheFirstsTracksKeepsTheNamesTheDAWGaveAndItsBytes) {
    const std::vector<std::string> there = {"Drums:RoutingFolder", "Drum Verb:Aux", "Kick:AudioTrack",
                                            "Snare Top:AudioTrack"};
    std::vector<std::string> after = there;
    // Names are compared with their case: kick is a new name beside Kick, so the DAW gives it
    // without a number.
    after.insert(after.end(), {"kick:AudioTrack", "snare:AudioTrack"});
    Session session({tracks(there, 1), tracks(there, 2), tracks(after, 3)});
    SessionBuild kept;
    kept.tracks = {{"Kick", "Kick", "Drums", "/song 1", "old kick"}, {"Snare Top", "Snare Top", "Drums", "/song 1", "old snare"}};
    // The last value, true, asks for the import beside the tracks already there. With it, the
    // findings that would stop the build become warnings at the head of the log.
    session.builder.build(drumsPlan(), {}, {}, {kept, {"kick-bytes", "snare-bytes"}, true});

    // Neither rename is possible, since the first song's tracks have the planned names. The mute
    // therefore names both Snare Top and snare: the planned name reaches the first song's track,
    // the given name this build's own.
    const std::vector<std::string> expected = {
        "\u26A0\uFE0E the session holds the tracks of an earlier build, from /song 1: this build adds the stems of "
        "/stems to them, and every print will hold both; remove the earlier tracks in Pro Tools, or build into a "
        "session of its own",
        "\u26A0\uFE0E the session has tracks named Kick, Snare Top that no build of these stems made: their stems are "
        "imported beside them, under the names Pro Tools gives",
        "imported 2 stem(s) at the session start",
        "track Kick stays kick: the session already has a track named Kick",
        "track Snare Top stays snare: the session already has a track named Snare Top",
        "marker Verse at 00:00:10:00",
        "muted Snare Top, snare",
        "route Drums \u2192 Drum Bus" + routeNote};
    EXPECT_EQ(session.builder.log(), expected);
    const auto imports = session.bodies<ImportAudio>();
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_EQ(imports[0].audioData.fileList, (std::vector<std::string>{"/stems/kick.wav", "/stems/snare.wav"}));
    EXPECT_EQ(session.builder.imported(), 2u);
    // Just what this build made, with the new bytes; the tracks of /song 1 stay in the record that
    // was passed in.
    EXPECT_EQ(session.builder.made("S", std::nullopt).tracks,
              (std::vector<SessionBuild::Track>{{"kick", "Kick", "Drums", "/stems", "kick-bytes", "/stems/kick.wav"},
                                                {"snare", "Snare Top", "Drums", "/stems", "snare-bytes",
                                                 "/stems/snare.wav"}}));
}

namespace {

// The DAW's session text for tracks each playing one file: {track, file path}.
Answer sessionInfo(const std::vector<std::pair<std::string, std::string>>& plays) {
    std::string files, clips, listing;
    for (const auto& [track, path] : plays) {
        // One path gives three linked rows. For /stems/kick.wav these are the file kick.wav in
        // /stems/, the clip kick with the source kick.wav, and a track event that plays the clip
        // kick. A reader has to follow them from track to clip to file, so the paths of one call
        // need different file names.
        const std::filesystem::path file(path);
        files += file.filename().string() + "\t" + file.parent_path().string() + "/\n";
        clips += file.stem().string() + "\t" + file.filename().string() + "\n";
        listing += "TRACK NAME:\t" + track + "\nCHANNEL \tEVENT   \tCLIP NAME\tSTART TIME\tEND TIME\tDURATION\tSTATE\n" +
                   "1       \t1       \t" + file.stem().string() + "\t00:00:00:00\t00:00:01:00\t00:00:01:00\tUnmuted\n\n";
    }
    const std::string text = "O N L I N E  F I L E S  I N  S E S S I O N\nFilename\tLocation\n" + files +
                             "\n\nO N L I N E  C L I P S  I N  S E S S I O N\nCLIP NAME\tSource File\n" + clips +
                             "\n\nT R A C K  L I S T I N G\n" + listing;
    // Written by the JSON library because the text is full of tabs and line ends, which have to be
    // escaped inside a JSON string.
    return {PTSLCommand::exportSessionInfoAsText, "", completed(nlohmann::json{{"session_info", text}}.dump())};
}

} // namespace

TEST(SessionBuilder, AnImportTheDAWLeftUnansweredIsNotedBeforeItAndNeverImportedAgain) {
    // The DAW leaves the import unanswered past the limit: the build ends, and what it asked to
    // import was noted before it asked.
    Session stalled(drumsSession(), Silence{PTSLCommand::import_, 1});
    std::vector<SessionBuild> notes;
    SessionBuilder::Earlier earlier{std::nullopt, {"kick-bytes", "snare-bytes"}};
    // Runs during the build, so `stalled` and `notes` are captured by reference. The check inside
    // proves the order: if the note came after the request, a silent import would leave no trace
    // of itself.
    earlier.noteImport = [&](const SessionBuild& note) {
        EXPECT_TRUE(stalled.bodies<ImportAudio>().empty()) << "noted before the import is sent";
        notes.push_back(note);
    };
    EXPECT_THROW(stalled.builder.build(drumsPlan(), {}, {}, earlier), PTSLError);
    ASSERT_EQ(notes.size(), 1u);
    // Noted under the names the files suggest, kick and snare, since the DAW's real names can't be
    // known yet; the planned names stand beside them.
    const std::vector<SessionBuild::Track> pending = {{"kick", "Kick", "Drums", "/stems", "kick-bytes", "/stems/kick.wav"},
                                                      {"snare", "Snare Top", "Drums", "/stems", "snare-bytes",
                                                       "/stems/snare.wav"}};
    EXPECT_EQ(notes[0].importing, pending);
    EXPECT_EQ(notes[0].folders, (std::vector<SessionBuild::Folder>{{"Drums", "Drums"}}));
    // Whether the import took place is unknown, so the tracks are kept as pending in `importing`
    // and not claimed as made.
    EXPECT_TRUE(stalled.builder.made("S", std::nullopt).tracks.empty()) << "nothing counts as made";

    // The DAW then carried the import out. The next build is given the kept record with its note.
    const std::vector<std::string> carriedOut = {"Drums:RoutingFolder", "Drum Verb:Aux", "kick:AudioTrack",
                                                 "snare:AudioTrack"};
    // A failed answer, not a silent one: the build learns nothing about the files but may go on.
    const Answer noFiles = {PTSLCommand::exportSessionInfoAsText, "",
                            reply(PTSLTaskStatus::failed, "", noSuchTrack)};
    struct Case {
        const char* name;
        std::vector<std::string> session; // before the build
        Answer info;                      // what the DAW says its tracks play
        std::string stopped;              // the error's text; "" when the build goes on
        std::vector<std::string> imported;
    };
    // The pending note is settled by files if possible. If the DAW doesn't name them, a track with
    // one of the noted names is enough to stop, since it may be the earlier import; without such a
    // track nothing can be doubled and the stems are imported.
    const Case cases[] = {
        {"the DAW says which files its tracks play: both known, nothing imported",
         carriedOut,
         sessionInfo({{"kick", "/stems/kick.wav"}, {"snare", "/stems/snare.wav"}}),
         "",
         {}},
        {"it played only one of them: the other is imported",
         {"Drums:RoutingFolder", "Drum Verb:Aux", "kick:AudioTrack"},
         sessionInfo({{"kick", "/stems/kick.wav"}}),
         "",
         {"/stems/snare.wav"}},
        {"the DAW does not say: the build stops rather than import twice",
         carriedOut,
         noFiles,
         "an earlier build of these stems stopped during its import, and the session has tracks kick, snare that it "
         "may have made; Pro Tools does not say which files its tracks play, so importing again could put these stems "
         "in twice: remove them in Pro Tools and build again; nothing was imported",
         {}},
        {"the DAW does not say, and no track of the import's names is there: imported",
         {"Drums:RoutingFolder", "Drum Verb:Aux"},
         noFiles,
         "",
         {"/stems/kick.wav", "/stems/snare.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The session after an import is the one before plus an audio track for each imported
        // path, called after its file: /stems/snare.wav adds "snare:AudioTrack".
        std::vector<std::string> after = c.session;
        for (const std::string& path : c.imported)
            after.push_back(std::filesystem::path(path).stem().string() + ":AudioTrack");
        Session session({tracks(c.session, 1), tracks(c.session, 2), tracks(after, 3), c.info});
        // The note of the stalled build is the kept record, with the same bytes, so the stems are
        // the same ones and not new takes.
        SessionBuilder::Earlier again{notes[0], earlier.sha256};
        if (!c.stopped.empty()) {
            expectStopped(session, drumsPlan(), again, SessionError::Kind::stoppedImport, c.stopped);
            continue;
        }
        session.builder.build(drumsPlan(), {}, {}, again);
        expectImported(session, c.imported);
        // Both tracks are renamed whether this build imported them or found them, because the
        // stalled build never reached its renames. Tracks an earlier build had finished keep the
        // names they have.
        EXPECT_EQ(session.bodies<RenameTargetTrack>(),
                  (std::vector<RenameTargetTrack>{{"", "Kick", "kick"}, {"", "Snare Top", "snare"}}));
        // Each stem counts once, as found or as imported: 2 and 0, 1 and 1, or 0 and 2 in the
        // cases that go on.
        EXPECT_EQ(session.builder.held() + session.builder.imported(), 2u);
        // Known as made, and nothing pending any more.
        const SessionBuild made = session.builder.made("S", std::nullopt);
        std::vector<SessionBuild::Track> named = pending;
        named[0].name = "Kick";
        named[1].name = "Snare Top";
        EXPECT_EQ(made.tracks, named);
        // An empty list differs from no list. It says that the import is settled, and followedBy()
        // uses it to clear the pending note from the older record.
        EXPECT_EQ(made.importing, std::vector<SessionBuild::Track>{});
        EXPECT_EQ(notes[0].followedBy(made).importing, std::nullopt);
    }
}

TEST(SessionBuilder, ANewTakeOfABuiltStemIsCalledSoBeforeItsImportAndImportedBesideWhenAsked) {
    // Lead Vox was built from "Lead Vox.wav"; the folder now holds "Lead Vox v2.wav" for it.
    SessionPlan plan;
    plan.tracks = {{"Lead Vox", "Vocals", "/stems/Lead Vox v2.wav", "lead"}};
    SessionBuild kept;
    // Same planned name and stems folder, but other bytes and another file name: the planned name
    // is what ties the new file to the track already there.
    kept.tracks = {{"Lead Vox", "Lead Vox", "Vocals", "/stems", "take-1", "/stems/Lead Vox.wav"}};
    const std::vector<std::string> there = {"Lead Vox:AudioTrack"};
    const Answer info = sessionInfo({{"Lead Vox", "/stems/Lead Vox.wav"}});
    const std::string newTake = "Lead Vox v2.wav is a new take of Lead Vox, which the session holds already";

    Session asked({tracks(there), info});
    // One stem, so one value for the bytes. It differs from the kept take-1, and the build stops
    // before it changes the session.
    expectStopped(asked, plan, {kept, {"take-2"}}, SessionError::Kind::newTakes,
                  newTake + ": this build would import the stems of /stems beside them, and every print would hold "
                            "both; nothing was imported");

    std::vector<std::string> after = there;
    after.push_back("Lead Vox v2:AudioTrack");
    Session beside({tracks(there, 1), tracks(there, 2), tracks(after, 3), info});
    // The same plan and record, now with the import beside allowed. The new track keeps the name
    // Lead Vox v2, since the older take still has the planned one.
    beside.builder.build(plan, {}, {}, {kept, {"take-2"}, true});
    ASSERT_FALSE(beside.builder.log().empty());
    EXPECT_EQ(beside.builder.log().front(),
              "\u26A0\uFE0E " + newTake +
                  ": the new take is imported beside the earlier one, under the name Pro Tools gives, and every print "
                  "will hold both until one is removed in Pro Tools");
    ASSERT_EQ(beside.bodies<ImportAudio>().size(), 1u);
    // Both takes are kept, so a look at the session can say that it holds two.
    const SessionBuild both = kept.followedBy(beside.builder.made("S", std::nullopt));
    // The record of the new build is laid over the kept one without dropping its track. takesIn()
    // then groups the session's names by planned name, so two names under Lead Vox mean two takes.
    EXPECT_EQ(both.takesIn({"Lead Vox", "Lead Vox v2"}),
              (std::vector<SessionBuild::Takes>{{"Lead Vox", {"Lead Vox", "Lead Vox v2"}}}));
}

namespace {

// A track list of audio tracks {name, the DAW's id} after the drums' folder and aux (id "a",
// called `aux`), names written as JSON writes any text.
Answer tracksWithIds(const std::vector<std::pair<std::string, std::string>>& audio, int call = 0,
                     const std::string& aux = "Drum Verb") {
    // The folder and the aux have fixed ids, so that tests can compare the noted id "a" whatever
    // the aux is called.
    nlohmann::json list = {{{"name", "Drums"}, {"type", "RoutingFolder"}, {"id", "f"}},
                           {{"name", aux}, {"type", "Aux"}, {"id", "a"}}};
    for (const auto& [name, id] : audio)
        list.push_back({{"name", name}, {"type", "AudioTrack"}, {"id", id}});
    return {PTSLCommand::getTrackList, "", completed(nlohmann::json{{"track_list", list}}.dump()), call};
}

} // namespace

// The engineer renames the stems' tracks after the build: with a line end, which the session's
// text lists as it is, or by hand where the DAW does not say which files its tracks play; or the
// aux, which plays no file. Each is the same track by its file or its id, and nothing is imported
// or made twice; a track the text cannot be read for stops the build before the import, as
// another song's tracks do.
TEST(SessionBuilder, KnowsATrackByItsFileAndItsIdWhateverItIsCalled) {
    SessionBuilder::Earlier earlier{SessionBuild{}, {"kick-bytes", "snare-bytes"}};
    // The aux is noted with the name it was planned under and its id. The id is what finds it in
    // the third case, where the session calls it Plate.
    earlier.kept->folders = {{"Drums", "Drums", "Drum Verb", "a"}};
    // The last two fields are the file and the DAW's id, two independent ways to find a track
    // whose name has changed.
    earlier.kept->tracks = {{"Kick", "Kick", "Drums", "/stems", "kick-bytes", "/stems/kick.wav", "k"},
                            {"Snare Top", "Snare Top", "Drums", "/stems", "snare-bytes", "/stems/snare.wav", "s"}};
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> tracks; // name, id
        std::optional<Answer> info;                              // none: the DAW does not say
        std::string kick;                                        // the name its track is held under
        std::string aux = "Drum Verb";                           // what the session calls the aux
    };
    const Case cases[] = {
        {"renamed with a line end, its files in the text",
         {{"Kick\nTake 2", "k"}, {"Snare Top", "s"}},
         sessionInfo({{"Kick\nTake 2", "/stems/kick.wav"}, {"Snare Top", "/stems/snare.wav"}}),
         "Kick\nTake 2"},
        {"renamed by hand, and the DAW does not say what its tracks play",
         {{"Kick Comp", "k"}, {"Snare Top", "s"}},
         std::nullopt,
         "Kick Comp"},
        {"the aux renamed by hand",
         {{"Kick", "k"}, {"Snare Top", "s"}},
         sessionInfo({{"Kick", "/stems/kick.wav"}, {"Snare Top", "/stems/snare.wav"}}),
         "Kick",
         "Plate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Answer> rows = {tracksWithIds(c.tracks, 0, c.aux)};
        // Without this row the request is answered with "{}", which has no session text, and the
        // ids have to do the work alone.
        if (c.info) rows.push_back(*c.info);
        Session session(rows);
        session.builder.build(drumsPlan(), {}, {}, earlier);
        expectImported(session, {});
        // The engineer's names are left alone: a track found again isn't renamed back to its
        // planned name.
        EXPECT_TRUE(session.bodies<RenameTargetTrack>().empty());
        ASSERT_FALSE(session.builder.log().empty());
        EXPECT_EQ(session.builder.log().front(), "skipped kick.wav: the session already has its track " + c.kick);
        EXPECT_TRUE(createdNames(session).empty()) << "the folder and its aux are there";
        // The record keeps the planned name Drum Verb even where the session says Plate, while for
        // tracks the present name is noted beside the planned one.
        EXPECT_EQ(session.builder.made("S", std::nullopt).folders,
                  (std::vector<SessionBuild::Folder>{{"Drums", "Drums", "Drum Verb", "a"}}));
        EXPECT_EQ(session.builder.made("S", std::nullopt).tracks,
                  (std::vector<SessionBuild::Track>{
                      {c.kick, "Kick", "Drums", "/stems", "kick-bytes", "/stems/kick.wav", "k"},
                      {"Snare Top", "Snare Top", "Drums", "/stems", "snare-bytes", "/stems/snare.wav", "s"}}));
        // What the build was given, under the names the session has now.
        ASSERT_TRUE(session.builder.keptBefore());
        // Only `name` follows the session. Without the update, later steps that look up tracks by
        // the kept names would miss Kick Comp.
        EXPECT_EQ(session.builder.keptBefore()->tracks.front().name, c.kick);
    }

    // "Vox" begins "Vox\nComp" up to its line end: the text cannot tell the two listings apart.
    const std::vector<std::pair<std::string, std::string>> unread = {{"Vox", "v"}, {"Vox\nComp", "w"}};
    // Neither file belongs to the plan, but the build can't tell: the reading is ambiguous, so
    // both tracks might play one of its stems. That doubt is enough to stop.
    const Answer info = sessionInfo({{"Vox", "/takes/vox.wav"}, {"Vox\nComp", "/takes/comp.wav"}});
    Session asked({tracksWithIds(unread), info});
    // The line end in the name is written as a backslash and an n, which keeps the message on one
    // line.
    expectStopped(asked, drumsPlan(), {std::nullopt, {"kick-bytes", "snare-bytes"}}, SessionError::Kind::otherTracks,
                  "the session's text from Pro Tools does not tell which files the tracks Vox, Vox\\nComp play: this "
                  "build would import the stems of /stems beside them, and every print would hold both; nothing was "
                  "imported");
    Session beside({tracksWithIds(unread), info});
    beside.builder.build(drumsPlan(), {}, {}, {std::nullopt, {"kick-bytes", "snare-bytes"}, true});
    ASSERT_FALSE(beside.builder.log().empty());
    // Just the first line is compared. The same track list answers all calls, so no new tracks
    // appear after the import and the later lines are not what this case is about.
    EXPECT_EQ(beside.builder.log().front(),
              "\u26A0\uFE0E the session's text from Pro Tools does not tell which files the tracks Vox, Vox\\nComp play: "
              "the stems of /stems are imported beside them, and every print will hold a stem twice if one of them "
              "plays it");
    expectImported(beside, {"/stems/kick.wav", "/stems/snare.wav"});
}

// The aux a build makes is noted with its id, so a later build knows it however the engineer has
// called it since; a record kept before auxes were noted knows it by its planned name alone.
TEST(SessionBuilder, AnAuxIsKnownByTheIdItWasMadeWithElseByItsName) {
    const std::vector<std::pair<std::string, std::string>> stems = {{"Kick", "k"}, {"Snare Top", "s"}};
    const Answer info = sessionInfo({{"Kick", "/stems/kick.wav"}, {"Snare Top", "/stems/snare.wav"}});
    // The aux is absent from the first list and present in the second, after its creation. Its id
    // is therefore learned from a list read later, as the creation itself is answered with "{}".
    Session first({tracks({}, 1), tracksWithIds({}, 2), tracksWithIds({{"kick", "k"}, {"snare", "s"}}, 3),
                   {PTSLCommand::import_, "", completed(R"({"file_list":["a","b"]})")}});
    const std::vector<std::string> bytes = {"kick-bytes", "snare-bytes"};
    first.builder.build(drumsPlan(), {}, {}, {std::nullopt, bytes});
    EXPECT_EQ(createdNames(first), (std::vector<std::string>{"Drums", "Drum Verb"}));
    const SessionBuild made = first.builder.made("S", std::nullopt);
    EXPECT_EQ(made.folders, (std::vector<SessionBuild::Folder>{{"Drums", "Drums", "Drum Verb", "a"}}));

    // The same record without aux name and id. The stems' tracks stay in it, so a difference
    // between the cases comes from the aux alone.
    SessionBuild old = made;
    old.folders = {{"Drums", "Drums"}};
    struct Case {
        const char* name;
        SessionBuild kept;
        std::string aux; // what the session calls the aux now
        std::vector<std::string> created;
    };
    // In the last case nothing links Plate to the planned Drum Verb, so a second aux is made. The
    // stems are still recognised, and no import follows.
    const Case cases[] = {
        {"renamed after the build that made it", made, "Plate", {}},
        {"kept before auxes were noted, as it was", old, "Drum Verb", {}},
        {"kept before auxes were noted, renamed: only its name tells it", old, "Plate", {"Drum Verb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session({tracksWithIds(stems, 0, c.aux), info});
        session.builder.build(drumsPlan(), {}, {}, {c.kept, bytes});
        EXPECT_EQ(createdNames(session), c.created);
        expectImported(session, {});
    }
}

// A build hears Stop between the tracks it makes, not only inside a request: what it sent by
// then stays, and nothing more is sent.
TEST(SessionBuilder, StopIsHeardBetweenTracks) {
    SessionPlan plan;
    plan.folders = {{"Drums", "Drums", std::nullopt, std::nullopt, std::nullopt},
                    {"Keys", "Keys", std::nullopt, std::nullopt, std::nullopt},
                    {"Vocals", "Vocals", std::nullopt, std::nullopt, std::nullopt}};
    Session session;
    std::stop_source stop;
    try {
        // The stop is requested from within the line handler, after the first folder was made and
        // before the second is asked for. No request is under way then, so the build itself has to
        // look at the token between two tracks.
        session.builder.build(
            plan, [&](const std::string& line) { if (line == "folder Drums") stop.request_stop(); }, stop.get_token(),
            {});
        ADD_FAILURE() << "built past Stop";
    } catch (const std::system_error& error) {
        // Compared with the portable error condition, so the test doesn't depend on the category
        // of the code that was thrown.
        EXPECT_EQ(error.code(), std::errc::operation_canceled);
    }
    EXPECT_EQ(createdNames(session), std::vector<std::string>{"Drums"});
    EXPECT_EQ(session.builder.log(), std::vector<std::string>{"folder Drums"});
}

// A session of thousands of tracks, each playing the stem of the plan's track of its name but
// in another order, and a few tracks of another song: every stem is known by its file, none is
// imported again, and each track keeps its own name.
TEST(SessionBuilder, KnowsEveryStemOfALargeSessionByItsFile) {
    // Large enough that comparing each stem with each track, 16 million pairs, would show in the
    // run time.
    constexpr int count = 4000;
    SessionPlan plan;
    std::vector<std::pair<std::string, std::string>> plays;
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        const std::string name = fmt::format("Stem {}", i);
        plan.tracks.push_back({name, "", fmt::format("/stems/s{}.wav", i), fmt::format("s{}", i)});
        // Counts down while `i` counts up: the plan starts with Stem 0 and the session with Stem
        // 3999. A match by position would pair the wrong tracks.
        const int j = count - 1 - i;
        plays.emplace_back(fmt::format("Stem {}", j), fmt::format("/stems/s{}.wav", j));
        names.push_back(fmt::format("Stem {}", j));
    }
    // Tracks that play files from another folder. Their files are known and aren't the plan's, so
    // they neither stop the build nor count as held.
    for (int i = 0; i < 3; ++i) {
        plays.emplace_back(fmt::format("o{}", i), fmt::format("/other/o{}.wav", i));
        names.push_back(fmt::format("o{}", i));
    }
    Session session({tracks(names), sessionInfo(plays)});
    // No earlier record is passed, so the files in the session's text are what identifies the
    // tracks.
    session.builder.build(plan);
    expectImported(session, {});
    EXPECT_TRUE(session.bodies<RenameTargetTrack>().empty());
    EXPECT_EQ(session.builder.held(), static_cast<std::size_t>(count));
    const auto log = session.builder.log();
    // Guards log[7] below. One line for each stem also shows that the three other tracks add no
    // warning.
    ASSERT_EQ(log.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(log[7], "skipped s7.wav: the session already has its track Stem 7");
}
