/*
 * Groups the video part of an export, with the codec nested inside it, and starts out as an export
 * without video.
 */
#pragma once

#include "PTSLKit/vocabulary/export/PTSLEMCodecInfo.hpp"
#include "PTSLKit/vocabulary/export/PTSLEMVideoExportOptions.hpp"
#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/common/PTSLTripleBool.hpp"

#include <tuple>

namespace PTSLKit {

/// What an export does with video; by default nothing.
struct PTSLEMVideoInfo {
    PTSLTripleBool includeVideo = PTSLTripleBool::tbFalse;
    // Starts at veNone (1), not at 0, which is emveOptionsUnknown; includeVideo defaults to
    // tbFalse to match.
    PTSLEMVideoExportOptions exportOption = PTSLEMVideoExportOptions::veNone;
    PTSLTripleBool replaceTimecodeTrack = PTSLTripleBool::tbFalse;
    PTSLEMCodecInfo codecInfo{};

    // codecInfo is a struct with its own fields(), so its entry leads to a nested value.
    static constexpr auto fields() {
        return std::tuple{PTSLField{"includeVideo", &PTSLEMVideoInfo::includeVideo},
                          PTSLField{"exportOption", &PTSLEMVideoInfo::exportOption},
                          PTSLField{"replaceTimecodeTrack", &PTSLEMVideoInfo::replaceTimecodeTrack},
                          PTSLField{"codecInfo", &PTSLEMVideoInfo::codecInfo}};
    }
    bool operator==(const PTSLEMVideoInfo&) const = default;
};

} // namespace PTSLKit
