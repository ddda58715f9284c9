#pragma once

#include "support/errors/Error.hpp"

#include <cstddef>
#include <string>

namespace TessalyCore {

enum class TessalyCloudErrorKind {
    notFound,    ///< something the workspace should hold is not there
    notSignedIn, ///< a workspace delivery without a workspace connection
    noEngineer,  ///< no engineer name to file the workspace's folders under
    sheetLost,   ///< the workspace's Spec Sheet no longer reads as one, or lost rows: not saved over
};

/// A workspace failure of the application's own; the platform's failures reach callers as
/// KeloError, unchanged. `description()` is what the user reads; `detail()` is what was looked
/// for, or the Spec Sheet document's title (empty for notSignedIn and noEngineer).
class TessalyCloudError : public Support::Error<TessalyCloudErrorKind> {
public:
    /// "<what> not found in the workspace".
    static TessalyCloudError notFound(std::string what);
    /// "sign in to Halvorne first".
    static TessalyCloudError notSignedIn();
    /// "no engineer name for the Tessaly folder: type your name in Settings › Workspace".
    static TessalyCloudError noEngineer();
    /// The workspace's Spec Sheet document `title` lost `lostRows` rows since this machine read
    /// it, or (0) no longer reads as a sheet: "the workspace's Spec Sheet "<title>" lost 5
    /// row(s) since this machine read it" or "… no longer reads as a sheet", then ", so it was
    /// not saved over and your local sheet is kept: keep yours and write it to the workspace,
    /// or take the workspace's".
    static TessalyCloudError sheetLost(std::string title, std::size_t lostRows);
    /// The workspace's Spec Sheet document `title` has a table that does not read (`damage`,
    /// as SpecSheet::damage says it): "the workspace's Spec Sheet "<title>" cannot be read
    /// whole: <damage>", then the same ending as sheetLost. Of the kind sheetLost.
    static TessalyCloudError sheetDamaged(std::string title, const std::string& damage);

    const std::string& detail() const noexcept { return detail_; }

    bool operator==(const TessalyCloudError& other) const {
        return kind() == other.kind() && detail_ == other.detail_;
    }

private:
    TessalyCloudError(Kind kind, std::string detail, std::string description);

    std::string detail_;
};

} // namespace TessalyCore
