#include "core/delivery/DeliveryError.hpp"

#include <cstring>
#include <fmt/core.h>
#include <utility>

namespace TessalyCore {

DeliveryError::DeliveryError(Kind kind, std::string detail, std::string description)
    : Error(kind, std::move(description)), detail_(std::move(detail)) {}

DeliveryError DeliveryError::hashMismatch(std::string file) {
    std::string text = file + " changed since its receipt was written \u2014 print it again";
    return {Kind::hashMismatch, std::move(file), std::move(text)};
}

DeliveryError DeliveryError::missing(std::string file) {
    std::string text = file + " is no longer where the receipt says";
    return {Kind::missing, std::move(file), std::move(text)};
}

DeliveryError DeliveryError::zipFailed(std::string text) {
    std::string description = "zip failed: " + text;
    return {Kind::zipFailed, std::move(text), std::move(description)};
}

DeliveryError DeliveryError::nothingPassed() {
    return {Kind::nothingPassed, {}, "no receipt passed QC; nothing to deliver"};
}

DeliveryError DeliveryError::fileSystem(std::string text) {
    std::string description = text;
    return {Kind::fileSystem, std::move(text), std::move(description)};
}

DeliveryError DeliveryError::cannot(std::string_view what, const std::filesystem::path& path, int error) {
    return fileSystem(fmt::format("cannot {} '{}': {}", what, path.string(), std::strerror(error)));
}

DeliveryError DeliveryError::cloudUnavailable() {
    return {Kind::cloudUnavailable,
            {},
            "cloud delivery needs the workspace: sign in, then deliver the share link again"};
}

DeliveryError DeliveryError::otherDelivery(std::string place) {
    std::string text = "'" + place + "' already holds another run's delivery: replace it or keep both";
    return {Kind::otherDelivery, std::move(place), std::move(text)};
}

DeliveryError DeliveryError::notADelivery(std::string place) {
    std::string text = "'" + place + "' holds files that are not a delivery: deliver among them or keep both";
    return {Kind::otherDelivery, std::move(place), std::move(text)};
}

DeliveryError DeliveryError::placeTaken(std::string place) {
    std::string text = "another delivery took '" + place + "' meanwhile; it stays as it is";
    return {Kind::placeTaken, std::move(place), std::move(text)};
}

DeliveryError DeliveryError::placeBlocked(std::string place, std::string name) {
    std::string text = name.empty()
                           ? "'" + place + "' was taken meanwhile by a file that is not a delivery; it stays as it is"
                           : "'" + name + "' in '" + place + "' is not a file of this delivery or of the one it "
                             "replaces, and this delivery needs its name; it stays as it is: move it away, then "
                             "deliver again";
    return {Kind::placeBlocked, std::move(place), std::move(text)};
}

DeliveryError DeliveryError::underWay(std::string place) {
    std::string text = "another delivery is under way in '" + place + "'";
    return {Kind::underWay, std::move(place), std::move(text)};
}

DeliveryError DeliveryError::takenBack(std::string place, std::string reason, std::string restored) {
    std::string text = "the delivery into '" + place + "' stopped: " + reason + ". What it had placed there was "
                       "taken back: " + restored;
    return {Kind::takenBack, std::move(place), std::move(text)};
}

DeliveryError DeliveryError::unfinished(std::string place, std::string reason, std::string why) {
    std::string text = "the delivery into '" + place + "' stopped part-way: " + reason +
                       ", and what it had done there could not be taken back: " + why +
                       ". Tessaly keeps its record of it: the next start of Tessaly, or the next delivery there, "
                       "finishes it or puts back what it replaced";
    return {Kind::unfinished, std::move(place), std::move(text)};
}

DeliveryError DeliveryError::stillInterrupted(std::string place) {
    std::string text = "a delivery into '" + place + "' was interrupted and can be neither finished nor taken back "
                       "yet (its words say why); nothing else goes there until it is: do what they ask, then "
                       "deliver again";
    return {Kind::stillInterrupted, std::move(place), std::move(text)};
}

DeliveryError DeliveryError::replaceRefused(std::string place, std::string reason) {
    std::string text = "cannot replace what '" + place + "' holds: " + reason + "; keep both instead";
    return {Kind::replaceRefused, std::move(place), std::move(text)};
}

} // namespace TessalyCore
