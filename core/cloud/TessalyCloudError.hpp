#pragma once

#include "support/errors/Error.hpp"

#include <string>

namespace TessalyCore {

enum class TessalyCloudErrorKind {
    notFound,    ///< something the workspace should hold is not there
    notSignedIn, ///< a workspace delivery without a workspace connection
    noEngineer,  ///< no engineer name to file the workspace's folders under
};

/// A workspace failure of the application's own; the platform's failures reach callers as
/// KeloError, unchanged. `description()` is what the user reads; `detail()` is what was looked
/// for (empty for notSignedIn and noEngineer).
class TessalyCloudError : public Support::Error<TessalyCloudErrorKind> {
public:
    /// "<what> not found in the workspace".
    static TessalyCloudError notFound(std::string what);
    /// "sign in to Halvorne first".
    static TessalyCloudError notSignedIn();
    /// "no engineer name for the Tessaly folder: type your name in Settings › Workspace".
    static TessalyCloudError noEngineer();

    const std::string& detail() const noexcept { return detail_; }

    bool operator==(const TessalyCloudError& other) const {
        return kind() == other.kind() && detail_ == other.detail_;
    }

private:
    TessalyCloudError(Kind kind, std::string detail, std::string description);

    std::string detail_;
};

} // namespace TessalyCore
