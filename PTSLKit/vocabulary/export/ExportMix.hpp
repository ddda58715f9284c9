#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/vocabulary/export/PTSLEMAudioInfo.hpp"
#include "PTSLKit/vocabulary/export/PTSLEMDolbyAtmosInfo.hpp"
#include "PTSLKit/vocabulary/export/PTSLEMFileType.hpp"
#include "PTSLKit/vocabulary/export/PTSLEMLocationInfo.hpp"
#include "PTSLKit/vocabulary/export/PTSLEMSourceInfo.hpp"
#include "PTSLKit/vocabulary/export/PTSLEMVideoInfo.hpp"
#include "PTSLKit/vocabulary/common/PTSLEmpty.hpp"
#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/common/PTSLTripleBool.hpp"

#include <string>
#include <tuple>
#include <vector>

namespace PTSLKit {

/// Bounces a mix of sources to a file; every field is sent. Answered without a body; the
/// bounce runs as a task.
struct ExportMix {
    std::string presetPath{};
    std::string fileName{};
    PTSLEMFileType fileType{};
    std::vector<PTSLEMSourceInfo> filesList{};
    PTSLEMAudioInfo audioInfo{};
    PTSLEMVideoInfo videoInfo{};
    PTSLEMLocationInfo locationInfo{};
    PTSLEMDolbyAtmosInfo dolbyAtmosInfo{};
    PTSLTripleBool offlineBounce{};
    std::vector<PTSLEMSourceInfo> mixSourceList{};

    static constexpr PTSLCommand command = PTSLCommand::exportMix;
    static constexpr bool hasBody = true;
    using Response = PTSLEmpty;

    /// A bounce of `mixSources` into `directory` (a "/" appended unless it ends in one), without
    /// preset, video or Dolby Atmos, not imported back.
    static ExportMix make(std::string fileName, std::string directory,
                          std::vector<PTSLEMSourceInfo> mixSources, PTSLEMAudioInfo audioInfo,
                          PTSLEMFileType fileType, bool offlineBounce);

    static constexpr auto fields() {
        return std::tuple{PTSLField{"presetPath", &ExportMix::presetPath},
                          PTSLField{"fileName", &ExportMix::fileName},
                          PTSLField{"fileType", &ExportMix::fileType},
                          PTSLField{"filesList", &ExportMix::filesList},
                          PTSLField{"audioInfo", &ExportMix::audioInfo},
                          PTSLField{"videoInfo", &ExportMix::videoInfo},
                          PTSLField{"locationInfo", &ExportMix::locationInfo},
                          PTSLField{"dolbyAtmosInfo", &ExportMix::dolbyAtmosInfo},
                          PTSLField{"offlineBounce", &ExportMix::offlineBounce},
                          PTSLField{"mixSourceList", &ExportMix::mixSourceList}};
    }
    bool operator==(const ExportMix&) const = default;
};

} // namespace PTSLKit
