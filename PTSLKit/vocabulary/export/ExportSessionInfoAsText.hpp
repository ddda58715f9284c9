/*
 * Defines the request for session information as text, tied at compile time to its command and to
 * its reply type, SessionInfoTextResponse. A caller normally gets one from make(), and fields()
 * then maps its members to their keys.
 */
#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/vocabulary/export/PTSLESIOutputType.hpp"
#include "PTSLKit/vocabulary/export/PTSLFadeHandlingType.hpp"
#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/export/PTSLTextAsFileFormat.hpp"
#include "PTSLKit/vocabulary/export/PTSLTrackListType.hpp"
#include "PTSLKit/vocabulary/common/PTSLTrackOffsetOptions.hpp"
#include "PTSLKit/vocabulary/export/SessionInfoTextResponse.hpp"

#include <string>
#include <tuple>

namespace PTSLKit {

/// Asks for the session information as text; every field is sent.
struct ExportSessionInfoAsText {
    // The flags start out false, so a default-constructed request leaves out the optional
    // sections.
    bool includeFileList = false;
    bool includeClipList = false;
    bool includeMarkers = false;
    bool includePluginList = false;
    bool includeTrackEdls = false;
    bool showSubFrames = false;
    bool includeUserTimestamps = false;
    // Empty braces give the enums the value 0, which is tListTypeUnknown here, not a usable
    // choice. make() replaces it in all five enum members; code that builds the struct by hand has
    // to do the same.
    PTSLTrackListType trackListType{};
    PTSLFadeHandlingType fadeHandlingType{};
    PTSLTrackOffsetOptions trackOffsetOptions{};
    PTSLTextAsFileFormat textAsFileFormat{};
    PTSLESIOutputType outputType{};
    // make() leaves this empty because it selects esiString.
    std::string outputPath{};

    static constexpr PTSLCommand command = PTSLCommand::exportSessionInfoAsText;
    static constexpr bool hasBody = true;
    using Response = SessionInfoTextResponse;

    /// All tracks, crossfades shown, offsets in time code, UTF-8, returned as text in the reply.
    static ExportSessionInfoAsText make(bool includePluginList, bool includeMarkers);

    // Pairs a key string with a pointer to member, so generic code can walk the request without
    // knowing its type. A new member needs an entry here as well, or code that works from this
    // tuple will not see it.
    static constexpr auto fields() {
        return std::tuple{PTSLField{"includeFileList", &ExportSessionInfoAsText::includeFileList},
                          PTSLField{"includeClipList", &ExportSessionInfoAsText::includeClipList},
                          PTSLField{"includeMarkers", &ExportSessionInfoAsText::includeMarkers},
                          PTSLField{"includePluginList", &ExportSessionInfoAsText::includePluginList},
                          PTSLField{"includeTrackEdls", &ExportSessionInfoAsText::includeTrackEdls},
                          PTSLField{"showSubFrames", &ExportSessionInfoAsText::showSubFrames},
                          PTSLField{"includeUserTimestamps", &ExportSessionInfoAsText::includeUserTimestamps},
                          PTSLField{"trackListType", &ExportSessionInfoAsText::trackListType},
                          PTSLField{"fadeHandlingType", &ExportSessionInfoAsText::fadeHandlingType},
                          PTSLField{"trackOffsetOptions", &ExportSessionInfoAsText::trackOffsetOptions},
                          PTSLField{"textAsFileFormat", &ExportSessionInfoAsText::textAsFileFormat},
                          PTSLField{"outputType", &ExportSessionInfoAsText::outputType},
                          PTSLField{"outputPath", &ExportSessionInfoAsText::outputPath}};
    }
    // Compares the members directly, not through fields(), so outputPath counts even when
    // outputType is esiString.
    bool operator==(const ExportSessionInfoAsText&) const = default;
};

} // namespace PTSLKit
