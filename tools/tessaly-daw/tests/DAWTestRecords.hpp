/*
 * Builds ready-filled PTSL request records, so that a test names only the values it varies and the
 * rest stay fixed here. Strings and vectors come in by value and are moved into the record, so
 * callers can pass literals and temporaries. The functions keep no state and do not depend on each
 * other.
 */
#pragma once

// Request records as the session builder and the print runner fill them.

#include "PTSLKit/vocabulary/common/PTSLRequests.hpp"

#include <string>
#include <vector>

namespace TessalyDAWTest {

inline PTSLKit::CreateNewTracks newTrack(std::string name, PTSLKit::PTSLTrackType type) {
    // The values are matched to the record by position, so their order here has to follow the
    // record's own.
    return {1,
            std::move(name),
            PTSLKit::PTSLTrackFormat::tfStereo,
            type,
            PTSLKit::PTSLTrackTimebase::ttbSamples,
            PTSLKit::PTSLTrackInsertionPoint::tiPointLast,
            ""};
}

inline PTSLKit::ImportAudio importOf(std::vector<std::string> files) {
    return PTSLKit::ImportAudio::make(PTSLKit::PTSLAudioData::make(
        std::move(files), true, PTSLKit::PTSLMediaDestination::mdNewTrack,
        PTSLKit::PTSLMediaLocation::mlSessionStart,
        {PTSLKit::PTSLSpotLocationType::start, "", PTSLKit::PTSLTrackOffsetOptions::timeCode}));
}

inline PTSLKit::CreateMemoryLocation marker(std::int64_t number, std::string name, std::string time) {
    return PTSLKit::CreateMemoryLocation::make(number, std::move(name), std::move(time), "",
                                               PTSLKit::PTSLMemoryLocationReference::mlrAbsolute, "", 0);
}

inline PTSLKit::ExportMix exportOf(std::string fileName, std::string folder, PTSLKit::PTSLBitDepth depth,
                                   PTSLKit::PTSLSampleRate rate,
                                   PTSLKit::PTSLEMFileType type = PTSLKit::PTSLEMFileType::emfTypeWAV) {
    // The source is the bus named "Mix" in every record, so two exports differ only in the
    // arguments given here.
    return PTSLKit::ExportMix::make(
        std::move(fileName), std::move(folder), {PTSLKit::PTSLEMSourceInfo::bus("Mix")},
        PTSLKit::PTSLEMAudioInfo::make(depth, rate, PTSLKit::PTSLExportFormat::efInterleaved,
                                       PTSLKit::PTSLEMDeliveryFormat::emDFFilePerMixSource, false),
        type, true);
}

} // namespace TessalyDAWTest
