// Request bodies byte for byte: what Pro Tools receives for each command.

#include "PTSLKit/coding/PTSLJSON.hpp"
#include "PTSLKit/vocabulary/common/PTSLPagination.hpp"
#include "PTSLKit/vocabulary/common/PTSLRequests.hpp"

#include <gtest/gtest.h>
#include <string>
#include <tuple>

using namespace PTSLKit;

// Walks every request type of PTSLRequestTypes and checks that hasBody agrees with the record: a
// type with a body declares at least one field, and a type without one encodes to an empty text
// rather than {}.
TEST(PTSLRequestBody, RequestsWithoutFieldsSendAnEmptyBody) {
    int withoutBody = 0, withBody = 0;
    // std::apply hands the default-made tuple to the lambda only to deduce the pack of request
    // types; the values themselves are unused. The comma fold then calls the inner lambda once per
    // type, in tuple order.
    std::apply(
        [&]<typename... Request>(const Request&...) {
            (
                [&] {
                    // A plain if, so both branches are compiled for every request type. Each type
                    // therefore needs hasBody, fields(), command and a default constructor, even
                    // when it does not reach the branch using them.
                    if (Request::hasBody) {
                        ++withBody;
                        EXPECT_EQ(std::tuple_size_v<decltype(Request::fields())> == 0, false);
                    } else {
                        ++withoutBody;
                        EXPECT_EQ(PTSLJSON::encode(Request{}), "") << jsonName(Request::command);
                    }
                }(),
                ...);
        },
        PTSLRequestTypes{});
    // Exact totals: 10 and 21 make 31 request types. Adding or removing one, or giving a field to
    // a request that had none, has to be followed here.
    EXPECT_EQ(withoutBody, 10);
    EXPECT_EQ(withBody, 21);
}

// A peer looks a request up by its command id, as the last test of this file does, so a changed
// number would select another record or none.
TEST(PTSLRequestBody, CommandIdsOfTheRequests) {
    EXPECT_EQ(rawValue(RegisterConnection::command), 70);
    EXPECT_EQ(rawValue(HostReadyCheck::command), 13);
    EXPECT_EQ(rawValue(GetPTSLVersion::command), 55);
    EXPECT_EQ(rawValue(ImportAudio::command), 2);
    EXPECT_EQ(rawValue(GetExportMixSourceList::command), 128);
    EXPECT_EQ(rawValue(SetTrackMainOutputAssignments::command), 147);
    EXPECT_EQ(rawValue(SetTrackColor::command), 153);
    EXPECT_EQ(rawValue(DeleteTracks::command), 157);
    EXPECT_EQ(rawValue(ExportSessionInfoAsText::command), 30);
    // The reply pairing is settled at compile time: a wrong Response stops the build instead of
    // failing a test. Selecting tracks is answered with the same record as listing them, and
    // ExportMix with PTSLEmpty.
    static_assert(std::is_same_v<GetTrackList::Response, TrackListResponse>);
    static_assert(std::is_same_v<SelectTracksByName::Response, TrackListResponse>);
    static_assert(std::is_same_v<DeleteTracks::Response, SuccessCountResponse>);
    static_assert(std::is_same_v<ExportMix::Response, PTSLEmpty>);
    static_assert(std::is_same_v<GetPTSLVersion::Response, PTSLVersionResponse>);
}

// Encoding is compared as text, which pins the key order, the spacing and the escaping as well as
// the values. Keys come out in alphabetical order, whatever order the designated initialisers
// have.
TEST(PTSLRequestBody, BodiesByteForByte) {
    struct Case {
        const char* name;
        // Encoded while the table is built; an exception from encode would end the test before a
        // single case is compared.
        std::string body;
        const char* expected;
    };
    // Absent optional values leave their key out, as trackIds does in the colour case, while empty
    // text, false, 0 and empty lists are written, as track_id is in the rename case. Nested
    // defaults are written in full: empty deletion options still give three false keys. One
    // argument may fill several keys: MD_NewTrack appears as both audio_destination and
    // destination. The copy flag chooses a name, CopyAudio for true and AddAudio for false.
    const Case cases[] = {
        {"close and save", PTSLJSON::encode(CloseSession{.saveOnClose = true}), R"({"save_on_close":true})"},
        {"close without saving", PTSLJSON::encode(CloseSession{.saveOnClose = false}),
         R"({"save_on_close":false})"},
        {"save as, keys sorted and slashes plain",
         PTSLJSON::encode(SaveSessionAs{.sessionName = "Final Mix", .sessionLocation = "/Volumes/Mixes"}),
         R"({"session_location":"/Volumes/Mixes","session_name":"Final Mix"})"},
        {"open", PTSLJSON::encode(OpenSession{.sessionPath = "/Volumes/Mixes/Song.ptx"}),
         R"({"session_path":"/Volumes/Mixes/Song.ptx"})"},
        {"register",
         PTSLJSON::encode(RegisterConnection{.companyName = "Kelo", .applicationName = "Tessaly"}),
         R"({"application_name":"Tessaly","company_name":"Kelo"})"},
        {"getter", PTSLJSON::encode(GetSessionName{}), ""},
        {"pagination without offset",
         PTSLJSON::encode(PTSLPagination{.total = 120, .limit = 50, .offset = {}}),
         R"({"limit":50,"total":120})"},
        {"track list",
         PTSLJSON::encode(
             GetTrackList{.pageLimit = 0,
                          .trackFilterList = {{.filter = PTSLTrackListFilter::all, .isInverted = false}},
                          .isFilterListAdditive = false,
                          .paginationRequest = {.limit = 0, .offset = 0}}),
         R"({"is_filter_list_additive":false,"page_limit":0,"pagination_request":{"limit":0,"offset":0},)"
         R"("track_filter_list":[{"filter":"All","is_inverted":false}]})"},
        {"mute", PTSLJSON::encode(SetTrackMuteState{.trackNames = {"Drums", "Vocals"}, .enabled = true}),
         R"({"enabled":true,"track_names":["Drums","Vocals"]})"},
        {"solo", PTSLJSON::encode(SetTrackSoloState{.trackNames = {"Drums", "Vocals"}, .enabled = true}),
         R"({"enabled":true,"track_names":["Drums","Vocals"]})"},
        {"colour by name",
         PTSLJSON::encode(SetTrackColor{.trackIds = {}, .trackNames = {{"Drums"}}, .colorIndex = 3}),
         R"({"color_index":3,"track_names":["Drums"]})"},
        {"outputs by name",
         PTSLJSON::encode(SetTrackMainOutputAssignments{
             .trackIds = {}, .trackNames = {{"Kick"}}, .signalpathIds = {"out-1"}}),
         R"({"signalpath_ids":["out-1"],"track_names":["Kick"]})"},
        {"delete with every option written",
         PTSLJSON::encode(
             DeleteTracks{.trackIds = {}, .trackNames = {{"Kick"}}, .deleteTrackBehaviorOptions = {}}),
         R"({"delete_track_behavior_options":{"coalesce_automation":false,"keep_alternate_playlists":false,)"
         R"("keep_folder_members":false},"track_names":["Kick"]})"},
        {"rename with an empty track id",
         PTSLJSON::encode(RenameTargetTrack{.trackId = "", .newName = "Kick", .currentName = "Kick_01"}),
         R"({"current_name":"Kick_01","new_name":"Kick","track_id":""})"},
        {"select by name",
         PTSLJSON::encode(SelectTracksByName{
             .trackNames = {"Kick"}, .selectionMode = PTSLSelectionMode::smReplace, .paginationRequest = {}}),
         R"({"pagination_request":{"limit":0,"offset":0},"selection_mode":"SM_Replace","track_names":["Kick"]})"},
        {"new tracks",
         PTSLJSON::encode(CreateNewTracks{.numberOfTracks = 1,
                                          .trackName = "Kick",
                                          .trackFormat = PTSLTrackFormat::tfMono,
                                          .trackType = PTSLTrackType::audioTrack,
                                          .trackTimebase = PTSLTrackTimebase::ttbSamples,
                                          .insertionPointPosition = PTSLTrackInsertionPoint::tiPointLast,
                                          .insertionPointTrackName = ""}),
         R"({"insertion_point_position":"TIPoint_Last","insertion_point_track_name":"","number_of_tracks":1,)"
         R"("track_format":"TF_Mono","track_name":"Kick","track_timebase":"TTB_Samples","track_type":"AudioTrack"})"},
        {"session without template",
         PTSLJSON::encode(CreateSession::make("Song", "/Volumes/Sessions", PTSLSampleRate::sr48000,
                                              PTSLFileType::ftWAVE, PTSLIOSettings::ioStereoMix, true, "",
                                              "")),
         R"({"create_from_aaf":false,"create_from_template":false,"file_type":"FT_WAVE",)"
         R"("input_output_settings":"IO_StereoMix","is_cloud_project":false,"is_interleaved":true,"path_to_aaf":"",)"
         R"("sample_rate":"SR_48000","session_location":"/Volumes/Sessions","session_name":"Song",)"
         R"("template_group":"","template_name":""})"},
        {"marker",
         PTSLJSON::encode(CreateMemoryLocation::make(1, "Chorus", "0", "",
                                                     PTSLMemoryLocationReference::mlrAbsolute, "", 0)),
         R"({"color_index":0,"comments":"","end_time":"","general_properties":{"group_enables":false,)"
         R"("pre_post_roll_times":false,"track_heights":false,"track_visibility":false,"venue_snapshot_index":0,)"
         R"("venue_snapshot_name":"","window_configuration":false,"window_configuration_index":0,)"
         R"("window_configuration_name":"","zoom_settings":false},"location":"MLC_MainRuler","name":"Chorus",)"
         R"("number":1,"reference":"MLR_Absolute","start_time":"0","time_properties":"TP_Marker","track_name":""})"},
        {"memory locations", PTSLJSON::encode(GetMemoryLocations{}),
         R"({"pagination_request":{"limit":0,"offset":0}})"},
        {"import",
         PTSLJSON::encode(ImportAudio::make(PTSLAudioData::make(
             {"/Stems/Kick.wav"}, true, PTSLMediaDestination::mdNewTrack, PTSLMediaLocation::mlSessionStart,
             {.locationType = PTSLSpotLocationType::start,
              .locationValue = "0",
              .locationOptions = PTSLTrackOffsetOptions::timeCode}))),
         R"({"audio_data":{"audio_destination":"MD_NewTrack","audio_location":"ML_SessionStart",)"
         R"("audio_operations":"CopyAudio","destination":"MD_NewTrack","destination_path":"",)"
         R"("file_list":["/Stems/Kick.wav"],"location":"ML_SessionStart","location_data":{"location_options":)"
         R"("TimeCode","location_type":"Start","location_value":"0"}},"import_type":"Audio","session_path":""})"},
        {"import without copying, no files",
         PTSLJSON::encode(PTSLAudioData::make({}, false, PTSLMediaDestination::mdNewTrack,
                                              PTSLMediaLocation::mlSessionStart, {})),
         R"({"audio_destination":"MD_NewTrack","audio_location":"ML_SessionStart","audio_operations":"AddAudio",)"
         R"("destination":"MD_NewTrack","destination_path":"","file_list":[],"location":"ML_SessionStart",)"
         R"("location_data":{"location_options":"TOOptions_Unknown","location_type":"SLType_Unknown",)"
         R"("location_value":""}})"},
        {"export mix",
         PTSLJSON::encode(
             ExportMix::make("Song - Master", "/Users/me/Prints", {PTSLEMSourceInfo::bus("Mix Bus")},
                             PTSLEMAudioInfo::make(PTSLBitDepth::bit24, PTSLSampleRate::sr48000,
                                                   PTSLExportFormat::efInterleaved,
                                                   PTSLEMDeliveryFormat::emDFFilePerMixSource, false),
                             PTSLEMFileType::emfTypeWAV, true)),
         R"({"audio_info":{"bit_depth":"Bit24","compression_type":"CT_PCM",)"
         R"("delivery_format":"EM_DF_FilePerMixSource","export_format":"EF_Interleaved",)"
         R"("pad_to_frame_boundary":"TB_False","sample_rate":"SR_48000","sample_rate_custom":0},)"
         R"("dolby_atmos_info":{"add_first_frame_of_action":"TB_False","frame_rate":0,"property_list":[],)"
         R"("timecode_value":""},"file_name":"Song - Master","file_type":"EMFType_WAV","files_list":[],)"
         R"("location_info":{"directory":"/Users/me/Prints/","file_destination":"EM_FD_Directory",)"
         R"("import_after_bounce":"TB_False","import_options":{"clear_destination_video_track_playlist":"TB_False",)"
         R"("gaps_between_clips":0,"import_audio_from_file":"TB_False","import_destination":"MD_None",)"
         R"("import_location":"ML_None","remove_existing_video_clips":"TB_False",)"
         R"("remove_existing_video_tracks":"TB_False"}},"mix_source_list":[{"name":"Mix Bus",)"
         R"("source_type":"EMSType_Bus"}],"offline_bounce":"TB_True","preset_path":"",)"
         R"("video_info":{"codec_info":{"codec_name":"","property_list":[]},"export_option":"VE_None",)"
         R"("include_video":"TB_False","replace_timecode_track":"TB_False"}})"},
        {"mix source list", PTSLJSON::encode(GetExportMixSourceList{.type = PTSLEMSourceType::emsTypeBus}),
         R"({"type":"EMSType_Bus"})"},
        {"task status", PTSLJSON::encode(GetTaskStatus{.taskId = "task-7"}), R"({"task_id":"task-7"})"},
        {"session info as text", PTSLJSON::encode(ExportSessionInfoAsText::make(false, false)),
         R"({"fade_handling_type":"ShowCrossfades","include_clip_list":false,"include_file_list":false,)"
         R"("include_markers":false,"include_plugin_list":false,"include_track_edls":false,)"
         R"("include_user_timestamps":false,"output_path":"","output_type":"ESI_String","show_sub_frames":false,)"
         R"("text_as_file_format":"UTF8","track_list_type":"AllTracks","track_offset_options":"TimeCode"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.body, c.expected);
    }
}

TEST(PTSLRequestBody, InitialisersFixTheValuesSendersRelyOn) {
    // A slash is appended only when the text does not already end in one. So /Prints gains a
    // slash, an empty directory becomes /, and the doubled slash in /Prints// is left as it is.
    EXPECT_EQ(PTSLEMLocationInfo::make("/Prints").directory, "/Prints/");
    EXPECT_EQ(PTSLEMLocationInfo::make("/Prints/").directory, "/Prints/");
    EXPECT_EQ(PTSLEMLocationInfo::make("").directory, "/");
    EXPECT_EQ(PTSLEMLocationInfo::make("/Prints//").directory, "/Prints//");

    // The five arguments say nothing about compression or a custom rate: make sets PCM and 0
    // itself. The last argument true becomes tbTrue, a PTSLTripleBool rather than a JSON boolean;
    // the export body above shows false written as TB_False.
    const auto audio =
        PTSLEMAudioInfo::make(PTSLBitDepth::bit16, PTSLSampleRate::sr44100, PTSLExportFormat::efMono,
                              PTSLEMDeliveryFormat::emDFSingleFile, true);
    EXPECT_EQ(audio.compressionType, PTSLCompressionType::ctPCM);
    EXPECT_EQ(audio.padToFrameBoundary, PTSLTripleBool::tbTrue);
    EXPECT_EQ(audio.sampleRateCustom, 0);

    // The last argument maps false to tbFalse, against TB_True in the export case above. filesList
    // is not an argument and starts empty.
    const auto online = ExportMix::make("a", "/b", {}, audio, PTSLEMFileType::emfTypeAIFF, false);
    EXPECT_EQ(online.offlineBounce, PTSLTripleBool::tbFalse);
    EXPECT_TRUE(online.filesList.empty());

    // The fourth argument is not empty here, and the result is a selection; the marker case above
    // passes an empty one and gets TP_Marker. The text x is no time at all, yet make accepts it.
    const auto selection = CreateMemoryLocation::make(2, "Bridge", "00:01:00:00", "x",
                                                      PTSLMemoryLocationReference::mlrBarBeat, "", 4);
    EXPECT_EQ(selection.timeProperties, PTSLTimeProperties::tpSelection);
    // Neither the ruler nor the general properties are arguments; make sets the main ruler and
    // leaves the properties at their defaults.
    EXPECT_EQ(selection.location, PTSLMarkerLocation::mlcMainRuler);
    EXPECT_EQ(selection.generalProperties, PTSLMemoryLocationProperties{});

    // The template switch is not an argument: make derives it from the two texts at the end. Both
    // are empty in the table above and give false, both are filled here and give true.
    const auto fromTemplate = CreateSession::make("S", "/L", PTSLSampleRate::sr96000, PTSLFileType::ftAIFF,
                                                  PTSLIOSettings::ioLast, false, "Group", "Template");
    EXPECT_TRUE(fromTemplate.createFromTemplate);
    EXPECT_NE(PTSLJSON::encode(fromTemplate).find(R"("create_from_template":true)"), std::string::npos);

    // The first argument turns on the plug-in list and leaves the markers off; with both arguments
    // false the table above writes false for both.
    const auto info = ExportSessionInfoAsText::make(true, false);
    EXPECT_TRUE(info.includePluginList);
    EXPECT_FALSE(info.includeMarkers);
    EXPECT_EQ(PTSLEMSourceInfo::output("Out 1-2").sourceType, PTSLEMSourceType::emsTypeOutput);
}

// A byte 0xFF cannot occur in UTF-8, and JSON text has to be Unicode, so encoding throws before a
// body exists that could be sent.
TEST(PTSLRequestBody, TextThatIsNotUTF8CannotBeSent) {
    try {
        PTSLJSON::encode(SetTrackMuteState{.trackNames = {"Kick\xff"}, .enabled = true});
        // Reached only when encode did not throw. FAIL leaves the test by returning, so the
        // handler below does not catch it.
        FAIL() << "encoded";
    } catch (const PTSLJSONError& error) {
        EXPECT_EQ(error.kind(), PTSLJSONError::Kind::encoding);
        EXPECT_TRUE(error.description().starts_with("cannot write a command body: text that is not UTF-8"))
            << error.description();
    }
}

// Goes from a command number known at run time to a request type known at compile time, the way a
// receiver of requests has to.
TEST(PTSLRequestBody, APeerFindsTheRequestRecordByCommandId) {
    std::string decoded;
    // visitRequestType passes a tag whose nested type is the request record. The generic lambda is
    // compiled for the request types it can be called with, so decode and encode have to compile
    // for them all, though only the record for 85 runs here.
    const bool found = visitRequestType(enumFromRaw<PTSLCommand>(85).value(), [&](auto type) {
        using Request = typename decltype(type)::type;
        // The keys go in with track_names first and come out sorted, so the result was rebuilt
        // from the record and not passed through.
        decoded = PTSLJSON::encode(PTSLJSON::decode<Request>(R"({"track_names":["Bass"],"enabled":false})"));
    });
    EXPECT_TRUE(found);
    EXPECT_EQ(decoded, R"({"enabled":false,"track_names":["Bass"]})");
    // A known command without a request record gives false and the visitor is not called; the
    // lambda would record a failure if it were.
    EXPECT_FALSE(visitRequestType(PTSLCommand::getClipList, [](auto) { ADD_FAILURE(); }));
}
