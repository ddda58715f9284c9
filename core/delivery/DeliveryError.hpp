#pragma once

#include "support/errors/Error.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

namespace TessalyCore {

enum class DeliveryErrorKind {
    hashMismatch,     ///< a print's bytes differ from its receipt
    missing,          ///< a print is not where its receipt says
    zipFailed,        ///< the archive could not be written
    nothingPassed,    ///< no receipt was selected for delivery
    fileSystem,       ///< creating, copying or writing in a destination failed
    cloudUnavailable, ///< a cloud destination without a workspace connection
    otherDelivery,    ///< the destination holds another run's delivery and no choice was made
    replaceRefused,   ///< what the destination holds cannot be proven to be the delivery it replaces
    placeTaken,       ///< another delivery took the place after the engineer's choice was made
    placeBlocked,     ///< a file that is no delivery took the place, or a name the delivery needs there
    underWay,         ///< another delivery of this user holds the place now
    takenBack,        ///< a delivery stopped part-way and was taken back: the place holds what it held before
    unfinished,       ///< a delivery stopped part-way and could not be taken back: its record is kept
    stillInterrupted, ///< an interrupted delivery in the place can be neither finished nor taken back yet
};

/// Why a delivery was refused or failed, each kind as the enumeration says. `description()` is
/// the message the user reads; `detail()` is the payload (the receipt's file name, the archiver's
/// reason, the failing file-system step, or the place). Compares by kind and payload.
class DeliveryError : public Support::Error<DeliveryErrorKind> {
public:
    static DeliveryError hashMismatch(std::string file);
    static DeliveryError missing(std::string file);
    static DeliveryError zipFailed(std::string text);
    static DeliveryError nothingPassed();
    static DeliveryError fileSystem(std::string text);
    /// Of the fileSystem kind: "cannot `what` '`path`': " and the system's reason for `error`.
    static DeliveryError cannot(std::string_view what, const std::filesystem::path& path, int error);
    static DeliveryError cloudUnavailable();
    static DeliveryError otherDelivery(std::string place);
    /// `place` holds files but no delivery, or files under this delivery's names that are not
    /// its prints: of the otherDelivery kind, as the same choice answers it.
    static DeliveryError notADelivery(std::string place);
    /// `place` holds what an interrupted delivery of ours left there, which no record names
    /// (`left`, each with its run and print time): of the otherDelivery kind, as the same choice
    /// answers it.
    static DeliveryError leftBehind(std::string place, const std::vector<std::string>& left);
    static DeliveryError placeTaken(std::string place);
    /// The place a Replace was chosen for holds nothing now: its drive taken away, or it was moved
    /// or removed since the question (of the kind placeTaken).
    static DeliveryError placeGone(std::string place);
    /// `name` in `place` is in the way (empty: the place itself is).
    static DeliveryError placeBlocked(std::string place, std::string name = {});
    /// Every name in `names`, files that are none of the delivery's, needed by it: all named at
    /// once, so the engineer moves them away in one go.
    static DeliveryError placeBlocked(std::string place, const std::vector<std::string>& names);
    /// A Replace refused because `name` in `place` no longer holds the replaced delivery's bytes
    /// (someone saved over it): placeBlocked.
    static DeliveryError notOurs(std::string place, std::string name);
    /// The file `name` in `place`, which the delivery's document names with the SHA-256 `named`,
    /// holds `holds` (none: no file that reads) as it is proven before the document goes in: the
    /// document stays out (placeBlocked).
    static DeliveryError unproven(std::string place, std::string name, const std::string& named,
                                  const std::optional<std::string>& holds);
    /// What the engineer reads of a file that holds `holds` where a document names `named`: "holds
    /// other bytes (SHA-256 5a5a26b0…) than the print it names (918c2fa4…)".
    static std::string otherBytes(const std::string& named, const std::optional<std::string>& holds);
    static DeliveryError underWay(std::string place);
    /// Stopped for `reason`; `restored` says what the place holds again.
    static DeliveryError takenBack(std::string place, std::string reason, std::string restored);
    /// Stopped for `reason`, and `why` it could not be taken back.
    static DeliveryError unfinished(std::string place, std::string reason, std::string why);
    /// `why` is what the recovery said of it.
    static DeliveryError stillInterrupted(std::string place, std::string why);
    /// `reason` says what Replace cannot prove; Keep Both still works.
    static DeliveryError replaceRefused(std::string place, std::string reason);

    const std::string& detail() const noexcept { return detail_; }

    bool operator==(const DeliveryError& other) const {
        return kind() == other.kind() && detail_ == other.detail_;
    }

private:
    DeliveryError(Kind kind, std::string detail, std::string description);

    std::string detail_;
};

} // namespace TessalyCore
