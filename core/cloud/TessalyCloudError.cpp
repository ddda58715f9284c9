/*
 * Builds each workspace error from a kind, a detail and the sentence the user reads, all handed to
 * the private constructor. The detail is the missing thing or the sheet's title, or is empty.
 * Since equality compares kind and detail alone, neither the wording nor the row count tells two
 * errors apart.
 */
#include "core/cloud/TessalyCloudError.hpp"

#include <utility>

namespace TessalyCore {

TessalyCloudError::TessalyCloudError(Kind kind, std::string detail, std::string description)
    : Error(kind, std::move(description)), detail_(std::move(detail)) {}

TessalyCloudError TessalyCloudError::notFound(std::string what) {
    // The sentence is composed before `what` is moved into the detail; after the move it could no
    // longer be read.
    std::string text = what + " not found in the workspace";
    return {Kind::notFound, std::move(what), std::move(text)};
}

TessalyCloudError TessalyCloudError::notSignedIn() {
    return {Kind::notSignedIn, {}, "sign in to Halvorne first"};
}

namespace {

constexpr const char* notSavedOver = ", so it was not saved over and your local sheet is kept: keep yours and write "
                                     "it to the workspace, or take the workspace's";

} // namespace

TessalyCloudError TessalyCloudError::sheetLost(std::string title, std::size_t lostRows) {
    std::string text = "the workspace's Spec Sheet \"" + title + "\" " +
                       (lostRows > 0 ? "lost " + std::to_string(lostRows) + " row(s) since this machine read it"
                                     : std::string("no longer reads as a sheet")) +
                       notSavedOver;
    return {Kind::sheetLost, std::move(title), std::move(text)};
}

TessalyCloudError TessalyCloudError::sheetDamaged(std::string title, const std::string& damage) {
    std::string text = "the workspace's Spec Sheet \"" + title + "\" cannot be read whole: " + damage + notSavedOver;
    // Shares its kind with sheetLost, so for one title the two compare equal and callers handle
    // them alike; the damage survives in the description alone.
    return {Kind::sheetLost, std::move(title), std::move(text)};
}

TessalyCloudError TessalyCloudError::noEngineer() {
    return {Kind::noEngineer, {}, "no engineer name for the Tessaly folder: type your name in Settings \u203A Workspace"};
}

} // namespace TessalyCore
