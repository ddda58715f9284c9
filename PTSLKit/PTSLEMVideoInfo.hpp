/*
 * Describes the video part of an export as plain values whose defaults leave video out, with a
 * table that pairs each member with its name.
 */
#pragma once

#include "PTSLKit/PTSLEMCodecInfo.hpp"
#include "PTSLKit/PTSLEMVideoExportOptions.hpp"
#include "PTSLKit/PTSLField.hpp"
#include "PTSLKit/PTSLTripleBool.hpp"

#include <tuple>

namespace PTSLKit {

/// What an export does with video; by default nothing.
struct PTSLEMVideoInfo {
    // The defaults are named outright instead of left to `{}`, so they do not depend on which
    // enumerator has the value zero.
    PTSLTripleBool includeVideo = PTSLTripleBool::tbFalse;
    PTSLEMVideoExportOptions exportOption = PTSLEMVideoExportOptions::veNone;
    PTSLTripleBool replaceTimecodeTrack = PTSLTripleBool::tbFalse;
    PTSLEMCodecInfo codecInfo{};

    static constexpr auto fields() {
        return std::tuple{PTSLField{"includeVideo", &PTSLEMVideoInfo::includeVideo},
                          PTSLField{"exportOption", &PTSLEMVideoInfo::exportOption},
                          PTSLField{"replaceTimecodeTrack", &PTSLEMVideoInfo::replaceTimecodeTrack},
                          PTSLField{"codecInfo", &PTSLEMVideoInfo::codecInfo}};
    }
    bool operator==(const PTSLEMVideoInfo&) const = default;
};

} // namespace PTSLKit
