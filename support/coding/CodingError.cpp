/*
 * Words a failed JSON read in two ways. The plain text is composed once, in the constructor, and
 * stored, so description() and what() only hand it out; the platform's text is composed anew on
 * each decodingText() call from the stored kind, path and expected type. A text given by the
 * caller replaces both.
 */
#include "support/coding/CodingError.hpp"

#include <utility>

namespace Support {
namespace {

// The scalar names are the platform's own; lists and objects are named after their JSON kind.
std::string_view platformName(CodingError::Expected expected) {
    using E = CodingError::Expected;
    // There is no default, so the compiler can warn when an enumerator is added without a name.
    // The value case leaves the switch for the final return.
    switch (expected) {
    case E::object:
        return "Dictionary";
    case E::array:
        return "Array";
    case E::string:
        return "String";
    case E::integer:
        return "Int";
    case E::number:
        return "Double";
    case E::boolean:
        return "Bool";
    case E::value:
        break;
    }
    return "Value";
}

std::string plainText(CodingError::Kind kind, const CodingPath& path, CodingError::Expected expected) {
    using K = CodingError::Kind;
    // Appended piece by piece: g++ 12 at -O3 takes "'" + text for an overlapping copy
    // (-Werror=restrict) and fails the release build.
    std::string where = "the value";
    // At the root there is no path to quote, so the text reads "the value is missing".
    if (!path.isRoot()) where.assign("'").append(path.text()).append("'");
    switch (kind) {
    // Null and missing read the same here; only decodingText() keeps them apart.
    case K::missing:
    case K::null:
        return where + " is missing";
    case K::wrongType:
        // Only an expected object gets this sentence at the root; an expected array gives "the
        // value is not an array".
        if (path.isRoot() && expected == CodingError::Expected::object) return "expected a JSON object";
        return where + " is not " + std::string(CodingError::plainName(expected));
    case K::unknownValue:
        return where + " is not " + std::string(CodingError::plainName(CodingError::Expected::value));
    case K::unknownKey:
        return where + " is not a known key";
    }
    return where + " cannot be read";
}

} // namespace

// The text is built from path_, since path has already been moved from. This relies on path_ being
// declared before description_ in the class, because members are initialised in declaration order.
CodingError::CodingError(Kind kind, CodingPath path, Expected expected)
    : kind_(kind), path_(std::move(path)), expected_(expected), description_(plainText(kind, path_, expected)) {}

CodingError::CodingError(Kind kind, CodingPath path, Expected expected, std::string description)
    : kind_(kind), path_(std::move(path)), expected_(expected), description_(std::move(description)),
      ownText_(true) {}

// The returned views point at string literals, so they stay valid after the error is gone.
std::string_view CodingError::plainName(Expected expected) {
    switch (expected) {
    case Expected::object:
        return "an object";
    case Expected::array:
        return "an array";
    case Expected::string:
        return "a string";
    case Expected::integer:
        return "an integer";
    case Expected::number:
        return "a number";
    case Expected::boolean:
        return "true or false";
    case Expected::value:
        break;
    }
    return "a known value";
}

std::string CodingError::decodingText() const {
    // A caller's own text is returned whole, without the path being added.
    if (ownText_) return description_;
    const std::string where = path_.isRoot() ? std::string("value") : path_.dottedText();
    switch (kind_) {
    case Kind::missing:
        return "missing " + where;
    case Kind::null:
        return where + " is null, expected " + std::string(platformName(expected_));
    case Kind::wrongType:
        // The root object has no special sentence here: it gives "value is not Dictionary".
        return where + " is not " + std::string(platformName(expected_));
    case Kind::unknownKey:
        return "unknown key " + where;
    case Kind::unknownValue:
        break;
    }
    return where + " is not a known value";
}

} // namespace Support
