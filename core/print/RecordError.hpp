#pragma once

#include "support/errors/Error.hpp"

#include <string>

namespace TessalyCore {

enum class RecordErrorKind {
    decoding,   ///< the JSON lacks a member or holds one of the wrong kind
    encoding,   ///< a value has no JSON form (a non-finite number)
    unreadable, ///< the print file a record describes cannot be read (to hash it)
};

/// A print or delivery record that cannot be read from or written as JSON, or a print file
/// that cannot be read for its record. The description names the member at fault ("'bytes'
/// is not an integer") or the file and the reason.
class RecordError : public Support::Error<RecordErrorKind> {
public:
    RecordError(Kind kind, std::string description) : Error(kind, std::move(description)) {}
};

} // namespace TessalyCore
