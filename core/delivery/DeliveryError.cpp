#include "core/delivery/DeliveryError.hpp"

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

DeliveryError DeliveryError::placeTaken(std::string place, Taken by) {
    std::string text;
    switch (by) {
    case Taken::byDelivery:
        text = "another delivery took '" + place + "' meanwhile; it stays as it is";
        break;
    case Taken::byFile:
        text = "'" + place + "' was taken meanwhile by a file that is not a delivery; it stays as it is";
        break;
    case Taken::underWay:
        text = "another delivery is under way in '" + place + "'";
        break;
    }
    return {Kind::placeTaken, std::move(place), std::move(text)};
}

DeliveryError DeliveryError::unfinished(std::string place, std::string reason) {
    std::string text = "the delivery into '" + place + "' did not finish: " + reason + ". '" + place +
                       "' holds no delivery document now; the next delivery there or the next start of Tessaly "
                       "finishes it";
    return {Kind::unfinished, std::move(place), std::move(text)};
}

DeliveryError DeliveryError::replaceRefused(std::string place, std::string reason) {
    std::string text = "cannot replace what '" + place + "' holds: " + reason + "; keep both instead";
    return {Kind::replaceRefused, std::move(place), std::move(text)};
}

} // namespace TessalyCore
