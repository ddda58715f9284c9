/*
 * Carries out PTSL commands on a session held in memory and answers each with a response envelope.
 * handle() passes a call to run(), which applies the command faults, checks the registration and
 * picks the method; if that reports a change, a numbered snapshot of the state goes to the state
 * file, and the call is logged at the end. An export is only queued by its call: the worker thread
 * renders it, finishTask() records the outcome and the client polls taskStatus() for it. mutex_
 * guards the tracks, markers, registrations, tasks and jobs that these threads share, and it is
 * released before rendering or writing files.
 */
#include "tools/tessaly-daw/DAWSession.hpp"

#include "PTSLKit/vocabulary/tracks/CreateNewTracksResponse.hpp"
#include "PTSLKit/vocabulary/export/ExportMixSourceListResponse.hpp"
#include "PTSLKit/vocabulary/import/ImportResponse.hpp"
#include "PTSLKit/envelope/PTSLCommandErrorType.hpp"
#include "PTSLKit/coding/PTSLJSON.hpp"
#include "PTSLKit/vocabulary/common/PTSLRequests.hpp"
#include "PTSLKit/envelope/PTSLResponseError.hpp"
#include "PTSLKit/vocabulary/connection/PTSLVersionResponse.hpp"
#include "PTSLKit/vocabulary/connection/RegisterConnectionResponse.hpp"
#include "PTSLKit/vocabulary/markers/MemoryLocationsResponse.hpp"
#include "PTSLKit/vocabulary/session/SessionAudioFormatResponse.hpp"
#include "PTSLKit/vocabulary/session/SessionBitDepthResponse.hpp"
#include "PTSLKit/vocabulary/session/SessionLengthResponse.hpp"
#include "PTSLKit/vocabulary/session/SessionNameResponse.hpp"
#include "PTSLKit/vocabulary/session/SessionPathResponse.hpp"
#include "PTSLKit/vocabulary/session/SessionSampleRateResponse.hpp"
#include "PTSLKit/vocabulary/session/SessionStartTimeResponse.hpp"
#include "PTSLKit/vocabulary/common/SuccessCountResponse.hpp"
#include "PTSLKit/vocabulary/common/TaskStatusResponse.hpp"
#include "PTSLKit/vocabulary/export/SessionInfoTextResponse.hpp"
#include "PTSLKit/vocabulary/tracks/TrackListResponse.hpp"
#include "loudness/wav/WAVFile.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/time/TimeText.hpp"
#include "support/ids/UUID.hpp"
#include "tools/tessaly-daw/DAWError.hpp"
#include "tools/tessaly-daw/MixRender.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

namespace TessalyDAW {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using PTSLKit::PTSLCommand;
using Status = PTSLKit::PTSLTaskStatus;

// Only the state JSON reads this constant. sessionGetter() and the text of sessionInfo() spell out
// 48 kHz themselves, so a change has to reach all three.
constexpr int sessionSampleRate = 48000;

std::string statusName(Status status) {
    return PTSLKit::jsonName(status);
}

// A command that cannot be carried out; becomes the answer's error JSON.
struct CommandFailure {
    // Either the name of a known error type or free text from a failCommand fault; errorJSON()
    // finds out which.
    std::string type;
    std::string message;
};

// A type that the vocabulary knows is sent by its name; any other text as it is.
std::string errorJSON(const std::string& type, const std::string& message) {
    PTSLKit::PTSLCommandError error;
    // The lookup throws for a name outside the vocabulary, and the text then travels in the raw
    // field instead.
    try {
        error.commandErrorType = PTSLKit::enumFromJSON<PTSLKit::PTSLCommandErrorType>(json(type));
    } catch (const std::exception&) {
        error.commandErrorTypeRaw = type;
    }
    error.commandErrorMessage = message;
    return PTSLKit::PTSLResponseError{{error}}.encode();
}

// Leaves the command of the header unset: handle() and refuseUnknownCommand() fill it in from the
// request.
PTSLKit::PTSLResponse failure(const CommandFailure& f) {
    PTSLKit::PTSLResponse answer;
    answer.header.status = Status::failed;
    answer.errorJSON = errorJSON(f.type, f.message);
    return answer;
}

PTSLKit::PTSLResponse done(std::string body = {}) {
    PTSLKit::PTSLResponse answer;
    answer.header.status = Status::completed;
    answer.bodyJSON = std::move(body);
    return answer;
}

// Marks the answer as completed, so a caller with another status, such as taskStatus(), has to
// overwrite it afterwards.
template <PTSLKit::PTSLRecord R> PTSLKit::PTSLResponse reply(const R& record) {
    return done(PTSLKit::PTSLJSON::encode(record));
}

// A body that does not read as the command's record is the client's mistake: it fails the
// command, never the server.
template <PTSLKit::PTSLRecord R> R body(const PTSLKit::PTSLRequest& request) {
    try {
        return PTSLKit::PTSLJSON::decode<R>(request.bodyJSON);
    } catch (const std::exception& e) {
        throw CommandFailure{
            "PT_UnknownError",
            fmt::format("cannot read the {} body: {}", PTSLKit::jsonName(request.header.command), e.what())};
    }
}

struct SampleCoding {
    int bits;
    bool isFloat;
};

// Called while exportMix() is still checking the request, so a depth without a case here is
// refused before any task exists.
SampleCoding codingOf(PTSLKit::PTSLBitDepth depth) {
    switch (depth) {
    case PTSLKit::PTSLBitDepth::bit16:
        return {16, false};
    case PTSLKit::PTSLBitDepth::bit24:
        return {24, false};
    case PTSLKit::PTSLBitDepth::bit32Float:
        return {32, true};
    default:
        throw CommandFailure{"PT_UnknownError",
                             fmt::format("cannot export at the bit depth {}", PTSLKit::jsonName(depth))};
    }
}

// The extension does more than name the file: work() renders a mix only for "wav" and writes a
// placeholder for the others. A new type therefore needs a look at placeholder() too, which
// answers everything but "aif" with the ID3 text.
std::string extensionOf(PTSLKit::PTSLEMFileType type) {
    switch (type) {
    case PTSLKit::PTSLEMFileType::emfTypeWAV:
        return "wav";
    case PTSLKit::PTSLEMFileType::emfTypeAIFF:
        return "aif";
    case PTSLKit::PTSLEMFileType::emfTypeMP3:
        return "mp3";
    default:
        throw CommandFailure{"PT_UnknownError",
                             fmt::format("cannot export the file type {}", PTSLKit::jsonName(type))};
    }
}

// Timecode at 30 frames per second, rounded up to the next frame.
std::string timecode(double seconds) {
    // The small subtraction keeps a product that lands a hair above a whole number from being
    // rounded up to one frame more. For 61.5 seconds there are 1845 frames: 0 hours, 1 minute, 61
    // % 60 = 1 second and 15 frames, so "00:01:01:15".
    const auto frames = static_cast<std::int64_t>(std::ceil(seconds * 30.0 - 1e-9));
    return fmt::format("{:02}:{:02}:{:02}:{:02}", frames / 108000, frames / 1800 % 60, frames / 30 % 60,
                       frames % 30);
}

// The AIFF text needs its explicit length, because a plain C string would end at the first zero
// byte, right after "FORM". The size byte 0x1C is 28: four bytes of "AIFF", 23 of text and the
// literal's closing zero; with the eight bytes before them that makes 36. The literal is split so
// that the A of "AIFF" is not read as another hex digit of \x1C.
std::string placeholder(const std::string& extension) {
    // Not audio: a file of the requested kind that a WAV reader refuses.
    if (extension == "aif")
        return std::string("FORM\0\0\0\x1C"
                           "AIFFtessaly-daw placeholder",
                           36);
    return "ID3tessaly-daw placeholder";
}

// Looks at the kind alone and not at the command a fault is meant for, unlike the appliesTo()
// checks in run().
bool hasFault(const DAWFaults& faults, DAWFault::Kind kind) {
    return std::any_of(faults.begin(), faults.end(), [kind](const DAWFault& f) { return f.kind == kind; });
}

} // namespace

// All that the worker needs for one export, gathered by exportMix() when the call is accepted.
// Because the tracks and their switches are recorded here, a mute, rename or deletion that comes
// later does not alter an export already in the queue. Once queued, a job is no longer touched by
// the call that made it.
struct DAWSession::ExportJob {
    std::string taskId;
    std::vector<MixTrack> tracks;
    double sampleRate = 0;
    // Counted at the sample rate of the export, not at that of the session.
    std::size_t frames = 0;
    SampleCoding coding{24, false};
    std::string extension;
    fs::path folder;
    std::vector<std::string> fileNames;
};

// The state file takes its path from options_, since the parameter has been moved from by then;
// this needs options_ to be declared before stateFile_. The log is opened first, so a log that
// cannot be opened ends construction before a state file is written or a thread runs.
DAWSession::DAWSession(Options options) : options_(std::move(options)), stateFile_(options_.stateFile) {
    if (!options_.logFile.empty()) {
        // O_APPEND without O_TRUNC continues an existing log, and it is also what appendLog()
        // relies on to keep lines whole.
        logFd_ = ::open(options_.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (logFd_ < 0)
            throw DAWError(DAWError::Kind::io, fmt::format("cannot open the request log '{}': {}",
                                                           options_.logFile.string(), std::strerror(errno)));
    }
    // Writes the state of the still empty session, so the file is there before the first command.
    // A failure here leaves the constructor as an exception.
    persist(stateJSON(), ++changes_); // no other thread yet

    // Started last, because the thread uses the other members at once.
    worker_ = std::jthread([this](std::stop_token stop) { work(stop); });
}

// The stop request wakes the worker if it is waiting for a job. Exports already queued are still
// rendered before the join returns, so destruction can take as long as they do.
DAWSession::~DAWSession() {
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
    if (logFd_ >= 0) ::close(logFd_);
}

PTSLKit::PTSLResponse DAWSession::handle(const PTSLKit::PTSLRequest& call) {
    bool changed = false;
    PTSLKit::PTSLResponse answer;
    // CommandFailure does not derive from std::exception, so it needs a handler of its own. Other
    // exceptions become a PT_UnknownError with their text; either way the client gets an answer
    // and the connection's thread goes on.
    try {
        answer = run(call, changed);
    } catch (const CommandFailure& f) {
        answer = failure(f);
    } catch (const std::exception& e) {
        answer = failure({"PT_UnknownError", e.what()});
    }
    if (changed) {
        json state;
        std::uint64_t sequence = 0;
        {
            // Number and snapshot are taken under one lock, so a higher number always belongs to a
            // later state. The file is written after the lock is released: calls that run side by
            // side may get there in either order, and the number tells which snapshot is newer.
            std::scoped_lock lock(mutex_);
            sequence = ++changes_;
            state = stateLocked();
        }
        try {
            persist(std::move(state), sequence);
        } catch (const std::exception& e) {
            // The answer turns into a failure, but the change stays in memory and is part of the
            // next snapshot.
            answer = failure({"OS_WritePermissions", e.what()});
        }
    }
    // Set in one place for every outcome, since neither done() nor failure() knows the command.
    answer.header.command = call.header.command;
    appendLog(call, statusName(answer.header.status), answer.header.taskId);
    return answer;
}

// Applies its checks in a fixed order: count the call, halt the process, fail the command, ask for
// a registration, and only then pick the method. `changed` is how a method tells handle() that the
// state file has to be written again.
PTSLKit::PTSLResponse DAWSession::run(const PTSLKit::PTSLRequest& call, bool& changed) {
    const PTSLCommand command = call.header.command;
    std::int64_t callNumber = 0;
    {
        // Counts per command, before anything here can refuse the call, so failed attempts use up
        // numbers too. Calls that a wire fault stopped in DAWService never get this far and are
        // not counted. The lock ends with the block because the command methods lock mutex_
        // themselves.
        std::scoped_lock lock(mutex_);
        callNumber = ++callCounts_[command];
    }
    for (const DAWFault& fault : options_.faults)
        if (fault.kind == DAWFault::Kind::stopProcess && fault.appliesTo(command, callNumber)) {
            // A DAW that hangs at this very request, its connections left open: the whole
            // process halts here until someone sends SIGCONT, and then runs the call as usual.
            std::fputs(fmt::format("stopping at {} (call {}); SIGCONT goes on\n",
                                   PTSLKit::jsonName(command), callNumber).c_str(), stdout);
            // The line has to leave the buffer before the process halts; with stdout on a pipe it
            // could otherwise stay there until SIGCONT.
            std::fflush(stdout);
            ::raise(SIGSTOP);
        }
    for (const DAWFault& fault : options_.faults)
        if (fault.kind == DAWFault::Kind::failCommand && fault.appliesTo(command, callNumber))
            throw CommandFailure{fault.errorType, fault.message};

    // These three commands work without a session id: a client can get one only from
    // registerConnection, and the other two read nothing that belongs to a registration.
    if (command != PTSLCommand::registerConnection && command != PTSLCommand::hostReadyCheck &&
        command != PTSLCommand::getPTSLVersion) {
        std::scoped_lock lock(mutex_);
        if (!registrations_.contains(call.header.sessionId))
            throw CommandFailure{
                "PT_UnknownError",
                fmt::format("unknown session id '{}': register the connection first", call.header.sessionId)};
    }

    switch (command) {
    case PTSLCommand::registerConnection:
        changed = true;
        return registerConnection(body<PTSLKit::RegisterConnection>(call));
    case PTSLCommand::hostReadyCheck:
        return done();
    case PTSLCommand::getPTSLVersion:
        return version();
    case PTSLCommand::getSessionAudioFormat:
    case PTSLCommand::getSessionSampleRate:
    case PTSLCommand::getSessionBitDepth:
    case PTSLCommand::getSessionName:
    case PTSLCommand::getSessionPath:
    case PTSLCommand::getSessionStartTime:
    case PTSLCommand::getSessionLength:
        return sessionGetter(command);
    case PTSLCommand::getTrackList:
        // Decoded only so that an unreadable body fails the command; its content is not used and
        // the list holds all tracks. getMemoryLocations below does the same.
        body<PTSLKit::GetTrackList>(call);
        return trackList();
    case PTSLCommand::createNewTracks:
        return createTracks(body<PTSLKit::CreateNewTracks>(call), changed);
    case PTSLCommand::import_:
        return importAudio(body<PTSLKit::ImportAudio>(call), changed);
    case PTSLCommand::renameTargetTrack:
        return renameTrack(body<PTSLKit::RenameTargetTrack>(call), changed);
    case PTSLCommand::createMemoryLocation:
        return createMarker(body<PTSLKit::CreateMemoryLocation>(call), changed);
    case PTSLCommand::getMemoryLocations:
        body<PTSLKit::GetMemoryLocations>(call);
        return markerList();
    case PTSLCommand::setTrackMuteState: {
        const auto request = body<PTSLKit::SetTrackMuteState>(call);
        // The third argument picks the switch: false for mute, true for solo.
        return setSwitch(request.trackNames, request.enabled, false, changed);
    }
    case PTSLCommand::setTrackSoloState: {
        const auto request = body<PTSLKit::SetTrackSoloState>(call);
        return setSwitch(request.trackNames, request.enabled, true, changed);
    }
    case PTSLCommand::exportMix:
        return exportMix(body<PTSLKit::ExportMix>(call), changed);
    case PTSLCommand::exportSessionInfoAsText:
        return sessionInfo(body<PTSLKit::ExportSessionInfoAsText>(call));
    case PTSLCommand::deleteTracks:
        return deleteTracks(body<PTSLKit::DeleteTracks>(call), changed);
    case PTSLCommand::getTaskStatus:
        // Gets the whole call instead of a decoded body, because the task id may stand in the
        // header.
        return taskStatus(call);
    case PTSLCommand::getExportMixSourceList:
        // Buses come from the options; every other source type is answered with the same single
        // output.
        if (body<PTSLKit::GetExportMixSourceList>(call).type == PTSLKit::PTSLEMSourceType::emsTypeBus)
            return reply(PTSLKit::ExportMixSourceListResponse{options_.buses});
        return reply(PTSLKit::ExportMixSourceListResponse{{"Out 1-2"}});
    default:
        throw CommandFailure{"PT_UnknownError", fmt::format("{} is not something the stand-in DAW does",
                                                            PTSLKit::jsonName(command))};
    }
}

// Each call gets a fresh id, even for an application name that is already registered, so one
// client can hold several registrations.
PTSLKit::PTSLResponse DAWSession::registerConnection(const PTSLKit::RegisterConnection& request) {
    const std::string sessionId = Support::newUUID();
    std::scoped_lock lock(mutex_);
    registrations_[sessionId] = request.applicationName;
    return reply(PTSLKit::RegisterConnectionResponse{sessionId});
}

// With several oldVersion faults the last one counts. The state file goes on showing the version
// from the options, whatever is answered here.
PTSLKit::PTSLResponse DAWSession::version() const {
    PTSLKit::PTSLVersion version = options_.version;
    for (const DAWFault& fault : options_.faults)
        if (fault.kind == DAWFault::Kind::oldVersion) version = fault.version;
    return reply(PTSLKit::PTSLVersionResponse{version.major, version.minor, version.revision});
}

// Most answers are constants or options and need no lock; only the length depends on the tracks.
// The default branch stands for getSessionLength, so a getter added to the list in run() but not
// here would be answered with the length.
PTSLKit::PTSLResponse DAWSession::sessionGetter(PTSLCommand command) const {
    using namespace PTSLKit;
    switch (command) {
    case PTSLCommand::getSessionName:
        return reply(SessionNameResponse{options_.sessionName});
    case PTSLCommand::getSessionPath:
        return reply(SessionPathResponse{PTSLFileLocation{options_.sessionPath, std::string()}});
    case PTSLCommand::getSessionSampleRate:
        return reply(SessionSampleRateResponse{PTSLSampleRate::sr48000});
    case PTSLCommand::getSessionBitDepth:
        return reply(SessionBitDepthResponse{
            PTSLBitDepth::bit24,
            std::vector<PTSLBitDepth>{PTSLBitDepth::bit16, PTSLBitDepth::bit24, PTSLBitDepth::bit32Float}});
    case PTSLCommand::getSessionAudioFormat:
        return reply(
            SessionAudioFormatResponse{PTSLSessionAudioFormat::safWAVE,
                                       std::vector<PTSLSessionAudioFormat>{PTSLSessionAudioFormat::safWAVE,
                                                                           PTSLSessionAudioFormat::safAIFF}});
    case PTSLCommand::getSessionStartTime:
        return reply(SessionStartTimeResponse{"00:00:00:00"});
    default: {
        std::scoped_lock lock(mutex_);
        return reply(SessionLengthResponse{timecode(lengthSeconds())});
    }
    }
}

PTSLKit::PTSLResponse DAWSession::trackList() const {
    PTSLKit::TrackListResponse response;
    std::scoped_lock lock(mutex_);
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        const Track& t = tracks_[i];
        PTSLKit::PTSLTrack track;
        track.name = t.name;
        track.type = t.type;
        track.id = t.id;
        // Counted from 1 in list order, so deleting a track shifts the index of those behind it,
        // while the id stays the same.
        track.index = static_cast<std::int64_t>(i + 1);
        track.format = t.format;
        track.timebase = PTSLKit::PTSLTrackTimebase::ttbSamples;
        PTSLKit::PTSLTrackAttributes attributes;
        attributes.isMuted = t.muted;
        attributes.isSoloed = t.soloed;
        // True only for imported tracks; those made by createTracks() have no audio.
        attributes.containsClips = t.audio != nullptr;
        track.trackAttributes = attributes;
        response.trackList.push_back(std::move(track));
    }
    const auto total = static_cast<std::int64_t>(tracks_.size());
    // The whole list goes out in one reply, and the same figures are sent in both pagination
    // fields.
    response.stats = PTSLKit::PTSLPagination{total, 0, 0};
    response.paginationResponse = response.stats;
    return reply(response);
}

PTSLKit::PTSLResponse DAWSession::createTracks(const PTSLKit::CreateNewTracks& request, bool& changed) {
    // Both checks come before the first insertion, so a refused request adds no track at all.
    if (request.numberOfTracks < 1 || request.numberOfTracks > 128)
        throw CommandFailure{"PT_UnknownError", "the number of tracks must be from 1 to 128"};
    if (request.trackName.empty()) throw CommandFailure{"OS_IllegalCharacters", "a track needs a name"};
    PTSLKit::CreateNewTracksResponse response;
    response.numberOfTracks = request.numberOfTracks;
    // The list of names is optional and has to be created before names can be added to it.
    response.createdTrackNames.emplace();
    std::scoped_lock lock(mutex_);
    // Every insertion point puts the new tracks at the end of the list.
    for (std::int64_t i = 0; i < request.numberOfTracks; ++i) {
        // Each track joins the list before the next name is chosen, so uniqueName() sees the
        // earlier ones of this request too. Three tracks named "Gtr" become "Gtr 1", "Gtr 2" and
        // "Gtr 3"; if "Gtr 2" was already taken, the second is called "Gtr 2.1".
        Track track;
        track.id = Support::newUUID();
        track.name = uniqueName(request.numberOfTracks == 1 ? request.trackName
                                                            : fmt::format("{} {}", request.trackName, i + 1));
        track.type = request.trackType;
        track.format = request.trackFormat;
        // The name is copied to the reply before the track is moved away in the next step.
        response.createdTrackNames->push_back(track.name);
        tracks_.push_back(std::move(track));
    }
    changed = true;
    return reply(response);
}

PTSLKit::PTSLResponse DAWSession::importAudio(const PTSLKit::ImportAudio& request, bool& changed) {
    const std::vector<std::string>& files = request.audioData.fileList;
    if (files.empty()) throw CommandFailure{"PT_NoClipsFound", "no files to import"};

    // Read every file before the session changes, so a bad file leaves the session as it was.
    // The audio is kept in memory: the session holds a copy, as the import copies the files.
    std::vector<Track> imported;
    // Runs without the lock, so other calls are not held up while files are read.
    for (const std::string& file : files) {
        Track track;
        try {
            track.audio =
                std::make_shared<const ZuzaridiZid::AudioBuffer>(ZuzaridiZid::WAVFile::read(file).buffer);
        } catch (const std::exception& e) {
            throw CommandFailure{"OS_ReadError", fmt::format("cannot import '{}': {}", file, e.what())};
        }
        track.id = Support::newUUID();
        // The file name without folder and last extension: "/audio/Kick.wav" gives "Kick". It is
        // made unique only further down, under the lock.
        track.name = fs::path(file).stem().string();
        track.type = PTSLKit::PTSLTrackType::audioTrack;
        // One channel makes a mono track; any other count is labelled stereo.
        track.format = track.audio->channels.size() == 1 ? PTSLKit::PTSLTrackFormat::tfMono
                                                         : PTSLKit::PTSLTrackFormat::tfStereo;
        // The path as the client sent it, kept for the session text and the state file; the
        // samples themselves are not read from it again.
        track.audioFile = file;
        imported.push_back(std::move(track));
    }
    std::scoped_lock lock(mutex_);
    // Names are settled one by one against the growing list: two files called Kick.wav from
    // different folders become "Kick" and "Kick.1".
    for (Track& track : imported) {
        track.name = uniqueName(track.name);
        tracks_.push_back(std::move(track));
    }
    changed = true;
    return reply(PTSLKit::ImportResponse{files, std::string()});
}

PTSLKit::PTSLResponse DAWSession::deleteTracks(const PTSLKit::DeleteTracks& request, bool& changed) {
    // A missing list counts as an empty one. Ids and names may be given together, and a track goes
    // if either list has it.
    const auto ids = request.trackIds.value_or(std::vector<std::string>{});
    const auto names = request.trackNames.value_or(std::vector<std::string>{});
    std::scoped_lock lock(mutex_);
    // Every track is found before any goes, so an unknown one leaves the session as it was.
    for (const std::string& id : ids)
        if (std::none_of(tracks_.begin(), tracks_.end(), [&](const Track& t) { return t.id == id; }))
            throw CommandFailure{"PT_NoTrackFound", fmt::format("no track with the id '{}'", id)};
    for (const std::string& name : names)
        if (!findTrack(name)) throw CommandFailure{"PT_NoTrackFound", fmt::format("no track named '{}'", name)};
    // The size before and after gives the count, so a track listed by its id and by its name as
    // well is counted once.
    const auto before = tracks_.size();
    std::erase_if(tracks_, [&](const Track& t) {
        return std::find(ids.begin(), ids.end(), t.id) != ids.end() ||
               std::find(names.begin(), names.end(), t.name) != names.end();
    });
    changed = true;
    return reply(PTSLKit::SuccessCountResponse{static_cast<std::int64_t>(before - tracks_.size())});
}

PTSLKit::PTSLResponse DAWSession::sessionInfo(const PTSLKit::ExportSessionInfoAsText& request) const {
    if (request.outputType != PTSLKit::PTSLESIOutputType::esiString)
        throw CommandFailure{"PT_UnknownError", "the stand-in gives the session information only as a string"};
    // Held to the end, so the counts in the header, the clip list and the track listing all
    // describe the same moment.
    std::scoped_lock lock(mutex_);
    // The layout of the DAW's own session text: a header, the files with their folders, each
    // clip with its source file, then every track with the clips it plays. A clip is named after
    // its file; a second file of the same name elsewhere gets "-01", "-02", ….
    struct Clip {
        std::string name, file, folder;
    };
    std::vector<Clip> clips;
    // Only tracks with an audio file have an entry, which is why the size of this map serves as
    // the number of audio tracks.
    std::map<std::string, std::string> clipOf; // track id → its clip
    for (const Track& track : tracks_) {
        if (track.audioFile.empty()) continue;
        const fs::path file(track.audioFile);
        // Folder and file name are joined again and compared with the track's path. A file
        // imported twice thus gives two tracks that share one clip.
        const auto same = std::find_if(clips.begin(), clips.end(), [&](const Clip& clip) {
            return fs::path(clip.folder) / clip.file == file;
        });
        if (same != clips.end()) {
            clipOf[track.id] = same->name;
            continue;
        }
        std::string name = file.stem().string();
        // Tries numbers until no clip has the name: after "/a/Kick.wav" has become "Kick",
        // "/b/Kick.wav" becomes "Kick-01" and "/c/Kick.wav" "Kick-02".
        for (int n = 1; std::any_of(clips.begin(), clips.end(), [&](const Clip& clip) { return clip.name == name; });
             ++n)
            name = fmt::format("{}-{:02}", file.stem().string(), n);
        clips.push_back({name, file.filename().string(), file.parent_path().string() + "/"});
        clipOf[track.id] = name;
    }
    // One end time serves every clip line: the length of the session, not that of the clip's own
    // file.
    const std::string end = timecode(lengthSeconds());
    // Each clip stands for exactly one file, so the same number is printed for clips and for
    // files.
    std::string text = fmt::format("SESSION NAME:\t{}\nSAMPLE RATE:\t48000.000000\nBIT DEPTH:\t24-bit\n"
                                   "SESSION START TIMECODE:\t00:00:00:00\nTIMECODE FORMAT:\t30 Frame\n"
                                   "# OF AUDIO TRACKS:\t{}\n# OF AUDIO CLIPS:\t{}\n# OF AUDIO FILES:\t{}\n",
                                   options_.sessionName, clipOf.size(), clips.size(), clips.size());
    if (request.includeFileList) {
        text += "\n\nO N L I N E  F I L E S  I N  S E S S I O N\nFilename\tLocation\n";
        for (const Clip& clip : clips)
            text += clip.file + "\t" + clip.folder + "\n";
    }
    if (request.includeClipList) {
        text += "\n\nO N L I N E  C L I P S  I N  S E S S I O N\nCLIP NAME\tSource File\n";
        for (const Clip& clip : clips)
            text += clip.name + "\t" + clip.file + "\n";
    }
    text += "\n\nT R A C K  L I S T I N G\n";
    for (const Track& track : tracks_) {
        text += "TRACK NAME:\t" + track.name + "\nCOMMENTS:\t\nUSER DELAY:\t0 Samples\nSTATE: \t" +
                (track.muted ? "Muted " : "") + (track.soloed ? "Soloed " : "") + "\nPLUG-INS: \t\n";
        if (!request.includeTrackEdls) continue;
        text += "CHANNEL \tEVENT   \tCLIP NAME                     \tSTART TIME    \tEND TIME      \t"
                "DURATION      \tSTATE\n";
        // A track without audio keeps the column headings but gets no event line. The padding
        // matches the widths of the headings; a clip name over 30 characters is not cut and pushes
        // the later columns to the right.
        if (const auto clip = clipOf.find(track.id); clip != clipOf.end())
            text += fmt::format("1       \t1       \t{:<30}\t{:<14}\t{:<14}\t{:<14}\tUnmuted\n", clip->second,
                                "00:00:00:00", end, end);
        text += "\n";
    }
    return reply(PTSLKit::SessionInfoTextResponse{text});
}

PTSLKit::PTSLResponse DAWSession::renameTrack(const PTSLKit::RenameTargetTrack& request, bool& changed) {
    if (request.newName.empty()) throw CommandFailure{"OS_IllegalCharacters", "a track needs a name"};
    // A track id takes precedence; the current name is looked at only when no id is sent.
    const bool byId = !request.trackId.empty();
    std::scoped_lock lock(mutex_);
    auto found = std::find_if(tracks_.begin(), tracks_.end(), [&](const Track& t) {
        return byId ? t.id == request.trackId : t.name == request.currentName;
    });
    if (found == tracks_.end())
        throw CommandFailure{"PT_NoTrackFound", fmt::format("no track named '{}'",
                                                            byId ? request.trackId : request.currentName)};
    // Renaming a track to the name it has succeeds without a new state file. This has to come
    // before the duplicate check, which would find the track itself and refuse.
    if (found->name == request.newName) return done();
    // A taken name is an error here, while createTracks() and importAudio() add a suffix instead.
    if (findTrack(request.newName))
        throw CommandFailure{"OS_DuplicateName",
                             fmt::format("a track named '{}' already exists", request.newName)};
    found->name = request.newName;
    changed = true;
    return done();
}

PTSLKit::PTSLResponse DAWSession::createMarker(const PTSLKit::CreateMemoryLocation& request, bool& changed) {
    if (request.number < 1) throw CommandFailure{"PT_UnknownError", "a memory location number starts at 1"};
    std::scoped_lock lock(mutex_);
    // The number identifies a marker, so it may occur only once; names may repeat. Markers stay in
    // the order in which they were created, and markerList() returns them that way.
    if (std::any_of(markers_.begin(), markers_.end(),
                    [&](const Marker& m) { return m.number == request.number; }))
        throw CommandFailure{"OS_DuplicateName",
                             fmt::format("memory location {} already exists", request.number)};
    markers_.push_back(
        Marker{request.number, request.name, request.startTime, request.endTime, request.comments});
    changed = true;
    return done();
}

PTSLKit::PTSLResponse DAWSession::markerList() const {
    PTSLKit::MemoryLocationsResponse response;
    std::scoped_lock lock(mutex_);
    for (const Marker& m : markers_)
        response.memoryLocations.push_back(
            {m.number, m.name, m.startTime, m.endTime, m.comments, std::nullopt});
    return reply(response);
}

PTSLKit::PTSLResponse DAWSession::setSwitch(const std::vector<std::string>& names, bool enabled, bool solo,
                                            bool& changed) {
    std::scoped_lock lock(mutex_);
    // Collects all unknown names before anything is switched, so one message lists them together
    // and a failed call changes no track. For Kick, Foo and Bar with only Kick present it says: no
    // track named 'Foo', 'Bar'.
    std::vector<std::string> missing;
    for (const std::string& name : names)
        if (!findTrack(name)) missing.push_back(fmt::format("'{}'", name));
    if (!missing.empty())
        throw CommandFailure{"PT_NoTrackFound", fmt::format("no track named {}", fmt::join(missing, ", "))};
    // findTrack() cannot return null here: each name was found above and the lock has been held
    // since.
    for (const std::string& name : names)
        (solo ? findTrack(name)->soloed : findTrack(name)->muted) = enabled;
    changed = true;
    return done();
}

// Checks the whole request first and queues the job last, so a refused export leaves neither a
// task nor a file behind. The rendering itself is left to work(), and the answer carries only the
// id to poll.
PTSLKit::PTSLResponse DAWSession::exportMix(const PTSLKit::ExportMix& request, bool& changed) {
    auto job = std::make_shared<ExportJob>();
    // A slash would make the name a path that leads out of the requested folder.
    if (request.fileName.empty() || request.fileName.find('/') != std::string::npos)
        throw CommandFailure{"OS_IllegalCharacters",
                             fmt::format("'{}' cannot be a file name", request.fileName)};
    job->extension = extensionOf(request.fileType);
    // The raw value of the enum is used directly as the rate in hertz, and anything below 8000 is
    // refused.
    const auto rate = PTSLKit::rawValue(request.audioInfo.sampleRate);
    if (rate < 8000)
        throw CommandFailure{"PT_UnknownError", fmt::format("cannot export at the sample rate {}",
                                                            PTSLKit::jsonName(request.audioInfo.sampleRate))};
    job->sampleRate = static_cast<double>(rate);
    job->coding = codingOf(request.audioInfo.bitDepth);
    job->folder = request.locationInfo.directory;
    std::error_code error;
    // With the error_code a path that cannot be examined counts as a missing folder instead of
    // throwing a filesystem exception.
    if (job->folder.empty() || !fs::is_directory(job->folder, error))
        throw CommandFailure{"OS_NoLocationFound", fmt::format("no folder '{}'", job->folder.string())};

    // One file per mix source, each beginning with the requested name.
    if (request.mixSourceList.size() <= 1) {
        job->fileNames.push_back(fmt::format("{}.{}", request.fileName, job->extension));
    } else {
        // For the name "Mix" and the sources "Drums/Bus" and "FX Bus" the files are "Mix
        // (Drums_Bus).wav" and "Mix (FX Bus).wav"; a slash in a source name would be taken for a
        // folder. The names differ, but work() writes the same bytes to each file.
        for (const PTSLKit::PTSLEMSourceInfo& source : request.mixSourceList) {
            std::string name = source.name;
            std::replace(name.begin(), name.end(), '/', '_');
            job->fileNames.push_back(fmt::format("{} ({}).{}", request.fileName, name, job->extension));
        }
    }

    job->taskId = Support::newUUID();
    {
        // Tracks, length, task and queue entry belong to one locked step: the worker cannot pick
        // up a job whose task is not there yet, and the frame count fits the tracks that were
        // recorded.
        std::scoped_lock lock(mutex_);
        for (const Track& track : tracks_)
            job->tracks.push_back({track.audio, track.muted, track.soloed});
        job->frames = framesFor(lengthSeconds(), job->sampleRate);
        tasks_[job->taskId].id = job->taskId;
        jobs_.push_back(job);
    }
    // Sent after the lock is released, so the woken worker does not run straight into a held
    // mutex.
    jobsChanged_.notify_all();
    changed = true;
    PTSLKit::PTSLResponse answer;
    answer.header.status = Status::inProgress;
    answer.header.taskId = job->taskId;
    return answer;
}

PTSLKit::PTSLResponse DAWSession::taskStatus(const PTSLKit::PTSLRequest& call) {
    // The id in the body comes first; the header's id serves when there is no body or when the
    // body's id is empty.
    std::string id = call.bodyJSON.empty() ? call.header.taskId : body<PTSLKit::GetTaskStatus>(call).taskId;
    if (id.empty()) id = call.header.taskId;
    Status status = Status::inProgress;
    std::string errors;
    bool rendered = false;
    {
        std::scoped_lock lock(mutex_);
        auto found = tasks_.find(id);
        if (found == tasks_.end()) throw CommandFailure{"PT_UnknownError", fmt::format("no task '{}'", id)};
        Task& task = found->second;
        rendered = task.rendered;
        // The order of the branches matters: both faults hide the real outcome, even after the
        // render has ended. A failure is reported at the first poll, whereas a success has to wait
        // for the second.
        if (hasFault(options_.faults, DAWFault::Kind::userInputTask))
            status = Status::waitingForUserInput;
        else if (hasFault(options_.faults, DAWFault::Kind::stuckTask))
            status = Status::inProgress;
        else if (task.rendered && !task.errorJSON.empty())
            status = Status::failed;
        // Even a quick render is reported in progress once: an export is never done at first sight.
        else if (task.rendered && task.polls > 0)
            status = Status::completed;
        // The error text goes out only with the failed status, so a fault that hides the outcome
        // hides the error too.
        if (status == Status::failed) errors = task.errorJSON;
        // Raised after the decision above: the first poll after a quick render sees 0 and reports
        // progress, the second sees 1 and reports completion.
        ++task.polls;
        // Kept for the state JSON. Polling does not write the file, so the new status shows up
        // there with the next change.
        task.status = status;
    }
    // Follows the render and not the status, so a first poll can say "in progress" with 100.
    const std::int64_t progress = rendered ? 100 : 50;
    PTSLKit::PTSLResponse answer = reply(PTSLKit::TaskStatusResponse{id, status, progress});
    answer.header.status = status;
    answer.header.taskId = id;
    answer.header.progress = progress;
    answer.errorJSON = errors;
    return answer;
}

// The loop of the single worker thread, which takes jobs one at a time in the order they came in.
// The lock covers only the removal from the queue; rendering and writing run without it, so
// clients can go on working during an export.
void DAWSession::work(std::stop_token stop) {
    for (;;) {
        std::shared_ptr<ExportJob> job;
        {
            std::unique_lock lock(mutex_);
            // Returns false only when a stop is requested and the queue is empty. With jobs left
            // it returns true even after the stop request, which is why they are still finished.
            if (!jobsChanged_.wait(lock, stop, [this] { return !jobs_.empty(); })) return;
            job = jobs_.front();
            jobs_.pop_front();
        }
        // Grows file by file, so an export that fails halfway still records the files that were
        // written.
        std::vector<std::string> written;
        std::string errors;
        try {
            std::string bytes;
            if (job->extension == "wav") {
                const ZuzaridiZid::AudioBuffer mix = renderMix(job->tracks, job->sampleRate, job->frames);
                const ZuzaridiZid::WAVFormat format{static_cast<std::int64_t>(job->sampleRate), 2,
                                                    job->coding.bits, job->coding.isFloat};
                // The complete file is built in memory once and then written under every name of
                // the job.
                bytes = ZuzaridiZid::WAVFile::data(mix, format);
            } else {
                bytes = placeholder(job->extension);
            }
            for (const std::string& name : job->fileNames) {
                Support::writeFileAtomically(job->folder / name, bytes);
                written.push_back((job->folder / name).string());
            }
        } catch (const std::exception& e) {
            // An exception that left the thread function would end the whole process, so it is
            // turned into the task's error text here.
            errors = errorJSON("OS_WritePermissions", fmt::format("the bounce failed: {}", e.what()));
        }
        // Reached after success and failure alike; without it the task would be reported in
        // progress forever.
        finishTask(job->taskId, std::move(written), std::move(errors));
    }
}

// Closes a task for both outcomes: `rendered` means that the worker is through with it, and a
// non-empty error text is what marks a failure.
void DAWSession::finishTask(const std::string& taskId, std::vector<std::string> files, std::string errors) {
    json state;
    std::uint64_t sequence = 0;
    {
        // All fields change under one lock, so a poll cannot see the task as rendered while its
        // error text is still missing. The snapshot is numbered in the same step, as in handle().
        std::scoped_lock lock(mutex_);
        Task& task = tasks_[taskId];
        task.rendered = true;
        task.files = std::move(files);
        task.errorJSON = std::move(errors);
        sequence = ++changes_;
        state = stateLocked();
    }
    try {
        persist(std::move(state), sequence);
    } catch (const std::exception&) {
        // The next change writes the file again; the task's own outcome stands.
    }
}

// The caller holds mutex_ and keeps it until the track is added, or another call could take the
// name in between. If "Kick" and "Kick.1" exist, the result is "Kick.2".
std::string DAWSession::uniqueName(const std::string& wanted) const {
    const auto taken = [this](const std::string& name) {
        return std::any_of(tracks_.begin(), tracks_.end(), [&](const Track& t) { return t.name == name; });
    };
    if (!taken(wanted)) return wanted;
    for (int suffix = 1;; ++suffix) {
        std::string candidate = fmt::format("{}.{}", wanted, suffix);
        if (!taken(candidate)) return candidate;
    }
}

// The caller holds mutex_. The pointer leads into the track list itself, so it must not be used
// after tracks are added or removed or after the lock is released.
DAWSession::Track* DAWSession::findTrack(const std::string& name) {
    auto found = std::find_if(tracks_.begin(), tracks_.end(), [&](const Track& t) { return t.name == name; });
    return found == tracks_.end() ? nullptr : &*found;
}

// The caller holds mutex_. Muted tracks count as well: with files of 12 and 30.5 seconds the
// session lasts 30.5, whichever of them is heard. Without audio the length comes from the options.
double DAWSession::lengthSeconds() const {
    double longest = 0;
    for (const Track& track : tracks_)
        if (track.audio) longest = std::max(longest, track.audio->durationSeconds());
    return longest > 0 ? longest : options_.emptyLengthSeconds;
}

std::vector<std::string> DAWSession::templateBuses() {
    return {"Print Bus", "Print Bus - Unlimited", "Drums Bus", "Bass Bus",   "Gtrs Bus",
            "Keys Bus",  "Vocals Bus",            "Perc Bus",  "Synths Bus", "FX Bus"};
}

// For callers that do not hold mutex_; those that do, call stateLocked() directly.
json DAWSession::stateJSON() const {
    std::scoped_lock lock(mutex_);
    return stateLocked();
}

// The caller holds mutex_, so lists and length come from the same moment. Nothing is written here,
// which keeps the time under the lock short.
json DAWSession::stateLocked() const {
    json tracks = json::array();
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        const Track& t = tracks_[i];
        json track{{"name", t.name},
                   {"id", t.id},
                   {"index", i + 1},
                   {"type", PTSLKit::jsonName(t.type)},
                   {"format", PTSLKit::jsonName(t.format)},
                   {"muted", t.muted},
                   {"soloed", t.soloed}};
        // The key is left out for tracks without a file, so a reader of the state has to expect
        // its absence.
        if (!t.audioFile.empty()) track["audioFile"] = t.audioFile;
        tracks.push_back(track);
    }
    json markers = json::array();
    for (const Marker& m : markers_)
        markers.push_back(json{{"number", m.number},
                               {"name", m.name},
                               {"startTime", m.startTime},
                               {"endTime", m.endTime},
                               {"comments", m.comments}});
    json tasks = json::array();
    // Only the fact of a failure is stored, not its text. "failed" and "rendered" follow the
    // worker, while "status" is what the last poll reported, so they can differ until the client
    // asks again.
    for (const auto& [id, task] : tasks_)
        tasks.push_back(json{{"taskId", id},
                             {"status", statusName(task.status)},
                             {"rendered", task.rendered},
                             {"files", task.files},
                             {"failed", !task.errorJSON.empty()}});
    json sessions = json::array();
    for (const auto& [id, application] : registrations_)
        sessions.push_back(json{{"sessionId", id}, {"applicationName", application}});
    const PTSLKit::PTSLVersion& v = options_.version;
    // The fixed values for bit depth, format and start time repeat what sessionGetter() answers
    // and have to change together with it.
    return json{{"version", fmt::format("{}.{}.{}", v.major, v.minor, v.revision)},
                {"session", json{{"name", options_.sessionName},
                                 {"path", options_.sessionPath},
                                 {"sampleRate", sessionSampleRate},
                                 {"bitDepth", 24},
                                 {"audioFormat", "WAVE"},
                                 {"startTime", "00:00:00:00"},
                                 {"length", timecode(lengthSeconds())}}},
                {"buses", options_.buses},
                {"registrations", sessions},
                {"tracks", tracks},
                {"markers", markers},
                {"tasks", tasks}};
}

// Called without mutex_ held. Errors go to the caller, and each treats them differently: the
// constructor lets them out, handle() fails the answer and finishTask() drops them.
void DAWSession::persist(json state, std::uint64_t sequence) {
    stateFile_.write(std::move(state), sequence);
}

// Takes the place of handle() for an id without a command, so the call is not counted, meets no
// command fault and needs no registration. The request was decoded as hostReadyCheck, and the log
// shows it under that name; the id that was really sent appears in the error message.
PTSLKit::PTSLResponse DAWSession::refuseUnknownCommand(const PTSLKit::PTSLRequest& request,
                                                       std::uint64_t commandId) {
    PTSLKit::PTSLResponse answer =
        failure({"PT_UnknownError", fmt::format("{} is not the id of any command", commandId)});
    answer.header.command = request.header.command;
    appendLog(request, statusName(answer.header.status), {});
    return answer;
}

// Only leaves a trace of the call: no counter and no session data change. The outcome is free text
// in the field where other lines have a status name.
void DAWSession::logRefusedCall(const PTSLKit::PTSLRequest& call, const std::string& outcome) {
    appendLog(call, outcome, {});
}

// Writes one JSON object per line. Bytes that are not valid UTF-8 are replaced during the dump,
// because the default handler would throw, and handle() calls this outside its try block.
void DAWSession::appendLog(const PTSLKit::PTSLRequest& call, const std::string& outcome,
                           const std::string& taskId) {
    if (logFd_ < 0) return;
    json body;
    try {
        // A readable body is nested as JSON, an empty one becomes null, and text that does not
        // parse is kept as a plain string, so the log also shows malformed requests.
        body = call.bodyJSON.empty() ? json(nullptr) : json::parse(call.bodyJSON);
    } catch (const std::exception&) {
        body = call.bodyJSON;
    }
    json line{{"time", Support::internetDateTime(std::chrono::system_clock::now())},
              {"command", PTSLKit::jsonName(call.header.command)},
              {"commandId", PTSLKit::rawValue(call.header.command)},
              {"sessionId", call.header.sessionId},
              {"taskId", call.header.taskId},
              {"body", body},
              {"status", outcome}};
    // Separate from "taskId", which is the id the client sent; this one is the id in the answer,
    // such as that of a new export.
    if (!taskId.empty()) line["replyTaskId"] = taskId;
    // One write of a whole line on an O_APPEND descriptor: lines of concurrent calls never interleave.
    const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    // The result is not examined: a log that cannot be written does not change the answer to the
    // client.
    [[maybe_unused]] const ssize_t written = ::write(logFd_, text.data(), text.size());
}

} // namespace TessalyDAW
