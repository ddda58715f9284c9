/*
 * Describes the request that creates a session, with PTSLEmpty as its reply type. make() derives
 * the template flag and fixes the cloud and AAF members, while fields() lists the members under
 * their names, including those a given choice leaves empty.
 */
#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/vocabulary/common/PTSLEmpty.hpp"
#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/common/PTSLFileType.hpp"
#include "PTSLKit/vocabulary/session/PTSLIOSettings.hpp"
#include "PTSLKit/vocabulary/session/PTSLSampleRate.hpp"

#include <string>
#include <tuple>

namespace PTSLKit {

/// Creates a new session; every field is sent.
struct CreateSession {
    // Keep the order of the members in step with make(), whose designated initialisers must follow
    // it.
    std::string sessionName{};
    // The type itself does not tie this to templateName: make() derives it, but code that fills
    // the members directly must set both.
    bool createFromTemplate = false;
    std::string templateGroup{};
    std::string templateName{};
    PTSLFileType fileType{};
    // Starts as sRateUnknown (0), which is no rate; make() overwrites it with the caller's value.
    PTSLSampleRate sampleRate{};
    PTSLIOSettings inputOutputSettings{};
    bool isInterleaved = false;
    // make() takes this as its second argument, next to sessionName. Both are strings, so swapping
    // them compiles without an error.
    std::string sessionLocation{};
    bool isCloudProject = false;
    // Goes with pathToAaf. make() leaves the pair at false and empty, so a request based on an AAF
    // has to set both afterwards.
    bool createFromAaf = false;
    std::string pathToAaf{};

    static constexpr PTSLCommand command = PTSLCommand::createSession;
    static constexpr bool hasBody = true;
    using Response = PTSLEmpty;

    /// A session from a template when `templateName` is not empty; never a cloud project or from AAF.
    static CreateSession make(std::string sessionName, std::string sessionLocation, PTSLSampleRate sampleRate,
                              PTSLFileType fileType, PTSLIOSettings inputOutputSettings, bool isInterleaved,
                              std::string templateGroup, std::string templateName);

    // A member left out here would still be compared by operator== but would not appear among the
    // named fields.
    static constexpr auto fields() {
        return std::tuple{PTSLField{"sessionName", &CreateSession::sessionName},
                          PTSLField{"createFromTemplate", &CreateSession::createFromTemplate},
                          PTSLField{"templateGroup", &CreateSession::templateGroup},
                          PTSLField{"templateName", &CreateSession::templateName},
                          PTSLField{"fileType", &CreateSession::fileType},
                          PTSLField{"sampleRate", &CreateSession::sampleRate},
                          PTSLField{"inputOutputSettings", &CreateSession::inputOutputSettings},
                          PTSLField{"isInterleaved", &CreateSession::isInterleaved},
                          PTSLField{"sessionLocation", &CreateSession::sessionLocation},
                          PTSLField{"isCloudProject", &CreateSession::isCloudProject},
                          PTSLField{"createFromAaf", &CreateSession::createFromAaf},
                          PTSLField{"pathToAaf", &CreateSession::pathToAaf}};
    }
    bool operator==(const CreateSession&) const = default;
};

} // namespace PTSLKit
