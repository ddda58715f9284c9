#pragma once

#include "support/errors/Error.hpp"

#include <string>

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
    placeTaken,       ///< another delivery (or a file) took the place after this delivery chose it
};

/// Why a delivery was refused or failed. `description()` is the message the user reads;
/// `detail()` is the payload (the receipt's file name, the archiver's reason, the failing
/// file-system step). Compares by kind and payload.
class DeliveryError : public Support::Error<DeliveryErrorKind> {
public:
    static DeliveryError hashMismatch(std::string file);
    static DeliveryError missing(std::string file);
    static DeliveryError zipFailed(std::string text);
    static DeliveryError nothingPassed();
    static DeliveryError fileSystem(std::string text);
    static DeliveryError cloudUnavailable();
    /// `place` (a folder or an archive) already holds the delivery of another run.
    static DeliveryError otherDelivery(std::string place);
    /// `place` holds files but no delivery of its own, or files under this delivery's names
    /// that are not its prints; of the otherDelivery kind, as the same choice answers it.
    static DeliveryError notADelivery(std::string place);
    /// Another delivery took `place` while this one was being built (`byDelivery`), or a file
    /// that is no delivery did; what is there stays and nothing of this delivery is left.
    static DeliveryError placeTaken(std::string place, bool byDelivery);
    /// Replace would remove or overwrite at `place` what it cannot prove to be the other run's
    /// delivery; `reason` says what. Keep Both still works.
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
