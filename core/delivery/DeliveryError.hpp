#pragma once

#include <exception>
#include <string>

namespace TessalyCore {

/// Why a delivery was refused or failed. `description()` is the message the user reads;
/// `detail()` is the payload (the receipt's file name, the archiver's reason, the failing
/// file-system step). Compares by kind and payload.
class DeliveryError : public std::exception {
public:
    enum class Kind {
        hashMismatch,     ///< a print's bytes differ from its receipt
        missing,          ///< a print is not where its receipt says
        zipFailed,        ///< the archive could not be written
        nothingPassed,    ///< no receipt was selected for delivery
        fileSystem,       ///< creating, copying or writing in a destination failed
        cloudUnavailable, ///< a cloud destination without a workspace connection
    };

    static DeliveryError hashMismatch(std::string file);
    static DeliveryError missing(std::string file);
    static DeliveryError zipFailed(std::string text);
    static DeliveryError nothingPassed();
    static DeliveryError fileSystem(std::string text);
    static DeliveryError cloudUnavailable();

    Kind kind() const noexcept { return kind_; }
    const std::string& detail() const noexcept { return detail_; }
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const DeliveryError& other) const {
        return kind_ == other.kind_ && detail_ == other.detail_;
    }

private:
    DeliveryError(Kind kind, std::string detail, std::string description);

    Kind kind_;
    std::string detail_;
    std::string description_;
};

} // namespace TessalyCore
