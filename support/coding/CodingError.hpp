#pragma once

#include "support/coding/CodingPath.hpp"

#include <exception>
#include <string>
#include <string_view>

namespace Support {

/// A JSON value that cannot be read into a record (RecordCoder). It carries what went wrong,
/// where, and what was expected, so each module can word it its own way; description() is the
/// plain form ("'receipts[1].bytes' is not an integer") and decodingText() the platform's
/// ("receipts.[1].bytes is not Int").
class CodingError : public std::exception {
public:
    enum class Kind {
        missing,      ///< a required key is absent
        null,         ///< a required key holds null
        wrongType,    ///< a value of another JSON type, or a number out of range
        unknownValue, ///< a value no case of an enumeration has
        unknownKey,   ///< a key no field has, when unknown keys are refused
    };
    /// The JSON type the reader wanted; `value` when any type could do (a custom value).
    enum class Expected { value, object, array, string, integer, number, boolean };

    /// A failure with the plain text for its kind.
    CodingError(Kind kind, CodingPath path, Expected expected = Expected::value);
    /// A failure with a text of its own ("unknown colour name mauve"), used by both renderings.
    CodingError(Kind kind, CodingPath path, Expected expected, std::string description);

    Kind kind() const noexcept { return kind_; }
    const CodingPath& path() const noexcept { return path_; }
    Expected expected() const noexcept { return expected_; }
    /// "'a.b[2]' is missing", "'a' is not an integer", "expected a JSON object" (the outermost
    /// value), or the text given.
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    /// "missing items.[2].id", "expires_at is null, expected Int", "title is not String",
    /// "unknown key items.[0].colour", or the text given.
    std::string decodingText() const;

    /// The plain words for an expected type: "an object", "an array", "a string", "an integer",
    /// "a number", "true or false"; "a known value" for `value`.
    static std::string_view plainName(Expected expected);

private:
    Kind kind_;
    CodingPath path_;
    Expected expected_;
    std::string description_;
    bool ownText_ = false;
};

} // namespace Support
