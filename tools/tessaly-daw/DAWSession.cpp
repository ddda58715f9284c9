#include "tools/tessaly-daw/DAWSession.hpp"

#include "PTSLKit/PTSLCommandErrorType.hpp"
#include "PTSLKit/PTSLResponseError.hpp"
#include "loudness/WAVFile.hpp"
#include "support/AtomicFile.hpp"
#include "support/StrictJSON.hpp"
#include "support/TimeText.hpp"
#include "support/UUID.hpp"
#include "tools/tessaly-daw/DAWError.hpp"
#include "tools/tessaly-daw/MixRender.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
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

constexpr int sessionSampleRate = 48000;

std::string statusName(Status status) {
    return PTSLKit::jsonName(status);
}

// A command that cannot be carried out; becomes the answer's error JSON.
struct CommandFailure {
    std::string type;
    std::string message;
};

// A type that the vocabulary knows is sent by its name; any other text as it is.
std::string errorJSON(const std::string& type, const std::string& message) {
    PTSLKit::PTSLCommandError error;
    try {
        error.commandErrorType = PTSLKit::enumFromJSON<PTSLKit::PTSLCommandErrorType>(json(type));
    } catch (const std::exception&) {
        error.commandErrorTypeRaw = type;
    }
    error.commandErrorMessage = message;
    return PTSLKit::PTSLResponseError{{error}}.encode();
}

PTSLKit::PTSLResponse failure(const CommandFailure& f) {
    PTSLKit::PTSLResponse answer;
    answer.header.status = Status::failed;
    answer.errorJSON = errorJSON(f.type, f.message);
    return answer;
}

PTSLKit::PTSLResponse done(const json& body = nullptr) {
    PTSLKit::PTSLResponse answer;
    answer.header.status = Status::completed;
    if (!body.is_null()) answer.bodyJSON = body.dump(-1, ' ', false, json::error_handler_t::replace);
    return answer;
}

// Reads a member with the shape the command needs; a body that does not have it is the
// client's mistake and fails the command, never the server.
const json& member(const json& body, const char* name) {
    if (!body.is_object() || !body.contains(name) || body.at(name).is_null())
        throw CommandFailure{"PT_UnknownError", fmt::format("the body has no '{}'", name)};
    return body.at(name);
}

std::string text(const json& body, const char* name) {
    const json& value = member(body, name);
    if (!value.is_string()) throw CommandFailure{"PT_UnknownError", fmt::format("'{}' is not a text", name)};
    return value.get<std::string>();
}

std::string optionalText(const json& body, const char* name) {
    if (!body.is_object() || !body.contains(name) || !body.at(name).is_string()) return {};
    return body.at(name).get<std::string>();
}

std::vector<std::string> texts(const json& body, const char* name) {
    const json& value = member(body, name);
    if (!value.is_array()) throw CommandFailure{"PT_UnknownError", fmt::format("'{}' is not a list", name)};
    std::vector<std::string> result;
    for (const json& item : value) {
        if (!item.is_string())
            throw CommandFailure{"PT_UnknownError",
                                 fmt::format("'{}' holds something that is not a text", name)};
        result.push_back(item.get<std::string>());
    }
    return result;
}

// An enumeration value as a number or by any spelling whose last part after '_' is `word`.
std::string enumWord(const json& value) {
    if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
    if (!value.is_string()) return {};
    const std::string name = value.get<std::string>();
    const auto underscore = name.find('_');
    return underscore == std::string::npos ? name : name.substr(underscore + 1);
}

int sampleRateOf(const json& value) {
    const std::string word = enumWord(value);
    for (int rate : {44100, 48000, 88200, 96000, 176400, 192000})
        if (word == std::to_string(rate)) return rate;
    throw CommandFailure{"PT_UnknownError", fmt::format("cannot export at the sample rate {}", value.dump())};
}

struct SampleCoding {
    int bits;
    bool isFloat;
};

SampleCoding bitDepthOf(const json& value) {
    const std::string word = enumWord(value);
    if (word == "2" || word == "Bit16" || word == "16") return {16, false};
    if (word == "3" || word == "Bit24" || word == "24") return {24, false};
    if (word == "4" || word == "Bit32Float" || word == "32Float") return {32, true};
    throw CommandFailure{"PT_UnknownError", fmt::format("cannot export at the bit depth {}", value.dump())};
}

std::string fileTypeOf(const json& value) {
    const std::string word = enumWord(value);
    if (word == "3" || word == "WAV") return "wav";
    if (word == "4" || word == "AIFF") return "aif";
    if (word == "5" || word == "MP3") return "mp3";
    throw CommandFailure{"PT_UnknownError", fmt::format("cannot export the file type {}", value.dump())};
}

// Timecode at 30 frames per second, rounded up to the next frame.
std::string timecode(double seconds) {
    const auto frames = static_cast<std::int64_t>(std::ceil(seconds * 30.0 - 1e-9));
    return fmt::format("{:02}:{:02}:{:02}:{:02}", frames / 108000, frames / 1800 % 60, frames / 30 % 60,
                       frames % 30);
}

std::string placeholder(const std::string& extension) {
    // Not audio: a file of the requested kind that a WAV reader refuses.
    if (extension == "aif")
        return std::string("FORM\0\0\0\x1C"
                           "AIFFtessaly-daw placeholder",
                           36);
    return "ID3tessaly-daw placeholder";
}

} // namespace

struct DAWSession::ExportJob {
    std::string taskId;
    std::vector<MixTrack> tracks;
    double sampleRate = 0;
    std::size_t frames = 0;
    SampleCoding coding{24, false};
    std::string extension;
    fs::path folder;
    std::vector<std::string> fileNames;
};

DAWSession::DAWSession(Options options) : options_(std::move(options)) {
    if (!options_.logFile.empty()) {
        logFd_ = ::open(options_.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (logFd_ < 0)
            throw DAWError(DAWError::Kind::io, fmt::format("cannot open the request log '{}': {}",
                                                           options_.logFile.string(), std::strerror(errno)));
    }
    persist(stateJSON(), 0);
    worker_ = std::jthread([this](std::stop_token stop) { work(stop); });
}

DAWSession::~DAWSession() {
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
    if (logFd_ >= 0) ::close(logFd_);
}

PTSLKit::PTSLResponse DAWSession::handle(const PTSLKit::PTSLRequest& call) {
    bool changed = false;
    PTSLKit::PTSLResponse answer;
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
            std::scoped_lock lock(mutex_);
            sequence = ++changes_;
            state = stateLocked();
        }
        try {
            persist(std::move(state), sequence);
        } catch (const std::exception& e) {
            answer = failure({"OS_WritePermissions", e.what()});
        }
    }
    answer.header.command = call.header.command;
    appendLog(call, statusName(answer.header.status), answer.header.taskId);
    return answer;
}

PTSLKit::PTSLResponse DAWSession::run(const PTSLKit::PTSLRequest& call, bool& changed) {
    for (const DAWFault& fault : options_.faults)
        if (fault.kind == DAWFault::Kind::failCommand && fault.appliesTo(call.header.command))
            throw CommandFailure{fault.errorType, fault.message};

    if (call.header.command != PTSLCommand::registerConnection &&
        call.header.command != PTSLCommand::hostReadyCheck &&
        call.header.command != PTSLCommand::getPTSLVersion) {
        std::scoped_lock lock(mutex_);
        if (!registrations_.contains(call.header.sessionId))
            throw CommandFailure{
                "PT_UnknownError",
                fmt::format("unknown session id '{}': register the connection first", call.header.sessionId)};
    }

    json body = json::object();
    if (!call.bodyJSON.empty()) {
        try {
            body = Support::StrictJSON::parse(call.bodyJSON);
        } catch (const std::exception& e) {
            throw CommandFailure{"PT_UnknownError", fmt::format("the body is not JSON: {}", e.what())};
        }
    }

    switch (call.header.command) {
    case PTSLCommand::registerConnection:
        changed = true;
        return registerConnection(body);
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
        return sessionGetter(call.header.command);
    case PTSLCommand::getTrackList:
        return trackList();
    case PTSLCommand::createNewTracks:
        return createTracks(body, changed);
    case PTSLCommand::import_:
        return importAudio(body, changed);
    case PTSLCommand::renameTargetTrack:
        return renameTrack(body, changed);
    case PTSLCommand::createMemoryLocation:
        return createMarker(body, changed);
    case PTSLCommand::setTrackMuteState:
        return setSwitch(body, false, changed);
    case PTSLCommand::setTrackSoloState:
        return setSwitch(body, true, changed);
    case PTSLCommand::exportMix:
        return exportMix(body, changed);
    case PTSLCommand::getTaskStatus:
        return taskStatus(call, body);
    case PTSLCommand::getExportMixSourceList:
        return done(json{{"source_list", json::array({"Out 1-2"})}});
    default:
        throw CommandFailure{"PT_UnknownError", fmt::format("{} is not something the stand-in DAW does",
                                                            PTSLKit::jsonName(call.header.command))};
    }
}

PTSLKit::PTSLResponse DAWSession::registerConnection(const json& body) {
    const std::string application = optionalText(body, "application_name");
    const std::string sessionId = Support::newUUID();
    std::scoped_lock lock(mutex_);
    registrations_[sessionId] = application;
    return done(json{{"session_id", sessionId}});
}

PTSLKit::PTSLResponse DAWSession::version() const {
    std::string text = options_.version;
    for (const DAWFault& fault : options_.faults)
        if (fault.kind == DAWFault::Kind::oldVersion) text = fault.version;
    std::int64_t parts[3] = {0, 0, 0};
    if (std::sscanf(text.c_str(), "%ld.%ld.%ld", &parts[0], &parts[1], &parts[2]) < 1)
        throw CommandFailure{"PT_UnknownError", fmt::format("the version '{}' is not X.Y.Z", text)};
    return done(json{{"version", parts[0]}, {"version_minor", parts[1]}, {"version_revision", parts[2]}});
}

PTSLKit::PTSLResponse DAWSession::sessionGetter(PTSLCommand command) const {
    switch (command) {
    case PTSLCommand::getSessionName:
        return done(json{{"session_name", options_.sessionName}});
    case PTSLCommand::getSessionPath:
        return done(json{{"session_path", json{{"path", options_.sessionPath}, {"file_id", ""}}}});
    case PTSLCommand::getSessionSampleRate:
        return done(json{{"sample_rate", "SR_48000"}});
    case PTSLCommand::getSessionBitDepth:
        return done(
            json{{"current_setting", "Bit24"}, {"possible_settings", {"Bit16", "Bit24", "Bit32Float"}}});
    case PTSLCommand::getSessionAudioFormat:
        return done(json{{"current_setting", "SAF_WAVE"}, {"possible_settings", {"SAF_WAVE", "SAF_AIFF"}}});
    case PTSLCommand::getSessionStartTime:
        return done(json{{"session_start_time", "00:00:00:00"}});
    default: {
        std::scoped_lock lock(mutex_);
        return done(json{{"session_length", timecode(lengthSeconds())}});
    }
    }
}

PTSLKit::PTSLResponse DAWSession::trackList() const {
    json list = json::array();
    std::scoped_lock lock(mutex_);
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        const Track& t = tracks_[i];
        list.push_back(json{
            {"name", t.name},
            {"id", t.id},
            {"index", i + 1},
            {"type", t.type},
            {"format", t.format},
            {"timebase", "TTB_Samples"},
            {"track_attributes",
             json{{"is_muted", t.muted}, {"is_soloed", t.soloed}, {"contains_clips", t.audio != nullptr}}}});
    }
    const json stats{{"limit", 0}, {"offset", 0}, {"total", tracks_.size()}};
    return done(json{{"track_list", list}, {"stats", stats}, {"pagination_response", stats}});
}

PTSLKit::PTSLResponse DAWSession::createTracks(const json& body, bool& changed) {
    const json& count = member(body, "number_of_tracks");
    if (!count.is_number_integer() || count.get<std::int64_t>() < 1 || count.get<std::int64_t>() > 128)
        throw CommandFailure{"PT_UnknownError", "'number_of_tracks' must be a whole number from 1 to 128"};
    const std::string name = text(body, "track_name");
    if (name.empty()) throw CommandFailure{"OS_IllegalCharacters", "a track needs a name"};
    std::string type = enumWord(member(body, "track_type"));
    std::string format = optionalText(body, "track_format");
    if (format.empty()) format = "TF_Mono";
    // The record spells its kinds "Aux", "Vca", "RoutingFolder", ... with or without a prefix.
    if (type.empty()) throw CommandFailure{"PT_UnknownError", "'track_type' is not a track type"};
    if (type == "Audio") type = "AudioTrack";

    const auto n = count.get<std::int64_t>();
    json created = json::array();
    std::scoped_lock lock(mutex_);
    for (std::int64_t i = 0; i < n; ++i) {
        Track track;
        track.id = Support::newUUID();
        track.name = uniqueName(n == 1 ? name : fmt::format("{} {}", name, i + 1));
        track.type = type;
        track.format = format;
        created.push_back(track.name);
        tracks_.push_back(std::move(track));
    }
    changed = true;
    return done(json{{"number_of_tracks", n}, {"created_track_names", created}});
}

PTSLKit::PTSLResponse DAWSession::importAudio(const json& body, bool& changed) {
    const json& audioData = member(body, "audio_data");
    const std::vector<std::string> files = texts(audioData, "file_list");
    if (files.empty()) throw CommandFailure{"PT_NoClipsFound", "no files to import"};

    // Read every file before the session changes, so a bad file leaves the session as it was.
    std::vector<Track> imported;
    for (const std::string& file : files) {
        Track track;
        try {
            track.audio =
                std::make_shared<const ZuzaridiZid::AudioBuffer>(ZuzaridiZid::WAVFile::read(file).buffer);
        } catch (const std::exception& e) {
            throw CommandFailure{"OS_ReadError", fmt::format("cannot import '{}': {}", file, e.what())};
        }
        track.id = Support::newUUID();
        track.name = fs::path(file).stem().string();
        track.type = "AudioTrack";
        track.format = track.audio->channels.size() == 1 ? "TF_Mono" : "TF_Stereo";
        track.audioFile = file;
        imported.push_back(std::move(track));
    }
    std::scoped_lock lock(mutex_);
    for (Track& track : imported) {
        track.name = uniqueName(track.name);
        tracks_.push_back(std::move(track));
    }
    changed = true;
    return done(json{{"file_list", files}, {"destination_path", ""}});
}

PTSLKit::PTSLResponse DAWSession::renameTrack(const json& body, bool& changed) {
    const std::string id = optionalText(body, "track_id");
    const std::string current = optionalText(body, "current_name");
    const std::string wanted = text(body, "new_name");
    if (wanted.empty()) throw CommandFailure{"OS_IllegalCharacters", "a track needs a name"};
    std::scoped_lock lock(mutex_);
    auto found = std::find_if(tracks_.begin(), tracks_.end(),
                              [&](const Track& t) { return id.empty() ? t.name == current : t.id == id; });
    if (found == tracks_.end())
        throw CommandFailure{"PT_NoTrackFound",
                             fmt::format("no track named '{}'", id.empty() ? current : id)};
    if (found->name == wanted) return done();
    if (findTrack(wanted))
        throw CommandFailure{"OS_DuplicateName", fmt::format("a track named '{}' already exists", wanted)};
    found->name = wanted;
    changed = true;
    return done();
}

PTSLKit::PTSLResponse DAWSession::createMarker(const json& body, bool& changed) {
    const json& number = member(body, "number");
    if (!number.is_number_integer() || number.get<std::int64_t>() < 1)
        throw CommandFailure{"PT_UnknownError", "'number' must be a whole number above 0"};
    Marker marker;
    marker.number = number.get<std::int64_t>();
    marker.name = text(body, "name");
    marker.startTime = text(body, "start_time");
    marker.endTime = optionalText(body, "end_time");
    marker.comments = optionalText(body, "comments");
    std::scoped_lock lock(mutex_);
    if (std::any_of(markers_.begin(), markers_.end(),
                    [&](const Marker& m) { return m.number == marker.number; }))
        throw CommandFailure{"OS_DuplicateName",
                             fmt::format("memory location {} already exists", marker.number)};
    markers_.push_back(std::move(marker));
    changed = true;
    return done();
}

PTSLKit::PTSLResponse DAWSession::setSwitch(const json& body, bool solo, bool& changed) {
    const std::vector<std::string> names = texts(body, "track_names");
    const json& enabled = member(body, "enabled");
    if (!enabled.is_boolean()) throw CommandFailure{"PT_UnknownError", "'enabled' is not true or false"};
    std::scoped_lock lock(mutex_);
    std::vector<std::string> missing;
    for (const std::string& name : names)
        if (!findTrack(name)) missing.push_back(fmt::format("'{}'", name));
    if (!missing.empty())
        throw CommandFailure{"PT_NoTrackFound", fmt::format("no track named {}", fmt::join(missing, ", "))};
    for (const std::string& name : names)
        (solo ? findTrack(name)->soloed : findTrack(name)->muted) = enabled;
    changed = true;
    return done();
}

PTSLKit::PTSLResponse DAWSession::exportMix(const json& body, bool& changed) {
    auto job = std::make_shared<ExportJob>();
    const std::string fileName = text(body, "file_name");
    if (fileName.empty() || fileName.find('/') != std::string::npos)
        throw CommandFailure{"OS_IllegalCharacters", fmt::format("'{}' cannot be a file name", fileName)};
    job->extension = fileTypeOf(member(body, "file_type"));
    const json& audioInfo = member(body, "audio_info");
    job->sampleRate = sampleRateOf(member(audioInfo, "sample_rate"));
    job->coding = bitDepthOf(member(audioInfo, "bit_depth"));
    job->folder = text(member(body, "location_info"), "directory");
    std::error_code error;
    if (job->folder.empty() || !fs::is_directory(job->folder, error))
        throw CommandFailure{"OS_NoLocationFound", fmt::format("no folder '{}'", job->folder.string())};

    std::vector<std::string> sources;
    if (body.contains("mix_source_list") && body.at("mix_source_list").is_array())
        for (const json& source : body.at("mix_source_list"))
            sources.push_back(optionalText(source, "name"));
    if (sources.size() <= 1) {
        job->fileNames.push_back(fmt::format("{}.{}", fileName, job->extension));
    } else {
        for (std::string source : sources) {
            std::replace(source.begin(), source.end(), '/', '_');
            job->fileNames.push_back(fmt::format("{} ({}).{}", fileName, source, job->extension));
        }
    }

    job->taskId = Support::newUUID();
    {
        std::scoped_lock lock(mutex_);
        for (const Track& track : tracks_)
            job->tracks.push_back({track.audio, track.muted, track.soloed});
        job->frames = framesFor(lengthSeconds(), job->sampleRate);
        tasks_[job->taskId].id = job->taskId;
        jobs_.push_back(job);
    }
    jobsChanged_.notify_all();
    changed = true;
    PTSLKit::PTSLResponse answer;
    answer.header.status = Status::inProgress;
    answer.header.taskId = job->taskId;
    return answer;
}

PTSLKit::PTSLResponse DAWSession::taskStatus(const PTSLKit::PTSLRequest& call, const json& body) {
    std::string id = optionalText(body, "task_id");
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
        const bool stuck = std::any_of(options_.faults.begin(), options_.faults.end(),
                                       [](const DAWFault& f) { return f.kind == DAWFault::Kind::stuckTask; });
        const bool waits = std::any_of(options_.faults.begin(), options_.faults.end(), [](const DAWFault& f) {
            return f.kind == DAWFault::Kind::userInputTask;
        });
        if (waits)
            status = Status::waitingForUserInput;
        else if (stuck)
            status = Status::inProgress;
        else if (task.rendered && !task.errorJSON.empty())
            status = Status::failed;
        // Even a quick render is reported in progress once: an export is never done at first sight.
        else if (task.rendered && task.polls > 0)
            status = Status::completed;
        if (status == Status::failed) errors = task.errorJSON;
        ++task.polls;
        task.status = status;
    }
    PTSLKit::PTSLResponse answer =
        done(json{{"task_id", id}, {"status", statusName(status)}, {"progress", rendered ? 100 : 50}});
    answer.header.status = status;
    answer.header.taskId = id;
    answer.header.progress = rendered ? 100 : 50;
    answer.errorJSON = errors;
    return answer;
}

void DAWSession::work(std::stop_token stop) {
    for (;;) {
        std::shared_ptr<ExportJob> job;
        {
            std::unique_lock lock(mutex_);
            if (!jobsChanged_.wait(lock, stop, [this] { return !jobs_.empty(); })) return;
            job = jobs_.front();
            jobs_.pop_front();
        }
        std::vector<std::string> written;
        std::string errors;
        try {
            std::string bytes;
            if (job->extension == "wav") {
                const ZuzaridiZid::AudioBuffer mix = renderMix(job->tracks, job->sampleRate, job->frames);
                const ZuzaridiZid::WAVFormat format{static_cast<std::int64_t>(job->sampleRate), 2,
                                                    job->coding.bits, job->coding.isFloat};
                bytes = ZuzaridiZid::WAVFile::data(mix, format);
            } else {
                bytes = placeholder(job->extension);
            }
            for (const std::string& name : job->fileNames) {
                Support::writeFileAtomically(job->folder / name, bytes);
                written.push_back((job->folder / name).string());
            }
        } catch (const std::exception& e) {
            errors = errorJSON("OS_WritePermissions", fmt::format("the bounce failed: {}", e.what()));
        }
        finishTask(job->taskId, std::move(written), std::move(errors));
    }
}

void DAWSession::finishTask(const std::string& taskId, std::vector<std::string> files, std::string errors) {
    json state;
    std::uint64_t sequence = 0;
    {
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

DAWSession::Track* DAWSession::findTrack(const std::string& name) {
    auto found = std::find_if(tracks_.begin(), tracks_.end(), [&](const Track& t) { return t.name == name; });
    return found == tracks_.end() ? nullptr : &*found;
}

double DAWSession::lengthSeconds() const {
    double longest = 0;
    for (const Track& track : tracks_)
        if (track.audio) longest = std::max(longest, track.audio->durationSeconds());
    return longest > 0 ? longest : options_.emptyLengthSeconds;
}

json DAWSession::stateJSON() const {
    std::scoped_lock lock(mutex_);
    return stateLocked();
}

json DAWSession::stateLocked() const {
    json tracks = json::array();
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        const Track& t = tracks_[i];
        json track{{"name", t.name},     {"id", t.id},       {"index", i + 1},    {"type", t.type},
                   {"format", t.format}, {"muted", t.muted}, {"soloed", t.soloed}};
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
    for (const auto& [id, task] : tasks_)
        tasks.push_back(json{{"taskId", id},
                             {"status", statusName(task.status)},
                             {"rendered", task.rendered},
                             {"files", task.files},
                             {"failed", !task.errorJSON.empty()}});
    json sessions = json::array();
    for (const auto& [id, application] : registrations_)
        sessions.push_back(json{{"sessionId", id}, {"applicationName", application}});
    return json{{"version", options_.version},
                {"session", json{{"name", options_.sessionName},
                                 {"path", options_.sessionPath},
                                 {"sampleRate", sessionSampleRate},
                                 {"bitDepth", 24},
                                 {"audioFormat", "WAVE"},
                                 {"startTime", "00:00:00:00"},
                                 {"length", timecode(lengthSeconds())}}},
                {"registrations", sessions},
                {"tracks", tracks},
                {"markers", markers},
                {"tasks", tasks}};
}

void DAWSession::persist(json state, std::uint64_t sequence) {
    if (options_.stateFile.empty()) return;
    std::scoped_lock lock(stateFileMutex_);
    if (sequence < writtenChange_) return;
    Support::writeFileAtomically(options_.stateFile, state.dump(2) + "\n");
    writtenChange_ = sequence;
}

void DAWSession::logRefusedCall(const PTSLKit::PTSLRequest& call, const std::string& outcome) {
    appendLog(call, outcome, {});
}

void DAWSession::appendLog(const PTSLKit::PTSLRequest& call, const std::string& outcome,
                           const std::string& taskId) {
    if (logFd_ < 0) return;
    json body;
    try {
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
    if (!taskId.empty()) line["replyTaskId"] = taskId;
    // One write of a whole line on an O_APPEND descriptor: lines of concurrent calls never interleave.
    const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    [[maybe_unused]] const ssize_t written = ::write(logFd_, text.data(), text.size());
}

} // namespace TessalyDAW
