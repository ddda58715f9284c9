#pragma once

#include "PTSLKit/CloseSession.hpp"
#include "PTSLKit/CreateMemoryLocation.hpp"
#include "PTSLKit/CreateNewTracks.hpp"
#include "PTSLKit/CreateSession.hpp"
#include "PTSLKit/DeleteTracks.hpp"
#include "PTSLKit/ExportMix.hpp"
#include "PTSLKit/ExportSessionInfoAsText.hpp"
#include "PTSLKit/GetExportMixSourceList.hpp"
#include "PTSLKit/GetMemoryLocations.hpp"
#include "PTSLKit/GetPTSLVersion.hpp"
#include "PTSLKit/GetSessionAudioFormat.hpp"
#include "PTSLKit/GetSessionBitDepth.hpp"
#include "PTSLKit/GetSessionLength.hpp"
#include "PTSLKit/GetSessionName.hpp"
#include "PTSLKit/GetSessionPath.hpp"
#include "PTSLKit/GetSessionSampleRate.hpp"
#include "PTSLKit/GetSessionStartTime.hpp"
#include "PTSLKit/GetTaskStatus.hpp"
#include "PTSLKit/GetTrackList.hpp"
#include "PTSLKit/HostReadyCheck.hpp"
#include "PTSLKit/ImportAudio.hpp"
#include "PTSLKit/OpenSession.hpp"
#include "PTSLKit/PTSLCommand.hpp"
#include "PTSLKit/RegisterConnection.hpp"
#include "PTSLKit/RenameTargetTrack.hpp"
#include "PTSLKit/SaveSession.hpp"
#include "PTSLKit/SaveSessionAs.hpp"
#include "PTSLKit/SelectTracksByName.hpp"
#include "PTSLKit/SetTrackColor.hpp"
#include "PTSLKit/SetTrackMainOutputAssignments.hpp"
#include "PTSLKit/SetTrackMuteState.hpp"
#include "PTSLKit/SetTrackSoloState.hpp"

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
    return std::apply(
        [&]<typename... Request>(const Request&...) {
            return ((Request::command == command ? (visit(std::type_identity<Request>{}), true) : false) ||
                    ...);
        },
        PTSLRequestTypes{});
}

} // namespace PTSLKit
