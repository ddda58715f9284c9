#include "core/session/SessionBuilder.hpp"

#include "PTSLKit/vocabulary/markers/CreateMemoryLocation.hpp"
#include "PTSLKit/vocabulary/tracks/CreateNewTracks.hpp"
#include "PTSLKit/vocabulary/import/ImportAudio.hpp"
#include "PTSLKit/client/PTSLClient.hpp"
#include "PTSLKit/client/PTSLError.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLTrack.hpp"
#include "PTSLKit/vocabulary/tracks/RenameTargetTrack.hpp"

#include <fmt/format.h>
#include <set>
#include <system_error>
#include <utility>

namespace TessalyCore {
namespace {

using namespace PTSLKit;

CreateNewTracks newTrack(const std::string& name, PTSLTrackFormat format, PTSLTrackType type) {
    return {.numberOfTracks = 1,
            .trackName = name,
            .trackFormat = format,
            .trackType = type,
            .trackTimebase = PTSLTrackTimebase::ttbSamples,
            .insertionPointPosition = PTSLTrackInsertionPoint::tiPointLast,
            .insertionPointTrackName = {}};
}

std::string errorText(const std::exception& error) {
    if (const auto* ptsl = dynamic_cast<const PTSLError*>(&error)) return ptsl->description();
    return error.what();
}

bool isCancellation(const std::exception& error) {
    const auto* system = dynamic_cast<const std::system_error*>(&error);
    return system && system->code() == std::errc::operation_canceled;
}

} // namespace

SessionBuilder::SessionBuilder(std::shared_ptr<PTSLClient> client) : client_(std::move(client)) {}

std::vector<std::string> SessionBuilder::log() const {
    std::scoped_lock lock(mutex_);
    return log_;
}

void SessionBuilder::write(const std::string& line, const LineHandler& onLine) {
    {
        std::scoped_lock lock(mutex_);
        log_.push_back(line);
    }
    if (onLine) onLine(line);
}

void SessionBuilder::build(const SessionPlan& plan, const LineHandler& onLine, std::stop_token stop) {
    // What the session has before this build; the tracks it creates are not added.
    std::set<std::string> existing;
    try {
        for (const PTSLTrack& track : client_->trackList(stop))
            existing.insert(track.name);
    } catch (const std::exception&) {
        existing.clear(); // an unreadable track list counts as an empty session
    }

    for (const PlannedFolder& folder : plan.folders) {
        if (!existing.contains(folder.name)) {
            client_->send(newTrack(folder.name, PTSLTrackFormat::tfStereo, PTSLTrackType::routingFolder),
                          stop);
            write("folder " + folder.name, onLine);
        }
        if (folder.aux && !existing.contains(*folder.aux)) {
            client_->send(newTrack(*folder.aux, PTSLTrackFormat::tfStereo, PTSLTrackType::aux), stop);
            write("aux " + *folder.aux, onLine);
        }
    }

    for (const PlannedVCA& vca : plan.vcas)
        if (!existing.contains(vca.name)) {
            client_->send(newTrack(vca.name, PTSLTrackFormat::tfMono, PTSLTrackType::vca), stop);
            write("VCA " + vca.name, onLine);
        }

    if (!plan.tracks.empty()) {
        std::vector<std::string> paths;
        for (const PlannedTrack& track : plan.tracks)
            paths.push_back(track.stem.string());
        const std::size_t sent = paths.size();
        const ImportResponse answer = client_->send(
            ImportAudio::make(PTSLAudioData::make(
                std::move(paths), true, PTSLMediaDestination::mdNewTrack, PTSLMediaLocation::mlSessionStart,
                {PTSLSpotLocationType::start, {}, PTSLTrackOffsetOptions::timeCode})),
            stop);
        write("imported " + std::to_string(answer.fileList ? answer.fileList->size() : sent) +
                  " stem(s) at the session start",
              onLine);

        // Pro Tools names an imported track after its file, without the extension.
        for (const PlannedTrack& track : plan.tracks) {
            const std::string current = track.stem.stem().string();
            if (current == track.name) continue;
            const std::string change = current + " \u2192 " + track.name;
            try {
                client_->send(RenameTargetTrack{.trackId = {}, .newName = track.name, .currentName = current},
                              stop);
            } catch (const std::exception& error) {
                if (isCancellation(error)) throw;
                write("could not rename " + change + ": " + errorText(error), onLine);
                continue;
            }
            write("renamed " + change, onLine);
        }
    }

    std::int64_t number = 0;
    for (const SessionPlan::Pair& marker : plan.markers) {
        client_->send(CreateMemoryLocation::make(++number, marker.name, marker.time, {},
                                                 PTSLMemoryLocationReference::mlrAbsolute, {}, 0),
                      stop);
        write("marker " + marker.name + " at " + marker.time, onLine);
    }

    if (!plan.mutes.empty()) {
        client_->setMute(plan.mutes, true, stop);
        write(fmt::format("muted {}", fmt::join(plan.mutes, ", ")), onLine);
    }

    for (const PlannedFolder& folder : plan.folders)
        if (folder.bus)
            write("route " + folder.name + " \u2192 " + *folder.bus +
                      " by hand (no bus-assignment-by-name command at PTSL 2025.10)",
                  onLine);
}

} // namespace TessalyCore
