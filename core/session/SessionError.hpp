#pragma once

#include "support/errors/Error.hpp"

#include <string>

namespace TessalyCore {

enum class SessionErrorKind {
    unreadableFolder, ///< the folder of stems cannot be listed
    otherTracks,      ///< the session holds tracks no build of these stems made, in the build's way
    newTakes,         ///< the session holds only earlier takes of the stems in the build's way
    stoppedImport,    ///< an earlier import of these stems went unanswered and may have made tracks
};

/// Why a session cannot be prepared from its stems. `description()` is the text the user reads
/// ("cannot list '/home/mia/Stems': No such file or directory").
class SessionError : public Support::Error<SessionErrorKind> {
public:
    SessionError(Kind kind, std::string description) : Error(kind, std::move(description)) {}
};

} // namespace TessalyCore
