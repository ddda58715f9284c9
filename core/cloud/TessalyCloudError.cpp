#include "core/cloud/TessalyCloudError.hpp"

#include <utility>

namespace TessalyCore {

TessalyCloudError::TessalyCloudError(Kind kind, std::string detail, std::string description)
    : Error(kind, std::move(description)), detail_(std::move(detail)) {}

TessalyCloudError TessalyCloudError::notFound(std::string what) {
    std::string text = what + " not found in the workspace";
    return {Kind::notFound, std::move(what), std::move(text)};
}

TessalyCloudError TessalyCloudError::notSignedIn() {
    return {Kind::notSignedIn, {}, "sign in to Halvorne first"};
}

TessalyCloudError TessalyCloudError::noEngineer() {
    return {Kind::noEngineer, {}, "no engineer name for the Tessaly folder: type your name in Settings \u203A Workspace"};
}

} // namespace TessalyCore
