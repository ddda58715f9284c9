#pragma once

#include "PTSLKit/envelope/PTSLRequest.hpp"
#include "PTSLKit/vocabulary/common/PTSLRequests.hpp"
#include "PTSLKit/envelope/PTSLResponse.hpp"
#include "loudness/meter/AudioBuffer.hpp"
#include "tools/tessaly-daw/DAWFault.hpp"
#include "tools/tessaly-daw/DAWStateFile.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace TessalyDAW {

/// The session that stands in for the DAW's open session, shared by every connection:
/// registrations, version, session facts, tracks, markers and the export tasks, which a
/// worker thread renders. Every change rewrites the state file (when one is set) before the
/// answer goes out, and every call appends a line to the request log (when one is set).
/// handle() may be called from any thread; the model's mutex is never held across file
/// input or output.
class DAWSession {
public:
    struct Options {
        PTSLKit::PTSLVersion version{2025, 10, 0};
        std::filesystem::path stateFile; ///< empty: no state file
        std::filesystem::path logFile;   ///< empty: no request log
        DAWFaults faults;
        std::string sessionName = "Tessaly Stand-in";
        std::string sessionPath = "/tmp/Tessaly Stand-in/Tessaly Stand-in.ptx";
        double emptyLengthSeconds = 10.0; ///< length of a session without audio
        /// The session's buses, as a mix template ready for Tessaly has them: the print buses the
        /// shipped print lists take their versions from and the folder buses the recipes route
        /// to. GetExportMixSourceList names them for the bus type.
        std::vector<std::string> buses = templateBuses();
    };

    /// "Print Bus", "Print Bus - Unlimited" and the folder buses of the shipped recipes.
    static std::vector<std::string> templateBuses();

    explicit DAWSession(Options options);
    ~DAWSession();
    DAWSession(const DAWSession&) = delete;
    DAWSession& operator=(const DAWSession&) = delete;

    /// Runs one command and returns its reply envelope: completed, failed with the command
    /// errors in its error JSON, or in progress with a task id. Never throws for anything a
    /// client sends.
    PTSLKit::PTSLResponse handle(const PTSLKit::PTSLRequest& request);

    /// The reply to a request whose command id names no command (the envelope decoder reads
    /// such an id as HostReadyCheck): a command error naming the id. Logged like any call.
    PTSLKit::PTSLResponse refuseUnknownCommand(const PTSLKit::PTSLRequest& request, std::uint64_t commandId);

    /// Appends a line for a call that the wire layer answered itself (HTTP 503, a gRPC status,
    /// a dropped connection, no answer), so the log shows every call.
    void logRefusedCall(const PTSLKit::PTSLRequest& call, const std::string& outcome);

    /// The state file's JSON as it stands now.
    nlohmann::json stateJSON() const;

private:
    struct Track {
        std::string id, name;
        PTSLKit::PTSLTrackType type{};
        PTSLKit::PTSLTrackFormat format{};
        bool muted = false, soloed = false;
        std::string audioFile;
        std::shared_ptr<const ZuzaridiZid::AudioBuffer> audio;
    };
    struct Marker {
        std::int64_t number = 0;
        std::string name, startTime, endTime, comments;
    };
    struct Task {
        std::string id;
        PTSLKit::PTSLTaskStatus status = PTSLKit::PTSLTaskStatus::inProgress;
        bool rendered = false;
        int polls = 0;
        std::string errorJSON;
        std::vector<std::string> files;
    };
    struct ExportJob;

    PTSLKit::PTSLResponse run(const PTSLKit::PTSLRequest& call, bool& changed);
    PTSLKit::PTSLResponse registerConnection(const PTSLKit::RegisterConnection& request);
    PTSLKit::PTSLResponse version() const;
    PTSLKit::PTSLResponse sessionGetter(PTSLKit::PTSLCommand command) const;
    PTSLKit::PTSLResponse trackList() const;
    PTSLKit::PTSLResponse createTracks(const PTSLKit::CreateNewTracks& request, bool& changed);
    PTSLKit::PTSLResponse importAudio(const PTSLKit::ImportAudio& request, bool& changed);
    PTSLKit::PTSLResponse deleteTracks(const PTSLKit::DeleteTracks& request, bool& changed);
    /// The session information as the DAW's text: files, clips and each track's clips.
    PTSLKit::PTSLResponse sessionInfo(const PTSLKit::ExportSessionInfoAsText& request) const;
    PTSLKit::PTSLResponse renameTrack(const PTSLKit::RenameTargetTrack& request, bool& changed);
    PTSLKit::PTSLResponse createMarker(const PTSLKit::CreateMemoryLocation& request, bool& changed);
    PTSLKit::PTSLResponse markerList() const;
    PTSLKit::PTSLResponse setSwitch(const std::vector<std::string>& names, bool enabled, bool solo,
                                    bool& changed);
    PTSLKit::PTSLResponse exportMix(const PTSLKit::ExportMix& request, bool& changed);
    PTSLKit::PTSLResponse taskStatus(const PTSLKit::PTSLRequest& call);

    std::string uniqueName(const std::string& wanted) const;
    Track* findTrack(const std::string& name);
    double lengthSeconds() const;
    nlohmann::json stateLocked() const;
    void persist(nlohmann::json state, std::uint64_t sequence);
    void appendLog(const PTSLKit::PTSLRequest& call, const std::string& outcome, const std::string& taskId);
    void work(std::stop_token stop);
    void finishTask(const std::string& taskId, std::vector<std::string> files, std::string errorJSON);

    const Options options_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> registrations_; ///< session id → application name
    std::vector<Track> tracks_;
    std::vector<Marker> markers_;
    std::map<std::string, Task> tasks_;
    std::map<PTSLKit::PTSLCommand, std::int64_t>
        callCounts_; ///< calls received per command, for fail@COMMAND#N
    std::uint64_t changes_ = 0;
    std::deque<std::shared_ptr<ExportJob>> jobs_;
    std::condition_variable_any jobsChanged_;

    DAWStateFile stateFile_;
    int logFd_ = -1;

    std::jthread worker_;
};

} // namespace TessalyDAW
