#pragma once

#include "support/errors/Error.hpp"

#include <string>

namespace PTSLKit {

enum class PTSLJSONErrorKind {
    malformed,    ///< the body is not well-formed JSON (or nests too deeply)
    missingKey,   ///< a required member is missing or null
    wrongType,    ///< a member holds a JSON value of another type or out of range
    unknownValue, ///< an enumeration name or number that no case has
    encoding,     ///< a value has no JSON form (text that is not UTF-8)
};

/// A command body that cannot be written, or a reply body that cannot be read into its record.
/// The description is the user's text: for an enumeration value it is exactly
/// "unknown PTSLCommand number 60" or "unknown PTSLBitDepth name Bit12"; otherwise it names the
/// member at fault by its wire key ("'track_list[0].name' is missing").
class PTSLJSONError : public Support::Error<PTSLJSONErrorKind> {
public:
    /// `path` is the wire location of the value at fault ("track_list[0].type"); empty for the
    /// whole body.
    PTSLJSONError(Kind kind, std::string description, std::string path = {});

    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};

} // namespace PTSLKit
