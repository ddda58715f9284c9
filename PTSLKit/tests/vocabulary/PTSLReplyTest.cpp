// Reply bodies as Pro Tools sends them, and the ones it should not send.

#include "PTSLKit/coding/PTSLJSON.hpp"
#include "PTSLKit/vocabulary/common/PTSLRequests.hpp"

#include <gtest/gtest.h>
#include <string>

using namespace PTSLKit;

namespace {

// Holds copies of what a caught PTSLJSONError reports, so a test can compare kind, text and path
// after the exception is gone.
struct Failure {
    PTSLJSONError::Kind kind;
    std::string description;
    std::string path;
};

// Decodes the body for its error alone and throws the decoded value away. Only PTSLJSONError is
// caught; another exception type would leave the helper and fail the calling test.
template <typename Reply> Failure failure(std::string_view body) {
    try {
        PTSLJSON::decode<Reply>(body);
    } catch (const PTSLJSONError& error) {
        return {error.kind(), error.description(), error.path()};
    }
    // Reached when decoding succeeded. FAIL could not be used here, because it returns void and
    // this function must return a Failure. The empty result lets the caller's own comparisons run.
    ADD_FAILURE() << "decoded without error: " << body;
    return {};
}

} // namespace

TEST(PTSLReply, SessionFactsReadWithAbsentKeysAbsent) {
    EXPECT_EQ(PTSLJSON::decode<SessionNameResponse>(R"({"session_name":"Song"})").sessionName, "Song");
    EXPECT_EQ(PTSLJSON::decode<SessionNameResponse>("{}").sessionName, std::nullopt);
    // An empty body counts as an object without keys, the same as {} above, and not as malformed
    // JSON.
    EXPECT_EQ(PTSLJSON::decode<SessionNameResponse>("").sessionName, std::nullopt);
    EXPECT_EQ(PTSLJSON::decode<SessionPathResponse>(R"({"session_path":{"path":"/A/B.ptx"}})").sessionPath,
              (PTSLFileLocation{.path = "/A/B.ptx", .fileId = {}}));
    EXPECT_EQ(PTSLJSON::decode<SessionSampleRateResponse>(R"({"sample_rate":"SR_48000"})").sampleRate,
              PTSLSampleRate::sr48000);
    const auto bitDepth = PTSLJSON::decode<SessionBitDepthResponse>(
        R"({"current_setting":"Bit24","possible_settings":["Bit16","Bit24"]})");
    EXPECT_EQ(bitDepth.currentSetting, PTSLBitDepth::bit24);
    EXPECT_EQ(bitDepth.possibleSettings, (std::vector{PTSLBitDepth::bit16, PTSLBitDepth::bit24}));
    // One bad element fails the whole reply. Its path is the key as sent plus a zero-based index:
    // Bit12 is the second setting, hence possible_settings[1].
    const auto badElement = failure<SessionBitDepthResponse>(
        R"({"current_setting":"Bit24","possible_settings":["Bit16","Bit12"]})");
    EXPECT_EQ(badElement.description, "unknown PTSLBitDepth name Bit12");
    EXPECT_EQ(badElement.path, "possible_settings[1]");
    EXPECT_EQ(
        PTSLJSON::decode<SessionAudioFormatResponse>(R"({"current_setting":"SAFormat_WAVE"})").currentSetting,
        PTSLSessionAudioFormat::safWAVE);
    EXPECT_EQ(PTSLJSON::decode<SessionStartTimeResponse>(R"({"session_start_time":"00:59:58:00"})")
                  .sessionStartTime,
              "00:59:58:00");
    EXPECT_EQ(PTSLJSON::decode<SessionLengthResponse>(R"({"session_length":"00:05:00:00"})").sessionLength,
              "00:05:00:00");
    EXPECT_EQ(PTSLJSON::decode<RegisterConnectionResponse>(R"({"session_id":"abc"})").sessionId, "abc");
}

// Conversion joins the parts at the underscores, writing each later part with one leading capital:
// is_HOST_ready becomes isHostReady. A key without underscores keeps its letters, so isHostReady
// matches too.
TEST(PTSLReply, KeysAreMatchedAfterConversionFromSnakeCase) {
    for (const char* body :
         {R"({"is_host_ready":true})", R"({"isHostReady":true})", R"({"is_HOST_ready":true})"})
        EXPECT_EQ(PTSLJSON::decode<HostReadyCheckResponse>(body).isHostReady, true) << body;
    EXPECT_EQ(PTSLJSON::decode<HostReadyCheckResponse>("{}").isHostReady, std::nullopt);
    EXPECT_EQ(PTSLJSON::decode<HostReadyCheckResponse>(R"({"IsHostReady":true})").isHostReady, std::nullopt);
    EXPECT_EQ(PTSLJSON::decode<TaskStatusResponse>(R"({"taskId":"t1"})").taskId, "t1");
    EXPECT_EQ(
        PTSLJSON::decode<SessionNameResponse>(R"({"session_name":"A","extra":{"deep":[1]}})").sessionName,
        "A");
}

TEST(PTSLReply, TrackLists) {
    EXPECT_EQ(PTSLJSON::decode<TrackListResponse>("{}"), TrackListResponse{});
    EXPECT_EQ(PTSLJSON::decode<TrackListResponse>(R"({"track_list":null})"), TrackListResponse{});

    const auto reply = PTSLJSON::decode<TrackListResponse>(
        R"({"stats":{"total":2},"track_list":[{"name":"Kick"},{"name":"Drums","type":"TT_RoutingFolder",)"
        R"("id":"t2","index":2,"format":"TF_Stereo","timebase":"TTimebase_Samples",)"
        R"("track_attributes":{"is_muted":true,"is_hidden":"TAState_None"}},{"name":"Gtr","type":null}]})");
    // Stops the test on a wrong count, since the indexing below would otherwise read past the
    // list.
    ASSERT_EQ(reply.trackList.size(), 3u);
    EXPECT_EQ(reply.stats, (PTSLPagination{.total = 2, .limit = {}, .offset = {}}));
    EXPECT_EQ(reply.trackList[0], PTSLTrack{.name = "Kick"});
    const PTSLTrack& drums = reply.trackList[1];
    EXPECT_EQ(drums.type, PTSLTrackType::routingFolder);
    EXPECT_EQ(drums.index, 2);
    EXPECT_EQ(drums.format, PTSLTrackFormat::tfStereo);
    // Enum names are accepted in more than one spelling: TTimebase_Samples gives ttbSamples,
    // although requests write that value as TTB_Samples.
    EXPECT_EQ(drums.timebase, PTSLTrackTimebase::ttbSamples);
    EXPECT_EQ(drums.trackAttributes->isHidden, PTSLTrackAttributeState::none_);
    EXPECT_TRUE(drums.isFolder());
    EXPECT_TRUE(drums.isMuted());
    EXPECT_EQ(reply.trackList[2].type, std::nullopt);
    EXPECT_FALSE(reply.trackList[2].isFolder());

    // isMuted has to answer false at each stage: no attributes at all, default attributes, and an
    // explicit false.
    PTSLTrack track{.name = "T"};
    EXPECT_FALSE(track.isMuted());
    track.trackAttributes = PTSLTrackAttributes{};
    EXPECT_FALSE(track.isMuted());
    track.trackAttributes->isMuted = false;
    EXPECT_FALSE(track.isMuted());
    track.type = PTSLTrackType::basicFolder;
    EXPECT_TRUE(track.isFolder());
    track.type = PTSLTrackType::aux;
    EXPECT_FALSE(track.isFolder());

    // A track must have a name, unlike its other keys. The second track lacks one, and the
    // description gives the full path with index 1, in the key spelling of the body.
    const auto noName = failure<TrackListResponse>(R"({"track_list":[{"name":"Kick"},{"id":"t2"}]})");
    EXPECT_EQ(noName.kind, PTSLJSONError::Kind::missingKey);
    EXPECT_EQ(noName.description, "'track_list[1].name' is missing");
    // An unknown enum name is described by type and text alone; the place where it occurred is in
    // path.
    const auto badType = failure<TrackListResponse>(R"({"track_list":[{"name":"Kick","type":"Drum"}]})");
    EXPECT_EQ(badType.description, "unknown PTSLTrackType name Drum");
    EXPECT_EQ(badType.path, "track_list[0].type");
    EXPECT_EQ(failure<TrackListResponse>(R"({"track_list":{"name":"Kick"}})").description,
              "'track_list' is not a list");
}

// Apart from enum fields, values are not converted between JSON types: text is not read as a
// number, nor 1 as true. One wrong field throws, so no partly filled reply comes back.
TEST(PTSLReply, WrongTypesFailTheWholeReply) {
    struct Case {
        const char* name;
        // Filled while the table is built, so a body that unexpectedly decodes is reported before
        // the loop, with the body text but without the case name.
        Failure failure;
        // An empty text marks the body that is not JSON at all; the loop then checks only that the
        // kind is malformed.
        const char* description;
    };
    // 9223372036854775808 is 2^63, one more than the largest signed 64-bit integer, so it is
    // refused rather than wrapped. A status may be a number or a name; true is neither, and the
    // message then asks for an integer.
    const Case cases[] = {
        {"progress as text", failure<TaskStatusResponse>(R"({"status":"Completed","progress":"50"})"),
         "'progress' is not an integer"},
        {"fractional progress", failure<TaskStatusResponse>(R"({"progress":50.5})"),
         "'progress' is not an integer"},
        {"progress beyond 64 bits", failure<TaskStatusResponse>(R"({"progress":9223372036854775808})"),
         "'progress' is not an integer"},
        {"status of no task", failure<TaskStatusResponse>(R"({"status":"Done"})"),
         "unknown PTSLTaskStatus name Done"},
        {"status true", failure<TaskStatusResponse>(R"({"status":true})"), "'status' is not an integer"},
        {"session info as number", failure<SessionInfoTextResponse>(R"({"session_info":5})"),
         "'session_info' is not a string"},
        {"host ready as 1", failure<HostReadyCheckResponse>(R"({"is_host_ready":1})"),
         "'is_host_ready' is not true or false"},
        {"source list as number", failure<ExportMixSourceListResponse>(R"({"source_list":3})"),
         "'source_list' is not a list"},
        {"source list element", failure<ExportMixSourceListResponse>(R"({"source_list":["A",1]})"),
         "'source_list[1]' is not a string"},
        {"success count as text", failure<SuccessCountResponse>(R"({"success_count":"2"})"),
         "'success_count' is not an integer"},
        {"file list as text", failure<ImportResponse>(R"({"file_list":"a.wav"})"),
         "'file_list' is not a list"},
        {"memory location number",
         failure<MemoryLocationsResponse>(R"({"memory_locations":[{"number":"1"}]})"),
         "'memory_locations[0].number' is not an integer"},
        {"created names", failure<CreateNewTracksResponse>(R"({"created_track_names":[["a"]]})"),
         "'created_track_names[0]' is not a string"},
        {"not JSON", failure<SessionNameResponse>(R"({"session_name":)"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.description)
            EXPECT_EQ(c.failure.description, c.description);
        else
            EXPECT_EQ(c.failure.kind, PTSLJSONError::Kind::malformed);
    }
}

TEST(PTSLReply, TaskStatusAndOtherOptionalReplies) {
    // Absent keys, explicit nulls and a body of nothing but white space all lead to the same
    // default reply.
    EXPECT_EQ(PTSLJSON::decode<TaskStatusResponse>("{}"), TaskStatusResponse{});
    EXPECT_EQ(PTSLJSON::decode<TaskStatusResponse>(R"({"task_id":null,"status":null,"progress":null})"),
              TaskStatusResponse{});
    EXPECT_EQ(PTSLJSON::decode<TaskStatusResponse>(" \n"), TaskStatusResponse{});
    // A status is accepted as a number, a short name, a prefixed name or a number in quotes; the
    // four bodies mean the same value.
    for (const char* body : {R"({"status":3})", R"({"status":"Completed"})",
                             R"({"status":"TStatus_Completed"})", R"({"status":"3"})"})
        EXPECT_EQ(PTSLJSON::decode<TaskStatusResponse>(body).status, PTSLTaskStatus::completed) << body;
    EXPECT_EQ(PTSLJSON::decode<TaskStatusResponse>(R"({"task_id":"t","status":"InProgress","progress":40})"),
              (TaskStatusResponse{.taskId = "t", .status = PTSLTaskStatus::inProgress, .progress = 40}));
    EXPECT_EQ(PTSLJSON::decode<SessionInfoTextResponse>("{}").sessionInfo, std::nullopt);

    EXPECT_EQ(PTSLJSON::decode<SuccessCountResponse>(R"({"success_count":null})").successCount, std::nullopt);
    EXPECT_EQ(PTSLJSON::decode<SuccessCountResponse>(R"({"success_count":2})").successCount, 2);

    EXPECT_EQ(PTSLJSON::decode<ImportResponse>("{}"), ImportResponse{});
    EXPECT_EQ(PTSLJSON::decode<ImportResponse>(R"({"file_list":[]})").fileList, std::vector<std::string>{});

    for (const char* body : {"", "{}", R"({"source_list":null})"})
        EXPECT_TRUE(PTSLJSON::decode<ExportMixSourceListResponse>(body).sourceList.empty()) << body;
    EXPECT_EQ(PTSLJSON::decode<ExportMixSourceListResponse>(R"({"source_list":["Mix","Stems"]})").sourceList,
              (std::vector<std::string>{"Mix", "Stems"}));

    EXPECT_TRUE(
        PTSLJSON::decode<MemoryLocationsResponse>(R"({"memory_locations":null})").memoryLocations.empty());
    const auto locations =
        PTSLJSON::decode<MemoryLocationsResponse>(R"({"memory_locations":[{"name":"Verse"}]})");
    ASSERT_EQ(locations.memoryLocations.size(), 1u);
    // Encoding the record again shows that only name was set: an absent field is left out of the
    // output instead of being written as null or zero.
    EXPECT_EQ(PTSLJSON::encode(locations.memoryLocations[0]), R"({"name":"Verse"})");
    EXPECT_EQ(PTSLJSON::decode<CreateNewTracksResponse>(
                  R"({"number_of_tracks":2,"created_track_names":["A","B"]})"),
              (CreateNewTracksResponse{.numberOfTracks = 2, .createdTrackNames = {{"A", "B"}}}));
}

// Unlike the replies above, these records do not tolerate an absent key, so half a record is an
// error and not a record with gaps.
TEST(PTSLReply, NestedRecordsRequireEveryKey) {
    EXPECT_EQ(failure<PTSLSpotLocationData>(R"({"location_type":"Start","location_options":"TimeCode"})")
                  .description,
              "'location_value' is missing");
    EXPECT_EQ(failure<PTSLEMSourceInfo>(R"({"source_type":"Bus"})").description, "'name' is missing");
    // For a required key null is as good as missing, and gives the same kind.
    EXPECT_EQ(failure<PTSLEMSourceInfo>(R"({"source_type":"Bus","name":null})").kind,
              PTSLJSONError::Kind::missingKey);
    EXPECT_EQ(PTSLJSON::decode<PTSLEMSourceInfo>(R"({"source_type":"Bus","name":"Mix"})"),
              PTSLEMSourceInfo::bus("Mix"));
    EXPECT_EQ(failure<PTSLMemoryLocationProperties>(R"({"zoom_settings":false})").description,
              "'pre_post_roll_times' is missing");
}

TEST(PTSLReply, HostileBodiesFailWithTheVocabularysError) {
    using Kind = PTSLJSONError::Kind;
    struct Case {
        const char* name;
        std::string body;
        Kind kind;
    };
    const Case cases[] = {
        {"nesting beyond any reply", std::string(100000, '[') + std::string(100000, ']'), Kind::malformed},
        {"deep nesting under an ignored key",
         R"({"x":)" + std::string(300, '[') + std::string(300, ']') + "}", Kind::malformed},
        {"invalid UTF-8 in a text", "{\"task_id\":\"t\xc3\x28\"}", Kind::malformed},
        {"invalid UTF-8 in a key", "{\"\xff\":1}", Kind::malformed},
        {"lone surrogate", R"({"task_id":"\ud800"})", Kind::malformed},
        {"raw control character", std::string("{\"task_id\":\"a\x01\"}"), Kind::malformed},
        {"number beyond double", R"({"progress":1e400})", Kind::malformed},
        {"integer beyond 64 bits", R"({"progress":99999999999999999999999})", Kind::wrongType},
        {"negative integer beyond 64 bits", R"({"progress":-9223372036854775809})", Kind::wrongType},
        {"status as object", R"({"status":{"name":"Completed"}})", Kind::wrongType},
        {"status as huge number", R"({"status":1e300})", Kind::wrongType},
        {"status as decimal beyond 64 bits", R"({"status":"99999999999999999999"})", Kind::unknownValue},
        {"truncated", R"({"task_id":"t")", Kind::malformed},
        {"two documents", R"({} {})", Kind::malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure<TaskStatusResponse>(c.body).kind, c.kind);
    }
    // With the outer object this is 201 levels deep and still decodes, while the case with 300
    // brackets is refused, so the limit lies between them and holds under ignored keys too.
    const std::string nestedButIgnored =
        R"({"x":)" + std::string(200, '[') + std::string(200, ']') + R"(,"progress":7})";
    EXPECT_EQ(PTSLJSON::decode<TaskStatusResponse>(nestedButIgnored).progress, 7);
    // The length is given because a std::string made from the bare literal would end at the zero
    // byte, which decoding has to keep.
    EXPECT_EQ(PTSLJSON::decode<TaskStatusResponse>(R"({"task_id":"a\u0000b"})").taskId,
              std::string("a\0b", 3));
    EXPECT_EQ(PTSLJSON::decode<TaskStatusResponse>(R"({"progress":-9223372036854775808})").progress,
              INT64_MIN);
    // The value decides, not the notation: 4.0e1 is exactly 40, whereas 50.5 is refused as an
    // integer.
    EXPECT_EQ(PTSLJSON::decode<TaskStatusResponse>(R"({"progress":4.0e1})").progress, 40);
}
