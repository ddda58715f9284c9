/*
 * Gathers the request records into one tuple type and finds, at run time, the record type that
 * belongs to a command. visitRequestType goes through the list in order, compares each record's
 * static command with the one given and hands the matching type to the visitor. The list alone
 * decides what is found: including a record's header without adding the record to PTSLRequestTypes
 * leaves its command unmatched.
 */
#pragma once

#include "PTSLKit/vocabulary/session/CloseSession.hpp"
#include "PTSLKit/vocabulary/markers/CreateMemoryLocation.hpp"
#include "PTSLKit/vocabulary/tracks/CreateNewTracks.hpp"
#include "PTSLKit/vocabulary/session/CreateSession.hpp"
#include "PTSLKit/vocabulary/tracks/DeleteTracks.hpp"
#include "PTSLKit/vocabulary/export/ExportMix.hpp"
#include "PTSLKit/vocabulary/export/ExportSessionInfoAsText.hpp"
#include "PTSLKit/vocabulary/export/GetExportMixSourceList.hpp"
#include "PTSLKit/vocabulary/markers/GetMemoryLocations.hpp"
#include "PTSLKit/vocabulary/connection/GetPTSLVersion.hpp"
#include "PTSLKit/vocabulary/session/GetSessionAudioFormat.hpp"
#include "PTSLKit/vocabulary/session/GetSessionBitDepth.hpp"
#include "PTSLKit/vocabulary/session/GetSessionLength.hpp"
#include "PTSLKit/vocabulary/session/GetSessionName.hpp"
#include "PTSLKit/vocabulary/session/GetSessionPath.hpp"
#include "PTSLKit/vocabulary/session/GetSessionSampleRate.hpp"
#include "PTSLKit/vocabulary/session/GetSessionStartTime.hpp"
#include "PTSLKit/vocabulary/common/GetTaskStatus.hpp"
#include "PTSLKit/vocabulary/tracks/GetTrackList.hpp"
#include "PTSLKit/vocabulary/connection/HostReadyCheck.hpp"
#include "PTSLKit/vocabulary/import/ImportAudio.hpp"
#include "PTSLKit/vocabulary/session/OpenSession.hpp"
#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/vocabulary/connection/RegisterConnection.hpp"
#include "PTSLKit/vocabulary/tracks/RenameTargetTrack.hpp"
#include "PTSLKit/vocabulary/session/SaveSession.hpp"
#include "PTSLKit/vocabulary/session/SaveSessionAs.hpp"
#include "PTSLKit/vocabulary/tracks/SelectTracksByName.hpp"
#include "PTSLKit/vocabulary/tracks/SetTrackColor.hpp"
#include "PTSLKit/vocabulary/tracks/SetTrackMainOutputAssignments.hpp"
#include "PTSLKit/vocabulary/tracks/SetTrackMuteState.hpp"
#include "PTSLKit/vocabulary/tracks/SetTrackSoloState.hpp"

#include <tuple>
#include <type_traits>

namespace PTSLKit {

/// Every request record of the vocabulary, one per command that Tessaly can send.
using PTSLRequestTypes =
    std::tuple<RegisterConnection, HostReadyCheck, GetPTSLVersion, GetSessionName, GetSessionPath,
               GetSessionSampleRate, GetSessionBitDepth, GetSessionAudioFormat, GetSessionStartTime,
               GetSessionLength, OpenSession, SaveSession, SaveSessionAs, CloseSession, CreateSession,
               GetTrackList, CreateNewTracks, RenameTargetTrack, SelectTracksByName, SetTrackMuteState,
               SetTrackSoloState, SetTrackColor, SetTrackMainOutputAssignments, DeleteTracks,
               CreateMemoryLocation, GetMemoryLocations, ImportAudio, ExportMix, GetExportMixSourceList,
               GetTaskStatus, ExportSessionInfoAsText>;

/// Calls `visit(std::type_identity<Request>{})` for the request record of `command` and returns
/// true; returns false when no request record belongs to the command. Lets a peer decode a body
/// by the command id of its header: `PTSLJSON::decode<typename decltype(type)::type>(body)`.
template <typename Visitor> bool visitRequestType(PTSLCommand command, Visitor&& visit) {
    // std::apply is here to unpack the tuple's types into the pack Request; the tuple's values are
    // never read. The tuple is still built on each call, so every record in it must be
    // default-constructible.
    return std::apply(
        [&]<typename... Request>(const Request&...) {
            // The fold over || stops at the first match, so the visitor runs at most once. For
            // hostReadyCheck, RegisterConnection yields false, HostReadyCheck calls visit and
            // yields true, and the later records are not compared. The result of visit is
            // discarded. The visitor must compile for every record type, since the match is known
            // only at run time.
            return ((Request::command == command ? (visit(std::type_identity<Request>{}), true) : false) ||
                    ...);
        },
        PTSLRequestTypes{});
}

} // namespace PTSLKit
