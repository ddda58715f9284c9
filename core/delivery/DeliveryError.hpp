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
    placeTaken,       ///< another delivery (or a file) took the place after this delivery chose it, or one is under way
    unfinished,       ///< a delivery stopped part-way in a folder: the next delivery there or the next start finishes it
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
    /// Who holds a place this delivery was to take.
    enum class Taken {
        byDelivery, ///< another delivery took it after this one judged it
        byFile,     ///< a file that is no delivery took it
        underWay,   ///< another delivery holds its lock now
    };
    /// `place` was taken (see Taken); what is there stays and nothing of this delivery is left.
    static DeliveryError placeTaken(std::string place, Taken by);
    static DeliveryError placeTaken(std::string place, bool byDelivery) {
        return placeTaken(std::move(place), byDelivery ? Taken::byDelivery : Taken::byFile);
    }
    /// The delivery into the folder `place` stopped part-way for `reason`: the place holds no
    /// delivery document now, and its staged files wait for the next delivery there or the next
    /// start to finish it.
    static DeliveryError unfinished(std::string place, std::string reason);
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
