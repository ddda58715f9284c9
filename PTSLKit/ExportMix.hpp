#pragma once

#include "PTSLKit/PTSLCommand.hpp"
#include "PTSLKit/PTSLEMAudioInfo.hpp"
#include "PTSLKit/PTSLEMDolbyAtmosInfo.hpp"
#include "PTSLKit/PTSLEMFileType.hpp"
#include "PTSLKit/PTSLEMLocationInfo.hpp"
#include "PTSLKit/PTSLEMSourceInfo.hpp"
#include "PTSLKit/PTSLEMVideoInfo.hpp"
#include "PTSLKit/PTSLEmpty.hpp"
#include "PTSLKit/PTSLField.hpp"
#include "PTSLKit/PTSLTripleBool.hpp"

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
