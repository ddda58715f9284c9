/*
 * Turns the ways a delivery can be refused or fail into error values: a factory pairs a kind with
 * a payload and a finished message, and the constructor passes kind and message to the base class
 * while keeping the payload here. Several factories share one kind, so two errors about the same
 * place can compare equal although their messages differ; code that must tell them apart has only
 * the message to go by. The functions work purely on the strings and numbers handed to them and
 * look at no file themselves.
 */
#include "core/delivery/DeliveryError.hpp"

#include <cstring>
#include <fmt/core.h>
#include <fmt/ranges.h>
#include <utility>

namespace TessalyCore {

// Private, so an error is made through the named factories, which keep kind, payload and wording
// in step.
DeliveryError::DeliveryError(Kind kind, std::string detail, std::string description)
    : Error(kind, std::move(description)), detail_(std::move(detail)) {}

DeliveryError DeliveryError::hashMismatch(std::string file) {
    // The name is copied, not moved, into the payload: a braced list is evaluated left to right,
    // and the message after it still reads the name. The other factories that use their argument
    // twice do the same.
    return {Kind::hashMismatch, file, file + " changed since its receipt was written \u2014 print it again"};
}

DeliveryError DeliveryError::missing(std::string file) {
    return {Kind::missing, file, file + " is no longer where the receipt says"};
}

DeliveryError DeliveryError::zipFailed(std::string text) {
    return {Kind::zipFailed, text, "zip failed: " + text};
}

DeliveryError DeliveryError::nothingPassed() {
    // The payload is empty, so two of these errors always compare equal.
    return {Kind::nothingPassed, {}, "no receipt passed QC; nothing to deliver"};
}

DeliveryError DeliveryError::fileSystem(std::string text) {
    // The whole text is the payload as well, so two file-system errors are equal only when their
    // wording matches exactly.
    return {Kind::fileSystem, text, text};
}

DeliveryError DeliveryError::cannot(std::string_view what, const std::filesystem::path& path, int error) {
    // The error number comes in as an argument, so a caller takes errno right after the failed
    // call, before another call can change it. With ENOENT, "open" and /a/b, Linux gives "cannot
    // open '/a/b': No such file or directory".
    return fileSystem(fmt::format("cannot {} '{}': {}", what, path.string(), std::strerror(error)));
}

DeliveryError DeliveryError::cloudUnavailable() {
    return {Kind::cloudUnavailable, {},
            "cloud delivery needs the workspace: sign in, then deliver the share link again"};
}

DeliveryError DeliveryError::otherDelivery(std::string place) {
    return {Kind::otherDelivery, place,
            "'" + place + "' already holds another run's delivery: replace it or keep both"};
}

DeliveryError DeliveryError::notADelivery(std::string place) {
    // Equal to otherDelivery() for the same place, since kind and payload match; only the message
    // tells the user which case it is.
    return {Kind::otherDelivery, place,
            "'" + place + "' holds files that are not a delivery: deliver among them or keep both"};
}

DeliveryError DeliveryError::leftBehind(std::string place, const std::vector<std::string>& left) {
    // Built before the return so that the list can be joined: the entries "x" and "y" read "x; y"
    // after the colon.
    std::string description = "'" + place + "' holds what an interrupted Tessaly delivery left there, whose record you "
                              "forgot: " + fmt::format("{}", fmt::join(left, "; ")) +
                              ". Replace takes it away with what is there; keep both puts this delivery beside it";
    return {Kind::otherDelivery, place, std::move(description)};
}

DeliveryError DeliveryError::placeTaken(std::string place) {
    return {Kind::placeTaken, place, "another delivery took '" + place + "' meanwhile; it stays as it is"};
}

DeliveryError DeliveryError::placeGone(std::string place) {
    // Shares kind and payload with placeTaken(), so code that handles one by its kind handles the
    // other too.
    return {Kind::placeTaken, place,
            "'" + place + "' is no longer there since the question was asked (its drive taken away, or the place "
            "moved or removed meanwhile): nothing was replaced or written; deliver again once it is back"};
}

DeliveryError DeliveryError::placeBlocked(std::string place, std::string name) {
    // The payload is the place alone: two blocks in one place compare equal even when different
    // names are in the way.
    return {Kind::placeBlocked, place,
            name.empty() ? "'" + place + "' was taken meanwhile by a file that is not a delivery; it stays as it is"
                         : "'" + name + "' in '" + place + "' is not a file of this delivery or of the one it "
                           "replaces, and this delivery needs its name; it stays as it is: move it away, then "
                           "deliver again"};
}

DeliveryError DeliveryError::placeBlocked(std::string place, const std::vector<std::string>& names) {
    // A single name takes the singular wording. front() is a string, so this picks the other
    // overload and does not recurse.
    if (names.size() == 1) return placeBlocked(std::move(place), names.front());
    std::string listed;
    // Quotes each name and puts a comma before all but the first: the names a and b become "'a',
    // 'b'".
    for (const auto& name : names)
        listed += (listed.empty() ? "'" : ", '") + name + "'";
    return {Kind::placeBlocked, place,
            listed + " in '" + place + "' are not files of this delivery or of the one it replaces, and this "
                                       "delivery needs their names; they stay as they are: move them away, then "
                                       "deliver again"};
}

DeliveryError DeliveryError::notOurs(std::string place, std::string name) {
    return {Kind::placeBlocked, place,
            "'" + place + "' holds a file that is not Tessaly's: '" + name +
                "' is no longer the print of the delivery there; it stays as it is and nothing was replaced: move "
                "it away, then deliver again"};
}

std::string DeliveryError::otherBytes(const std::string& named, const std::optional<std::string>& holds) {
    // Eight digits are enough for a person to compare two digests by eye. A shorter digest is kept
    // whole, as substr stops at its end.
    const auto shortly = [](const std::string& digest) { return digest.substr(0, 8) + "\u2026"; };
    // The result is a phrase without a subject: the caller puts the file and place in front, as
    // unproven() does.
    if (!holds) return "holds no file that reads where its document names the print " + shortly(named);
    return "holds other bytes (SHA-256 " + shortly(*holds) + ") than the print its document names (" +
           shortly(named) + ")";
}

DeliveryError DeliveryError::unproven(std::string place, std::string name, const std::string& named,
                                      const std::optional<std::string>& holds) {
    return {Kind::placeBlocked, place,
            "'" + name + "' in '" + place + "' " + otherBytes(named, holds) +
                ": it was saved over while the delivery ran. It stays as it is, and no delivery document goes in "
                "over it"};
}

DeliveryError DeliveryError::underWay(std::string place) {
    return {Kind::underWay, place, "another delivery is under way in '" + place + "'"};
}

DeliveryError DeliveryError::takenBack(std::string place, std::string reason, std::string restored) {
    // The reason is followed by a full stop here, while the restored text ends the message as it
    // is, so any closing punctuation has to come with it.
    return {Kind::takenBack, place,
            "the delivery into '" + place + "' stopped: " + reason + ". What it had placed there was taken back: " +
                restored};
}

DeliveryError DeliveryError::unfinished(std::string place, std::string reason, std::string why) {
    // Both texts land in the middle of a sentence, so they read best as clauses without a final
    // full stop.
    return {Kind::unfinished, place,
            "the delivery into '" + place + "' stopped part-way: " + reason +
                ", and what it had done there could not be taken back: " + why +
                ". Tessaly keeps its record of it, and nothing else goes there until it is carried out: move away "
                "what holds those names, then the next start of Tessaly, or the next delivery there, finishes it or "
                "puts back what it replaced"};
}

DeliveryError DeliveryError::stillInterrupted(std::string place, std::string why) {
    return {Kind::stillInterrupted, place,
            "a delivery into '" + place + "' was interrupted and can be neither finished nor taken back yet: " +
                why + ". Nothing else goes there until it is: do what that asks, then deliver again"};
}

DeliveryError DeliveryError::replaceRefused(std::string place, std::string reason) {
    return {Kind::replaceRefused, place,
            "cannot replace what '" + place + "' holds: " + reason + "; keep both instead"};
}

} // namespace TessalyCore
